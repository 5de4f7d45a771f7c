// Publishing the output of platform commands to another process.
#pragma once

#include <string>
#include <vector>

// Runs the fixed command lines one after another. Only when all have succeeded does their output
// appear as `path`, whole; otherwise the old file stays, and the result is false.
bool write_listing(const std::string& path, const std::vector<std::string>& commands);

// For inventory, where half a listing is better than none: a command that fails contributes what it
// printed. No status may rest on such a file.
void write_listing_as_printed(const std::string& path, const std::vector<std::string>& commands);

// Tells the consumer that its data is ready. A failure goes to the SNMP library's log.
void raise_flag(const char* flag);
