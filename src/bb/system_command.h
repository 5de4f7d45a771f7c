// The output of a platform command; nothing when the command did not run to its end or, if the
// output has to be whole, when it failed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

enum class Output { as_printed, whole };

// No shell is involved, so an argument may come from a listing.
std::optional<Lines> program_output(const std::vector<std::string>& argv,
                                    Output output = Output::as_printed);

// For a fixed text only.
std::optional<Lines> pipeline_output(const char* command_line, Output output = Output::as_printed);
