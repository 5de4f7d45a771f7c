// Names for PCI functions, from the host's pci.ids files and the maker's model tables.
#pragma once

#include <optional>
#include <string>

#include "common/hardware/pci.h"

inline constexpr int kNoSubsystem = -1;

struct PciNames {
    std::string vendor;  // empty when unknown
    std::optional<std::string> product;
};

PciNames pci_get_device_name(int vendor, int device, int subsystemVendor, int subsystem);

// Fills vendorName and, when one is known, productName.
void getVendorAndProductName(PCIDevice& device);
