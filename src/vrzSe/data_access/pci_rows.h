// Rows of the PCI slot and function tables, from the PCI library and SMBIOS.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/hardware/pci.h"
#include "mib/container.h"

struct vrzSePciSlotTable_entry {
    int32_t vrzSePciSlotBusNumberIndex = 0;
    int32_t vrzSePciSlotDeviceNumberIndex = 0;
    int32_t vrzSePciSlotFuncNumberIndex = 0;
    int32_t vrzSePciPhysSlot = 0;
    std::string vrzSePciSlotSubSystemID;
    std::string vrzSePciSlotBoardName;
    int32_t vrzSePciSlotWidth = 0;
    int32_t vrzSePciSlotExtendedInfo = 0;
    int32_t vrzSePciSlotType = 0;
    int32_t vrzSePciSlotCurrentMode = 0;
    int32_t vrzSePciMaxSlotSpeed = 0;
    int32_t vrzSePciXMaxSlotSpeed = -1;
    int32_t vrzSePciCurrentSlotSpeed = 0;
};

struct vrzSePciFunctTable_entry {
    int32_t vrzSePciFunctBusNumberIndex = 0;
    int32_t vrzSePciFunctDeviceNumberIndex = 0;
    int32_t vrzSePciFunctIndex = 0;
    std::array<uint8_t, 3> vrzSePciFunctClassCode{};
    std::string vrzSePciFunctClassDescription;
    int32_t vrzSePciFunctDeviceID = 0;
    int32_t vrzSePciFunctVendorID = 0;
    int32_t vrzSePciFunctRevID = 0;
    int32_t vrzSePciFunctIntLine = 0;
    int32_t vrzSePciFunctDevStatus = 0;
};

void netsnmp_arch_pci_init();
void netsnmp_arch_pci_deinit();

// The functions as they were at the start, from the last listed to the first.
const std::vector<PCIDevice>& pci_functions();

int netsnmp_arch_pcislot_container_load(mib::Container<vrzSePciSlotTable_entry>& container);
int netsnmp_arch_pcifunc_container_load(mib::Container<vrzSePciFunctTable_entry>& container);
