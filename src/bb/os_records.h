// The records about the operating system and its load.
#pragma once

// Once per boot of the host, however often the feeder starts.
void BB_LOG_OS_BOOT();
void BB_LOG_OS_SHUTDOWN();
// Returns whether the record was logged.
bool BB_LOG_OS_INFORMATION();

// Takes the collector's usage file into bb_usage and lowers its flag, which must be up. What the
// file lacks keeps its value.
void get_usage_data();

void BB_LOG_OS_USAGE();
void BB_LOG_MEMORY_USAGE();
void BB_LOG_PROCESSOR_USAGE();
