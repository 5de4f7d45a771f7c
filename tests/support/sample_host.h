// For tests that call the programs' code directly: the sample server's files behind the seam, no
// processor, and a clock that moves only through platform::sleep.
#pragma once

#include "sim/platform/virtual_time.h"
#include "sim/tovsim/server.h"
#include "tests/support/server_folder.h"

class SampleHost : public ServerFolder {
public:
    explicit SampleHost(int generation = 4) {
        sim::lay_out({.generation = generation});
        sim::use_virtual_time();
    }
};
