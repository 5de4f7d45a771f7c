#include "vrzIde/data_access/disks.h"

#include <fcntl.h>

#include <algorithm>
#include <climits>

#include "common/files.h"
#include "common/ipc_files.h"
#include "common/scsi_info.h"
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

// A disk that cannot be opened keeps its last readings.
void query_disk(Row& row, const SataDisk& disk) {
    const Device device = open_device(disk.device_path, O_RDONLY | O_NONBLOCK);
    if (!device) return;
    const std::string revision = get_sata_DiskRev(device.fd()).value_or("");
    if (!revision.empty()) row.vrzIdeAtaDiskFwRev = revision;

    const DrivePage sct_status = get_sata_sct_stat(device.fd());
    row.vrzIdeAtaDiskCurrTemperature = sct_status ? sata_parse_sct_current(*sct_status) : 0;
    row.vrzIdeAtaDiskTemperatureThreshold = disk.rated_temperature;
    row.vrzIdeAtaDiskMaximumOperatingTemp = disk.rated_temperature;

    if (disk.solid_state) {
        set_wear(row, get_sata_pwron(device.fd()), get_sata_ssd_wear(device.fd()));
    } else {
        set_wear(row, kUnknown, kUnknown);
    }
}

Condition path_condition(const SataDisk& disk) {
    if (contains(disk.path_state, "active")) return kConditionOk;
    return contains(disk.path_state, "dead") ? kConditionFailed : kConditionOther;
}

// A dead disk no longer tells its serial number, just when its trap has to name it.
bool is_same_disk(const Row& row, const SataDisk& disk) {
    const bool fell_silent = disk.serial_number.empty() && path_condition(disk) == kConditionFailed;
    return row.vrzIdeAtaDiskOsName == disk.device_path && row.vrzIdeAtaDiskModel == disk.model &&
           row.listed_revision == disk.revision &&
           (row.vrzIdeAtaDiskSerialNumber == disk.serial_number || fell_silent);
}

Row new_row(const SataDisk& disk) {
    Row row;
    row.vrzIdeAtaDiskControllerIndex = kSataControllerIndex;
    row.vrzIdeAtaDiskIndex = disk.number;
    row.vrzIdeAtaDiskNumber = int64_t{disk.number} + kDiskNumberOffset;
    row.vrzIdeAtaDiskModel = disk.model;
    row.vrzIdeAtaDiskFwRev = row.listed_revision = disk.revision;
    row.vrzIdeAtaDiskSerialNumber = disk.serial_number;
    row.vrzIdeAtaDiskOsName = disk.device_path;
    row.vrzIdeAtaDiskStatus = path_condition(disk);
    set_wear(row, kUnknown, kUnknown);  // until the disk has been asked
    return row;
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

// A new row starts out in its disk's status, so it sends no trap.
const Row& update_row(mib::Container<Row>& rows, const SataDisk& disk) {
    Row& row = rows.createEntry({kSataControllerIndex, disk.number}, new_row(disk));
    const int OldStatus = row.vrzIdeAtaDiskStatus;
    if (!is_same_disk(row, disk)) row = new_row(disk);
    row.vrzIdeAtaDiskCapacity = disk.megabytes;
    row.vrzIdeAtaDiskMediaType = disk.solid_state ? kSolidState : kRotating;
    row.vrzIdeAtaDiskStatus = row.vrzIdeAtaDiskCondition = path_condition(disk);
    query_disk(row, disk);
    if (row.vrzIdeAtaDiskStatus != OldStatus) {
        DEBUGMSGTL((kIdeDebugToken, "idedisk: ****SENDING ATA DISK STATUS CHG TRAP!!!*****\n"));
        SendIdeTrap(kDiskStatusChangeTrap, row);
    }
    return row;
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
    if (!text) return -1;
    int overall = kConditionOk;
    for (const SataDisk& disk : parse_disk_file(*text)) {
        if (disk.host != kSataHostNumber || getSataHosts() == 0) continue;
        overall = std::max(overall, update_row(rows, disk).vrzIdeAtaDiskCondition);
    }
    mib::kIdeGroup.report(overall);
    return 0;
}
