#include "vrzNic/data_access/model.h"

#include <algorithm>

#include "common/files.h"
#include "common/host/ipc_files.h"
#include "common/host/os_type.h"
#include "common/text.h"
#include "common/timing.h"
#include "vrzNic/data_access/port_map.h"

namespace {

vrzNic_t NicMibVars;
Deadline iTimeToRecache;
NetworkListings listings;
bool nic_listing_heard = false;

bool NICdone_wait() {
    return !file_exists(ipc::kNicFlag) && !file_exists(ipc::kNics);
}

int adapter_index(const std::string& name) {
    for (const auto& adapter : NicMibVars.pIfPhys) {
        if (adapter.InterfaceName == name) return adapter.AdapterIndex;
    }
    return 0;
}

// An adapter that a listing shows for the first time, as one that was not ready at the start may
// not have, takes the next index.
void discover_adapters() {
    const std::string legacy_nodes =
        isVMwareHypervisor ? "/vmfs/devices/char/vmkdriver/" : "/sys/class/net/";
    auto& adapters = NicMibVars.pIfPhys;
    for (const nicDev& device : getNicDevices(listings)) {
        if (adapter_index(device.devName) != 0) continue;
        vrzNicIfPhysical_t& adapter = adapters.emplace_back();
        adapter.AdapterIndex = static_cast<int>(adapters.size());
        adapter.InterfaceName = device.devName;
        adapter.busdevfuncStr = device.busdevfuncStr;
        adapter.native = !file_exists(legacy_nodes + device.devName);
    }
    NicMibVars.pIfLog.resize(adapters.size());
}

std::vector<ipTable_t> iGetIpAddrInfo() {
    std::vector<ipTable_t> table = update_ipAddressTable(listings);
    for (ipTable_t& row : table) {
        for (const auto& uplink : row.ifName) row.ifIndex.push_back(adapter_index(uplink));
    }
    return table;
}

// The next hop is the address of the route's own interface, not its gateway.
void get_vmk_ifindex(ipRouteTable_t& route, const std::string& vmkname) {
    for (const ipTable_t& row : NicMibVars.pIpTable) {
        if (row.vmkName != vmkname) continue;
        route.routeIfIndex = row.ifIndex.empty() ? 0 : row.ifIndex.front();
        route.routeNextHop = row.ipAddress;
        return;
    }
}

std::vector<ipRouteTable_t> iGetIpRouteInfo() {
    std::vector<ipRouteTable_t> routes;
    for (const commonRouteTable_t& listed : vmw_get_route_info(listings)) {
        routes.push_back({.routeDest = listed.routeDest,
                          .routeMask = listed.routeMask,
                          .routeMetric1 = isVMwareClassic ? 0 : -1});
        get_vmk_ifindex(routes.back(), listed.vmkname);
    }
    return routes;
}

void refresh() {
    if (reread_listings(listings)) nic_listing_heard = true;
    discover_adapters();
    auto& adapters = NicMibVars.pIfPhys;
    NicMibVars.pIpTable = iGetIpAddrInfo();
    for (size_t i = 0; i < adapters.size(); ++i) {
        const std::string& name = adapters[i].InterfaceName;
        if (const auto mtu = get_mtu(listings, name)) adapters[i].AdapterMTU = *mtu;
        iLoadPhysStruct(adapters[i], std::span(adapters).first(i));
        NicMibVars.pIfLog[i] = iGetLogicalInfo(NicMibVars.pIpTable, name);
    }
    updateNIChealth();
    if (isVMwareClassic || isVMwareHypervisor) NicMibVars.pIpRouteTable = iGetIpRouteInfo();
}

}  // namespace

// The first interface that has the adapter as an uplink speaks for it; later ones add only their
// IPv6 addresses.
vrzNicIfLogical_t iGetLogicalInfo(const std::vector<ipTable_t>& table, const std::string& name) {
    if (table.empty()) return {};
    std::optional<vrzNicIfLogical_t> logical;
    for (const ipTable_t& row : table) {
        if (std::find(row.ifName.begin(), row.ifName.end(), name) == row.ifName.end()) continue;
        if (!logical) {
            logical = {row.ipAddress, row.MapIPV6Address, row.ipv6_dhcp};
        } else if (has_room_for_ipv6(logical->MapIPV6Address)) {
            logical->MapIPV6Address = cut(logical->MapIPV6Address + ' ' + row.MapIPV6Address, 256);
        }
    }
    return logical.value_or(vrzNicIfLogical_t{.MapIPV6Address = "N/A", .ipv6_dhcp = kNotDhcp});
}

void InitLibVrzNic() {
    port_map_init(getPciDeviceInfo(kPciNetwork));
}

void deInitLibVrzNic() {
    port_map_deinit();
    NicMibVars = {};
    listings = {};
    nic_listing_heard = false;
    iTimeToRecache = {};
}

const vrzNic_t& pstrGetNicMibVariables() {
    if (iTimeToRecache.passed()) {
        if (NICdone_wait()) {
            iTimeToRecache.set_in(30s);
            return NicMibVars;
        }
        iTimeToRecache.set_in(60s);
        refresh();
    }
    remove_file(ipc::kNicFlag);  // lets the collector list again
    return NicMibVars;
}

void vForceVariableRecache() {
    iTimeToRecache = {};
}

vrzNic_t& pGetNICTable() {
    return NicMibVars;
}

// A failed adapter decides. Short of that, the last one in condition other does: it counts as ok
// if it was never up. Nothing is ok before the NIC listing and every adapter's link were heard.
void updateNIChealth() {
    bool heard = nic_listing_heard;
    Condition overall = kConditionOk;
    for (const auto& adapter : NicMibVars.pIfPhys) {
        heard = heard && adapter.link_heard();
        const Condition condition = adapter.AdapterCondition();
        if (condition == kConditionOk || overall == kConditionFailed) continue;
        overall = adapter.was_ever_up() ? condition : kConditionOk;
    }
    if (!heard && overall == kConditionOk) overall = kConditionOther;
    NicMibVars.MibCondition = overall;
    mib::kNicGroup.report(overall);
}
