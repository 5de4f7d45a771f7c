#include "vrzHost/data_access/kept_listing.h"

#include <cstdio>

#include "common/files.h"
#include "common/snmp.h"

const std::optional<std::string>& KeptListing::take() {
    if (!file_exists(flag_)) return last_;
    auto listing = read_file(path_);
    if (!listing) {
        constexpr char kComplaint[] = "Unable to open %s\n";
        if (where_ == Complain::to_log) snmp_log(LOG_ERR, kComplaint, path_);
        if (where_ == Complain::to_stderr) std::fprintf(stderr, kComplaint, path_);
    }
    // The flag goes last: from then on the file may be the collector's next one.
    remove_file(path_);
    remove_file(flag_);
    if (listing && whole_(*listing)) last_ = std::move(listing);
    return last_;
}
