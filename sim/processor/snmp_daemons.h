#pragma once

namespace sim {

// Starts the processor's master agent and the trap receiver, on free loopback ports, and returns
// once both are serving. Writes `agent` and run/trap-port.
void start_snmp_daemons();

}  // namespace sim
