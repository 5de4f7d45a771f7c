#include "vrzIde/data_access/disks.h"

#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "common/files.h"
#include "common/hardware/scsi_info.h"
#include "common/host/ipc_files.h"
#include "common/text.h"
#include "common/timing.h"
#include "mib/status.h"
#include "mib/trap.h"
#include "mib/wear.h"
#include "vrzIde/data_access/controllers.h"
#include "vrzIde/data_access/disk_file.h"

bool forceRefreshIde = false;

namespace {

using Row = vrzIdeAtaDiskTable_entry;

constexpr int kDiskStatusChangeTrap = 14004;
constexpr int kUnknown = -1;
constexpr int kDiskNumberOffset = 4;

enum MediaType : uint8_t { kRotating = 2, kSolidState = 3 };

Deadline timeToRefreshIde;
bool anything_delivered = false;

// At the rate of wear so far.
int get_remaining_hours(int64_t hours, int percentage_used) {
    if (hours <= 0 || percentage_used <= 0) return kUnknown;
    return static_cast<int>(std::clamp<int64_t>(hours * 100 / percentage_used - hours, 0, INT_MAX));
}

void set_wear(Row& row, int hours, int percentage_used) {
    constexpr int kHoursNotCounted = 0xFFFF;
    row.vrzIdeAtaDiskSSDWearStatus = wear_by_percentage(percentage_used);
    if (hours == kHoursNotCounted) hours = percentage_used = kUnknown;
    row.vrzIdeAtaDiskPowerOnHours = hours;
    row.vrzIdeAtaDiskSSDPercntEndrnceUsed = percentage_used;
    row.vrzIdeAtaDiskSSDEstTimeRemainingHours = get_remaining_hours(hours, percentage_used);
}

// Each reading stands until an answer replaces it. Returns whether the disk answered IDENTIFY,
// the one command that every ATA disk serves.
bool query_disk(Row& row, int rated_temperature) {
    const Device device = open_device(row.vrzIdeAtaDiskOsName, O_RDONLY | O_NONBLOCK);
    if (!device) return false;
    const SataIdentity identity = identify_sata_disk(device.fd());
    const std::string revision = identity.revision.value_or("");
    if (!revision.empty()) row.vrzIdeAtaDiskFwRev = revision;

    // The page opens with its format's version, which a rejected command leaves at 0.
    if (const DrivePage page = get_sata_sct_stat(device.fd()); page && Bytes(*page).le16(0) != 0) {
        row.vrzIdeAtaDiskCurrTemperature = sata_parse_sct_current(*page);
    }
    if (rated_temperature != 0) {
        row.vrzIdeAtaDiskTemperatureThreshold = rated_temperature;
        row.vrzIdeAtaDiskMaximumOperatingTemp = rated_temperature;
    }

    if (row.vrzIdeAtaDiskMediaType != kSolidState) {
        set_wear(row, kUnknown, kUnknown);
        return identity.answered;
    }
    if (const auto hours = get_sata_pwron(device.fd())) row.hours = *hours;
    if (const auto used = get_sata_ssd_wear(device.fd())) row.percentage_used = *used;
    set_wear(row, row.hours.value_or(kUnknown), row.percentage_used.value_or(kUnknown));
    return identity.answered;
}

Condition path_condition(const SataDisk& disk) {
    if (contains(disk.path_state, "active")) return kConditionOk;
    return disk.is_dead() ? kConditionFailed : kConditionOther;
}

// A failing disk no longer tells who it is, just when its trap has to name it.
bool is_same_disk(const Row& row, const SataDisk& disk) {
    const auto agree = [](const std::string& known, const std::string& told) {
        return known.empty() || told.empty() || known == told;
    };
    return agree(row.vrzIdeAtaDiskOsName, disk.device_path) &&
           agree(row.vrzIdeAtaDiskModel, disk.model) &&
           agree(row.vrzIdeAtaDiskSerialNumber, disk.serial_number);
}

Row new_row(int index) {
    Row row;
    row.vrzIdeAtaDiskControllerIndex = kSataControllerIndex;
    row.vrzIdeAtaDiskIndex = index;
    row.vrzIdeAtaDiskNumber = int64_t{index} + kDiskNumberOffset;
    set_wear(row, kUnknown, kUnknown);  // until the disk has been asked
    return row;
}

// What the record leaves out, the row keeps.
void describe(Row& row, const SataDisk& disk) {
    if (!disk.device_path.empty()) row.vrzIdeAtaDiskOsName = disk.device_path;
    if (!disk.model.empty()) row.vrzIdeAtaDiskModel = disk.model;
    if (!disk.serial_number.empty()) row.vrzIdeAtaDiskSerialNumber = disk.serial_number;
    if (!disk.revision.empty() && disk.revision != row.listed_revision) {
        row.vrzIdeAtaDiskFwRev = row.listed_revision = disk.revision;
    }
    // A platform that cannot size a disk calls it rotating, too.
    if (disk.megabytes != 0 || row.vrzIdeAtaDiskCapacity == 0) {
        row.vrzIdeAtaDiskCapacity = disk.megabytes;
        row.vrzIdeAtaDiskMediaType = disk.solid_state ? kSolidState : kRotating;
    }
}

void SendIdeTrap(int number, const Row& row) {
    const auto column = [&](oid position) {
        return mib::cell(vrzIdeAtaDiskTable_oid(), position,
                         {row.vrzIdeAtaDiskControllerIndex, row.vrzIdeAtaDiskIndex});
    };
    using mib::Value;
    mib::send_trap(number, row.vrzIdeAtaDiskStatus,
                   {
                       {column(1), Value::integer(row.vrzIdeAtaDiskControllerIndex)},
                       {column(2), Value::integer(row.vrzIdeAtaDiskIndex)},
                       {column(3), Value::octets(row.vrzIdeAtaDiskModel)},
                       {column(4), Value::octets(row.vrzIdeAtaDiskFwRev)},
                       {column(5), Value::octets(row.vrzIdeAtaDiskSerialNumber)},
                       {column(6), Value::integer(row.vrzIdeAtaDiskStatus)},
                       {column(11), Value::integer(row.vrzIdeAtaDiskChannel)},
                       {column(12), Value::integer(row.vrzIdeAtaDiskNumber)},
                   });
}

// A record's number is only a proposal, because a restarted collector counts afresh.
int index_for(const mib::Container<Row>& rows, const SataDisk& disk,
              const std::vector<SataDisk>& delivery) {
    const auto owns = [](const SataDisk& record, const Row& row) {
        return !record.device_path.empty() && record.device_path == row.vrzIdeAtaDiskOsName;
    };
    int index = 0;
    rows.for_each([&](const mib::Index&, const Row& row) {
        if (owns(disk, row)) index = row.vrzIdeAtaDiskIndex;
    });
    if (index != 0) return index;

    const Row* proposed = rows.find({kSataControllerIndex, disk.number});
    const auto owns_proposed = [&](const SataDisk& other) { return owns(other, *proposed); };
    if (proposed == nullptr || std::none_of(delivery.begin(), delivery.end(), owns_proposed)) {
        return disk.number;
    }
    index = 1;
    while (rows.find({kSataControllerIndex, index}) != nullptr) ++index;
    return index;
}

// Asks the disk, and notes whether this is its first answer.
void ask(Row& row, int rated_temperature) {
    if (!query_disk(row, rated_temperature)) return;
    row.first_answer = !row.disk.ever();
    row.disk.answered();
}

// A row's first status is no change, and a record without a path state is no news.
void update_row(mib::Container<Row>& rows, int index, const SataDisk& disk) {
    const bool is_new = rows.find({kSataControllerIndex, index}) == nullptr;
    Row& row = rows.createEntry({kSataControllerIndex, index}, new_row(index));
    const int old_verdict = is_new ? path_condition(disk) : row.verdict;
    const int old_status = row.vrzIdeAtaDiskStatus;
    if (!is_same_disk(row, disk)) row = new_row(index);
    describe(row, disk);
    row.verdict = disk.path_state.empty() ? old_verdict : path_condition(disk);
    row.vrzIdeAtaDiskStatus = is_new ? int{kConditionOther} : old_status;
    row.first_sight = is_new;
    row.listed = true;
    // A dead disk's time-outs would hold up its trap, and the whole agent at every load.
    if (is_new || !disk.is_dead()) ask(row, disk.rated_temperature);
}

// The path's word, with its ok only while the disk is heard. A disk silent since its row began is
// then seen as if at its first sight.
void settle(Row& row) {
    const int old_status = row.vrzIdeAtaDiskStatus;
    row.vrzIdeAtaDiskStatus = mib::vouched(row.verdict, row.disk.heard(kIdePollInterval),
                                           int{kConditionOk}, int{kConditionOther});
    row.vrzIdeAtaDiskCondition = row.vrzIdeAtaDiskStatus;
    const bool late_first_answer = std::exchange(row.first_answer, false) &&
                                   old_status == kConditionOther &&
                                   row.vrzIdeAtaDiskStatus == kConditionOk;
    if (!std::exchange(row.first_sight, false) && !late_first_answer &&
        row.vrzIdeAtaDiskStatus != old_status) {
        DEBUGMSGTL((kIdeDebugToken, "idedisk: ****SENDING ATA DISK STATUS CHG TRAP!!!*****\n"));
        SendIdeTrap(kDiskStatusChangeTrap, row);
    }
}

// Between deliveries the disks that were listed are asked all the same: the collector's pace is not
// theirs, and a disk that stops answering must show within three polls.
void ask_listed_disks(mib::Container<Row>& rows) {
    rows.for_each([](const mib::Index&, Row& row) {
        if (row.listed && row.verdict != kConditionFailed) ask(row, 0);
    });
}

void report_condition(const mib::Container<Row>& rows) {
    int overall = kConditionOk;
    bool withheld = false;  // a disk's ok that its silence holds back holds back the group's
    rows.for_each([&](const mib::Index&, const Row& row) {
        overall = std::max(overall, row.vrzIdeAtaDiskCondition);
        withheld = withheld || row.verdict != row.vrzIdeAtaDiskStatus;
    });
    mib::kIdeGroup.report(
        mib::vouched(overall, !withheld, int{kConditionOk}, int{kConditionOther}));
}

// The collector's delivery, if there is one. Taking it lets the collector make the next.
std::optional<std::string> take_disk_file() {
    if (!file_exists(ipc::kIdeFlag)) {
        DEBUGMSGTL((kIdeDebugToken, "IDEdone NOT FOUND.  Skip vrzIde update. \n"));
        return std::nullopt;
    }
    auto text = read_file(ipc::kSataDisks);
    if (!text && file_exists(ipc::kSataDisks)) {
        snmp_log(LOG_ERR, "\nidedisk_container_load(): fopen  fp is failed to open dev_cmd\n");
    }
    remove_file(ipc::kIdeFlag);
    return text;
}

}  // namespace

int netsnmp_arch_idedisk_container_load(mib::Container<Row>& rows) {
    if (!forceRefreshIde && !timeToRefreshIde.passed()) return 0;
    forceRefreshIde = false;
    timeToRefreshIde.set_in(300s);

    const auto text = take_disk_file();
    const std::vector<SataDisk> delivery = text ? parse_disk_file(*text) : std::vector<SataDisk>{};
    const auto of_host = [](const SataDisk& disk) {
        return disk.host == kSataHostNumber && getSataHosts() != 0;
    };
    // An empty file is the collector's word that the host has no ATA disk. Any other file without a
    // record of the host was damaged.
    const bool delivered =
        text && (text->empty() || std::any_of(delivery.begin(), delivery.end(), of_host));
    if (delivered) {
        anything_delivered = true;
        rows.for_each([](const mib::Index&, Row& row) { row.listed = false; });
        for (const SataDisk& disk : delivery) {
            if (of_host(disk)) update_row(rows, index_for(rows, disk, delivery), disk);
        }
    } else {
        if (!anything_delivered) return -1;
        ask_listed_disks(rows);
    }
    rows.for_each([](const mib::Index&, Row& row) {
        if (row.listed) settle(row);
    });
    report_condition(rows);
    return delivered ? 0 : -1;
}
