#include "vrzSe/vrzStdPciTable.h"

#include "mib/table.h"
#include "vrzSe/data_access/nvme_disks.h"
#include "vrzSe/data_access/pci_rows.h"
#include "vrzSe/vrzSePcieDiskTable.h"

namespace {

void initialize_table_vrzSePciSlotTable() {
    using Row = vrzSePciSlotTable_entry;
    mib::register_table<Row>({
        .name = "vrzSePciSlotTable",
        .container_name = "PciSlotTable container",
        .oid = mib::enterprise({1, 2, 13, 1}),
        .indexes = 4,
        .cache = {1200s, mib::Cache::rebuilt},
        .load = netsnmp_arch_pcislot_container_load,
        .columns =
            {
                mib::integer(1, &Row::vrzSePciSlotBusNumberIndex),
                mib::integer(2, &Row::vrzSePciSlotDeviceNumberIndex),
                mib::integer(3, &Row::vrzSePciPhysSlot),
                mib::octets(4, &Row::vrzSePciSlotSubSystemID),
                mib::octets(5, &Row::vrzSePciSlotBoardName),
                mib::integer(6, &Row::vrzSePciSlotWidth),
                mib::integer(8, &Row::vrzSePciSlotExtendedInfo),
                mib::integer(9, &Row::vrzSePciSlotType),
                mib::integer(10, &Row::vrzSePciSlotCurrentMode),
                mib::integer(11, &Row::vrzSePciMaxSlotSpeed),
                mib::integer(12, &Row::vrzSePciXMaxSlotSpeed),
                mib::integer(13, &Row::vrzSePciCurrentSlotSpeed),
            },
    });
}

void initialize_table_vrzSePciFunctTable() {
    using Row = vrzSePciFunctTable_entry;
    mib::register_table<Row>({
        .name = "vrzSePciFunctTable",
        .container_name = "PciFuncTable container",
        .oid = mib::enterprise({1, 2, 13, 2}),
        .indexes = 3,
        .cache = {1200s, mib::Cache::rebuilt},
        .load = netsnmp_arch_pcifunc_container_load,
        .columns =
            {
                mib::integer(1, &Row::vrzSePciFunctBusNumberIndex),
                mib::integer(2, &Row::vrzSePciFunctDeviceNumberIndex),
                mib::integer(3, &Row::vrzSePciFunctIndex),
                mib::octets(4, &Row::vrzSePciFunctClassCode),
                mib::octets(5, &Row::vrzSePciFunctClassDescription),
                mib::integer(6, &Row::vrzSePciFunctDeviceID),
                mib::integer(7, &Row::vrzSePciFunctVendorID),
                mib::integer(8, &Row::vrzSePciFunctRevID),
                mib::integer(9, &Row::vrzSePciFunctIntLine),
                mib::integer(10, &Row::vrzSePciFunctDevStatus),
            },
    });
}

}  // namespace

void init_vrzStdPciTable() {
    netsnmp_arch_pci_init();
    initialize_table_vrzSePciSlotTable();
    initialize_table_vrzSePciFunctTable();
    nvme_init();
    init_vrzSePcieDiskTable();
}

void deinit_vrzStdPciTable() {
    netsnmp_arch_pci_deinit();
    nvme_deinit();
}
