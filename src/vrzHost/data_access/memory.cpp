#include "vrzHost/data_access/memory.h"

#include "common/files.h"
#include "common/host/ipc_files.h"
#include "common/snmp.h"
#include "common/utils.h"

namespace {

MemoryFigures figures;

void take_memory_line() {
    const auto text = read_file(ipc::kMemory, 256);
    if (!text) {
        snmp_log(LOG_ERR, "vrzHostMem: Unable to open file %s\n", ipc::kMemory);
        return;
    }
    remove_file(ipc::kMemory);
    // All four or none, so that a cut line mixes no two samples.
    MemoryFigures line;
    size_t position = 0;
    for (int* figure : {&line.TotalPhysMemSz, &line.FreePhysMemSz, &line.TotalPagingMemSz,
                        &line.FreePagingMemSz}) {
        const auto number = parse_int(word(before(*text, "\n"), position++));
        if (!number) return;
        *figure = *number;
    }
    figures = line;
}

}  // namespace

MemoryFigures update_mem_info() {
    if (!touch_file(ipc::kMemoryLock)) {
        snmp_log(LOG_ERR, "%s: Failed to create runfile %s.\n", _getTime().c_str(),
                 ipc::kMemoryLock);
        return figures;
    }
    if (file_exists(ipc::kMemory)) take_memory_line();
    remove_file(ipc::kMemoryLock);
    return figures;
}
