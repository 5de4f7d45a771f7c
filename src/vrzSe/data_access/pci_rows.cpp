#include "vrzSe/data_access/pci_rows.h"

#include "common/hardware/smbios.h"
#include "common/text.h"

namespace {

enum SmbiosSlotUsage { kUsageUnknown = 2, kUsageAvailable = 3 };
constexpr int kFirstPciExpressSlotType = 165;
// The MIB's width codes are those of SMBIOS less this.
constexpr int kWidthOffset = 2;
constexpr int kWidthUnknown = 2;

struct ClassNames {
    int base_class;
    const char* other;
    std::array<const char*, 9> by_subclass;
};

constexpr ClassNames kClassNames[] = {
    {1,
     "Storage Controller",
     {"SCSI Controller", "IDE Controller", "Floppy disk controller", "IPI controller",
      "RAID Controller", "ATA with ADMA Controller", "SATA Contrller", "SAS Controller",
      "SSD Controller"}},
    {2,
     "Network Controller",
     {"Ethernet Controller", "Token ring", "FDDI Controller", "ATM controller"}},
    {3, "Display Controller", {"VGA/8514 Compatible Controller", "XGA Controller"}},
    {4, "Multimedia Device", {"Video device", "Audio device"}},
    {5, "Memory Controller", {"RAM Controller", "Flash memory controller"}},
    {6, "Bridge Device", {"Host/PCI bridge", "PCI/ISA bridge"}},
    {8, "Base System Peripheral", {}},
    {12,
     "Serial Bus Controller",
     {"Firewire Controller", "ACCESS bus Controller", "SSA Controller", "USB Controller"}},
    {17, "Signal Processing Controller", {}},
};

std::vector<SMBIOS_SYSTEMSLOT> slots;
// Last to first: of two functions with one address, the later one gets the row.
std::vector<PCIDevice> functions;

const char* get_pci_class_desc(int base_class, size_t subclass) {
    for (const auto& names : kClassNames) {
        if (names.base_class != base_class) continue;
        const bool named = subclass < names.by_subclass.size() && names.by_subclass[subclass];
        return named ? names.by_subclass[subclass] : names.other;
    }
    return "Other";
}

int get_pci_slot_type(int smbios_type) {
    if (smbios_type >= kFirstPciExpressSlotType) return 6;
    if (smbios_type == 31 || smbios_type == 32) return 7;
    if (smbios_type >= 20 && smbios_type <= 23) return 8;
    return 2;
}

bool is_pci_slot(const SMBIOS_SYSTEMSLOT& slot) {
    return contains(slot.slotDesignation, "PCI") || contains(slot.slotDesignation, "Mezzanine");
}

int get_pci_width(int slot_number) {
    for (const auto& slot : slots) {
        if (is_pci_slot(slot) && slot.slotID == slot_number)
            return slot.dataBusWidth - kWidthOffset;
    }
    return kWidthUnknown;
}

std::string board_name(const PCIDevice& device) {
    if (!device.is_embedded_sata_raid()) return device.productName;
    return device.subsystemID == 0x00E4 ? "Qvn Brisk Array T200i SR Era10"
                                        : "Qv Dynamic Brisk Array T150i";
}

vrzSePciSlotTable_entry device_row(const PCIDevice& device) {
    const bool express = device.slot > 0 && device.slotType >= kFirstPciExpressSlotType;
    return {
        .vrzSePciSlotBusNumberIndex = device.busNum,
        .vrzSePciSlotDeviceNumberIndex = device.deviceNum,
        .vrzSePciSlotFuncNumberIndex = device.functionNum,
        .vrzSePciPhysSlot = device.slot,
        .vrzSePciSlotSubSystemID = format("%04X%04X", device.vendorID, device.deviceID),
        .vrzSePciSlotBoardName = board_name(device),
        .vrzSePciSlotWidth = get_pci_width(device.slot),
        .vrzSePciSlotExtendedInfo = express ? 2 : 0,
        .vrzSePciSlotType = get_pci_slot_type(device.slotType),
        .vrzSePciSlotCurrentMode = 1,
    };
}

vrzSePciSlotTable_entry empty_slot_row(const SMBIOS_SYSTEMSLOT& slot) {
    return {
        .vrzSePciSlotBusNumberIndex = slot.busNum,
        .vrzSePciSlotDeviceNumberIndex = slot.device(),
        .vrzSePciSlotFuncNumberIndex = slot.function(),
        .vrzSePciPhysSlot = slot.slotID,
        .vrzSePciSlotSubSystemID = std::string(8, '\xFF'),
        .vrzSePciSlotBoardName =
            slot.currentUsage == kUsageUnknown ? "(No PCI Bus Controller)" : "(Empty)",
        .vrzSePciSlotWidth = slot.dataBusWidth - kWidthOffset,
        .vrzSePciSlotExtendedInfo = 2,
        .vrzSePciSlotType = get_pci_slot_type(slot.slotType),
        .vrzSePciSlotCurrentMode = 2,
    };
}

vrzSePciFunctTable_entry function_row(const PCIDevice& device) {
    // The maker's network adapters are known by their subsystem ids.
    const bool own_nic =
        device.classCode == kPciNetwork &&
        (device.subsystemVendorID == kVendorQv || device.subsystemVendorID == kVendorQvLegacy);
    return {
        .vrzSePciFunctBusNumberIndex = device.busNum,
        .vrzSePciFunctDeviceNumberIndex = device.deviceNum,
        .vrzSePciFunctIndex = device.functionNum,
        .vrzSePciFunctClassCode = {static_cast<uint8_t>(device.progIF),
                                   static_cast<uint8_t>(device.subClassCode),
                                   static_cast<uint8_t>(device.classCode)},
        .vrzSePciFunctClassDescription = get_pci_class_desc(device.classCode, device.subClassCode),
        .vrzSePciFunctDeviceID = own_nic ? device.subsystemID : device.deviceID,
        .vrzSePciFunctVendorID = own_nic ? device.subsystemVendorID : device.vendorID,
        .vrzSePciFunctRevID = device.revisionID,
        .vrzSePciFunctIntLine = device.IRQ,
        .vrzSePciFunctDevStatus = (device.status & 0x10) != 0 ? 2 : 3,
    };
}

}  // namespace

void netsnmp_arch_pci_init() {
    slots = getSmbiosRecordsByType<SMBIOS_SYSTEMSLOT>();
    functions = getPciDeviceInfo(kPciAnyClass);
    std::reverse(functions.begin(), functions.end());
}

void netsnmp_arch_pci_deinit() {
    slots.clear();
    functions.clear();
}

const std::vector<PCIDevice>& pci_functions() {
    return functions;
}

int netsnmp_arch_pcislot_container_load(mib::Container<vrzSePciSlotTable_entry>& container) {
    const auto add = [&](const vrzSePciSlotTable_entry& row) {
        container.createEntry({row.vrzSePciSlotBusNumberIndex, row.vrzSePciSlotDeviceNumberIndex,
                               row.vrzSePciSlotFuncNumberIndex, row.vrzSePciPhysSlot},
                              row);
    };
    for (const auto& device : functions) {
        if (device.functionNum == 0 || device.is_embedded_sata_raid() ||
            device.subClassCode == kPciSata) {
            add(device_row(device));
        }
    }
    for (const auto& slot : slots) {
        const bool vacant =
            slot.currentUsage == kUsageUnknown || slot.currentUsage == kUsageAvailable;
        if (vacant && is_pci_slot(slot)) add(empty_slot_row(slot));
    }
    return 0;
}

int netsnmp_arch_pcifunc_container_load(mib::Container<vrzSePciFunctTable_entry>& container) {
    for (const auto& device : functions) {
        container.createEntry({device.busNum, device.deviceNum, device.functionNum},
                              function_row(device));
    }
    return 0;
}
