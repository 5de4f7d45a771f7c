// The first lines of the usage file, which the collector writes and the feeder reads.
#pragma once

// Load averages are in hundredths.
struct UsageFigures {
    int CartelCount = 0;
    int WorldCount = 0;
    int loadAvg1 = 0;
    int loadAvg5 = 0;
    int loadAvg15 = 0;
    int totalMBytes = 0;
    int freeMBytes = 0;
    int kernelMBytes = 0;
    int nonKernelMBytes = 0;
    int cosMBytes = 0;
    int krsvdMBytes = 0;
    int kursvdMBytes = 0;
};

struct UsageLine {
    const char* key;
    int UsageFigures::*value;
};

// The reader goes by position, not by key.
inline constexpr UsageLine kUsageLines[] = {
    {"cartels", &UsageFigures::CartelCount},
    {"worlds", &UsageFigures::WorldCount},
    {"loadavg1", &UsageFigures::loadAvg1},
    {"loadavg5", &UsageFigures::loadAvg5},
    {"loadavg15", &UsageFigures::loadAvg15},
    {"totalMBytes", &UsageFigures::totalMBytes},
    {"freeMBytes", &UsageFigures::freeMBytes},
    {"kernelMBytes", &UsageFigures::kernelMBytes},
    {"nonKernelMBytes", &UsageFigures::nonKernelMBytes},
    {"cosMBytes", &UsageFigures::cosMBytes},
    {"krsvdMBytes", &UsageFigures::krsvdMBytes},
    {"kursvdMBytes", &UsageFigures::kursvdMBytes},
};
