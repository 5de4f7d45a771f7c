#include "vrzSe/data_access/nvme_disks.h"

#include "common/smbios.h"
#include "common/utils.h"
#include "vrzSe/data_access/nvme_lib.h"
#include "vrzSe/data_access/pci_rows.h"

namespace {

constexpr uint64_t kAdapterOnline = 1;
constexpr int kZeroCelsius = 273;

std::vector<SMBIOS_SYSTEMSLOT> pSlotInfo;
std::vector<VZSMBIOS_DEVICE_COR> pCorInfo;

void get_nvme_device_info(const nvme_handle& adapter, nvme_disk_table& disk) {
    NvmeIdentity identity{};
    if (Nvme_Identify(adapter, kNvmeController, identity) != 0) return;
    const Bytes controller(identity);
    disk.serialnum = getStr(controller.text(4, 20));
    disk.model = getStr(controller.text(24, 40));
    disk.fwrev = controller.text(64, 8);
    if (Nvme_Identify(adapter, 1, identity) == 0) disk.size = nvme_capacity(identity);
}

void get_nvme_device_log(const nvme_handle& adapter, nvme_disk_table& disk) {
    constexpr uint32_t kHealthPage = 2;
    constexpr uint32_t kAllNamespaces = 0xFFFFFFFF;
    std::array<uint8_t, 512> buffer{};
    constexpr uint32_t kLastDword = sizeof buffer / 4 - 1;
    usr_io io = nvme_read_command({.opcode = kNvmeGetLogPage,
                                   .namespace_id = kAllNamespaces,
                                   .dword10 = kLastDword << 16 | kHealthPage},
                                  buffer);
    if (Nvme_AdminPassthru(adapter, io) != 0) return;
    const Bytes page(buffer);
    disk.critical_warning = page.u8(0) != 0;
    disk.temp = page.le16(1) - kZeroCelsius;
    disk.percentused = page.u8(5);
    disk.poweronhours = page.le32(128);
    disk.wearStatus = wear_by_percentage(disk.percentused);
}

void get_nvme_device_temp_threshold(const nvme_handle& adapter, nvme_disk_table& disk) {
    constexpr uint32_t kTemperatureThreshold = 4;
    usr_io io = nvme_read_command({.opcode = kNvmeGetFeatures, .dword10 = kTemperatureThreshold});
    if (Nvme_AdminPassthru(adapter, io) != 0) return;
    disk.threshold_temp = static_cast<uint16_t>(io.comp[0]) - kZeroCelsius;
}

// The function of that name, or else one whose name begins with it.
const PCIDevice* find_function(const std::string& name) {
    if (name.empty()) return nullptr;
    const PCIDevice* longer = nullptr;
    for (const PCIDevice& function : pci_functions()) {
        if (function.devName == name) return &function;
        if (longer == nullptr && function.devName.starts_with(name)) longer = &function;
    }
    return longer;
}

// A slot's description ends in an address behind the backplane, whose bus is the bay plus one.
int bay_of(std::string_view description) {
    const auto bus = parse_int(after(description, contains(description, "bdf") ? "bdf" : ":"));
    return std::max(bus.value_or(0), 1) - 1;
}

std::optional<std::string> get_nvme_uefi_loc(int bus, int device, int function) {
    for (const auto& slot : pSlotInfo) {
        if (slot.busNum != bus || slot.device() != device || slot.function() != function) continue;
        for (const auto& correlation : pCorInfo) {
            if (correlation.devHandle == slot.header.wHandle) return correlation.uefiLoc;
        }
    }
    return std::nullopt;
}

void get_nvme_pci_info(nvme_disk_table& disk) {
    int bay = 0;
    if (const PCIDevice* function = find_function(disk.devname)) {
        disk.bus = function->busNum;
        disk.dev = function->deviceNum;
        disk.func = function->functionNum;
        bay = bay_of(function->slotDescr);
    }
    disk.hwloc = get_nvme_uefi_loc(disk.bus, disk.dev, disk.func).value_or(format("Bay %de", bay));
}

nvme_disk_table last_record(const std::vector<nvme_disk_table>& last, const std::string& name) {
    for (const auto& disk : last) {
        if (disk.devname == name) return disk;
    }
    return {.devname = name};
}

}  // namespace

void nvme_init() {
    pSlotInfo = getSmbiosRecordsByType<SMBIOS_SYSTEMSLOT>();
    pCorInfo = getSmbiosRecordsByType<VZSMBIOS_DEVICE_COR>();
}

void nvme_deinit() {
    pSlotInfo.clear();
    pCorInfo.clear();
}

uint32_t nvme_capacity(Bytes identity) {
    // Sizes are powers of two, given by their exponents. No valid block is smaller than a sector.
    constexpr int kSector = 9;
    constexpr int kMegabyte = 20;
    const size_t format_in_use = identity.u8(26) & 0x0F;
    int block = identity.u8(128 + 4 * format_in_use + 2);
    if (block < kSector || block > kMegabyte) block = kSector;
    return static_cast<uint32_t>(identity.le64(0) >> (kMegabyte - block));
}

std::optional<std::vector<nvme_disk_table>> get_nvme_disks(
    const std::vector<nvme_disk_table>& last) {
    nvme_adapter_list adapterList{};
    if (Nvme_GetAdapterList(adapterList) != 0) return std::nullopt;

    std::vector<nvme_disk_table> disks;
    for (const nvmeAdapterInfo& listed : adapterList.listed()) {
        nvme_disk_table disk = last_record(last, Bytes::of(listed.name).text());
        if (const nvme_handle adapter = Nvme_Open(adapterList, disk.devname)) {
            get_nvme_device_info(adapter, disk);
            get_nvme_device_log(adapter, disk);
            get_nvme_device_temp_threshold(adapter, disk);
        }
        const bool degraded = listed.status != kAdapterOnline || disk.critical_warning ||
                              disk.too_hot() || disk.wearStatus == kWearWornOut;
        disk.status = degraded ? kConditionDegraded : kConditionOk;
        get_nvme_pci_info(disk);
        disks.push_back(std::move(disk));
    }
    return disks;
}
