// The parsers of the network listings.
#include <array>

#include "common/text.h"
#include "tests/fuzz/fuzzing.h"
#include "vrzNic/data_access/model.h"
#include "vrzNic/data_access/port_map.h"

void fuzz(Bytes input) {
    getBusDevFunc(input.chars());

    // The first byte chooses the listing that the input replaces. The others give it something to
    // be joined with: two interfaces that share an uplink.
    NetworkListings listings = {
        .ipv4_addresses = "\n\nvmk0\nvmk1\n",
        .ipv6_addresses = "\n\nvmk0 ::1\nvmk1 ::2\n",
        .ip_interfaces = "Name: vmk0\nPortset: vSwitch0\nName: vmk1\nPortset: vSwitch0\n",
        .vswitches = "Name: vSwitch0\nUplinks: vmnic0\n",
    };
    const std::array texts = {&listings.nics,           &listings.ipv4_addresses,
                              &listings.ipv6_addresses, &listings.ip_interfaces,
                              &listings.vswitches,      &listings.routes};
    *texts[input.u8(0) % texts.size()] = input.chars();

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
