#pragma once

namespace sim {

// For tests that run the programs' code in their own process: from now on the seam's clocks move
// only through platform::sleep, which returns at once.
void use_virtual_time();

}  // namespace sim
