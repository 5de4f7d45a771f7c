// The collector's network listings. IPv4 addresses are in network order.
#pragma once

#include <cstdint>
#include <optional>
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

struct NetworkListings {
    std::string nics;
    std::string ipv4_addresses;
    std::string ipv6_addresses;
    std::string ip_interfaces;
    std::string vswitches;
    std::string routes;
};

// A file that is missing, or that was cut short, is no news: its text stays as it was. Returns
// whether the NIC listing was read.
bool reread_listings(NetworkListings& listings);

std::vector<nicDev> getNicDevices(const NetworkListings& listings);
std::vector<ipTable_t> update_ipAddressTable(const NetworkListings& listings);
std::vector<commonRouteTable_t> vmw_get_route_info(const NetworkListings& listings);
std::optional<int> get_mtu(const NetworkListings& listings, std::string_view name);

// Whether a list of IPv6 addresses can take a blank and another whole address.
inline bool has_room_for_ipv6(std::string_view addresses) {
    return addresses.size() + 41 < 255;
}
