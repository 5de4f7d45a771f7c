// Recognising packages by their names.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/text.h"

struct PackageNames {
    std::vector<std::string_view> containing;
    std::vector<std::string_view> exactly;

    bool match(std::string_view name) const {
        return std::any_of(containing.begin(), containing.end(),
                           [name](std::string_view piece) { return contains(name, piece); }) ||
               std::find(exactly.begin(), exactly.end(), name) != exactly.end();
    }
};
