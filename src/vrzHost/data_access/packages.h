// The installed packages, as the rows of the two tables that list them.
#pragma once

#include <string>

#include "mib/container.h"
#include "mib/date_and_time.h"

enum VersionType : int {
    kVersionDriver = 2,
    kVersionAgent = 3,
    kVersionApplication = 5,
};

struct vrzSwVerTable_entry {
    int version_index;
    VersionType version_type;
    std::string version_name;
    std::string version_desc;
    mib::DateAndTime version_date;
    std::string version_loc;
    std::string version_version;
};

enum InstalledType : int {
    kInstalledDeviceDriver = 3,
    kInstalledApplication = 4,
};

struct hrSwInstalledTable_entry_s {
    int sw_index;
    std::string sw_name;
    InstalledType sw_type;
    mib::DateAndTime sw_date;
};

// Leaves out drivers that are not loaded, and most of the platform vendor's packages.
int netsnmp_arch_swver_table_container_load(mib::Container<vrzSwVerTable_entry>& container);
int netsnmp_arch_hrSWInstalled_container_load(
    mib::Container<hrSwInstalledTable_entry_s>& container);
