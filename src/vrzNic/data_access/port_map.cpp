#include "vrzNic/data_access/port_map.h"

#include <algorithm>

#include "common/text.h"

namespace {

std::vector<ethDevSt> pEthDeviceTbl;

bool same_card(const PCIDevice& one, const PCIDevice& other) {
    return one.busNum == other.busNum && one.deviceNum == other.deviceNum;
}

}  // namespace

std::optional<PciAddress> getBusDevFunc(std::string_view text) {
    const auto colons = std::count(text.begin(), text.end(), ':');
    if (colons != 1 && colons != 2) return std::nullopt;
    if (colons == 2) text = after(text, ":");
    const auto bus = parse_int(text, 16);
    const auto device = parse_int(after(text, ":"), 16);
    const auto function = parse_int(after(text, "."), 16);
    if (!bus || !device || !function) return std::nullopt;
    return PciAddress{*bus, *device, *function};
}

// The functions of a card are listed one after another.
void port_map_init(const std::vector<PCIDevice>& functions) {
    pEthDeviceTbl.clear();
    const PCIDevice* first = nullptr;
    for (const PCIDevice& function : functions) {
        if (first == nullptr || !same_card(*first, function)) first = &function;
        ethDevSt port = {function, static_cast<int>(&function - first)};
        // The model tables know a card by the ids of its function 0.
        if (first->functionNum == 0) {
            port.pciInfo.vendorID = first->vendorID;
            port.pciInfo.deviceID = first->deviceID;
            port.pciInfo.subsystemVendorID = first->subsystemVendorID;
            port.pciInfo.subsystemID = first->subsystemID;
        }
        pEthDeviceTbl.push_back(std::move(port));
    }
}

void port_map_deinit() {
    pEthDeviceTbl.clear();
}

const ethDevSt* get_pci_info(const PciAddress& address) {
    for (const ethDevSt& port : pEthDeviceTbl) {
        const PCIDevice& pci = port.pciInfo;
        if (address == PciAddress{pci.busNum, pci.deviceNum, pci.functionNum}) return &port;
    }
    return nullptr;
}
