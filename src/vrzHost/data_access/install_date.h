#pragma once

#include <string_view>

#include "mib/date_and_time.h"

// A package's "2017-11-03T14:28:48.585+00:00". What is missing or no number becomes 0.
mib::DateAndTime install_date(std::string_view text);
