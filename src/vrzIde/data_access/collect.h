// The collector's half of the module: from the platform's storage listings to the disk file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vrzIde/data_access/disk_file.h"

// Writes the disk file and raises its flag, unless there is no host, or the device or path listing
// fails or ends early. A whole device listing without a disk of the host gives an empty file.
// Under the ESXi 6.0 work-around it reads the listings that are already there.
void get_ide_data(bool workaround);

struct ListedDisk {
    std::string identifier;
    SataDisk record;  // as far as the device listing tells
};
// The local ATA disks; nothing when the block of one is cut short.
std::optional<std::vector<ListedDisk>> parse_ata_disks(std::string device_listing);

struct DiskPath {
    std::string port;  // the path's name without the disk's
    std::string adapter;
    std::string state;
};
// All are empty when the disk has no path of that transport, such as "sata.".
DiskPath find_path(std::string path_listing, std::string_view transport,
                   std::string_view identifier);

// 0 when the disk has none; nothing when the listing does not say.
std::optional<int> parse_rated_temperature(std::string smart_listing);
