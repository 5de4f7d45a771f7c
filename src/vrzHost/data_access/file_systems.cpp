#include "vrzHost/data_access/file_systems.h"

#include "common/files.h"
#include "common/host/ipc_files.h"
#include "common/host/os_type.h"
#include "common/text.h"
#include "vrzHost/data_access/kept_listing.h"

namespace {

enum DfWord { kType, kSize, kUsed, kAvailable, kPercentage, kMountPoint };

// ESXi's df counts bytes, the classic platform's counts blocks of 1K.
std::optional<uint64_t> megabytes(std::string_view number) {
    const int64_t value = parse_int64(number).value_or(-1);
    if (value < 0) return std::nullopt;
    return value / (isVMwareESXi_5 != kEsxiOther ? 1024 * 1024 : 1024);
}

std::optional<FileSystem> parse_df_line(int index, std::string_view line) {
    const auto fields = words(line);
    if (fields.size() <= kMountPoint) return std::nullopt;
    const auto size = megabytes(fields[kSize]);
    const auto used = megabytes(fields[kUsed]);
    const auto avail = megabytes(fields[kAvailable]);
    if (!size || !used || !avail) return std::nullopt;
    // A datastore's name may hold blanks ("datastore1 (1)"), so the mount point is the rest.
    const std::string_view mount_point =
        trim(line.substr(fields[kMountPoint].data() - line.data()));
    const std::string description = (std::string(fields[kType]) + " on ").append(mount_point);
    return FileSystem{index, cut(description, 254), *size, *used, *avail};
}

// For the debug log only: without a new listing the rows come from the last whole one.
void log_HFSYSdone() {
    DEBUGMSGTL(("vrzHoFsys", "%s",
                file_exists(ipc::kFileSystemsFlag)
                    ? "HFSYSdone FOUND!!!   Continuing with vrzHoFsys Distro update... \n"
                    : "HFSYSdone NOT FOUND.  Skip vrzHoFsys update. \n"));
}

}  // namespace

int netsnmp_arch_filesys_table_container_load(mib::Container<FileSystem>& container) {
    log_HFSYSdone();
    // df always prints its heading.
    static KeptListing listing(
        ipc::kFileSystems, ipc::kFileSystemsFlag,
        [](std::string_view text) { return contains(before(text, "\n"), "Mounted on"); },
        Complain::to_stderr);
    const auto& text = listing.take();
    if (!text) return -1;
    Lines lines(*text);
    lines.skip(1);
    // A damaged line has no row but uses up its index, so the others keep theirs.
    for (int index = 0; const auto line = lines.next(); ++index) {
        if (auto row = parse_df_line(index, *line)) container.createEntry(index, std::move(*row));
    }
    return 0;
}
