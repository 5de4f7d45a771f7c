// The running worlds, from the process listing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mib/container.h"

// One line of the listing. The texts point into it.
struct ProcessInfo {
    int world_id = 0;
    int cartel_id = 0;  // 0 for the kernel's own worlds, and for a line that names no world
    std::string_view name;
    std::string_view path;
    std::string_view parameters;
};

ProcessInfo get_process_info(std::string_view line, size_t command_column);

// A busy host has thousands of worlds, so the three texts share one allocation.
class hrSWRun_Table_entry_s {
public:
    explicit hrSWRun_Table_entry_s(const ProcessInfo& process);

    int hrSWRunIndex() const { return world_id_; }
    Bytes hrSWRunName() const { return Bytes(texts_).sub(0, name_length_); }
    Bytes hrSWRunPath() const { return Bytes(texts_).sub(name_length_, path_length_); }
    Bytes hrSWRunParameters() const { return Bytes(texts_).sub(name_length_ + path_length_); }

private:
    std::string texts_;
    int world_id_;
    uint8_t name_length_;
    uint8_t path_length_;
};

struct vrzSwRunTable_entry {
    int hrSWRun_index;
    int world_id;
    std::string hrSWRun_name;

    std::string hrSWRun_Identifier() const { return std::to_string(world_id); }
};

int netsnmp_arch_hrSWRun_container_load(mib::Container<hrSWRun_Table_entry_s>& container);
int netsnmp_arch_swrun_table_container_load(mib::Container<vrzSwRunTable_entry>& container);
