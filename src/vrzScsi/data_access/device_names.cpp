/*
 * Finds the hypervisor's device for each drive by matching two text listings against the
 * controllers. Paths are grouped by adapter identifier, a controller's identifier is looked up by
 * its PCI address, and its drives are matched by SAS address, then by serial number. A match is
 * kept in drive.listed, from which the last step fills OsName, so that a later poll can bring the
 * names back without listings.
 */
#include "vrzScsi/data_access/device_names.h"

#include <cctype>
#include <cstdio>

#include "common/hardware/scsi_info.h"
#include "common/host/os_type.h"
#include "common/text.h"

namespace {

constexpr std::string_view kPrefix = "sas.";
constexpr size_t kIdentifierLength = 16;  // of an adapter, the prefix included
// Skipped after each head line, so that a mention of the prefix among these lines is not taken for
// another head.
constexpr size_t kAttributeLines = 15;

struct Path {
    std::string target;  // in upper case
    std::string device;
};
using PathsByAdapter = std::map<std::string, std::vector<Path>>;
using Texts = std::map<std::string, std::string>;

std::string_view from_prefix(std::string_view line) {
    return from_column(line, line.find(kPrefix));
}

bool has_pci_address(std::string_view line, const VRZ_SAS_HBA& hba) {
    const std::string address(after(line, ":"));
    unsigned bus = 0;
    unsigned device = 0;
    unsigned function = 0;
    // The same text means different addresses in the two forms: "10" is bus 16 in hexadecimal and
    // bus 10 in decimal. The widths keep a long run of digits from overflowing.
    const int fields = isVMwareESXi_5 == kEsxi6x
                           ? std::sscanf(address.c_str(), "%2x:%2x.%1x", &bus, &device, &function)
                           : std::sscanf(address.c_str(), "%9u:%9u.%9u", &bus, &device, &function);
    return fields == 3 && bus == hba.bus && device == hba.dev && function == hba.func;
}

// Empty for an adapter that is not listed.
std::string adapter_identifier(const std::string& listing, const VRZ_SAS_HBA& hba) {
    Lines lines(listing);
    while (const auto line = lines.next_containing(kPrefix)) {
        if (contains(*line, "(") && has_pci_address(*line, hba)) {
            // Cut to the same 16 characters as the keys in parse_paths(), or a longer identifier
            // would not be found there.
            return cut(word(from_prefix(*line), 0), kIdentifierLength);
        }
    }
    return "";
}

// A block's head line: "sas.ADAPTER-sas.TARGET-DEVICE:".
std::optional<Path> parse_head_line(std::string_view line) {
    const auto target = between(line, "-", "-");
    if (!target) return std::nullopt;
    const std::string_view rest = after(after(line, "-"), "-");
    const std::string_view name = contains(rest, ":") ? before(rest, ":") : word(rest, 0);
    // The name is going to be opened for writing, so it must not lead out of the folder.
    if (name.empty() || contains(name, "/")) return std::nullopt;

    // From "sas.A-sas.5000c5a1-naa.5000c5a0:" come the target 5000C5A1 and the device
    // /vmfs/devices/disks/naa.5000c5a0. The target is compared with szSASAddress letter by letter,
    // so its case matters.
    Path path = {cut(from_column(*target, kPrefix.size()), 127),
                 cut("/vmfs/devices/disks/" + std::string(name), 255)};
    for (char& digit : path.target) digit = std::toupper(static_cast<unsigned char>(digit));
    return path;
}

PathsByAdapter parse_paths(std::string listing) {
    PathsByAdapter paths;
    Lines lines(std::move(listing));
    while (const auto line = lines.next_containing(kPrefix)) {
        if (auto path = parse_head_line(*line)) {
            paths[cut(from_prefix(*line), kIdentifierLength)].push_back(std::move(*path));
        }
        lines.skip(kAttributeLines);
    }
    return paths;
}

// `asked` remembers each device's answer, so that none is asked twice.
Texts devices_by_serial(const std::vector<Path>& paths, Texts& asked) {
    Texts devices;
    for (const Path& path : paths) {
        const auto [answer, is_new] = asked.try_emplace(path.device);
        // A failed request is stored as an empty text. It is then not repeated for another path,
        // matches no drive, and tells name_drives() that the device gave no serial number.
        if (is_new) answer->second = RemoveTrailingBlanks(get_unit_sn(path.device).value_or(""));
        if (!answer->second.empty()) devices.emplace(answer->second, path.device);
    }
    return devices;
}

// A SATA drive is listed under an address that the controller made up, and is found by its serial
// number.
void name_drives(SAS_LL_HBA& hba, const std::vector<Path>& paths, Texts& asked) {
    Texts by_address;
    for (const Path& path : paths) by_address.emplace(path.target, path.device);
    std::optional<Texts> by_serial;

    for (auto& [index, drive] : hba.drives) {
        const VRZ_SAS_PHYSICAL& data = drive.Data;
        if (by_address.contains(data.szSASAddress)) {
            drive.listed = {by_address.at(data.szSASAddress), data.SerialNumber};
            continue;
        }
        // Built at most once per adapter, and only when an address was not found, because it has
        // to ask the devices.
        if (!by_serial) by_serial = devices_by_serial(paths, asked);
        if (by_serial->contains(data.SerialNumber)) {
            drive.listed = {by_serial->at(data.SerialNumber), data.SerialNumber};
        } else if (drive.listed) {
            // A device that is listed but keeps its serial number to itself may still be this one.
            const auto answer = asked.find(drive.listed->device);
            // The old match is dropped when its device was not asked, or when it gave a serial
            // number, since that did not lead to this drive.
            if (answer == asked.end() || !answer->second.empty()) drive.listed.reset();
        }
    }
}

}  // namespace

void assign_device_names(SAS_LL_HEAD& list, const std::string& adapter_listing,
                         std::string path_listing) {
    const PathsByAdapter paths = parse_paths(std::move(path_listing));
    Texts asked;
    for (SAS_LL_HBA& hba : list) {
        // An unlisted adapter's identifier is empty and finds nothing, as every key starts with
        // the prefix. Its drives keep their earlier match.
        const auto own = paths.find(adapter_identifier(adapter_listing, hba.Data));
        if (own != paths.end()) name_drives(hba, own->second, asked);
    }
    restore_device_names(list);
}

void restore_device_names(SAS_LL_HEAD& list) {
    for (SAS_LL_HBA& hba : list) {
        for (auto& [index, drive] : hba.drives) {
            // The serial number is compared again because another drive may have taken this index
            // since the match, and it must not inherit the name.
            if (drive.listed && drive.listed->serial == drive.Data.SerialNumber) {
                drive.Data.OsName = drive.listed->device;
            }
        }
    }
}
