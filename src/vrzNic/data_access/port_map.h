// The network-class PCI functions, numbered as the ports of their cards.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/hardware/pci.h"

struct PciAddress {
    int bus;
    int device;
    int function;

    bool operator==(const PciAddress&) const = default;
};

// "bus:device.function" in hexadecimal, with or without a domain in front.
std::optional<PciAddress> getBusDevFunc(std::string_view text);

struct ethDevSt {
    PCIDevice pciInfo;  // with the ids of the card's function 0
    int slot_port;      // from 0
};

void port_map_init(const std::vector<PCIDevice>& functions);
void port_map_deinit();

// Null when there is no such network function.
const ethDevSt* get_pci_info(const PciAddress& address);
