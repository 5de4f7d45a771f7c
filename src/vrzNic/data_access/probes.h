// What a driver knows about its adapter. Native drivers are asked through the NIC management
// library, legacy ones with ethtool requests. A probe keeps nothing between calls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

enum link_status_t : int {
    link_unanswered = -1,  // the request got no answer, so the driver told nothing
    link_unknown = 0,      // also of a driver that does not offer the query

    link_up = 1,
    link_down = 2,
};

using MacAddress = std::array<uint8_t, 6>;

struct DriverFacts {
    std::string pdriver_name;
    std::string pfirmware_version;
};

struct LinkSettings {
    bool full_duplex = false;
    bool autoneg = false;
    uint32_t link_speed = 0;  // Mbit/s; 0 when the driver does not know it
};

// Put together from several requests. The part of one that failed is missing.
struct ethtool_info {
    std::optional<DriverFacts> driver;
    std::string pbus_info;
    std::optional<LinkSettings> settings;
    link_status_t link_status = link_unanswered;
    std::optional<MacAddress> perm_addr;
    uint32_t n_stats = 0;  // of a legacy driver
};

// The low 32 bits of the driver's counts.
struct nic_stats_t {
    uint32_t AdapterInOctets = 0;
    uint32_t AdapterOutOctets = 0;
    uint32_t AdapterGoodTransmits = 0;
    uint32_t AdapterGoodReceives = 0;
    uint32_t AdapterDeferredTransmissions = 0;
    uint32_t AdapterLateCollisions = 0;
    uint32_t AdapterCarrierSenseErrors = 0;
    uint32_t AdapterInternalMacTransmitErrors = 0;
    uint32_t AdapterAlignmentErrors = 0;
    uint32_t AdapterFCSErrors = 0;
    uint32_t AdapterFrameTooLongs = 0;
    uint32_t AdapterInternalMacReceiveErrors = 0;
    uint32_t AdapterSingleCollisionFrames = 0;
    uint32_t AdapterMultipleCollisionFrames = 0;
    uint32_t AdapterExcessiveCollisions = 0;
    uint32_t AdapterInUCastPackets = 0;
    uint32_t AdapterInNUCastPackets = 0;
    uint32_t AdapterOutUCastPackets = 0;
    uint32_t AdapterOutNUCastPackets = 0;
    uint32_t AdapterInDiscards = 0;
    uint32_t AdapterOutDiscards = 0;

    uint32_t AdapterBadTransmits() const {
        return AdapterLateCollisions + AdapterDeferredTransmissions + AdapterCarrierSenseErrors +
               AdapterInternalMacTransmitErrors;
    }
    uint32_t AdapterBadReceives() const {
        return AdapterFrameTooLongs + AdapterFCSErrors + AdapterAlignmentErrors +
               AdapterInternalMacReceiveErrors;
    }
};

// Bus resources, which the hypervisor does not show.
struct InterfaceMap {
    int AdapterIoAddr = 0;
    int AdapterDma = -1;
    uint32_t AdapterMemAddr = 0;
};
std::optional<InterfaceMap> get_interface_map(const std::string& name);

std::optional<ethtool_info> get_ethtool_info(const std::string& name);
link_status_t get_phys_link_status(const std::string& name);
std::optional<nic_stats_t> vmw_get_stat_values(const std::string& name, uint32_t n_stats);

// The library does not tell an adapter's address, so `bus_info` is handed through.
std::optional<ethtool_info> get_ethtool_info_native_common(const std::string& name,
                                                           const std::string& bus_info);
link_status_t get_phys_link_status_native_common(const std::string& name);
std::optional<nic_stats_t> vmw_get_stat_values_native_common(const std::string& name);
