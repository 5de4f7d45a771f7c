#include <cstring>

#include "common/bytes.h"
#include "common/text.h"
#include "vrzNic/data_access/debug.h"
#include "vrzNic/data_access/nic_mgmt.h"
#include "vrzNic/data_access/probes.h"

namespace {

constexpr size_t kTextLength = 31;
// Far more than any driver has. A larger count is garbage, and must not size a buffer.
constexpr uint32_t kMaxListEntries = 4096;

bool call(NicMgmtCommand command, const std::string& name, void* record) {
    const int result = NicMgmtCall(command, name.c_str(), record);
    if (result != 0) {
        DEBUGMSGTL((kNicDebugToken, "%s: command %d gave %d\n", name.c_str(), command, result));
    }
    return result == 0;
}

bool mentions(Bytes field, const char* piece) {
    return strcasestr(field.text().c_str(), piece) != nullptr;
}

MacAddress parse_mac(std::string_view text) {
    MacAddress address{};
    for (uint8_t& byte : address) {
        byte = parse_int(text, 16).value_or(0) & 0xFF;
        text = after(text, ":");
    }
    return address;
}

// Nobody reads the three lists, but the library answers only when it has room for them.
std::optional<ethtool_info> read_properties(const std::string& name) {
    NicMgmtProperties properties{};
    const std::array lists = {&properties.supportedPortsInfo, &properties.advLinkModesInfo,
                              &properties.wakeOnOptionsInfo};
    std::array<std::vector<NicMgmtList::Entry>, lists.size()> room;
    const auto make_room = [&] {
        for (size_t i = 0; i < lists.size(); ++i) {
            const uint32_t count = std::clamp(lists[i]->numFilled, 1U, kMaxListEntries);
            room[i].resize(count);
            *lists[i] = {count, room[i].data()};
        }
    };
    make_room();
    NicMgmtCall(NICMGMT_GET_PROPERTIES, name.c_str(), &properties);  // only to learn the sizes
    make_room();
    if (!call(NICMGMT_GET_PROPERTIES, name, &properties)) return std::nullopt;

    const bool speed_known = properties.linkSpeed > 0 && properties.linkSpeed < UINT32_MAX;
    return ethtool_info{
        .settings =
            LinkSettings{
                .full_duplex = mentions(Bytes::of(properties.duplexSetting), "Full"),
                .link_speed = speed_known ? static_cast<uint32_t>(properties.linkSpeed) : 0},
        .link_status = mentions(Bytes::of(properties.linkStatus), "Up") ? link_up : link_down,
        .perm_addr = parse_mac(Bytes::of(properties.macAddress).text()),
    };
}

// The counts are not read at one instant, so the parts can exceed the whole.
uint64_t unicast(uint64_t all, uint64_t multicast, uint64_t broadcast) {
    return all - std::min(all, multicast + broadcast);
}

}  // namespace

std::optional<ethtool_info> get_ethtool_info_native_common(const std::string& name,
                                                           const std::string& bus_info) {
    auto info = read_properties(name);
    if (!info) return info;
    info->pbus_info = bus_info;
    NicMgmtDriverInfo driver{};
    if (call(NICMGMT_GET_DRIVER_INFO, name, &driver)) {
        info->driver = DriverFacts{Bytes::of(driver.driverName).text(0, kTextLength),
                                   Bytes::of(driver.fwVersion).text(0, kTextLength)};
    }
    return info;
}

link_status_t get_phys_link_status_native_common(const std::string& name) {
    const auto properties = read_properties(name);
    return properties ? properties->link_status : link_unanswered;
}

std::optional<nic_stats_t> vmw_get_stat_values_native_common(const std::string& name) {
    NicMgmtStats counts{};
    if (!call(NICMGMT_GET_STATS, name, &counts)) return std::nullopt;
    nic_stats_t stats;
    stats.AdapterInOctets = counts.bytesRx;
    stats.AdapterOutOctets = counts.bytesTx;
    stats.AdapterGoodTransmits = counts.packetsTx;
    stats.AdapterGoodReceives = counts.packetsRx;
    stats.AdapterCarrierSenseErrors = counts.txCarrierErrors;
    stats.AdapterInternalMacTransmitErrors = counts.errorsTx;
    stats.AdapterAlignmentErrors = counts.rxFrameErrors;
    stats.AdapterFCSErrors = counts.rxCrcErrors;
    stats.AdapterFrameTooLongs = counts.rxLengthErrors;
    stats.AdapterInternalMacReceiveErrors = counts.errorsRx;
    stats.AdapterInUCastPackets =
        unicast(counts.packetsRx, counts.multicastPktsRx, counts.broadcastPktsRx);
    stats.AdapterInNUCastPackets = counts.broadcastPktsRx;
    stats.AdapterOutUCastPackets =
        unicast(counts.packetsTx, counts.multicastPktsTx, counts.broadcastPktsTx);
    stats.AdapterOutNUCastPackets = counts.multicastPktsTx + counts.broadcastPktsTx;
    stats.AdapterInDiscards = counts.droppedRx;
    stats.AdapterOutDiscards = counts.droppedTx;
    return stats;
}
