// Marketing names and part numbers of the maker's own adapters, which no host file knows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct nic_hw_db {
    int32_t pci_ven;
    int32_t pci_dev;
    int32_t pci_sub_ven;
    int32_t pci_sub_dev;
    const char* poem;
    const char* popt_sku_part_number;
    const char* pspares_part_number;
    const char* pboard_rev;
    const char* pport_type;
    const char* pbus_type;
    const char* pname;
    int32_t inf_name_len = static_cast<int32_t>(std::string_view(pname).size());
};
extern const std::array<nic_hw_db, 202> nic_hw;

struct FCA_HBA_LIST {
    uint32_t ulBoardId;
    const char* szHbaApiModel;
    uint8_t bRegModel;
    const char* szHbaQvModel;
    uint32_t ulHbaApiModelLength = static_cast<uint32_t>(std::string_view(szHbaApiModel).size());
};
extern const std::array<FCA_HBA_LIST, 84> gFcaHbaList;

// Only the low 16 bits of each id count. Null for an adapter that is not in the table.
const nic_hw_db* get_nic_hw_info(int vendor, int device, int subsystemVendor, int subsystem);

inline uint32_t fca_board_id(uint16_t subsystemVendor, uint16_t subsystem) {
    return subsystemVendor | static_cast<uint32_t>(subsystem) << 16;
}

inline constexpr int kGenericFcaModel = 18;

struct FcaModel {
    int code;
    std::string_view name;
    bool fcoe;
};

FcaModel getFcaHostCntlrModel(uint32_t boardId);
