#pragma once

#include <functional>

namespace sim {

// For tests that run the programs' code in their own process: from now on the seam's clocks move
// only through platform::sleep, which returns at once.
void use_virtual_time();

// For a peer in another thread: from now on a poll really waits, for up to a minute.
void wait_for_peers();

// Runs `action` once, when the code under test next sleeps or polls: the moment for a peer to act.
void when_idle(std::function<void()> action);

}  // namespace sim
