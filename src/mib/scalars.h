// The one way to serve scalars.
#pragma once

#include <vector>

#include "mib/value.h"

namespace mib {

struct ScalarGroup {
    const char* name;
    Oid oid;
    std::vector<Object<>> objects;  // each is served, read-only, at oid.number.0
};

void register_scalars(const ScalarGroup& group);

}  // namespace mib
