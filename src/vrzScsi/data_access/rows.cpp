#include "vrzScsi/data_access/rows.h"

#include <fcntl.h>

#include <cstdio>
#include <set>
#include <utility>

#include "common/hardware/scsi_info.h"
#include "common/text.h"
#include "mib/table.h"
#include "mib/trap.h"
#include "vrzScsi/data_access/sas_list.h"

namespace {

constexpr int kDriveStatusChangeTrap = 5022;

// The controllers whose drives have had a first load: they come one by one, as each answers.
size_t controllers_loaded = 0;

// The rows, by controller and drive index, that would have read "ok" but await a first answer.
std::set<std::pair<int32_t, uint32_t>> awaiting;

// The letter after the port's number: "Port 1I Bay 3".
DrivePlacement placement_of(const std::string& location) {
    const std::string port(from_column(after(location, "Port"), 1));
    char letter = 0;
    if (std::sscanf(port.c_str(), "%*9d%c", &letter) != 1) return kPlacementOther;
    if (letter == 'I') return kInternal;
    return letter == 'E' ? kExternal : kPlacementOther;
}

struct Temperatures {
    int current = 0;  // 0 when not read
    int threshold = 0;
};

Temperatures read_temperatures(const VRZ_SAS_PHYSICAL& drive) {
    const Device device = open_device(drive.OsName, O_RDWR | O_NONBLOCK);
    if (!device) return {};
    if (drive.bDrvType == kTypeSata) {
        const DrivePage page = get_sata_temp(device.fd());
        if (!page) return {};
        return {sata_parse_current(*page), sata_parse_mcot(*page)};
    }
    if (const DrivePage page = get_sas_temp(device.fd())) {
        return {sas_parse_current(*page), sas_parse_mcot(*page)};
    }
    return {std::max(get_unit_temp(device.fd()), 0)};
}

void load_Disk_Data(vrzSasPhyDrvTable_entry& row, int32_t hba_index,
                    const VRZ_SAS_PHYSICAL& drive) {
    Temperatures now;
    if (!drive.OsName.empty()) now = read_temperatures(drive);
    // A drive without a device will never be read again, so it keeps no old reading.
    if (!drive.OsName.empty() && row.SerialNumber == drive.SerialNumber) {
        if (now.current == 0) now.current = row.vrzSasPhyDrvCurrTemperature;
        if (now.threshold == 0) now.threshold = row.vrzSasPhyDrvTemperatureThreshold;
    }
    row = {drive, hba_index, placement_of(drive.LocationString), now.current, now.threshold};
}

// Only a controller that keeps inventing drives gets here. Its oldest forgotten rows go.
void limit_rows(mib::Container<vrzSasPhyDrvTable_entry>& container) {
    size_t rows = container.size();
    const size_t limit = kMaxDrives * saslist.size();
    if (rows <= limit) return;
    container.for_each([&](const mib::Index& index, const vrzSasPhyDrvTable_entry& row) {
        const SAS_LL_HBA& hba = saslist.at(row.vrzSasPhyDrvHbaIndex - 1);
        if (rows <= limit || hba.drives.contains(row.Index)) return;
        container.removeEntry(index);
        --rows;
    });
}

void SendSasTrap(const VRZ_SAS_HBA& hba, const vrzSasPhyDrvTable_entry& drive) {
    using mib::Value;
    const int32_t hba_index = drive.vrzSasPhyDrvHbaIndex;
    const auto column = [&](oid number) {
        return mib::cell(vrzSasPhyDrvTable_oid(), number, {hba_index, drive.Index});
    };
    mib::send_trap(
        kDriveStatusChangeTrap, drive.Condition,
        {
            {mib::cell(vrzSasHbaTable_oid(), 2, hba_index), Value::octets(hba.HWLocation)},
            {column(3), Value::octets(drive.LocationString)},
            {column(1), Value::integer(hba_index)},
            {column(2), Value::integer(drive.Index)},
            {column(5), Value::integer(drive.Status)},
            {column(16), Value::integer(drive.bDrvType)},
            {column(4), Value::octets(drive.Model)},
            {column(7), Value::octets(drive.FWRev)},
            {column(10), Value::octets(drive.SerialNumber)},
            {column(17), Value::octets(drive.szSASAddress)},
        });
}

}  // namespace

int netsnmp_arch_sashba_container_load(mib::Container<vrzSasHbaTable_entry>& container) {
    // A drive is missing for one poll only, so the drive table must not skip any.
    if (getSasData()) mib::reload_table(vrzSasPhyDrvTable_oid());

    int32_t hba_index = 0;
    for (const SAS_LL_HBA& hba : saslist) {
        const VRZ_SAS_HBA& data = hba.Data;
        ++hba_index;
        container.createEntry(hba_index) = {
            data, hba_index, format("0000:%02x:%02x.%1x", data.bus, data.dev, data.func)};
    }
    return 0;
}

int netsnmp_arch_sasphydrv_container_load(mib::Container<vrzSasPhyDrvTable_entry>& container) {
    // A controller that has just answered for the first time gets its row before its drives'
    // traps go out.
    if (getSasData() && saslist.size() > controllers_loaded) {
        mib::reload_table(vrzSasHbaTable_oid());
    }

    uint8_t DiskCondition = sas_source_answered() ? kConditionOk : kConditionOther;
    bool withheld = false;
    int32_t hba_index = 0;
    for (const SAS_LL_HBA& hba : saslist) {
        ++hba_index;
        // A healthy drive is news only when it was not there at its controller's first answer.
        const bool first_load = std::cmp_greater(hba_index, controllers_loaded);
        DiskCondition = std::max(DiskCondition, hba.Data.Condition);
        for (const auto& [index, drive] : hba.drives) {
            vrzSasPhyDrvTable_entry new_row;
            new_row.Status = first_load || drive.mute_at_start ? kDriveOk : kDriveOther;
            const bool new_entry = container.find({hba_index, index}) == nullptr;
            vrzSasPhyDrvTable_entry& row = container.createEntry({hba_index, index}, new_row);
            // Waiting for a first answer is no news, nor is an "ok" that ends the wait. A drive
            // that has read ok and then falls silent is news.
            const bool awaited = awaiting.erase({hba_index, index}) > 0;
            const DriveStatus OldStatus = awaited ? kDriveOk : row.Status;
            load_Disk_Data(row, hba_index, drive.Data);
            if (row.Status == kDriveOther && OldStatus == kDriveOk && (new_entry || awaited)) {
                awaiting.emplace(hba_index, index);
            } else if (row.Status != OldStatus) {
                SendSasTrap(hba.Data, row);
            }
            DiskCondition = std::max(DiskCondition, row.Condition);
            withheld = withheld || drive.withheld;
        }
    }
    controllers_loaded = saslist.size();
    limit_rows(container);
    mib::kSasGroup.report(
        mib::vouched(DiskCondition, !withheld, uint8_t{kConditionOk}, uint8_t{kConditionOther}));
    return 0;
}
