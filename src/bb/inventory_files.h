// The feeder's driver and service files. Listing those takes slow platform commands, so these
// writers run in the collector. Each file is a count and then a line for each entry, in CR LF.
#pragma once

#include <string>

#include "common/text.h"

struct ModuleDetails {
    std::string file;  // both with the blank that follows their label
    std::string version;
};
// The output of "localcli system module get".
ModuleDetails parse_module(Lines listing);

// The service file for a process listing.
std::string service_file(Lines listing);

// "name | file | time stamp | version | vendor | PCI functions" for each module that has a file.
// The count is that of all modules.
void BB_GET_DRIVER_DATA();

// "name command time-stamp" for each service.
void BB_GET_SERVICE_DATA();
