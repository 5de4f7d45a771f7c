// The management processor's requests to reboot the host or to power it off.
#pragma once

#include <cstdint>
#include <string>

namespace peld {

// Announces the request and starts a timer process for it, which outlives this one. An abort stops
// every timer that this process has pending.
void handle_shutdown_request(uint32_t action, uint32_t delay, const std::string& reason);

}  // namespace peld
