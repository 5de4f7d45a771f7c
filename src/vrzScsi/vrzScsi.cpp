#include "vrzScsi/vrzScsi.h"

#include "mib/status.h"
#include "mib/table.h"
#include "vrzScsi/data_access/rows.h"
#include "vrzScsi/data_access/sas_list.h"

namespace {

constexpr auto kInterval = kSasPollInterval;

Deadline trapRefreshSas;

void init_vrzSasHbaTable() {
    using Row = vrzSasHbaTable_entry;
    mib::register_table<Row>({
        .name = "vrzSasHbaTable",
        .container_name = "vrzSasHbaTable  container",
        .oid = vrzSasHbaTable_oid(),
        .cache = {kInterval, mib::Cache::preloaded},
        .load = netsnmp_arch_sashba_container_load,
        .columns =
            {
                mib::integer(1, &Row::vrzSasHbaIndex),
                mib::octets(2, &Row::HWLocation),
                mib::integer(3, &Row::Model),
                mib::integer(4, &Row::Status),
                mib::integer(5, &Row::Condition),
                mib::integer(6, &Row::OverallCondition),
                mib::octets(7, &Row::SerialNumber),
                mib::octets(8, &Row::FirmwareVersion),
                mib::octets(9, &Row::BIOSVersion),
                mib::octets(10, &Row::vrzSasHbaPciLocation),
            },
    });
}

void init_vrzSasPhyDrvTable() {
    using Row = vrzSasPhyDrvTable_entry;
    mib::register_table<Row>({
        .name = "vrzSasPhyDrvTable",
        .container_name = "",
        .oid = vrzSasPhyDrvTable_oid(),
        .indexes = 2,
        .cache = {kInterval, mib::Cache::updated},
        .load = netsnmp_arch_sasphydrv_container_load,
        .columns =
            {
                mib::integer(1, &Row::vrzSasPhyDrvHbaIndex),
                mib::integer(2, &Row::Index),
                mib::octets(3, &Row::LocationString),
                mib::octets(4, &Row::Model),
                mib::integer(5, &Row::Status),
                mib::integer(6, &Row::Condition),
                mib::octets(7, &Row::FWRev),
                mib::integer(8, &Row::Capacity),
                mib::counter(9, &Row::UsedReallocs),
                mib::octets(10, &Row::SerialNumber),
                mib::integer(11, &Row::MemberLogDrv),
                mib::integer(12, &Row::RotationalSpeed),
                mib::octets(13, &Row::OsName),
                mib::integer(14, &Row::vrzSasPhyDrvPlacement),
                mib::integer(15, &Row::HotPlug),
                mib::integer(16, &Row::bDrvType),
                mib::octets(17, &Row::szSASAddress),
                mib::integer(18, &Row::phyDrvMediaType),
                mib::integer(19, [](const Row& row) { return row.wear.status; }),
                mib::counter(20, [](const Row& row) { return row.wear.power_on_hours; }),
                mib::gauge(21, [](const Row& row) { return row.wear.endurance_used; }),
                mib::counter(22, [](const Row& row) { return row.wear.hours_remaining; }),
                mib::integer(23, &Row::phyDrvAuthenticationStatus),
                mib::integer(24, [](const Row& row) { return row.carrier.application; }),
                mib::integer(25, [](const Row& row) { return row.carrier.boot_loader; }),
                mib::gauge(26, &Row::vrzSasPhyDrvCurrTemperature),
                mib::gauge(27, &Row::vrzSasPhyDrvTemperatureThreshold),
                mib::octets(28, &Row::vrzSSboxModel),
                mib::octets(29, &Row::vrzSSboxFWRev),
                mib::octets(30, &Row::vrzSSboxVendor),
                mib::octets(31, &Row::vrzSSboxSerialNumber),
            },
    });
}

}  // namespace

void init_vrzScsi() {
    mib::kSasGroup.announce();
    initialize_SasList();
    trapRefreshSas.set_in(kInterval);
    mib::register_group_scalars("vrzScsi", mib::kSasGroup);
    init_vrzSasHbaTable();
    init_vrzSasPhyDrvTable();
}

void deinit_vrzScsi() {
    uninitialize_Sas();
}

int check_sasdrv_status() {
    if (!trapRefreshSas.renew_if_passed(kInterval)) return 0;
    forceRefreshSas = true;
    mib::reload_table(vrzSasPhyDrvTable_oid());
    return 0;
}
