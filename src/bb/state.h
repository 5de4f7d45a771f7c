// What the feeder knows between records. It cannot tell a failed exchange from a reset of the
// management processor, so it takes every one for that, except the refusal of a record.
#pragma once

#include <array>

#include "common/host/usage_figures.h"

inline constexpr int kNoHandle = -1;
inline constexpr int kNoClass = -1;
inline constexpr int kMaxProcessors = 1024;

struct Registration {
    int tov_class = kNoClass;
    int main_feeder = kNoHandle;
    int processor_usage_feeder = kNoHandle;
};
extern Registration bb_registration;

// The collector's last sample. Per-processor figures are in hundredths.
struct UsageValues : UsageFigures {
    int totalCPUs = 0;  // 0 to kMaxProcessors
    std::array<int, kMaxProcessors> cpuUsed{};
    std::array<int, kMaxProcessors> cpuUtil{};
};
extern UsageValues bb_usage;

// How many records the processor has refused.
extern unsigned bb_refusals;

// A reset that the status poll has yet to make up for.
extern bool Zel_reset;

// Forgets the registration and sets the mark. The usage values stay: they tell of the host, and
// the rest of their cycle has yet to be logged.
void BB_HANDLE_ZEL_RESET();
