#include "common/hardware/model_tables.h"

#include "common/text.h"

const nic_hw_db* get_nic_hw_info(int vendor, int device, int subsystemVendor, int subsystem) {
    for (const auto& row : nic_hw) {
        if (row.pci_ven == (vendor & 0xFFFF) && row.pci_dev == (device & 0xFFFF) &&
            row.pci_sub_ven == (subsystemVendor & 0xFFFF) &&
            row.pci_sub_dev == (subsystem & 0xFFFF)) {
            return &row;
        }
    }
    return nullptr;
}

FcaModel getFcaHostCntlrModel(uint32_t boardId) {
    for (const auto& row : gFcaHbaList) {
        if (row.ulBoardId != boardId) continue;
        const std::string_view name = row.szHbaQvModel;
        return {row.bRegModel, name, contains(name, "Converged") || contains(name, "Bend")};
    }
    return {kGenericFcaModel, "Generic FCHBA Model", false};
}
