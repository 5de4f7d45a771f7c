// The feeder's driver and service files. Listing those takes slow platform commands, so these
// writers run in the collector. Each file is a count and then a line for each entry, in CR LF.
#pragma once

// "name | file | time stamp | version | vendor | PCI functions" for each module that has a file.
// The count is that of all modules.
void BB_GET_DRIVER_DATA();

// "name command time-stamp" for each service.
void BB_GET_SERVICE_DATA();
