// The command modes, which esxcli runs. They report on standard output.
#pragma once

namespace peld {

// -C. Returns the exit code: the switch.
int show_reverse_mode();

// -D.
void disable_reverse_mode();

// -E and -R. Both return whether the process is to go on and become the reverse service.
bool enable_reverse_mode();
bool prepare_reverse_service();

}  // namespace peld
