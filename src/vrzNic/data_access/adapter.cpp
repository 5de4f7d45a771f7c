#include "vrzNic/data_access/adapter.h"

#include "common/model_tables.h"
#include "common/smbios.h"
#include "common/utils.h"
#include "vrzNic/data_access/debug.h"
#include "vrzNic/data_access/listings.h"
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

int vGetConfiguredSpeedDuplex(const ethtool_info& info) {
    if (info.autoneg) return kAutoNegotiated;
    for (const auto& [speed, full_duplex, code] : kFixedSettings) {
        if (speed == info.link_speed && full_duplex == info.full_duplex) return code;
    }
    return kSpeedDuplexOther;
}

IfStatus if_status(link_status_t link) {
    if (link == link_unknown) return kIfUnknown;
    return link == link_up ? kIfUp : kIfDown;
}

// These cards have all their ports on one PCI function.
int get_Mellanox_port(const vrzNicIfPhysical_t& adapter,
                      std::span<const vrzNicIfPhysical_t> earlier) {
    int port = 1;
    for (const auto& other : earlier) {
        if (other.VendorID == kVendorMellanox && other.PCI_Bus == adapter.PCI_Bus &&
            other.PCI_Slot == adapter.PCI_Slot) {
            port = other.AdapterPort + 1;
        }
    }
    return port;
}

void load_pci_facts(vrzNicIfPhysical_t& adapter) {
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
std::string firmware_version(const vrzNicIfPhysical_t& adapter, const ethtool_info& info) {
    const auto listed = getBusDevFunc(adapter.busdevfuncStr);
    const auto package = listed ? getFwVersionfromBios(listed->bus, listed->device) : std::nullopt;
    return package.value_or(info.pfirmware_version);
}

}  // namespace

Condition vrzNicIfPhysical_t::AdapterCondition() const {
    if (!AdapterStatsValid || !was_ever_up() || AdapterIfStatus == kIfUnknown) {
        return kConditionOther;
    }
    return AdapterIfStatus == kIfUp ? kConditionOk : kConditionFailed;
}

void iLoadPhysStruct(vrzNicIfPhysical_t& adapter, std::span<const vrzNicIfPhysical_t> earlier,
                     bool just_discovered) {
    const std::string& name = adapter.InterfaceName;
    const auto resources = get_interface_map(name);
    static_cast<AdapterSetup&>(adapter) = {resources.value_or(InterfaceMap{})};
    if (!resources) return;
    adapter.AdapterMTU = get_mtu(name);

    const auto info = adapter.native ? get_ethtool_info_native_common(name, adapter.busdevfuncStr)
                                     : get_ethtool_info(name);
    if (!info) return;
    adapter.AdapterHwPciLocation = info->pbus_info;
    load_pci_facts(adapter);
    if (adapter.VendorID == kVendorMellanox && contains(info->pdriver_name, "nmlx4")) {
        adapter.AdapterPort = get_Mellanox_port(adapter, earlier);
    }
    adapter.AdapterFWVersion = firmware_version(adapter, *info);
    adapter.AdapterMACAddress = info->perm_addr;
    adapter.AdapterMapSpeedMbps = info->link_speed;
    adapter.AdapterDuplexState = info->full_duplex ? kDuplexFull : kDuplexHalf;
    adapter.AdapterConfiguredSpeedDuplex = vGetConfiguredSpeedDuplex(*info);

    // A link that shows up only after the discovery is news, and left for the monitor to trap.
    if (!adapter.link_status_at_boot && (just_discovered || info->link_status != link_up)) {
        adapter.link_status_at_boot = info->link_status;
        adapter.AdapterIfStatus = if_status(info->link_status);
    }

    adapter.AdapterStatsValid = true;
    static_cast<nic_stats_t&>(adapter) = adapter.native ? vmw_get_stat_values_native_common(name)
                                                        : vmw_get_stat_values(name, info->n_stats);
}

bool update_link(vrzNicIfPhysical_t& adapter) {
    const link_status_t link = adapter.native
                                   ? get_phys_link_status_native_common(adapter.InterfaceName)
                                   : get_phys_link_status(adapter.InterfaceName);
    const bool changed = (link == link_up) != (adapter.AdapterIfStatus == kIfUp);
    if (link == link_up) adapter.link_status_at_boot = link_up;
    // A link that was lost to a silent driver has failed once the driver says that it is down.
    if (changed || (link == link_down && adapter.was_ever_up())) {
        adapter.AdapterIfStatus = if_status(link);
    }
    if (changed) adapter.ulLastChanged = _get_kern_uptime();
    return changed;
}
