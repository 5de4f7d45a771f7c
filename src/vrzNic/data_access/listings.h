// The collector's network listings. IPv4 addresses are in network order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum Dhcp : int {
    kDhcpUnknown = 0,
    kDhcp = 1,
    kNotDhcp = 2,
};

struct nicDev {
    std::string devName;
    std::string busdevfuncStr;
    bool native;  // else a legacy driver, which speaks ethtool
};

// A vmkernel interface.
struct ipTable_t {
    std::string vmkName;
    uint32_t ipAddress = 0;
    uint32_t netMask = 0;
    int bcastAddr = 0;           // the broadcast address's lowest bit
    std::string MapIPV6Address;  // separated by blanks
    Dhcp ipv6_dhcp = kDhcpUnknown;
    std::string vswitch;
    std::vector<std::string> ifName;  // the uplinks of that vSwitch
    std::vector<int> ifIndex;         // their adapter indexes, which no listing knows
    int reasmMaxSz = 0;
};

struct commonRouteTable_t {
    uint32_t routeDest;
    uint32_t routeMask;
    std::string vmkname;
};

// A listing that is missing yields nothing.
std::vector<nicDev> getNicDevices();
std::vector<ipTable_t> update_ipAddressTable();
std::vector<commonRouteTable_t> vmw_get_route_info();

// 0 for an adapter that is not listed.
int get_mtu(std::string_view name);

// Whether a list of IPv6 addresses can take a blank and another whole address.
inline bool has_room_for_ipv6(std::string_view addresses) {
    return addresses.size() + 41 < 255;
}
