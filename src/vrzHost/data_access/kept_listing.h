#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class Complain { to_log, to_stderr };

// Reads one of the collector's listings and removes it with its flag, which has the collector make
// the next. Nothing while the flag is down, or when the file cannot be opened.
std::optional<std::string> take_listing(const char* path, const char* flag,
                                        Complain where = Complain::to_log);

// The last listing that came whole. A table is rebuilt at each load, and a load that finds no new
// listing, or one that `whole` turns down, has to rebuild the rows that it had.
class KeptListing {
public:
    using Check = std::function<bool(std::string_view listing)>;
    KeptListing(const char* path, const char* flag, Check whole, Complain where = Complain::to_log)
        : path_(path), flag_(flag), whole_(std::move(whole)), where_(where) {}

    // Nothing until the first whole listing.
    const std::optional<std::string>& take();

private:
    const char* path_;
    const char* flag_;
    Check whole_;
    Complain where_;
    std::optional<std::string> last_;
};
