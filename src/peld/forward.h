// Forward mode: local AgentX sub-agents reach the management processor's master agent.
#pragma once

namespace peld {

// Serves each client in a process of its own, on a channel device of its own. Returns the exit
// code, and only when the socket fails.
int peld_forward();

// One client, from the hello to the goodbye.
void serve_forward_client(int client);

}  // namespace peld
