// Publishing the output of platform commands to another process.
#pragma once

#include <string>
#include <vector>

// Runs the fixed command lines one after another; their output then appears as `path`, whole. A
// command that fails contributes what it printed.
void write_listing(const std::string& path, const std::vector<std::string>& commands);

// Tells the consumer that its data is ready. A failure goes to the SNMP library's log.
void raise_flag(const char* flag);
