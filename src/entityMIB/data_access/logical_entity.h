// The host's own SNMP agent, from the collector's snapshots.
#pragma once

#include <string>

#include "mib/container.h"

struct entityLogical_entry {
    static constexpr int entLogicalIndex = 1;
    std::string entLogicalDescr;
    std::string entLogicalCommunity;
    std::string entLogicalTAddress;
    mib::Oid entLogicalTDomain;
    std::string entLogicalContextEngineID;
};

// There is a row only while that agent is enabled.
int netsnmp_arch_entityLogical_container_load(mib::Container<entityLogical_entry>& container);
