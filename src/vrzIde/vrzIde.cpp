#include "vrzIde/vrzIde.h"

#include "mib/status.h"
#include "mib/table.h"
#include "vrzIde/data_access/controllers.h"
#include "vrzIde/data_access/disks.h"

namespace {

Deadline trapRefreshIde;

void init_vrzIdeControllerTable() {
    using Row = vrzIdeControllerTable_entry;
    mib::register_table<Row>({
        .name = "vrzIdeControllerTable",
        .container_name = "vrzIdeControllerTable  container",
        .oid = mib::enterprise({14, 2, 3, 1}),
        .cache = {300s, mib::Cache::preloaded},
        .load = netsnmp_arch_idecntlr_container_load,
        .columns =
            {
                mib::integer(1, &Row::vrzIdeControllerIndex),
                mib::integer(2, &Row::vrzIdeControllerOverallCondition),
                mib::octets(3, &Row::vrzIdeControllerModel),
                mib::octets(4, &Row::vrzIdeControllerFwRev),
                mib::integer(5, &Row::vrzIdeControllerSlot),
                mib::integer(6, &Row::vrzIdeControllerStatus),
                mib::integer(7, &Row::vrzIdeControllerCondition),
                mib::octets(8, &Row::vrzIdeControllerSerialNumber),
                mib::octets(9, &Row::vrzIdeControllerHwLocation),
                mib::octets(10, &Row::vrzIdeControllerPciLocation),
            },
    });
}

void init_vrzIdeAtaDiskTable() {
    using Row = vrzIdeAtaDiskTable_entry;
    mib::register_table<Row>({
        .name = "vrzIdeAtaDiskTable",
        .container_name = "vrzIdeAtaDiskTable  container",
        .oid = vrzIdeAtaDiskTable_oid(),
        .indexes = 2,
        .cache = {60s, mib::Cache::updated},
        .load = netsnmp_arch_idedisk_container_load,
        .columns =
            {
                mib::integer(1, &Row::vrzIdeAtaDiskControllerIndex),
                mib::integer(2, &Row::vrzIdeAtaDiskIndex),
                mib::octets(3, &Row::vrzIdeAtaDiskModel),
                mib::octets(4, &Row::vrzIdeAtaDiskFwRev),
                mib::octets(5, &Row::vrzIdeAtaDiskSerialNumber),
                mib::integer(6, &Row::vrzIdeAtaDiskStatus),
                mib::integer(7, &Row::vrzIdeAtaDiskCondition),
                mib::integer(8, &Row::vrzIdeAtaDiskCapacity),
                mib::integer(9, &Row::vrzIdeAtaDiskSmartEnabled),
                mib::integer(10, &Row::vrzIdeAtaDiskTransferMode),
                mib::integer(11, &Row::vrzIdeAtaDiskChannel),
                mib::integer(12, &Row::vrzIdeAtaDiskNumber),
                mib::integer(13, &Row::vrzIdeAtaDiskLogicalDriveMember),
                mib::integer(14, &Row::vrzIdeAtaDiskIsSpare),
                mib::octets(15, &Row::vrzIdeAtaDiskOsName),
                mib::integer(16, &Row::vrzIdeAtaDiskType),
                mib::integer(17, &Row::vrzIdeAtaDiskSataVersion),
                mib::integer(18, &Row::vrzIdeAtaDiskMediaType),
                mib::integer(19, &Row::vrzIdeAtaDiskSSDWearStatus),
                mib::counter(20, &Row::vrzIdeAtaDiskPowerOnHours),
                mib::gauge(21, &Row::vrzIdeAtaDiskSSDPercntEndrnceUsed),
                mib::counter(22, &Row::vrzIdeAtaDiskSSDEstTimeRemainingHours),
                mib::gauge(23, &Row::vrzIdeAtaDiskCurrTemperature),
                mib::gauge(24, &Row::vrzIdeAtaDiskTemperatureThreshold),
                mib::gauge(25, &Row::vrzIdeAtaDiskMaximumOperatingTemp),
                mib::gauge(26, &Row::vrzIdeAtaDiskDestructiveOperatingTemp),
            },
    });
}

}  // namespace

void init_vrzIde() {
    mib::kIdeGroup.announce();
    mib::register_group_scalars("vrzIde", mib::kIdeGroup);
    init_vrzIdeControllerTable();
    init_vrzIdeAtaDiskTable();
    if (lacks_sata_host()) mib::kIdeGroup.report(kConditionOk);
}

void vrzIde_deinit() {
    pSataHostDeviceTbl.reset();
}

int check_ide_drv_status() {
    if (!trapRefreshIde.renew_if_passed(kIdePollInterval)) return 0;
    forceRefreshIde = true;
    mib::reload_table(vrzIdeAtaDiskTable_oid());
    return 0;
}
