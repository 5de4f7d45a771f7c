#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class Complain { to_log, to_stderr };

// The last listing of the collector's that came whole. A table is rebuilt at each load, and a load
// that finds no new listing, or one that `whole` turns down, has to rebuild the rows that it had.
class KeptListing {
public:
    using Check = std::function<bool(std::string_view listing)>;
    KeptListing(const char* path, const char* flag, Check whole, Complain where = Complain::to_log)
        : path_(path), flag_(flag), whole_(std::move(whole)), where_(where) {}

    // Takes a new listing while its flag is up, and removes it with the flag, which has the
    // collector make the next. Nothing until the first whole listing.
    const std::optional<std::string>& take();

private:
    const char* path_;
    const char* flag_;
    Check whole_;
    Complain where_;
    std::optional<std::string> last_;
};
