// Load, memory and processor figures from esxtop: the usage file for the health-log feeder and the
// memory file for the host MIB.
#pragma once

#include <string_view>
#include <vector>

#include "common/host/usage_figures.h"

// Per-processor values are in hundredths.
struct Usage : UsageFigures {
    std::vector<int> cpuUsed;
    std::vector<int> cpuUtil;
    std::vector<int> coreUtil;
};

// One batch-mode sample: a line of quoted headings and a line of quoted values.
Usage parse_esxtop(std::string_view sample);

void get_usage();

// Nobody consumes the usage file when the health log is off, but memory is still served.
void keep_memory_fresh();
