// The output of a platform command; nothing when the command did not run to its end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

// No shell is involved, so an argument may come from a listing.
std::optional<Lines> program_output(const std::vector<std::string>& argv);

// For a fixed text only.
std::optional<Lines> pipeline_output(const char* command_line);
