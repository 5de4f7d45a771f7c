// The server's adapters, drives and enclosures.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace sim {

using Json = nlohmann::json;

// devices/NAME.json as it is now; an empty object when there is no such file. While an editor has
// it half written, the last good contents. The reference lasts until the next call for that name.
const Json& devices(const std::string& name);

}  // namespace sim
