// What the feeder knows between records. It cannot tell a failed exchange from a reset of the
// management processor, so it takes every one for that.
#pragma once

#include <array>

inline constexpr int kNoHandle = -1;
inline constexpr int kNoClass = -1;
inline constexpr int kMaxProcessors = 1024;

struct Registration {
    int tov_class = kNoClass;
    int main_feeder = kNoHandle;
    int processor_usage_feeder = kNoHandle;
};
extern Registration bb_registration;

// The collector's last sample. Loads and per-processor figures are in hundredths.
struct UsageValues {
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
    int totalCPUs = 0;  // 0 to kMaxProcessors
    std::array<int, kMaxProcessors> cpuUsed{};
    std::array<int, kMaxProcessors> cpuUtil{};
};
extern UsageValues bb_usage;

// A reset that the status poll has yet to make up for.
extern bool Zel_reset;

// Forgets the registration and sets the mark. The usage values stay: they tell of the host, and
// the rest of their cycle has yet to be logged.
void BB_HANDLE_ZEL_RESET();
