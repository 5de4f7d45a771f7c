// The command modes, which esxcli runs. They report on standard output.
#pragma once

#include <optional>

namespace peld {

// -C. Returns the exit code: the switch.
int show_reverse_mode();

// -D.
void disable_reverse_mode();

// -E and -R. Both return the exit code, or nothing when the process is to go on and become the
// reverse service, which then holds the service's lock.
std::optional<int> enable_reverse_mode();
std::optional<int> prepare_reverse_service();

}  // namespace peld
