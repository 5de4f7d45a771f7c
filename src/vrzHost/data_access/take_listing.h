#pragma once

#include <optional>
#include <string>

enum class Complain { to_log, to_stderr };

// Reads one of the collector's listings and removes it with its flag, which has the collector make
// the next. Nothing while the flag is down, or when the file cannot be opened.
std::optional<std::string> take_listing(const char* path, const char* flag,
                                        Complain where = Complain::to_log);
