#include "vrzNic/data_access/listings.h"

#include <algorithm>

#include "common/files.h"
#include "common/host/ipc_files.h"
#include "common/host/os_type.h"
#include "common/text.h"
#include "vrzNic/data_access/debug.h"

namespace {

constexpr size_t kMaxVswitches = 256;
constexpr size_t kMaxUplinks = 32;

struct vsw_tbl {
    std::string vswname;
    std::vector<std::string> ifname;
    int mtu = 0;
};

// A listing that was cut short ends inside a line.
bool is_whole(std::string_view listing) {
    return listing.empty() || listing.ends_with('\n');
}

bool reread(std::string& listing, const char* path) {
    auto text = read_file(path);
    if (!text || !is_whole(*text)) return false;
    listing = std::move(*text);
    return true;
}

// For a listing that a host may well lack.
void reread_optional(std::string& listing, const char* path, const char* parser) {
    if (reread(listing, path)) return;
    DEBUGMSGTL((kNicDebugToken, "%s(): Unable to open %s\n", parser, path));
}

// The lines of a table, below its two heading lines.
std::vector<std::string> data_lines(std::string listing) {
    Lines lines(std::move(listing));
    lines.skip(2);
    std::vector<std::string> rows;
    while (const auto line = lines.next()) {
        if (!trim(*line).empty()) rows.emplace_back(*line);
    }
    return rows;
}

// 0.0.0.0 for what is not four numbers, such as "default" and "N/A".
uint32_t parse_ipv4(std::string_view text) {
    uint32_t address = 0;
    for (int shift = 0; shift < 32; shift += 8, text = after(text, ".")) {
        const auto octet = parse_int(text);
        if (!octet) return 0;
        address |= static_cast<uint32_t>(*octet & 0xFF) << shift;
    }
    return address;
}

ipTable_t* find_interface(std::vector<ipTable_t>& table, std::string_view name) {
    for (ipTable_t& row : table) {
        if (row.vmkName == name) return &row;
    }
    return nullptr;
}

void update_ipv6_addrs(std::vector<ipTable_t>& table, const std::string& listing) {
    for (const auto& line : data_lines(listing)) {
        ipTable_t* row = find_interface(table, word(line, 0));
        if (row == nullptr || !has_room_for_ipv6(row->MapIPV6Address)) continue;
        std::string& addresses = row->MapIPV6Address;
        if (!addresses.empty()) addresses += ' ';
        addresses = cut(addresses.append(cut(word(line, 1), 59)), 256);
        row->ipv6_dhcp = word(line, 3) == "DHCP" ? kDhcp : kNotDhcp;
    }
}

// Blocks are read by their labels, so that neither a block's title nor a further line matters.
void update_vswitch_names(std::vector<ipTable_t>& table, const std::string& listing) {
    Lines lines(listing);
    ipTable_t* row = nullptr;
    while (const auto line = lines.next()) {
        if (const auto name = labelled(*line, "Name:"); !name.empty()) {
            row = find_interface(table, name);
        } else if (const auto portset = labelled(*line, "Portset:"); !portset.empty()) {
            if (row != nullptr) row->vswitch = portset;
        }
    }
}

std::vector<std::string> parse_uplinks(std::string_view list) {
    std::vector<std::string> names;
    for (; !list.empty() && names.size() < kMaxUplinks; list = after(list, ",")) {
        const std::string_view name = word(before(list, ","), 0);
        if (!name.empty()) names.emplace_back(name);
    }
    return names;
}

std::vector<vsw_tbl> parse_vswitches(Lines lines) {
    std::vector<vsw_tbl> vswTbl;
    while (const auto line = lines.next()) {
        if (const auto name = labelled(*line, "Name:"); !name.empty()) {
            if (vswTbl.size() == kMaxVswitches) break;
            vswTbl.push_back({.vswname = std::string(name)});
        } else if (vswTbl.empty()) {
            continue;
        } else if (const auto mtu = parse_int(labelled(*line, "MTU:"))) {
            vswTbl.back().mtu = *mtu;
        } else if (const auto uplinks = labelled(*line, "Uplinks:"); !uplinks.empty()) {
            vswTbl.back().ifname = parse_uplinks(uplinks);
        }
    }
    return vswTbl;
}

// An interface on a distributed switch finds no vSwitch here, and so has no uplinks.
void update_vmnic_names(std::vector<ipTable_t>& table, const std::string& listing) {
    const auto vswTbl = parse_vswitches(Lines(listing));
    for (ipTable_t& row : table) {
        const auto vswitch = std::find_if(vswTbl.begin(), vswTbl.end(), [&](const vsw_tbl& listed) {
            return listed.vswname == row.vswitch;
        });
        if (vswitch == vswTbl.end()) continue;
        row.ifName = vswitch->ifname;
        row.reasmMaxSz = vswitch->mtu;
    }
}

}  // namespace

bool reread_listings(NetworkListings& listings) {
    const bool nics = reread(listings.nics, ipc::kNics);
    if (!nics) {
        snmp_log(LOG_ERR, "%s(): Unable to open %s\n",
                 listings.nics.empty() ? "getNicDevices" : "get_mtu", ipc::kNics);
    }
    reread_optional(listings.ipv4_addresses, ipc::kIpv4Addresses, "get_numIPs");
    reread_optional(listings.ipv6_addresses, ipc::kIpv6Addresses, "update_ipv6_addrs");
    reread_optional(listings.ip_interfaces, ipc::kIpInterfaces, "update_vswitch_names");
    reread_optional(listings.vswitches, ipc::kVswitches, "update_vmnic_names");
    if (!reread(listings.routes, ipc::kRoutes)) {
        snmp_log(LOG_ERR, "vmw_get_route_info(): Unable to open file %s\n", ipc::kRoutes);
    }
    return nics;
}

std::vector<nicDev> getNicDevices(const NetworkListings& listings) {
    std::vector<nicDev> devices;
    for (const auto& line : data_lines(listings.nics)) {
        const std::string name = cut(word(line, 0), 16);
        // The name becomes part of a device's path.
        if (contains(name, "/")) continue;
        devices.push_back({name, cut(word(line, 1), 15)});
    }
    return devices;
}

std::vector<ipTable_t> update_ipAddressTable(const NetworkListings& listings) {
    std::vector<ipTable_t> table;
    for (const auto& line : data_lines(listings.ipv4_addresses)) {
        table.push_back({
            .vmkName = std::string(word(line, 0)),
            .ipAddress = parse_ipv4(word(line, 1)),
            .netMask = parse_ipv4(word(line, 2)),
            .bcastAddr = static_cast<int>(parse_ipv4(word(line, 3)) >> 24 & 1),
        });
    }
    update_ipv6_addrs(table, listings.ipv6_addresses);
    update_vswitch_names(table, listings.ip_interfaces);
    update_vmnic_names(table, listings.vswitches);
    return table;
}

std::vector<commonRouteTable_t> vmw_get_route_info(const NetworkListings& listings) {
    std::vector<commonRouteTable_t> routes;
    for (const auto& line : data_lines(listings.routes)) {
        // esxcfg-route names the gateway of an attached network in two words.
        const size_t interface = contains(line, "Local Subnet") ? 4 : 3;
        routes.push_back({parse_ipv4(word(line, 0)), parse_ipv4(word(line, 1)),
                          std::string(word(line, interface))});
    }
    return routes;
}

std::optional<int> get_mtu(const NetworkListings& listings, std::string_view name) {
    const size_t column = isVMwareESXi_5 == kEsxi6x ? 8 : 7;
    for (const auto& line : data_lines(listings.nics)) {
        if (word(line, 0) == name) return parse_int(word(line, column));
    }
    return std::nullopt;
}
