#include "vrzHost/data_access/processes.h"

#include "common/host/ipc_files.h"
#include "common/text.h"
#include "vrzHost/data_access/kept_listing.h"

namespace {

constexpr size_t kNameLength = 64;
constexpr size_t kCommandLength = 127;

size_t get_command_name_column_num(std::string_view header) {
    const size_t column = header.find("Command");
    return column != std::string_view::npos ? column : 0;
}

// ps always prints its heading.
KeptListing::Check has_heading(const char* path, const char* loader) {
    return [=](std::string_view listing) {
        if (contains(before(listing, "\n"), "WID")) return true;
        snmp_log(LOG_ERR, "Unexpected contents in %s file.  %s() Failed.\n", path, loader);
        return false;
    };
}

// Calls visit(process) for every world of the last whole listing that is not the kernel's own.
// Returns 0, or -1 before the first.
template <class Visit>
int for_each_process(KeptListing& listing, Visit visit) {
    const auto& text = listing.take();
    if (!text) return -1;
    Lines lines(*text);
    const size_t command_column = get_command_name_column_num(lines.next_or_empty());
    while (const auto line = lines.next()) {
        const ProcessInfo process = get_process_info(*line, command_column);
        if (process.cartel_id != 0) visit(process);
    }
    return 0;
}

}  // namespace

ProcessInfo get_process_info(std::string_view line, size_t command_column) {
    const int world_id = parse_int(word(line, 0)).value_or(-1);
    if (world_id < 0) return {};
    const std::string_view command = from_column(line, command_column);
    // Two blanks start another column.
    const std::string_view rest = after(command, " ");
    const std::string_view parameters = rest.starts_with(' ') ? "" : before(rest, "  ");
    return {
        .world_id = world_id,
        .cartel_id = parse_int(word(line, 1)).value_or(0),
        .name = word(line, 2).substr(0, kNameLength),
        .path = before(command, " ").substr(0, kCommandLength),
        .parameters = parameters.substr(0, kCommandLength),
    };
}

hrSWRun_Table_entry_s::hrSWRun_Table_entry_s(const ProcessInfo& process)
    : world_id_(process.world_id),
      name_length_(process.name.size()),
      path_length_(process.path.size()) {
    texts_.reserve(process.name.size() + process.path.size() + process.parameters.size());
    texts_.append(process.name).append(process.path).append(process.parameters);
}

int netsnmp_arch_hrSWRun_container_load(mib::Container<hrSWRun_Table_entry_s>& container) {
    const auto add_row = [&](const ProcessInfo& process) {
        if (process.name.empty()) return;
        container.createEntry(process.world_id, hrSWRun_Table_entry_s(process));
    };
    static KeptListing listing(ipc::kHrSwRun, ipc::kHrSwRunFlag,
                               has_heading(ipc::kHrSwRun, "netsnmp_arch_hrSWRun_container_load"));
    return for_each_process(listing, add_row);
}

int netsnmp_arch_swrun_table_container_load(mib::Container<vrzSwRunTable_entry>& container) {
    int count = 0;
    const auto add_row = [&](const ProcessInfo& process) {
        ++count;
        container.createEntry(count, {count, process.world_id, std::string(process.name)});
    };
    static KeptListing listing(ipc::kSwRunning, ipc::kSwRunningFlag,
                               has_heading(ipc::kSwRunning, "netsnmp_arch_swrun_container_load"));
    return for_each_process(listing, add_row);
}
