#include "vrzIde/data_access/collect.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/commands.h"
#include "common/files.h"
#include "common/ipc_files.h"
#include "common/listings.h"
#include "common/scsi_info.h"
#include "common/snmp.h"
#include "common/text.h"
#include "vrzIde/data_access/controllers.h"

namespace {

constexpr char kPaths[] = "/tmp/tov-sata-stat.txt";
constexpr char kAdapters[] = "/tmp/tov-sata.txt";
constexpr char kSmart[] = "/tmp/tov-sata-smart.txt";
constexpr char kNoIdeMarker[] = "/opt/tov/tov-no-ide.done";

constexpr size_t kSmartValueColumn = 30;

void cleanup_files() {
    for (const char* file : {kAdapters, kPaths, ipc::kSataDevices, kSmart}) remove_file(file);
}

void set_no_ide() {
    if (!touch_file(kNoIdeMarker)) snmp_log(LOG_ERR, "Failed to create no-ide file .\n");
    cleanup_files();
}

bool opens_ata_disk(std::string_view line) {
    constexpr std::string_view kMark = "local ata disk";
    const auto same = [](unsigned char letter, char lower) {
        return std::tolower(letter) == lower;
    };
    return std::search(line.begin(), line.end(), kMark.begin(), kMark.end(), same) != line.end();
}

std::string identifier_of(std::string_view display_name) {
    std::string_view identifier = word(after(display_name, "("), 0);
    if (identifier.ends_with(':')) identifier.remove_suffix(1);
    if (identifier.ends_with(')')) identifier.remove_suffix(1);
    return std::string(identifier);
}

void take_word(std::string_view line, std::string_view label, std::string& value) {
    if (const auto text = labelled(line, label); !text.empty()) value = word(text, 0);
}

// Goes by whole labels: a model or a device path may well contain "SSD" or "Model".
std::optional<SataDisk> parse_device_block(Lines& lines) {
    SataDisk disk;
    for (auto line = lines.next(); line && !opens_ata_disk(*line); line = lines.next()) {
        if (const auto size = parse_int(labelled(*line, "Size:"))) disk.megabytes = *size;
        take_word(*line, "Devfs Path:", disk.device_path);
        take_word(*line, "Model:", disk.model);
        take_word(*line, "Revision:", disk.revision);
        if (trim(*line).starts_with("Is SSD:")) {
            disk.solid_state = contains(*line, "true");
            return disk;
        }
    }
    return std::nullopt;
}

// One disk's identifier can be the beginning of another's.
bool opens_path_to(std::string_view line, std::string_view identifier) {
    if (identifier.empty() || !contains(line, "sata.") || !contains(line, identifier)) return false;
    const std::string_view rest = trim(after(line, identifier));
    return rest.empty() || rest == ":";
}

bool vmware_is_sata_controller(std::string_view adapter) {
    Lines lines(read_file(kAdapters).value_or(""));
    while (const auto line = lines.next()) {
        if (word(*line, 0) == adapter) return contains(*line, pci_location(*pSataHostDeviceTbl));
    }
    return false;
}

int get_rated_temperature(const std::string& identifier) {
    remove_file(kSmart);
    run_program({"localcli", "storage", "core", "device", "smart", "get", "-d", identifier},
                kSmart);
    return parse_rated_temperature(read_file(kSmart).value_or(""));
}

SataDisk examine(const ListedDisk& listed, int number) {
    SataDisk disk = listed.record;
    disk.host = kSataHostNumber;
    disk.number = number;
    disk.serial_number = trim(get_unit_sn(disk.device_path).value_or(""));
    disk.rated_temperature = get_rated_temperature(listed.identifier);
    const SataPath path = find_sata_path(read_file(kPaths).value_or(""), listed.identifier);
    disk.path_state = path.state;
    // Such a disk is recorded all the same, or nobody would hear of its failure.
    if (!vmware_is_sata_controller(path.adapter)) {
        DEBUGMSGTL((kIdeDebugToken, "%s is not known to be on the embedded controller\n",
                    listed.identifier.c_str()));
    }
    return disk;
}

}  // namespace

std::optional<std::vector<ListedDisk>> parse_ata_disks(std::string device_listing) {
    std::vector<ListedDisk> disks;
    Lines lines(std::move(device_listing));
    while (const auto line = lines.next()) {
        if (!opens_ata_disk(*line)) continue;
        auto record = parse_device_block(lines);
        if (!record) return std::nullopt;
        disks.push_back({identifier_of(*line), std::move(*record)});
    }
    return disks;
}

SataPath find_sata_path(std::string path_listing, std::string_view identifier) {
    SataPath path;
    Lines lines(std::move(path_listing));
    auto line = lines.next();
    while (line && !opens_path_to(*line, identifier)) line = lines.next();
    // Not beyond the block: the next state would be another disk's.
    for (; line && !trim(*line).empty() && path.state.empty(); line = lines.next()) {
        take_word(*line, "Adapter:", path.adapter);
        take_word(*line, "State:", path.state);
    }
    return path;
}

int parse_rated_temperature(std::string smart_listing) {
    Lines lines(std::move(smart_listing));
    const auto line = lines.next_containing("Rated Max Temp");
    if (!line || contains(*line, "N/A")) return 0;
    return parse_int(from_column(*line, kSmartValueColumn)).value_or(0);
}

void get_ide_data(bool workaround) {
    if (getSataHosts() == 0) {
        if (workaround) set_no_ide();
        return;
    }
    if (!workaround) {
        write_listing_as_printed(ipc::kSataDevices, {"localcli storage core device list"});
        write_listing_as_printed(kPaths, {"localcli storage core path list"});
        write_listing_as_printed(kAdapters, {"localcli storage core adapter list | grep sata"});
    }
    const auto disks = parse_ata_disks(read_file(ipc::kSataDevices).value_or(""));
    if (!disks) return;
    if (disks->empty()) {
        if (workaround) set_no_ide();
        return;
    }

    std::string records;
    int number = 0;
    for (const ListedDisk& disk : *disks) records += format_disk_record(examine(disk, ++number));
    if (!replace_file(ipc::kSataDisks, records)) return;
    cleanup_files();
    raise_flag(ipc::kIdeFlag);
}
