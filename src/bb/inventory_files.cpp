#include "bb/inventory_files.h"

#include <ctime>

#include "bb/debug_log.h"
#include "bb/system_command.h"
#include "common/files.h"
#include "common/hardware/pci.h"
#include "common/host/ipc_files.h"
#include "common/host/os_type.h"
#include "common/host/software_table.h"

namespace {

constexpr size_t kMaxWord = 80;
constexpr size_t kMaxLine = 1023;

// "2017-01-02 03:04:05.000000000 +0000", as stat prints it; empty when there is no such file.
std::string fileTimeStamp(std::string_view path) {
    path = trim(path);
    const auto modified = path.empty() ? std::nullopt : modification_time(std::string(path));
    tm local{};
    if (!modified || localtime_r(&modified->tv_sec, &local) == nullptr) return "";
    char time[64];
    char zone[16];
    strftime(time, sizeof time, "%F %T", &local);
    strftime(zone, sizeof zone, "%z", &local);
    return format("%s.%09ld %s", time, modified->tv_nsec, zone);
}

std::string functions_driven_by(const std::string& module, const std::vector<PCIDevice>& table) {
    std::string text;
    for (const PCIDevice& pci : table) {
        if (pci.driverName != module) continue;
        text += format("%s%04x:%02x:%02x:%02x", text.empty() ? "" : " ", pci.segmentNum, pci.busNum,
                       pci.deviceNum, pci.functionNum);
    }
    return text;
}

std::string driver_file(Lines listing) {
    const std::vector<PCIDevice> pci_table = getPciDeviceInfo(kPciAnyClass);
    int count = 0;
    std::string text;
    listing.skip(2);
    while (const auto line = listing.next()) {
        const std::string name = cut(word(*line, 0), kMaxWord);
        if (name.empty()) continue;
        ++count;
        auto output = program_output({"localcli", "system", "module", "get", "-m", name});
        // If every query hangs, a hundred of them would hold the collector for hours.
        if (!output) break;
        const ModuleDetails details = parse_module(std::move(*output));
        if (details.file.empty()) continue;
        const auto package = get_sw_entry(name);
        text += format("%s | %s | %s | %s | %s | %s\r\n", name.c_str(), details.file.c_str(),
                       fileTimeStamp(details.file).c_str(), details.version.c_str(),
                       package ? package->vendor.c_str() : "VMware",
                       functions_driven_by(name, pci_table).c_str());
    }
    return format("%d\r\n", count) + text;
}

std::string command_time_stamp(const std::string& command) {
    // A folder's own time would be found, and then be taken for the command.
    if (command.empty()) return "";
    for (const char* folder :
         {contains(command, "/") ? "" : "/sbin/", "/bin/", "/etc/", "/etc/init.d/"}) {
        std::string stamp = fileTimeStamp(cut(folder + command, kMaxWord));
        if (!stamp.empty()) return stamp;
    }
    return "";
}

const char* ps_options() {
    if (isVMwareClassic) return "-ea";
    return isVMwareESXi_5 == kEsxi6x ? "-Ccu" : "-C";
}

}  // namespace

ModuleDetails parse_module(Lines listing) {
    constexpr std::string_view kFile = "Module File:";
    constexpr std::string_view kVersion = "Version:";
    ModuleDetails details;
    while (const auto whole = listing.next()) {
        const std::string_view line = trim(whole->substr(0, kMaxLine));
        if (line.starts_with(kFile)) {
            details.file = line.substr(kFile.size());
        } else if (contains(line, kVersion)) {
            details.version = line.substr(kVersion.size());
        }
    }
    return details;
}

std::string service_file(Lines listing) {
    int count = 0;
    std::string text;
    listing.skip(1);
    while (const auto line = listing.next()) {
        const std::string name = cut(word(*line, isVMwareClassic ? 3 : 2), kMaxWord);
        const std::string command = cut(word(*line, 3), kMaxWord);
        // A second heading line, where there is one, has no process id.
        if (name.empty() || !parse_int(*line)) continue;
        ++count;
        text += format("%s %s %s\r\n", name.c_str(), command.c_str(),
                       command_time_stamp(command).c_str());
    }
    return format("%d\r\n", count) + text;
}

void BB_GET_DRIVER_DATA() {
    remove_file(ipc::kDrivers);
    auto listing = program_output({"localcli", "system", "module", "list"});
    replace_file(ipc::kDrivers, listing ? driver_file(std::move(*listing)) : "");
}

void BB_GET_SERVICE_DATA() {
    remove_file(ipc::kServices);
    auto listing = program_output({"ps", ps_options()});
    if (!listing) LOG("BB_GET_SERVICE_DATA: system cmd failed\n");
    if (!replace_file(ipc::kServices, listing ? service_file(std::move(*listing)) : "")) {
        LOG("BB_GET_SERVICE_DATA: dest file creation failed\n");
    }
}
