// Load, memory and processor figures from esxtop: the usage file for the health-log feeder and the
// memory file for the host MIB.
#pragma once

#include <string_view>
#include <vector>

// Load averages and per-processor values are in hundredths, memory in MB.
struct Usage {
    int loadavg1 = 0;
    int loadavg5 = 0;
    int loadavg15 = 0;
    int totalMBytes = 0;
    int freeMBytes = 0;
    int kernelMBytes = 0;
    int nonKernelMBytes = 0;
    int cosMBytes = 0;
    int krsvdMBytes = 0;
    int kursvdMBytes = 0;
    std::vector<int> cpuUsed;
    std::vector<int> cpuUtil;
    std::vector<int> coreUtil;
};

// One batch-mode sample: a line of quoted headings and a line of quoted values.
Usage parse_esxtop(std::string_view sample);

void get_usage();

// Nobody consumes the usage file when the health log is off, but memory is still served.
void keep_memory_fresh();
