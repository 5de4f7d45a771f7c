#include "common/hardware/pci.h"

#include <algorithm>

#include "common/commands.h"
#include "common/files.h"
#include "common/hardware/pci_names.h"
#include "common/hardware/smbios.h"
#include "common/utils.h"

namespace {

constexpr int kNoSlot = 255;
constexpr int kSlotTypeOther = 1;

struct PCI_SLOT_MAP {
    int bus;
    int devfn;
    int slot;
};

bool pciLibInitialized = false;
bool pciListingWhole = false;
std::vector<PCIDevice> pciDevices;
std::vector<PCI_SLOT_MAP> pciSlotTable;
std::vector<SMBIOS_SYSTEMSLOT> systemSlots;

// What one block of the listing says.
struct ListedFunction {
    PCIDevice device;
    std::string deviceName;
    int physicalSlot = 0;
    bool whole = false;  // the block went on to its slot description
};

int build_slot_map() {
    systemSlots = getSmbiosRecordsByType<SMBIOS_SYSTEMSLOT>();
    for (const auto& slot : systemSlots) {
        if (slot.busNum == kNoSlot || slot.devFuncNum == kNoSlot) continue;
        pciSlotTable.push_back({slot.busNum, slot.devFuncNum, slot.slotID});
    }
    return pciSlotTable.empty() ? -1 : 0;
}

// Some drivers put a tag in front of the name, as in "<class> Name".
std::string listed_device_name(std::string_view line) {
    std::string_view name = after(line, ": ");
    if (name.starts_with('<')) name = from_column(after(name, ">"), 1);
    return cut(name, 127);
}

// The 33 lines that follow a block's address line, by position.
ListedFunction read_block(Lines& lines) {
    const auto value = [&](const char* label) { return labelled(lines.next_or_empty(), label); };
    const auto number = [&](const char* label, int base, int mask) {
        return static_cast<int>(parse_int64(value(label), base).value_or(0) & mask);
    };

    ListedFunction listed;
    PCIDevice& device = listed.device;
    device.segmentNum = number("Segment:", 16, 0xFFFF);
    device.busNum = number("Bus:", 16, 0xFF);
    device.deviceNum = number("Slot:", 16, 0x1F);
    device.functionNum = number("Function:", 16, 0x07);
    device.devName = cut(word(value("VMkernel Name:"), 0), 127);
    lines.skip(1);
    listed.deviceName = listed_device_name(lines.next_or_empty());
    lines.skip(2);
    device.vendorID = number("Vendor ID:", 16, 0xFFFF);
    device.deviceID = number("Device ID:", 16, 0xFFFF);
    device.subsystemVendorID = number("SubVendor ID:", 16, 0xFFFF);
    device.subsystemID = number("SubDevice ID:", 16, 0xFFFF);
    const int deviceClass = number("Device Class:", 16, 0xFFFF);
    device.classCode = deviceClass >> 8;
    device.subClassCode = deviceClass & 0xFF;
    lines.skip(1);
    device.progIF = number("Programming Interface:", 16, 0xFF);
    device.revisionID = number("Revision ID:", 16, 0xFF);
    lines.skip(1);
    device.IRQ = number("IRQ:", 10, 0xFF);
    lines.skip(5);
    device.driverName = cut(word(value("Module Name:"), 0), 127);
    lines.skip(1);
    listed.physicalSlot = number("Physical Slot:", 10, 0xFF);
    const std::string_view description = lines.next_or_empty();
    listed.whole = contains(description, "Slot Description:");
    device.slotDescr = cut(after(description, ": "), 127);
    lines.skip(5);
    return listed;
}

int smbios_slot_type(int slot) {
    if (slot == 0) return kSlotTypeOther;
    for (const auto& record : systemSlots) {
        if (record.slotID == slot) return record.slotType;
    }
    return 0;
}

int listed_slot(const ListedFunction& listed) {
    if (listed.physicalSlot != 0 && listed.physicalSlot != kNoSlot) return listed.physicalSlot;
    const std::string& description = listed.device.slotDescr;
    const char* marker = contains(description, "Slot ") ? "Slot " : "slot ";
    return parse_int(after(description, marker)).value_or(0);
}

void addPciDevice(const ListedFunction& listed) {
    PCIDevice device = listed.device;
    if (!device.is_embedded_sata_raid()) getVendorAndProductName(device);
    if (device.productName.empty()) device.productName = listed.deviceName;
    device.revisionStr = format("%02x", device.revisionID);
    device.slot = getPCISlotNum(device.busNum, device.deviceNum);
    device.slotType = smbios_slot_type(device.slot);
    if (device.slot == 0) device.slot = listed_slot(listed);
    pciDevices.push_back(std::move(device));
}

// Returns whether the listing held functions and each block came whole.
bool parse_listing(Lines lines) {
    bool whole = true;
    bool any = false;
    while (const auto line = lines.next_containing("Address")) {
        ListedFunction listed = read_block(lines);
        whole = whole && listed.whole;
        any = true;
        if (listed.device.classCode == 0 || listed.device.classCode == kPciBridge) continue;
        listed.device.busdevfuncStr = "0" + cut(word(labelled(*line, "Address:"), 0), 14);
        addPciDevice(listed);
    }
    return whole && any;
}

bool has_contents(const std::string& path) {
    return !read_file(path, 1).value_or("").empty();
}

}  // namespace

std::optional<int> make_pci_listing() {
    if (has_contents(pcilist)) return std::nullopt;
    const std::string draft = draft_of(pcilist);
    const int status =
        claim_file(draft) ? tov_systemCmd(format(
                                "/sbin/localcli hardware pci list > %s 2>/dev/null", draft.c_str()))
                          : kCommandNotFinished;
    if (status != 0 || !has_contents(draft) || !rename_file(draft, pcilist)) remove_file(draft);
    return status;
}

int PCIinit() {
    if (pciLibInitialized) return -1;
    const int slot_result = build_slot_map();
    const int result = make_pci_listing().value_or(slot_result);
    const std::string listing = read_file(pcilist).value_or("");
    // A listing cut at a line's end still ends with one.
    pciListingWhole = parse_listing(Lines(listing)) && listing.ends_with('\n');
    pciLibInitialized = true;
    return result;
}

int PCI_deInit() {
    pciDevices.clear();
    pciSlotTable.clear();
    systemSlots.clear();
    pciLibInitialized = false;
    pciListingWhole = false;
    return 0;
}

bool pci_listing_whole() {
    return pciListingWhole;
}

std::vector<PCIDevice> getPciDeviceInfo(int classCode) {
    std::vector<PCIDevice> devices;
    for (const auto& device : pciDevices) {
        if (classCode == kPciAnyClass || device.classCode == classCode) devices.push_back(device);
    }
    return devices;
}

std::optional<int> getPCIDeviceSlotNum(int bus, int device, int function) {
    for (const auto& candidate : pciDevices) {
        if (candidate.busNum == bus && candidate.deviceNum == device &&
            candidate.functionNum == function) {
            return candidate.slot;
        }
    }
    return std::nullopt;
}

int getPCISlotNum(int bus, int device) {
    for (const auto& entry : pciSlotTable) {
        if (entry.bus == bus && entry.devfn >> 3 == device) return entry.slot;
    }
    return 0;
}
