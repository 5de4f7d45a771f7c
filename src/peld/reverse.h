// Reverse mode: the management processor's notifications go to the host's trap targets.
#pragma once

namespace peld {

// Starts the intake process, and keeps a connection to the processor until the stop flag exists.
// Returns the exit code.
int peld_reverse();

}  // namespace peld
