#include "vrzSe/data_access/nvme_lib.h"

#include "common/bytes.h"

namespace {

constexpr uint32_t kInterfaceVersion = 0x1000000;
constexpr uint32_t kListAdaptersCallback = 16;
constexpr uint32_t kIoctlCallback = 17;
constexpr uint32_t kAdminPassthruIoctl = 1;
constexpr uint8_t kFromDevice = 1;
constexpr uint64_t kTimeoutUs = 2'000'000;

constexpr vmk_MgmtCallbackInfo globalCallbacks[] = {
    {.location = kMgmtInKernel,
     .synchronous = true,
     .numParms = 2,
     .parmSizes = {sizeof(nvme_adapter_list::count), sizeof(nvme_adapter_list::adapters)},
     .parmTypes = {kMgmtOut, kMgmtOut},
     .callbackId = kListAdaptersCallback},
};

constexpr vmk_MgmtApiSignature globalSignature = {kInterfaceVersion, "nvmeMgmt", "VMware",
                                                  std::size(globalCallbacks), globalCallbacks};

constexpr vmk_MgmtCallbackInfo nvmeCallbacks[] = {
    // Never invoked, but a part of the signature that the driver registers.
    {.location = kMgmtInKernel,
     .synchronous = true,
     .numParms = 2,
     .parmSizes = {4, 208},
     .parmTypes = {kMgmtIn, kMgmtOut},
     .callbackId = 16},
    {.location = kMgmtInKernel,
     .synchronous = true,
     .numParms = 2,
     .parmSizes = {sizeof(uint32_t), sizeof(usr_io)},
     .parmTypes = {kMgmtIn, kMgmtInOut},
     .callbackId = kIoctlCallback},
};

int Nvme_Ioctl(const nvme_handle& adapter, uint32_t command, usr_io& io) {
    return vmk_MgmtUserCallbackInvokeInt(adapter.get(), 0, kIoctlCallback, 2, &command, &io);
}

}  // namespace

std::span<const nvmeAdapterInfo> nvme_adapter_list::listed() const {
    return {adapters, std::min(count, kMaxNvmeAdapters)};
}

int Nvme_GetAdapterList(nvme_adapter_list& list) {
    vmk_MgmtUserHandle handle = nullptr;
    if (const int error = vmk_MgmtUserInit(&globalSignature, 0, &handle)) return error;
    const nvme_handle driver(handle);
    return vmk_MgmtUserCallbackInvokeInt(driver.get(), 0, kListAdaptersCallback, 2, &list.count,
                                         list.adapters);
}

nvme_handle Nvme_Open(const nvme_adapter_list& list, std::string_view name) {
    for (const nvmeAdapterInfo& adapter : list.listed()) {
        if (Bytes::of(adapter.name).text() != name) continue;
        vmk_MgmtApiSignature signature = {kInterfaceVersion, "", "VMware", std::size(nvmeCallbacks),
                                          nvmeCallbacks};
        Bytes::of(adapter.signature).text().copy(signature.name, sizeof signature.name);
        vmk_MgmtUserHandle handle = nullptr;
        return nvme_handle(vmk_MgmtUserInit(&signature, 0, &handle) == 0 ? handle : nullptr);
    }
    return nullptr;
}

usr_io nvme_read_command(const nvme_cmd& command, std::span<uint8_t> buffer) {
    return {
        .cmd = command,
        .direction = kFromDevice,
        .length = static_cast<uint32_t>(buffer.size()),
        .timeoutUs = kTimeoutUs,
        .addr = reinterpret_cast<uintptr_t>(buffer.data()),
    };
}

int Nvme_AdminPassthru(const nvme_handle& adapter, usr_io& io) {
    const int error = Nvme_Ioctl(adapter, kAdminPassthruIoctl, io);
    return error != 0 ? error : static_cast<int>(io.status);
}

int Nvme_Identify(const nvme_handle& adapter, int ns, NvmeIdentity& identity) {
    constexpr uint32_t kControllerStructure = 1;
    nvme_cmd command = {.opcode = kNvmeIdentify};
    if (ns < 0) {
        command.dword10 = kControllerStructure;
    } else {
        command.namespace_id = ns;
    }
    usr_io io = nvme_read_command(command, identity);
    io.namespace_byte = 0xFF;
    return Nvme_AdminPassthru(adapter, io);
}
