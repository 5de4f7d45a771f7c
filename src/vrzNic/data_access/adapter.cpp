#include "vrzNic/data_access/adapter.h"

#include <algorithm>

#include "common/hardware/model_tables.h"
#include "common/hardware/smbios.h"
#include "common/utils.h"
#include "vrzNic/data_access/debug.h"
#include "vrzNic/data_access/port_map.h"

namespace {

constexpr int kVendorMellanox = 0x15B3;
constexpr int kNoIrq = 255;
constexpr int kAutoNegotiated = 2;

struct FixedSetting {
    uint32_t speed;
    bool full_duplex;
    int code;
};
constexpr FixedSetting kFixedSettings[] = {
    {10, false, 3}, {10, true, 4},   {100, false, 5},
    {100, true, 6}, {1000, true, 8}, {10000, true, 9},
};

int vGetConfiguredSpeedDuplex(const LinkSettings& settings) {
    if (settings.autoneg) return kAutoNegotiated;
    for (const auto& [speed, full_duplex, code] : kFixedSettings) {
        if (speed == settings.link_speed && full_duplex == settings.full_duplex) return code;
    }
    return kSpeedDuplexOther;
}

IfStatus if_status(link_status_t link) {
    if (link == link_unknown || link == link_unanswered) return kIfUnknown;
    return link == link_up ? kIfUp : kIfDown;
}

// These cards have all their ports on one PCI function. The listing has the address even of a port
// whose driver never answered.
int get_Mellanox_port(const vrzNicIfPhysical_t& adapter,
                      std::span<const vrzNicIfPhysical_t> earlier) {
    const auto same_function = [&](const vrzNicIfPhysical_t& other) {
        return other.busdevfuncStr == adapter.busdevfuncStr;
    };
    return 1 + static_cast<int>(std::count_if(earlier.begin(), earlier.end(), same_function));
}

void load_pci_facts(vrzNicIfPhysical_t& adapter) {
    // A new address may be another card's, or no card's: nothing of the old one stays.
    static_cast<CardFacts&>(adapter) = {};
    const auto address = getBusDevFunc(adapter.AdapterHwPciLocation);
    if (!address) {
        DEBUGMSGTL((kNicDebugToken, "WARNING: getBusDevFunc(): unable to parse \"%s\"\n",
                    adapter.AdapterHwPciLocation.c_str()));
        return;
    }
    adapter.PCI_Bus = address->bus;
    adapter.PCI_Slot = (address->device & 0xFF) << 3 | (address->function & 0xFF);

    const ethDevSt* port = get_pci_info(*address);
    if (port == nullptr) return;
    const PCIDevice& pci = port->pciInfo;
    adapter.VendorID = pci.vendorID;
    adapter.AdapterIrq = pci.IRQ == kNoIrq ? 0 : pci.IRQ;
    adapter.AdapterPort = port->slot_port + 1;
    if (pci.slot >= 0) {
        adapter.AdapterSlot = pci.slot;
        adapter.AdapterHwLocation = format("Slot %d", pci.slot);
    }
    if (const nic_hw_db* model =
            get_nic_hw_info(pci.vendorID, pci.deviceID, pci.subsystemVendorID, pci.subsystemID)) {
        adapter.AdapterName = model->pname;
        adapter.AdapterPartNumber = model->popt_sku_part_number;
    } else {
        adapter.AdapterName = cut(pci.productName, 255);
    }
}

// The package version that the server's firmware knows is the one that operators update by.
std::string firmware_version(const vrzNicIfPhysical_t& adapter) {
    const auto listed = getBusDevFunc(adapter.busdevfuncStr);
    const auto package = listed ? getFwVersionfromBios(listed->bus, listed->device) : std::nullopt;
    return package.value_or(adapter.pfirmware_version);
}

}  // namespace

Condition vrzNicIfPhysical_t::AdapterCondition() const {
    if (!was_ever_up()) return kConditionOther;
    if (AdapterIfStatus != kIfUp) return kConditionFailed;
    return AdapterStatsValid ? kConditionOk : kConditionOther;
}

void iLoadPhysStruct(vrzNicIfPhysical_t& adapter, std::span<const vrzNicIfPhysical_t> earlier) {
    const std::string& name = adapter.InterfaceName;
    const auto resources = get_interface_map(name);
    if (!resources) return;
    static_cast<InterfaceMap&>(adapter) = *resources;

    const auto info = adapter.native ? get_ethtool_info_native_common(name, adapter.busdevfuncStr)
                                     : get_ethtool_info(name);
    if (!info) return;
    if (info->driver) static_cast<DriverFacts&>(adapter) = *info->driver;
    adapter.AdapterHwPciLocation = info->pbus_info;
    load_pci_facts(adapter);
    if (adapter.VendorID == kVendorMellanox && contains(adapter.pdriver_name, "nmlx4")) {
        adapter.AdapterPort = get_Mellanox_port(adapter, earlier);
    }
    adapter.AdapterFWVersion = firmware_version(adapter);
    if (info->perm_addr) adapter.AdapterMACAddress = *info->perm_addr;
    if (const auto& settings = info->settings) {
        adapter.AdapterMapSpeedMbps = settings->link_speed;
        adapter.AdapterDuplexState = settings->full_duplex ? kDuplexFull : kDuplexHalf;
        adapter.AdapterConfiguredSpeedDuplex = vGetConfiguredSpeedDuplex(*settings);
    }

    if (!adapter.link_heard()) {
        adapter.link_status_at_boot = info->link_status;
        adapter.AdapterIfStatus = if_status(info->link_status);
    }

    adapter.AdapterStatsValid = true;
    const auto counters = adapter.native ? vmw_get_stat_values_native_common(name)
                                         : vmw_get_stat_values(name, info->n_stats);
    if (counters) static_cast<nic_stats_t&>(adapter) = *counters;
}

bool update_link(vrzNicIfPhysical_t& adapter) {
    link_status_t link = adapter.native ? get_phys_link_status_native_common(adapter.InterfaceName)
                                        : get_phys_link_status(adapter.InterfaceName);
    if (!adapter.link_heard()) {
        adapter.link_status_at_boot = link;
        adapter.AdapterIfStatus = if_status(link);
        return false;
    }
    // A native driver that is silent shows its link as down, a legacy one as unknown.
    if (link == link_unanswered) link = adapter.native ? link_down : link_unknown;
    const bool changed = (link == link_up) != (adapter.AdapterIfStatus == kIfUp);
    if (link == link_up) adapter.link_status_at_boot = link_up;
    // A link that was lost to a silent driver is known to be down once the driver says so.
    if (changed || (link == link_down && adapter.was_ever_up())) {
        adapter.AdapterIfStatus = if_status(link);
    }
    if (changed) adapter.ulLastChanged = _get_kern_uptime();
    return changed;
}
