// The parsers of the network listings.
#include "common/text.h"
#include "tests/fuzz/fuzzing.h"
#include "vrzNic/data_access/model.h"
#include "vrzNic/data_access/port_map.h"

void fuzz(Bytes input) {
    getBusDevFunc(input.chars());

    // Form feeds divide the input among the listings; the last piece serves for all that are left.
    NetworkListings listings;
    std::string_view rest = input.chars();
    for (std::string* text : {&listings.nics, &listings.ipv4_addresses, &listings.ipv6_addresses,
                              &listings.ip_interfaces, &listings.vswitches, &listings.routes}) {
        *text = before(rest, "\f");
        if (contains(rest, "\f")) rest = after(rest, "\f");
    }

    const auto devices = getNicDevices(listings);
    for (const nicDev& device : devices) {
        if (contains(device.devName, "/")) abort();
    }
    if (!devices.empty()) get_mtu(listings, devices.back().devName);
    vmw_get_route_info(listings);

    const auto table = update_ipAddressTable(listings);
    for (const ipTable_t& row : table) {
        if (row.ifName.size() > 32) abort();
        if (row.ifName.empty()) continue;
        if (iGetLogicalInfo(table, row.ifName.front()).MapIPV6Address.size() > 256) abort();
    }
}
