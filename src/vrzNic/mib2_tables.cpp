/*
 * Publishes the shared adapter model through the MIB-2 tables for interfaces, addresses and
 * routes, along with a count of interfaces. Each table registration joins an OID, a cache and a
 * load function to a list of columns, whose values are constants, row members or functions of the
 * row. The loaders copy records out of the model, so a change there shows in a table only after
 * its next load.
 */
#include "mib/scalars.h"
#include "vrzNic/tables.h"

namespace {

constexpr int kEthernet = 6;
constexpr int kOther = 1;  // as a route's type, and as its protocol
constexpr int kNoMetric = -1;

struct ipAddressTable_entry {
    uint32_t ipAddress;
    int ipAddressIfIndex;
    uint32_t ipAddressNetMask;
    int ipAddressBcastAddr;
    int ipAddressReasmMaxSize;
};

// Above 4294 Mbit/s the product no longer fits 32 bits, so the gauge reads its maximum: 1000
// Mbit/s gives 1000000000, but 10000 gives 4294967295. The vendor tables report 0 in that case.
uint32_t interfaceSpeed(const vrzNicIfPhysical_t& adapter) {
    return bits_per_second(adapter.AdapterMapSpeedMbps).value_or(UINT32_MAX);
}

// Goes by was_ever_up() and not by the present link, which column 8 gives through AdapterIfStatus,
// so the two columns can differ.
IfStatus interfaceAdminStatus(const vrzNicIfPhysical_t& adapter) {
    return adapter.was_ever_up() ? kIfUp : kIfDown;
}

int get_interfaceIfNumber() {
    // The table's cache may date from before the adapters were found.
    mib::reload_table(interfaceTable_oid());
    // Counted after the reload, whose loader goes through pstrGetNicMibVariables(), so that the
    // number agrees with the table's rows.
    return static_cast<int>(pGetNICTable().pIfPhys.size());
}

// A row for each uplink of each interface.
int netsnmp_arch_ipAddress_container_load(mib::Container<ipAddressTable_entry>& rows) {
    // Rows are keyed by a running number, since an address with several uplinks needs several
    // rows. If the first address has uplinks 1 and 2 and the second has uplink 2, they take rows 1
    // to 3. An address without an uplink gets no row.
    int number = 0;
    for (const ipTable_t& ip : pstrGetNicMibVariables().pIpTable) {
        for (const int uplink : ip.ifIndex) {
            rows.createEntry(++number) = {ip.ipAddress, uplink, ip.netMask, ip.bcastAddr,
                                          ip.reasmMaxSz};
        }
    }
    return 0;
}

int netsnmp_arch_ipRoute_container_load(mib::Container<ipRouteTable_t>& rows) {
    const auto& routes = pstrGetNicMibVariables().pIpRouteTable;
    for (size_t i = 0; i < routes.size(); ++i) rows.createEntry(i + 1) = routes[i];
    // A shorter list leaves old rows at the end. With 5 rows and 3 routes, rows 1 to 3 are
    // overwritten above, then 5 and 4 are removed. This relies on the keys running from 1 without
    // gaps, so that the size is also the last key.
    for (size_t last = rows.size(); last > routes.size(); --last) rows.removeEntry(last);
    return 0;
}

}  // namespace

void initialize_table_interfaceTable() {
    using Row = vrzNicIfPhysical_t;
    mib::register_table<Row>({
        .name = "interfaceTable",
        .container_name = "interfaceTable container",
        .oid = interfaceTable_oid(),
        .cache = {60s, mib::Cache::updated},
        .load = netsnmp_arch_ifphys_container_load,
        .columns =
            {
                mib::integer(1, &Row::AdapterIndex),
                mib::octets(2, &Row::AdapterName),
                mib::integer(3, kEthernet),
                mib::integer(4, &Row::AdapterMTU),
                mib::gauge(5, interfaceSpeed),
                mib::octets(6, &Row::AdapterMACAddress),
                mib::integer(7, interfaceAdminStatus),
                mib::integer(8, &Row::AdapterIfStatus),
                mib::timeticks(9, &Row::ulLastChanged),
                mib::counter(10, &Row::AdapterInOctets),
                mib::counter(11, &Row::AdapterInUCastPackets),
                mib::counter(12, &Row::AdapterInNUCastPackets),
                mib::counter(13, &Row::AdapterInDiscards),
                mib::counter(14, &Row::AdapterBadReceives),
                mib::counter(15, 0),  // ifInUnknownProtos
                mib::counter(16, &Row::AdapterOutOctets),
                mib::counter(17, &Row::AdapterOutUCastPackets),
                mib::counter(18, &Row::AdapterOutNUCastPackets),
                mib::counter(19, &Row::AdapterOutDiscards),
                mib::counter(20, &Row::AdapterBadTransmits),
                mib::gauge(21, 0),  // ifOutQLen
            },
    });
}

void initialize_interfaceIfNumber() {
    mib::register_scalars({
        .name = "interfaceIfNumber",
        .oid = mib::mib2({2}),
        .objects = {mib::integer(1, get_interfaceIfNumber)},
    });
}

void initialize_table_ipAddressTable() {
    using Row = ipAddressTable_entry;
    // The loader drops no rows itself, hence the rebuilt cache: in a container that kept its rows,
    // those past the end of a shrunken list would linger.
    mib::register_table<Row>({
        .name = "ipAddressTable",
        .container_name = "ipAddressTable container",
        .oid = ipAddressTable_oid(),
        .cache = {60s, mib::Cache::rebuilt},
        .load = netsnmp_arch_ipAddress_container_load,
        .columns =
            {
                mib::ip_address(1, &Row::ipAddress),
                mib::integer(2, &Row::ipAddressIfIndex),
                mib::ip_address(3, &Row::ipAddressNetMask),
                mib::integer(4, &Row::ipAddressBcastAddr),
                mib::integer(5, &Row::ipAddressReasmMaxSize),
            },
    });
}

void initialize_table_ipRouteTable() {
    using Row = ipRouteTable_t;
    // The cache can be an updated one because the loader trims surplus rows itself.
    mib::register_table<Row>({
        .name = "ipRouteTable",
        .container_name = "ipRouteTable container",
        .oid = mib::mib2({4, 21}),
        .cache = {60s, mib::Cache::updated},
        .load = netsnmp_arch_ipRoute_container_load,
        .columns =
            {
                mib::ip_address(1, &Row::routeDest),
                mib::integer(2, &Row::routeIfIndex),
                mib::integer(3, &Row::routeMetric1),
                mib::integer(4, kNoMetric),
                mib::integer(5, kNoMetric),
                mib::integer(6, kNoMetric),
                mib::ip_address(7, &Row::routeNextHop),
                mib::integer(8, kOther),
                mib::integer(9, kOther),
                mib::integer(10, 0),  // ipRouteAge
                mib::ip_address(11, &Row::routeMask),
                mib::integer(12, kNoMetric),
            },
    });
}
