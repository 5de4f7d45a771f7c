// The listings behind the host and entity tables.
#include "common/host/distro.h"
#include "common/host/ipc_files.h"
#include "entityMIB/data_access/snapshot.h"
#include "tests/fuzz/fuzzing.h"
#include "vrzHost/data_access/file_systems.h"
#include "vrzHost/data_access/install_date.h"
#include "vrzHost/data_access/memory.h"
#include "vrzHost/data_access/packages.h"
#include "vrzHost/data_access/processes.h"

namespace {

template <class Row>
void load(int (*loader)(mib::Container<Row>&), const char* file, const char* flag, Bytes input) {
    put_file(file, input);
    put_file(flag, "");
    mib::Container<Row> rows;
    loader(rows);
}

}  // namespace

void fuzz(Bytes input) {
    const std::string text(input.chars());
    parse_distro(text);
    parse_snapshot(text);
    install_date(text);

    put_file(ipc::kMemory, input);
    update_mem_info();
    load(netsnmp_arch_filesys_table_container_load, ipc::kFileSystems, ipc::kFileSystemsFlag,
         input);
    load(netsnmp_arch_hrSWRun_container_load, ipc::kHrSwRun, ipc::kHrSwRunFlag, input);
    put_file("/var/db/esximg/vibs/fuzzed.xml", input);
    load(netsnmp_arch_swver_table_container_load, ipc::kModules, ipc::kModulesFlag, input);
}
