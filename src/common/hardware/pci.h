// The server's PCI functions, with readable names and physical slots. The hypervisor offers no
// configuration space, so the table is built once, from its PCI listing and from SMBIOS.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr char pcilist[] = "/opt/tov/pcilist.txt";

// The maker's vendor ids.
inline constexpr int kVendorQv = 0x7A51;
inline constexpr int kVendorQvLegacy = 0x7A52;
inline constexpr int kVendorQvn = 0x7A53;
inline constexpr int kZel4Subsystem = 0x6D11;

enum PciClass : int {
    kPciAnyClass = 0,
    kPciStorage = 1,
    kPciNetwork = 2,
    kPciBridge = 6,
    kPciSerialBus = 0x0C,
};

enum PciSubclass : int {
    kPciScsi = 0,
    kPciIde = 1,
    kPciFibreChannel = 4,
    kPciSata = 6,
    kPciSas = 7,
};

struct PCIDevice {
    int segmentNum = 0;
    int busNum = 0;
    int deviceNum = 0;
    int functionNum = 0;
    int classCode = 0;
    int subClassCode = 0;
    int progIF = 0;
    int deviceID = 0;
    int vendorID = 0;
    int revisionID = 0;
    int subsystemID = 0;
    int subsystemVendorID = 0;
    std::string vendorName;
    std::string productName;
    std::string revisionStr;
    int slot = 0;      // 0 on the system board, or unknown
    int slotType = 0;  // as in SMBIOS
    int IRQ = 0;
    int status = 16;  // the listing does not tell
    std::string devName;
    std::string busdevfuncStr;
    std::string driverName;
    std::string slotDescr;

    bool is_embedded_sata_raid() const { return vendorID == kVendorQv && deviceID == 0x6D20; }
};

// Runs the platform's PCI listing into `pcilist` unless that exists, and then returns its status.
// The file is never refreshed, so it appears only when the command succeeded.
std::optional<int> make_pci_listing();

// Negative when SMBIOS knows no slots or the listing could not be run; the table is built anyway.
int PCIinit();
int PCI_deInit();

// Whether PCIinit read the listing whole: only then does a function that it lacks tell that the
// host has no such hardware, rather than that the listing failed or was cut.
bool pci_listing_whole();

// The functions of one base class, in the order of the listing; none before PCIinit.
std::vector<PCIDevice> getPciDeviceInfo(int classCode);

// The slot of a function in the table.
std::optional<int> getPCIDeviceSlotNum(int bus, int device, int function);

// The slot that SMBIOS gives for a device, or 0.
int getPCISlotNum(int bus, int device);
