// The one model of the host's network, which every table and the link monitor read.
#pragma once

#include <vector>

#include "vrzNic/data_access/adapter.h"
#include "vrzNic/data_access/listings.h"

// Each adapter is one logical interface, with the addresses that it is an uplink for.
struct vrzNicIfLogical_t {
    uint32_t MapIPV4Address = 0;  // in network order
    std::string MapIPV6Address;
    Dhcp ipv6_dhcp = kDhcpUnknown;
};

vrzNicIfLogical_t iGetLogicalInfo(const std::vector<ipTable_t>& table, const std::string& name);

struct ipRouteTable_t {
    uint32_t routeDest = 0;
    uint32_t routeMask = 0;
    uint32_t routeNextHop = 0;
    int routeIfIndex = 0;
    int routeMetric1 = -1;
};

struct vrzNic_t {
    Condition MibCondition = kConditionOther;  // until the first answers
    std::vector<vrzNicIfPhysical_t> pIfPhys;   // in the order first listed; none ever leaves
    std::vector<vrzNicIfLogical_t> pIfLog;     // in the same order
    std::vector<ipTable_t> pIpTable;
    std::vector<ipRouteTable_t> pIpRouteTable;
};

void InitLibVrzNic();
void deInitLibVrzNic();

// The model, refreshed first if a minute has passed or a refresh was forced.
const vrzNic_t& pstrGetNicMibVariables();
void vForceVariableRecache();

// The model as it is.
vrzNic_t& pGetNICTable();

// Works the overall condition out from the saved link states, and reports it.
void updateNIChealth();
