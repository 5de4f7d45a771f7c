// The SATA host: the first SATA or IDE function on the system board. Others are not served.
#pragma once

#include <optional>
#include <string>

#include "common/hardware/pci.h"
#include "mib/container.h"
#include "mib/status.h"

inline constexpr char kIdeDebugToken[] = "ide_vmware";

// The host's number in the disk file, and its index in the tables.
inline constexpr int kSataHostNumber = 0;
inline constexpr int kSataControllerIndex = kSataHostNumber + 1;

extern std::optional<PCIDevice> pSataHostDeviceTbl;

// Searches unless the host is known. Returns the number of hosts: 0 or 1.
int getSataHosts();

// Whether the PCI listing came whole and shows no host, which is the answer that there is no disk.
bool lacks_sata_host();

// As in "0000:00:1f.2".
std::string pci_location(const PCIDevice& host);

// The controller tells nothing of its own state, and does not take on that of its disks.
struct vrzIdeControllerTable_entry {
    int vrzIdeControllerIndex = 0;
    int vrzIdeControllerOverallCondition = kConditionOk;
    std::string vrzIdeControllerModel;
    std::string vrzIdeControllerFwRev;
    int vrzIdeControllerSlot = 0;
    int vrzIdeControllerStatus = kConditionOk;
    int vrzIdeControllerCondition = kConditionOk;
    std::string vrzIdeControllerSerialNumber;
    std::string vrzIdeControllerHwLocation;
    std::string vrzIdeControllerPciLocation;
};

int netsnmp_arch_idecntlr_container_load(mib::Container<vrzIdeControllerTable_entry>& rows);
