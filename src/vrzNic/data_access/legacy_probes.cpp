#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>

#include "common/bytes.h"
#include "common/files.h"
#include "common/host/os_type.h"
#include "vrzNic/data_access/debug.h"
#include "vrzNic/data_access/probes.h"

namespace {

static_assert(sizeof(ethtool_drvinfo) == 196 && sizeof(ethtool_cmd) == 44);

constexpr uint16_t kUnknownSpeed = 0xFFFF;
// Far more than any driver has. A larger count is garbage, and must not size a buffer.
constexpr uint32_t kMaxStatistics = 65536;

// Every driver has its own names for its counts. Of several that set a counter, the last wins.
struct StatisticRule {
    uint32_t nic_stats_t::*counter;
    enum { set, add } rule;
    std::array<std::string_view, 6> names;
};

// clang-format off
constexpr StatisticRule kStatistics[] = {
    {&nic_stats_t::AdapterInOctets,                  StatisticRule::set, {"rx_bytes", "rx_octets", "rx bytes"}},
    {&nic_stats_t::AdapterOutOctets,                 StatisticRule::set, {"tx_bytes", "tx_octets", "tx bytes"}},
    {&nic_stats_t::AdapterGoodReceives,              StatisticRule::set, {"rx_packets", "rx_64_byte_packets"}},
    {&nic_stats_t::AdapterGoodTransmits,             StatisticRule::set, {"tx_packets", "tx_64_byte_packets"}},
    {&nic_stats_t::AdapterAlignmentErrors,           StatisticRule::set, {"rx_align_errors"}},
    {&nic_stats_t::AdapterDeferredTransmissions,     StatisticRule::set, {"tx_deferred"}},
    {&nic_stats_t::AdapterExcessiveCollisions,       StatisticRule::set, {"tx_excess_collisions", "tx_excessive_collisions"}},
    {&nic_stats_t::AdapterFCSErrors,                 StatisticRule::set, {"rx_fcs_errors", "rx_frame_errors"}},
    {&nic_stats_t::AdapterInternalMacReceiveErrors,  StatisticRule::set, {"rx_mac_ctrl_frames", "rx_mac_ctrl_rcvd", "rx_errors"}},
    {&nic_stats_t::AdapterInternalMacTransmitErrors, StatisticRule::set, {"tx_errors", "tx_mac_errors"}},
    {&nic_stats_t::AdapterLateCollisions,            StatisticRule::set, {"tx_late_collisions"}},
    {&nic_stats_t::AdapterMultipleCollisionFrames,   StatisticRule::set, {"tx_multi_collisions", "tx_mult_collisions", "tx_multi_coll_ok"}},
    {&nic_stats_t::AdapterSingleCollisionFrames,     StatisticRule::set, {"tx_single_collisions", "tx_single_coll_ok"}},
    {&nic_stats_t::AdapterCarrierSenseErrors,        StatisticRule::set, {"tx_carrier_errors"}},
    {&nic_stats_t::AdapterFrameTooLongs,             StatisticRule::add, {"rx_long_length_errors", "rx_length_errors"}},
    {&nic_stats_t::AdapterInUCastPackets,            StatisticRule::set, {"rx_ucast_packets", "rx_ucast"}},
    {&nic_stats_t::AdapterOutUCastPackets,           StatisticRule::set, {"tx_ucast_packets", "tx_ucast"}},
    {&nic_stats_t::AdapterInNUCastPackets,           StatisticRule::add, {"rx_broadcast", "rx_bcast", "rx_bcast_packets", "rx_multicast", "rx_mcast", "rx_mcast_packets"}},
    {&nic_stats_t::AdapterOutNUCastPackets,          StatisticRule::add, {"tx_broadcast", "tx_bcast", "tx_bcast_packets", "tx_multicast", "tx_mcast", "tx_mcast_packets"}},
    {&nic_stats_t::AdapterInDiscards,                StatisticRule::add, {"rx_ftq_discards", "rx_discards", "rx_fw_discards"}},
    {&nic_stats_t::AdapterOutDiscards,               StatisticRule::add, {"tx_dropped"}},
};
// clang-format on

void count_statistic(nic_stats_t& stats, std::string_view name, uint32_t value) {
    if (name.empty()) return;  // would match a rule's unused names
    for (const auto& [counter, rule, names] : kStatistics) {
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        stats.*counter = rule == StatisticRule::add ? stats.*counter + value : value;
    }
}

// An open way to one adapter's driver.
struct Handle {
    Device device;
    std::string name;
};

Handle openSocket(const std::string& name, int type = SOCK_DGRAM, int protocol = 0) {
    return {isVMwareHypervisor ? open_device("/dev/" + name, O_RDWR)
                               : Device(platform::open_socket(type, protocol)),
            name};
}

Handle open_or_log(const char* prober, const std::string& name) {
    Handle handle = openSocket(name);
    if (!handle.device) {
        snmp_log(LOG_ERR, "ERROR: %s(): could not open socket for %s, (errno=%d)\n", prober,
                 name.c_str(), errno);
    }
    return handle;
}

// A positive result, with which some drivers decline a request. Only the permanent address takes
// it for "not supported": for the link and its settings, nothing says what the driver meant.
constexpr int kDeclined = -1;

// Both return 0, the errno, or kDeclined.
int interface_request(const Handle& handle, unsigned long code, ifreq& request) {
    Bytes(handle.name).copy_to(request.ifr_name, sizeof request.ifr_name);
    const int result = platform::ioctl(handle.device.fd(), code, &request);
    if (result == 0) return 0;
    const int error = result > 0 ? kDeclined : errno;
    DEBUGMSGTL((kNicDebugToken, "%s: request %#lx failed, (errno=%d)\n", handle.name.c_str(), code,
                error));
    return error;
}

int ethtool(const Handle& handle, void* record) {
    ifreq request{};
    request.ifr_data = static_cast<char*>(record);
    return interface_request(handle, SIOCETHTOOL, request);
}

// A record that ends in an array: its fixed words, and then room for the answer.
std::vector<uint8_t> open_ended(std::initializer_list<uint32_t> header, size_t room) {
    std::vector<uint8_t> record;
    for (const uint32_t field : header) append(record, Bytes::of(field));
    record.resize(record.size() + room);
    return record;
}

link_status_t read_link(const Handle& handle) {
    ethtool_value link = {.cmd = ETHTOOL_GLINK};
    const int error = ethtool(handle, &link);
    if (error == EOPNOTSUPP) return link_unknown;
    if (error != 0) return link_unanswered;
    return link.data != 0 ? link_up : link_down;
}

std::optional<LinkSettings> read_settings(const Handle& handle) {
    ethtool_cmd answer = {.cmd = ETHTOOL_GSET};
    const int error = ethtool(handle, &answer);
    if (error == EOPNOTSUPP) return LinkSettings{};
    if (error != 0) return std::nullopt;
    const uint32_t speed = static_cast<uint32_t>(answer.speed_hi) << 16 | answer.speed;
    return LinkSettings{.full_duplex = answer.duplex == DUPLEX_FULL,
                        .autoneg = answer.autoneg != AUTONEG_DISABLE,
                        .link_speed = answer.speed == kUnknownSpeed ? 0 : speed};
}

std::optional<MacAddress> read_permanent_address(const Handle& handle) {
    auto record = open_ended({ETHTOOL_GPERMADDR, sizeof(MacAddress)}, sizeof(MacAddress));
    const int error = ethtool(handle, record.data());
    if (error == 0) return Bytes(record).as<MacAddress>(sizeof(ethtool_perm_addr));
    ifreq current{};
    const bool unsupported = error == EOPNOTSUPP || error == kDeclined;
    if (!unsupported || interface_request(handle, SIOCGIFHWADDR, current) != 0) {
        return std::nullopt;
    }
    return Bytes::of(current.ifr_hwaddr.sa_data).as<MacAddress>();
}

}  // namespace

std::optional<InterfaceMap> get_interface_map(const std::string& name) {
    if (isVMwareHypervisor) return InterfaceMap{};
    const Handle handle = openSocket(name, SOCK_RAW, IPPROTO_RAW);
    ifreq request{};
    if (!handle.device || interface_request(handle, SIOCGIFMAP, request) != 0) return std::nullopt;
    const ifmap& map = request.ifr_map;
    return InterfaceMap{map.base_addr, map.dma != 0 ? map.dma : -1,
                        static_cast<uint32_t>(map.mem_start)};
}

std::optional<ethtool_info> get_ethtool_info(const std::string& name) {
    const Handle handle = open_or_log(__func__, name);
    ethtool_drvinfo driver = {.cmd = ETHTOOL_GDRVINFO};
    if (!handle.device || ethtool(handle, &driver) != 0) return std::nullopt;
    return ethtool_info{
        .driver = DriverFacts{Bytes::of(driver.driver).text(), Bytes::of(driver.fw_version).text()},
        .pbus_info = Bytes::of(driver.bus_info).text(),
        .settings = read_settings(handle),
        .link_status = read_link(handle),
        .perm_addr = read_permanent_address(handle),
        .n_stats = driver.n_stats,
    };
}

link_status_t get_phys_link_status(const std::string& name) {
    const Handle handle = open_or_log(__func__, name);
    return handle.device ? read_link(handle) : link_unanswered;
}

std::optional<nic_stats_t> vmw_get_stat_values(const std::string& name, uint32_t n_stats) {
    if (n_stats == 0 || n_stats > kMaxStatistics) return std::nullopt;
    const Handle handle = openSocket(name);
    auto names = open_ended({ETHTOOL_GSTRINGS, ETH_SS_STATS, n_stats}, n_stats * ETH_GSTRING_LEN);
    auto values = open_ended({ETHTOOL_GSTATS, n_stats}, n_stats * sizeof(uint64_t));
    if (!handle.device || ethtool(handle, names.data()) != 0 ||
        ethtool(handle, values.data()) != 0) {
        return std::nullopt;
    }

    nic_stats_t stats;
    for (size_t i = 0; i < n_stats; ++i) {
        count_statistic(
            stats,
            Bytes(names).text(sizeof(ethtool_gstrings) + i * ETH_GSTRING_LEN, ETH_GSTRING_LEN),
            Bytes(values).le32(sizeof(ethtool_stats) + i * sizeof(uint64_t)));
    }
    // Many drivers do not count unicast packets apart.
    if (stats.AdapterInUCastPackets == 0) stats.AdapterInUCastPackets = stats.AdapterGoodReceives;
    if (stats.AdapterOutUCastPackets == 0) {
        stats.AdapterOutUCastPackets = stats.AdapterGoodTransmits;
    }
    return stats;
}
