// The mounted file systems, from the df listing.
#pragma once

#include <cstdint>
#include <string>

#include "mib/container.h"

struct FileSystem {
    int index;
    std::string description;  // "VMFS-5 on /vmfs/volumes/datastore1"
    uint64_t size;            // MB, like the next two
    uint64_t used;
    uint64_t avail;

    uint64_t percent_used() const { return avail >= size ? 0 : (size - avail) * 100 / size; }
};

int netsnmp_arch_filesys_table_container_load(mib::Container<FileSystem>& container);
