#include "vrzFca/vrzFibreArray.h"

#include "mib/status.h"
#include "mib/table.h"
#include "vrzFca/data_access/fc_rows.h"

namespace {

using Row = vrzFcaHostCntlrTable_entry;

Deadline fcTimeToScan;

// A load on behalf of a request is as good as one of the hook's.
int load_and_postpone_scan(mib::Container<Row>& rows) {
    fcTimeToScan.set_in(kFcPollInterval);
    return netsnmp_arch_fcahc_container_load(rows);
}

void initialize_table_vrzFcaHostCntlrTable() {
    mib::register_table<Row>({
        .name = "vrzFcaHostCntlrTable",
        .container_name = "vrzFcaHostCntlrTable container",
        .oid = vrzFcaHostCntlrTable_oid(),
        .cache = {300s, mib::Cache::updated},
        .load = load_and_postpone_scan,
        .columns =
            {
                mib::integer(1, &Row::vrzFcaHostCntlrIndex),
                mib::integer(2, &Row::vrzFcaHostCntlrSlot),
                mib::integer(3, &Row::vrzFcaHostCntlrModel),
                mib::integer(4, &Row::vrzFcaHostCntlrStatus),
                mib::integer(5, &Row::vrzFcaHostCntlrCondition),
                mib::octets(6, &Row::vrzFcaHostCntlrWorldWideName),
                mib::octets(7, ""),                               // vrzFcaHostCntlrStorBoxList
                mib::integer(8, &Row::vrzFcaHostCntlrCondition),  // vrzFcaHostCntlrOverallCondition
                mib::octets(9, ""),                               // vrzFcaHostCntlrTapeCntlrList
                mib::octets(10, &Row::vrzFcaHostCntlrSerialNumber),
                mib::octets(11, &Row::vrzFcaHostCntlrHwLocation),
                mib::octets(12, &Row::vrzFcaHostCntlrWorldWidePortName),
                mib::octets(13, &Row::vrzFcaHostCntlrFirmwareVersion),
                mib::octets(14, &Row::vrzFcaHostCntlrOptionRomVersion),
                mib::octets(15, &Row::vrzFcaHostCntlrPciLocation),
            },
    });
}

void init_vrzFcaHostCntlrTable() {
    const bool load_delay = vrzFca_init();
    initialize_table_vrzFcaHostCntlrTable();
    if (!load_delay) mib::reload_table(vrzFcaHostCntlrTable_oid());
}

}  // namespace

void init_vrzFibreArray() {
    mib::kFcGroup.announce();
    mib::register_group_scalars("vrzFca", mib::kFcGroup);
    init_vrzFcaHostCntlrTable();
}

int check_FcaHostCntlr_status() {
    if (fcTimeToScan.passed()) mib::reload_table(vrzFcaHostCntlrTable_oid());
    return 0;
}
