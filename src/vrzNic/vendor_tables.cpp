/*
 * Publishes each adapter in two vendor tables, one for the hardware and one for the logical
 * interface on it, plus one overall condition. The loaders copy the shared model's records into
 * rows keyed by AdapterIndex, so a number means the same adapter in both tables and in
 * interfaceTable. Small functions derive the columns that the record does not hold in the
 * published form; duplex and speed among them depend on the adapter's condition.
 */
#include "mib/scalars.h"
#include "vrzNic/tables.h"

namespace {

constexpr int kRoleNotApplicable = 255;
constexpr int kNoTeaming = 2;  // as a group type, and as a switch-over mode
constexpr int kMapStatusFailed = 5;

using Adapter = vrzNicIfPhysical_t;

// Inheriting from both records lets the columns point at members of either, and lets functions
// written for an Adapter take the row as it is. It must stay an aggregate, since the loader fills
// it from a braced pair, and a member name found in both bases would be ambiguous.
struct vrzNicIfLogMapTable_entry : vrzNicIfPhysical_t, vrzNicIfLogical_t {};

bool is_up(const Adapter& adapter) {
    return adapter.AdapterCondition() == kConditionOk;
}

Bytes if_number(const Adapter& adapter) {
    return Bytes::of(adapter.AdapterIndex);
}

// The record's duplex is passed on only while the condition is ok; otherwise the column reads
// unknown, whatever the record holds.
Duplex duplex_state(const Adapter& adapter) {
    return is_up(adapter) ? adapter.AdapterDuplexState : kDuplexUnknown;
}

uint32_t speed_mbps(const Adapter& adapter) {
    return is_up(adapter) ? adapter.AdapterMapSpeedMbps : 0;
}

// Reads 0 when the adapter is not ok, and also when the speed is too high for the gauge: 4294
// Mbit/s still fits, while 10000 gives 0 here and shows only in the Mbit/s column. interfaceTable
// gives the maximum instead.
uint32_t speed(const Adapter& adapter) {
    return bits_per_second(speed_mbps(adapter)).value_or(0);
}

std::string MapDescription(const Adapter& adapter) {
    return "Logical Interface for " + adapter.InterfaceName;
}

std::string MapPhysicalAdapters(const Adapter& adapter) {
    return if_number(adapter).text(0, 1);
}

// Failed has a number of its own in this column; other conditions pass through unchanged.
int MapStatus(const Adapter& adapter) {
    const int condition = adapter.AdapterCondition();
    return condition == kConditionFailed ? kMapStatusFailed : condition;
}

// The loopback interface has no speed even when its adapter is ok. MapSpeed() builds on this, so
// both speed columns read 0 for it.
uint32_t MapSpeedMbps(const Adapter& adapter) {
    return adapter.InterfaceName == "lo" ? 0 : speed_mbps(adapter);
}

uint32_t MapSpeed(const Adapter& adapter) {
    return bits_per_second(MapSpeedMbps(adapter)).value_or(0);
}

int netsnmp_arch_iflog_container_load(mib::Container<vrzNicIfLogMapTable_entry>& rows) {
    const vrzNic_t& model = pstrGetNicMibVariables();
    for (size_t i = 0; i < model.pIfPhys.size(); ++i) {
        // The two lists run in parallel: entry i of pIfLog belongs to entry i of pIfPhys and must
        // exist, as the index is not checked.
        rows.createEntry(model.pIfPhys[i].AdapterIndex) = {model.pIfPhys[i], model.pIfLog[i]};
    }
    return 0;
}

// Read from the model and not from the table's rows, so it can be ahead of rows that are still
// cached.
int get_vrzNicIfLogMapOverallCondition() {
    return pstrGetNicMibVariables().MibCondition;
}

}  // namespace

// Not in the anonymous namespace, because interfaceTable registers it too. Rows carry the whole
// record, so each table can pick its own columns. Records with the same AdapterIndex would share a
// row, and the last one would win.
int netsnmp_arch_ifphys_container_load(mib::Container<vrzNicIfPhysical_t>& rows) {
    for (const Adapter& adapter : pstrGetNicMibVariables().pIfPhys) {
        rows.createEntry(adapter.AdapterIndex) = adapter;
    }
    return 0;
}

void initialize_table_vrzNicIfPhysAdapterTable() {
    using Row = vrzNicIfPhysical_t;
    // Link traps name cells here by number: send_vrznic_trap() uses columns 5, 10, 14 and 32, so
    // renumbering them means changing both places.
    mib::register_table<Row>({
        .name = "vrzNicIfPhysAdapterTable",
        .container_name = "vrzNicIfPhysAdapterTable container",
        .oid = vrzNicIfPhysAdapterTable_oid(),
        .cache = {60s, mib::Cache::updated},
        .load = netsnmp_arch_ifphys_container_load,
        .columns =
            {
                mib::integer(1, &Row::AdapterIndex),
                mib::octets(2, if_number),
                mib::integer(3, kRoleNotApplicable),
                mib::octets(4, &Row::AdapterMACAddress),
                mib::integer(5, &Row::AdapterSlot),
                mib::integer(6, &Row::AdapterIoAddr),
                mib::integer(7, &Row::AdapterIrq),
                mib::integer(8, &Row::AdapterDma),
                mib::integer(9, &Row::AdapterMemAddr),
                mib::integer(10, &Row::AdapterPort),
                mib::integer(11, duplex_state),
                mib::integer(12, &Row::AdapterCondition),
                mib::integer(13, &Row::AdapterCondition),  // state
                mib::integer(14, &Row::AdapterCondition),  // status
                mib::integer(15, &Row::AdapterStatsValid),
                mib::counter(16, &Row::AdapterGoodTransmits),
                mib::counter(17, &Row::AdapterGoodReceives),
                mib::counter(18, &Row::AdapterBadTransmits),
                mib::counter(19, &Row::AdapterBadReceives),
                mib::counter(20, &Row::AdapterAlignmentErrors),
                mib::counter(21, &Row::AdapterFCSErrors),
                mib::counter(22, &Row::AdapterSingleCollisionFrames),
                mib::counter(23, &Row::AdapterMultipleCollisionFrames),
                mib::counter(24, &Row::AdapterDeferredTransmissions),
                mib::counter(25, &Row::AdapterLateCollisions),
                mib::counter(26, &Row::AdapterExcessiveCollisions),
                mib::counter(27, &Row::AdapterInternalMacTransmitErrors),
                mib::counter(28, &Row::AdapterCarrierSenseErrors),
                mib::counter(29, &Row::AdapterFrameTooLongs),
                mib::counter(30, &Row::AdapterInternalMacReceiveErrors),
                mib::octets(31, &Row::AdapterHwLocation),
                mib::octets(32, &Row::AdapterPartNumber),
                mib::gauge(33, speed),
                mib::integer(34, &Row::AdapterConfiguredSpeedDuplex),
                mib::integer(35, -1),  // aggregation group
                mib::gauge(36, speed_mbps),
                mib::counter(37, &Row::AdapterInOctets),
                mib::counter(38, &Row::AdapterOutOctets),
                mib::octets(39, &Row::AdapterName),
                mib::integer(40, -1),  // I/O bay
                mib::octets(41, &Row::AdapterFWVersion),
                mib::integer(42, -1),  // virtual port
                mib::octets(43, &Row::AdapterHwPciLocation),
            },
    });
}

void initialize_table_vrzNicIfLogMapTable() {
    using Row = vrzNicIfLogMapTable_entry;
    // Each row stands for one adapter, so column 5 is a constant 1 and column 6 turns is_up() into
    // a count of 1 or 0. Link traps refer to column 20 by its number.
    mib::register_table<Row>({
        .name = "vrzNicIfLogMapTable",
        .container_name = "vrzNicIfLogMapTable container",
        .oid = vrzNicIfLogMapTable_oid(),
        .cache = {60s, mib::Cache::updated},
        .load = netsnmp_arch_iflog_container_load,
        .columns =
            {
                mib::integer(1, &Row::AdapterIndex),
                mib::octets(2, if_number),
                mib::octets(3, MapDescription),
                mib::integer(4, kNoTeaming),
                mib::integer(5, 1),      // adapters
                mib::integer(6, is_up),  // adapters that are ok
                mib::octets(7, MapPhysicalAdapters),
                mib::octets(8, &Row::AdapterMACAddress),
                mib::integer(9, kNoTeaming),
                mib::integer(10, &Row::AdapterCondition),
                mib::integer(11, MapStatus),
                mib::counter(12, 0),  // switch-overs
                mib::octets(13, ""),  // location
                mib::gauge(14, MapSpeed),
                mib::integer(15, 0),  // VLAN count
                mib::octets(16, ""),  // VLANs
                mib::timeticks(17, &Row::ulLastChanged),
                mib::integer(18, 0),  // advanced teaming
                mib::gauge(19, MapSpeedMbps),
                mib::octets(20, &Row::MapIPV6Address),
                mib::octets(21, &Row::InterfaceName),
                mib::integer(22, &Row::ipv6_dhcp),
                mib::octets(23, &Row::AdapterHwPciLocation),
            },
    });
}

void initialize_vrzNicIfLogMapOverallCondition() {
    // Takes number 2 under this OID, where the table has number 1.
    mib::register_scalars({
        .name = "vrzNicIfLogMapOverallCondition",
        .oid = mib::enterprise({18, 2, 2}),
        .objects = {mib::integer(2, get_vrzNicIfLogMapOverallCondition)},
    });
}
