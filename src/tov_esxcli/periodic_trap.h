// The three things that tov_esxcli does with the interval of the periodic test trap.
#pragma once

#include <string_view>

inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadArgument = 255;

struct OptionResult {
    int exit_code = 0;
    bool ends_program = false;
};

// False when the interval cannot be read.
bool show_interval();
OptionResult disable_trap();
OptionResult enable_trap(std::string_view number_text, std::string_view unit_text);
