#include "vrzHost/data_access/take_listing.h"

#include <cstdio>

#include "common/files.h"
#include "common/snmp.h"

std::optional<std::string> take_listing(const char* path, const char* flag, Complain where) {
    if (!file_exists(flag)) return std::nullopt;
    auto listing = read_file(path);
    if (!listing) {
        constexpr char kComplaint[] = "Unable to open %s\n";
        if (where == Complain::to_log) snmp_log(LOG_ERR, kComplaint, path);
        if (where == Complain::to_stderr) std::fprintf(stderr, kComplaint, path);
    }
    // The flag goes last: from then on the file may be the collector's next one.
    remove_file(path);
    remove_file(flag);
    return listing;
}

const std::optional<std::string>& KeptListing::take() {
    auto listing = take_listing(path_, flag_, where_);
    if (listing && whole_(*listing)) last_ = std::move(listing);
    return last_;
}
