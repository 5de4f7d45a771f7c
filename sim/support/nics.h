// The network adapters of devices/nic.json, which are keyed by their names.
#pragma once

#include <algorithm>

#include "sim/support/devices.h"

namespace sim {

// Null unless there is such an adapter, with that kind of driver.
inline const Json* find_nic(const std::string& name, bool native) {
    const Json& nics = devices("nic");
    const auto nic = nics.find(name);
    return nic != nics.end() && nic->value("native", false) == native ? &*nic : nullptr;
}

// Whether the adapter has that key, with true or with a list that names the request.
inline bool lists(const Json& nic, const char* key, const char* request) {
    const Json requests = nic.value(key, Json::array());
    return requests == true || std::count(requests.begin(), requests.end(), request) > 0;
}

inline bool fails(const Json& nic, const char* request) {
    return lists(nic, "failing", request);
}

}  // namespace sim
