#include "vrzSe/vrzSePcieDiskTable.h"

#include <utility>

#include "mib/scalars.h"
#include "mib/table.h"
#include "mib/trap.h"
#include "vrzSe/data_access/nvme_disks.h"

namespace {

using vrzSePcieDisk_entry = nvme_disk_table;

enum Column : oid {
    vrzSePCIeDiskPCIBusIndex = 1,
    vrzSePCIeDiskPCIDeviceIndex = 2,
    vrzSePCIeDiskPCIFunctionIndex = 3,
    vrzSePCIeDiskModel = 4,
    vrzSePCIeDiskFwRev = 5,
    vrzSePCIeDiskSerialNumber = 6,
    vrzSePCIeDiskCapacity = 7,
    vrzSePCIeDiskCondition = 8,
    vrzSePCIeDiskCurrentTemperature = 9,
    vrzSePCIeDiskThresholdTemperature = 10,
    vrzSePCIeDiskHwLocation = 11,
    vrzSePCIeDiskOsName = 12,
    vrzSePCIeDiskWearStatus = 13,
    vrzSePCIeDiskPowerOnHours = 14,
    vrzSePCIeDiskPercntEndrnceUsed = 15,
};

enum NvmeTrap {
    kTemperatureExceeded = 1015,
    kTemperatureOk = 1016,
    kConditionChanged = 1017,
    kWearStatusChanged = 1018,
};

std::vector<nvme_disk_table> gNVMeDiskTable;
Deadline timeToRefreshNVMe;
Deadline trapRefreshNVMe;
bool forceRefreshNVMe = false;
bool driverAnswered = false;

mib::Oid table_oid() {
    return mib::enterprise({1, 2, 23, 1});
}

mib::Index index_of(const vrzSePcieDisk_entry& disk) {
    return {disk.bus, disk.dev, disk.func};
}

// A degraded disk shows; otherwise the disks are ok only once the driver has listed them all and
// each has told its health, or when the host has none.
Condition vrzSePcieDiskCondition() {
    Condition worst = kConditionOk;
    bool unknown = (!driverAnswered && !no_nvme_function()) || !every_adapter_known(gNVMeDiskTable);
    for (const auto& disk : gNVMeDiskTable) {
        worst = std::max(worst, disk.status);
        unknown = unknown || disk.status == kConditionOther;
    }
    return worst == kConditionOk && unknown ? kConditionOther : worst;
}

void SendNVMeTrap(NvmeTrap trap, const vrzSePcieDisk_entry& disk) {
    using mib::Value;
    std::vector<mib::Variable> variables;
    const auto add = [&](Column column, const Value& value) {
        variables.push_back({mib::cell(table_oid(), column, index_of(disk)), value});
    };
    add(vrzSePCIeDiskPCIBusIndex, Value::integer(disk.bus));
    add(vrzSePCIeDiskPCIDeviceIndex, Value::integer(disk.dev));
    add(vrzSePCIeDiskPCIFunctionIndex, Value::integer(disk.func));
    if (trap == kConditionChanged) {
        add(vrzSePCIeDiskCondition, Value::integer(disk.status));
    } else if (trap == kWearStatusChanged) {
        add(vrzSePCIeDiskWearStatus, Value::integer(disk.wearStatus));
    } else {
        add(vrzSePCIeDiskCurrentTemperature, Value::integer(disk.temp));
        add(vrzSePCIeDiskThresholdTemperature, Value::integer(disk.threshold_temp));
    }
    add(vrzSePCIeDiskHwLocation, Value::octets(disk.hwloc));
    mib::send_trap(trap, disk.status, variables);
}

// From unknown to ok is no news at a disk's first answer; a disk that is in trouble at first sight
// is, and so are a heard disk falling silent and its answer coming back.
void report_changes(const vrzSePcieDisk_entry& old, const vrzSePcieDisk_entry& disk) {
    if (disk.status != old.status &&
        (std::max(disk.status, old.status) > kConditionOk || old.health.ever())) {
        SendNVMeTrap(kConditionChanged, disk);
    }
    if (disk.too_hot() != old.too_hot()) {
        SendNVMeTrap(disk.too_hot() ? kTemperatureExceeded : kTemperatureOk, disk);
    }
    if (disk.wearStatus != old.wearStatus && std::max(disk.wearStatus, old.wearStatus) > kWearOk) {
        SendNVMeTrap(kWearStatusChanged, disk);
    }
}

int netsnmp_arch_pcie_disk_container_load(mib::Container<vrzSePcieDisk_entry>& container) {
    if (!std::exchange(forceRefreshNVMe, false) && !timeToRefreshNVMe.passed()) return 0;
    timeToRefreshNVMe.set_in(kNvmePollInterval);

    if (get_nvme_disks(gNVMeDiskTable)) driverAnswered = true;
    for (const auto& disk : worst_by_address(gNVMeDiskTable)) {
        vrzSePcieDisk_entry& row = container.createEntry(index_of(disk));
        report_changes(std::exchange(row, disk), disk);
    }
    return 0;
}

void initialize_table_vrzSePcieDiskTable() {
    using Row = vrzSePcieDisk_entry;
    mib::register_table<Row>({
        .name = "vrzSePcieDiskTable",
        .container_name = "PcieDiskTable container",
        .oid = table_oid(),
        .indexes = 3,
        .cache = {kNvmePollInterval, mib::Cache::updated},
        .load = netsnmp_arch_pcie_disk_container_load,
        .columns =
            {
                mib::integer(vrzSePCIeDiskPCIBusIndex, &Row::bus),
                mib::integer(vrzSePCIeDiskPCIDeviceIndex, &Row::dev),
                mib::integer(vrzSePCIeDiskPCIFunctionIndex, &Row::func),
                mib::octets(vrzSePCIeDiskModel, &Row::model),
                mib::octets(vrzSePCIeDiskFwRev, &Row::fwrev),
                mib::octets(vrzSePCIeDiskSerialNumber, &Row::serialnum),
                mib::gauge(vrzSePCIeDiskCapacity, &Row::size),
                mib::integer(vrzSePCIeDiskCondition, &Row::status),
                mib::integer(vrzSePCIeDiskCurrentTemperature, &Row::temp),
                mib::integer(vrzSePCIeDiskThresholdTemperature, &Row::threshold_temp),
                mib::octets(vrzSePCIeDiskHwLocation, &Row::hwloc),
                mib::octets(vrzSePCIeDiskOsName, &Row::devname),
                mib::integer(vrzSePCIeDiskWearStatus, &Row::wearStatus),
                mib::counter(vrzSePCIeDiskPowerOnHours, &Row::poweronhours),
                mib::gauge(vrzSePCIeDiskPercntEndrnceUsed, &Row::percentused),
            },
    });
}

void initialize_vrzSePCIeDisk() {
    mib::register_scalars({
        .name = "vrzSePcieDisk",
        .oid = mib::enterprise({1, 2, 23, 2}),
        .objects = {mib::integer(2, vrzSePcieDiskCondition)},
    });
}

}  // namespace

void init_vrzSePcieDiskTable() {
    initialize_table_vrzSePcieDiskTable();
    initialize_vrzSePCIeDisk();
}

int check_nvme_status() {
    if (!trapRefreshNVMe.renew_if_passed(kNvmePollInterval)) return 0;
    forceRefreshNVMe = true;
    mib::reload_table(table_oid());
    return 0;
}
