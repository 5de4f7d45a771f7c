// NVMe admin commands, passed through the management interface of the hypervisor's driver.
// Every result is 0, the management library's error, or the status with which the disk refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "vrzSe/data_access/vmk_mgmt.h"

inline constexpr uint32_t kMaxNvmeAdapters = 64;

#pragma pack(push, 4)
struct nvmeAdapterInfo {
    char name[32];
    char signature[32];  // the name of the adapter's own interface
    uint64_t status;
    uint64_t cookie;
};

struct nvme_adapter_list {
    uint32_t count;
    nvmeAdapterInfo adapters[kMaxNvmeAdapters];

    // The driver may count more adapters than the array holds.
    std::span<const nvmeAdapterInfo> listed() const;
};
#pragma pack(pop)
static_assert(sizeof(nvmeAdapterInfo) == 80 && sizeof(nvme_adapter_list) == 5124);

enum NvmeOpcode : uint8_t {
    kNvmeGetLogPage = 0x02,
    kNvmeIdentify = 0x06,
    kNvmeGetFeatures = 0x0A,
};

struct nvme_cmd {
    NvmeOpcode opcode;
    uint8_t flags;
    uint16_t command_id;
    uint32_t namespace_id;
    uint32_t dwords2_to_9[8];
    uint32_t dword10;
    uint32_t dwords11_to_15[5];
};
static_assert(sizeof(nvme_cmd) == 64 && offsetof(nvme_cmd, dword10) == 40);

struct usr_io {
    nvme_cmd cmd;
    uint32_t comp[4];  // the completion; its first word is the command's own result
    uint8_t namespace_byte;
    uint8_t direction;
    uint16_t reserved;
    uint32_t status;
    uint32_t length;
    uint32_t meta_length;
    uint64_t timeoutUs;
    uint64_t addr;
    uint64_t meta_addr;
};
static_assert(sizeof(usr_io) == 120 && offsetof(usr_io, addr) == 104);

struct Nvme_Close {
    void operator()(vmk_MgmtUserHandle handle) const { vmk_MgmtUserDestroy(handle); }
};
// An open interface, or null.
using nvme_handle = std::unique_ptr<vmk_MgmtUser, Nvme_Close>;

int Nvme_GetAdapterList(nvme_adapter_list& list);
nvme_handle Nvme_Open(const nvme_adapter_list& list, std::string_view name);

// A command whose data, if it has any, goes from the disk into `buffer`.
usr_io nvme_read_command(const nvme_cmd& command, std::span<uint8_t> buffer = {});
int Nvme_AdminPassthru(const nvme_handle& adapter, usr_io& io);

using NvmeIdentity = std::array<uint8_t, 4096>;
inline constexpr int kNvmeController = -1;
// Describes namespace `ns`, or the controller when that is negative.
int Nvme_Identify(const nvme_handle& adapter, int ns, NvmeIdentity& identity);
