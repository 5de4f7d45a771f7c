// The records about the operating system and its load.
#pragma once

#include "common/text.h"

// Once per boot of the host, however often the feeder starts.
void BB_LOG_OS_BOOT();
void BB_LOG_OS_SHUTDOWN();
// Returns whether the record was logged.
bool BB_LOG_OS_INFORMATION();

// Takes a usage file into bb_usage. What it lacks keeps its value.
void read_usage(Lines lines);
// The same for the collector's file, whose flag must be up and is lowered.
void get_usage_data();

void BB_LOG_OS_USAGE();
void BB_LOG_MEMORY_USAGE();
void BB_LOG_PROCESSOR_USAGE();
