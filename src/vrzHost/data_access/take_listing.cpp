#include "vrzHost/data_access/take_listing.h"

#include "common/files.h"
#include "common/snmp.h"

std::optional<std::string> take_listing(const char* path, const char* flag) {
    if (!file_exists(flag)) return std::nullopt;
    auto listing = read_file(path);
    if (!listing) snmp_log(LOG_ERR, "Unable to open %s\n", path);
    // The flag goes last: from then on the file may be the collector's next one.
    remove_file(path);
    remove_file(flag);
    return listing;
}
