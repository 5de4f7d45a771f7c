/*
 * Holds the feeder's shared state; a reset clears the registration and leaves a mark file.
 */
#include "bb/state.h"

#include "bb/debug_log.h"
#include "common/files.h"

Registration bb_registration;
UsageValues bb_usage;
unsigned bb_refusals = 0;
bool Zel_reset = false;

void BB_HANDLE_ZEL_RESET() {
    bb_registration = {};
    Zel_reset = true;
    if (!touch_file("/tmp/bb")) LOG("Failed to create file bb.\n");
}
