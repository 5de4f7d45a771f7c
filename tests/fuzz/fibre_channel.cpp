// hba.conf and the collector's list of Fibre Channel adapters.
#include "common/host/ipc_files.h"
#include "tests/fuzz/fuzzing.h"
#include "vrzFca/data_access/fc_adapters.h"
#include "vrzFca/data_access/fc_rows.h"
#include "vrzFca/data_access/hba_loader.h"

void fuzz(Bytes input) {
    parse_hba_conf(std::string(input.chars()));

    [[maybe_unused]] static const bool delayed = vrzFca_init();
    mib::Container<vrzFcaHostCntlrTable_entry> rows;
    put_file(ipc::kFcAdapters, input);
    put_file(ipc::kFcFlag, "");
    if (netsnmp_arch_fcahc_container_load(rows) != 0) std::abort();  // the list went unread
}
