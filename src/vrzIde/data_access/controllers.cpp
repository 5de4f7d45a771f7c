#include "vrzIde/data_access/controllers.h"

#include "common/text.h"

std::optional<PCIDevice> pSataHostDeviceTbl;

int getSataHosts() {
    if (pSataHostDeviceTbl) return 1;
    for (const PCIDevice& device : getPciDeviceInfo(kPciStorage)) {
        const bool is_ata = device.subClassCode == kPciSata || device.subClassCode == kPciIde;
        if (is_ata && device.slot == 0) {
            pSataHostDeviceTbl = device;
            return 1;
        }
    }
    return 0;
}

bool lacks_sata_host() {
    return getSataHosts() == 0 && pci_listing_whole();
}

std::string pci_location(const PCIDevice& host) {
    return format("0000:%02x:%02x.%1x", host.busNum, host.deviceNum, host.functionNum);
}

int netsnmp_arch_idecntlr_container_load(mib::Container<vrzIdeControllerTable_entry>& rows) {
    if (getSataHosts() == 0) return -1;
    const PCIDevice& host = *pSataHostDeviceTbl;
    auto& row = rows.createEntry(kSataControllerIndex);
    row.vrzIdeControllerIndex = kSataControllerIndex;
    row.vrzIdeControllerModel = cut(host.productName, 79);
    row.vrzIdeControllerSlot = host.slot;
    row.vrzIdeControllerHwLocation = format("Slot %d", host.slot);
    row.vrzIdeControllerPciLocation = pci_location(host);
    return 0;
}
