#include "vrzHost/software_tables.h"

#include "common/host/ipc_files.h"
#include "mib/table.h"
#include "vrzHost/data_access/packages.h"
#include "vrzHost/data_access/processes.h"

namespace {

constexpr mib::Cache kCache = {ipc::kHostListingPeriod, mib::Cache::rebuilt};

void initialize_table_vrzHoSwVer() {
    using Row = vrzSwVerTable_entry;
    constexpr int kLoaded = 2;
    mib::register_table<Row>({
        .name = "vrzHoSwVer",
        .container_name = "swver_table container",
        .oid = mib::enterprise({11, 2, 7, 2}),
        .cache = kCache,
        .load = netsnmp_arch_swver_table_container_load,
        .columns =
            {
                mib::integer(1, &Row::version_index),
                mib::integer(2, kLoaded),
                mib::integer(3, &Row::version_type),
                mib::octets(4, &Row::version_name),
                mib::octets(5, &Row::version_desc),
                mib::octets(6, &Row::version_date),
                mib::octets(7, &Row::version_loc),
                mib::octets(8, &Row::version_version),
                mib::octets(9, &Row::version_version),
            },
    });
}

void initialize_table_hrSWInstalledTable() {
    using Row = hrSwInstalledTable_entry_s;
    mib::register_table<Row>({
        .name = "hrSWInstalledTable",
        .container_name = "hrSWInstalledTable container",
        .oid = mib::mib2({25, 6, 3}),
        .cache = kCache,
        .load = netsnmp_arch_hrSWInstalled_container_load,
        .columns =
            {
                mib::integer(1, &Row::sw_index),
                mib::octets(2, &Row::sw_name),
                mib::object_id(3, mib::Oid{0, 0}),
                mib::integer(4, &Row::sw_type),
                mib::octets(5, &Row::sw_date),
            },
    });
}

void initialize_table_vrzSwRunningTable() {
    using Row = vrzSwRunTable_entry;
    mib::register_table<Row>({
        .name = "vrzHoSwRunning",
        .container_name = "swrun_table container",
        .oid = mib::enterprise({11, 2, 6, 1}),
        .cache = kCache,
        .load = netsnmp_arch_swrun_table_container_load,
        .columns =
            {
                mib::integer(1, &Row::hrSWRun_index), mib::octets(2, &Row::hrSWRun_name),
                mib::octets(3, ""),   // description
                mib::octets(4, ""),   // version
                mib::octets(5, ""),   // date
                mib::integer(6, 1),   // monitor
                mib::integer(7, 2),   // state
                mib::integer(8, 1),   // count
                mib::integer(9, 1),   // count minimum
                mib::integer(10, 1),  // count maximum
                mib::octets(11, ""),  // event time
                mib::integer(12, 2),  // status
                mib::integer(13, 1),  // configuration status
                mib::octets(14, &Row::hrSWRun_Identifier), mib::integer(15, 1),  // redundancy mode
            },
    });
}

void initialize_table_hrSWRunTable() {
    using Row = hrSWRun_Table_entry_s;
    constexpr int kApplication = 4;
    constexpr int kRunning = 1;
    mib::register_table<Row>({
        .name = "hrSWRunTable",
        .container_name = "hrSWRunTable container",
        .oid = mib::mib2({25, 4, 2}),
        .cache = kCache,
        .load = netsnmp_arch_hrSWRun_container_load,
        .columns =
            {
                mib::integer(1, &Row::hrSWRunIndex),
                mib::octets(2, &Row::hrSWRunName),
                mib::object_id(3, mib::Oid{0, 0}),
                mib::octets(4, &Row::hrSWRunPath),
                mib::octets(5, &Row::hrSWRunParameters),
                mib::integer(6, kApplication),
                mib::integer(7, kRunning),
            },
    });
}

}  // namespace

void init_vrzHostTables() {
    initialize_table_vrzHoSwVer();
    initialize_table_hrSWInstalledTable();
    initialize_table_vrzSwRunningTable();
    initialize_table_hrSWRunTable();
}
