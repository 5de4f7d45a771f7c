#include "bb/state.h"

#include "bb/debug_log.h"
#include "common/files.h"

Registration bb_registration;
UsageValues bb_usage;
bool Zel_reset = false;

void BB_HANDLE_ZEL_RESET() {
    bb_registration = {};
    bb_usage = UsageValues{.CartelCount = bb_usage.CartelCount,
                           .WorldCount = bb_usage.WorldCount,
                           .krsvdMBytes = bb_usage.krsvdMBytes,
                           .kursvdMBytes = bb_usage.kursvdMBytes,
                           .cpuUsed = bb_usage.cpuUsed};
    Zel_reset = true;
    if (!touch_file("/tmp/bb")) LOG("Failed to create file bb.\n");
}
