// The server itself, from its SMBIOS records.
#pragma once

#include <string>

#include "mib/container.h"
#include "mib/date_and_time.h"

struct entityPhysical_entry {
    static constexpr int entPhysicalIndex = 1;
    std::string entPhysicalDescr;
    std::string entPhysicalFWRev;
    std::string entPhysicalSerialNum;
    std::string entPhysicalMfgName;
    std::string entPhysicalModelName;
    mib::DateAndTime entPhysicalMfgDate{};
    std::string entPhysicalUris;
};

void netsnmp_arch_entityPhysical_init();
int netsnmp_arch_entityPhysical_container_load(mib::Container<entityPhysical_entry>& container);
