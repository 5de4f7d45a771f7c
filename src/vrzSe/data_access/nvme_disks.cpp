#include "vrzSe/data_access/nvme_disks.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <tuple>

#include "common/hardware/smbios.h"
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

// Returns whether the disk answered.
bool get_nvme_device_log(const nvme_handle& adapter, nvme_disk_table& disk) {
    constexpr uint32_t kHealthPage = 2;
    constexpr uint32_t kAllNamespaces = 0xFFFFFFFF;
    std::array<uint8_t, 512> buffer{};
    constexpr uint32_t kLastDword = sizeof buffer / 4 - 1;
    usr_io io = nvme_read_command({.opcode = kNvmeGetLogPage,
                                   .namespace_id = kAllNamespaces,
                                   .dword10 = kLastDword << 16 | kHealthPage},
                                  buffer);
    if (Nvme_AdminPassthru(adapter, io) != 0) return false;
    const Bytes page(buffer);
    disk.critical_warning = page.u8(0) != 0;
    disk.temp = page.le16(1) - kZeroCelsius;
    disk.percentused = page.u8(5);
    disk.poweronhours = page.le32(128);
    disk.wearStatus = wear_by_percentage(disk.percentused);
    return true;
}

void get_nvme_device_temp_threshold(const nvme_handle& adapter, nvme_disk_table& disk) {
    constexpr uint32_t kTemperatureThreshold = 4;
    usr_io io = nvme_read_command({.opcode = kNvmeGetFeatures, .dword10 = kTemperatureThreshold});
    if (Nvme_AdminPassthru(adapter, io) != 0) return;
    disk.threshold_temp = static_cast<uint16_t>(io.comp[0]) - kZeroCelsius;
}

// Only the NVMe driver's functions are its to list: a disk that another driver holds is not served
// here, and would otherwise hold the condition at other for good.
bool is_nvme_function(const PCIDevice& function) {
    return function.driverName == "nvme";
}

// The function of that name, or else one whose name goes on from it with anything but a digit.
const PCIDevice* find_function(const std::string& name) {
    if (name.empty()) return nullptr;
    const PCIDevice* longer = nullptr;
    for (const PCIDevice& function : pci_functions()) {
        if (function.devName == name) return &function;
        if (longer == nullptr && function.devName.starts_with(name) &&
            std::isdigit(static_cast<unsigned char>(function.devName[name.size()])) == 0) {
            longer = &function;
        }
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

// A disk's ok rests on its health page, which it must have told within the last three polls.
void withhold_unheard_ok(nvme_disk_table& disk) {
    disk.status = mib::vouched(disk.status, disk.health.heard(kNvmePollInterval), kConditionOk,
                               kConditionOther);
}

// Any source can degrade a disk, but only its own health page can call it ok.
void poll_disk(const nvme_adapter_list& adapterList, nvme_disk_table& disk) {
    const auto adapters = adapterList.listed();
    const auto listed = std::find_if(adapters.begin(), adapters.end(), [&](const auto& adapter) {
        return Bytes::of(adapter.name).text() == disk.devname;
    });
    bool told_health = false;
    if (const nvme_handle adapter = Nvme_Open(adapterList, disk.devname)) {
        get_nvme_device_info(adapter, disk);
        told_health = get_nvme_device_log(adapter, disk);
        get_nvme_device_temp_threshold(adapter, disk);
    }
    if (told_health) disk.health.answered();
    if (listed == adapters.end() || listed->status != kAdapterOnline || disk.critical_warning ||
        disk.too_hot() || disk.wearStatus == kWearWornOut) {
        disk.status = kConditionDegraded;
    } else if (told_health) {
        disk.status = kConditionOk;
    }
    withhold_unheard_ok(disk);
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

bool get_nvme_disks(std::vector<nvme_disk_table>& disks) {
    nvme_adapter_list adapterList{};
    if (Nvme_GetAdapterList(adapterList) != 0) {
        // Without the driver no disk is asked, and none is heard.
        for (nvme_disk_table& disk : disks) withhold_unheard_ok(disk);
        return false;
    }

    for (const nvmeAdapterInfo& listed : adapterList.listed()) {
        const std::string name = Bytes::of(listed.name).text();
        const auto same_name = [&](const nvme_disk_table& disk) { return disk.devname == name; };
        if (std::any_of(disks.begin(), disks.end(), same_name)) continue;
        disks.push_back({.devname = name});
        get_nvme_pci_info(disks.back());
    }
    for (nvme_disk_table& disk : disks) poll_disk(adapterList, disk);
    return true;
}

bool every_adapter_known(const std::vector<nvme_disk_table>& disks) {
    const auto known = [&](const PCIDevice& function) {
        return !is_nvme_function(function) ||
               std::any_of(disks.begin(), disks.end(), [&](const nvme_disk_table& disk) {
                   return std::tie(disk.bus, disk.dev, disk.func) ==
                          std::tie(function.busNum, function.deviceNum, function.functionNum);
               });
    };
    return std::all_of(pci_functions().begin(), pci_functions().end(), known);
}

bool no_nvme_function() {
    const auto& functions = pci_functions();
    return pci_listing_whole() &&
           std::none_of(functions.begin(), functions.end(), is_nvme_function);
}

std::vector<nvme_disk_table> worst_by_address(const std::vector<nvme_disk_table>& disks) {
    const auto trouble = [](const nvme_disk_table& disk) {
        return std::tuple(disk.status, disk.too_hot(), disk.wearStatus);
    };
    std::map<std::tuple<int, int, int>, nvme_disk_table> worst;
    for (nvme_disk_table disk : disks) {
        nvme_disk_table& shown =
            worst.try_emplace({disk.bus, disk.dev, disk.func}, disk).first->second;
        if (trouble(disk) > trouble(shown)) std::swap(disk, shown);
        // Or one disk's heat would pass for the end of the other's wear.
        if (disk.wearStatus > shown.wearStatus) {
            shown.wearStatus = disk.wearStatus;
            shown.percentused = disk.percentused;
        }
    }
    std::vector<nvme_disk_table> records;
    records.reserve(worst.size());
    for (const auto& [address, disk] : worst) records.push_back(disk);
    return records;
}
