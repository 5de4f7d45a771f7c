#include "vrzIde/data_access/collect.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/commands.h"
#include "common/files.h"
#include "common/hardware/scsi_info.h"
#include "common/host/ipc_files.h"
#include "common/host/listings.h"
#include "common/snmp.h"
#include "common/text.h"
#include "common/timing.h"
#include "common/utils.h"
#include "vrzIde/data_access/controllers.h"

namespace {

constexpr char kPaths[] = "/tmp/tov-sata-stat.txt";
constexpr char kAdapters[] = "/tmp/tov-sata.txt";
constexpr char kSmart[] = "/tmp/tov-sata-smart.txt";
constexpr char kNoIdeMarker[] = "/opt/tov/tov-no-ide.done";

constexpr size_t kSmartValueColumn = 30;
constexpr auto kPauseAfterSmartHang = 24h;

// What is remembered of a disk from step to step.
struct KnownDisk {
    std::string identifier;
    std::string port;
    std::string serial_number;
    bool dead = false;
    std::optional<int> rated_temperature;
    Deadline next_smart_command;
};

// Disk n is at n - 1. One that leaves keeps its number until another comes to its port.
std::vector<KnownDisk> known_disks;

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

// A model or serial number as a disk gives it, padding aside. Models of real disks hold blanks.
std::string disk_text(std::string_view text) {
    return std::string(trim(getStr(text)));
}

// Goes by whole labels: a model or a device path may well contain "SSD" or "Model".
std::optional<SataDisk> parse_device_block(Lines& lines) {
    SataDisk disk;
    for (auto line = lines.next(); line && !opens_ata_disk(*line); line = lines.next()) {
        if (const auto size = parse_int(labelled(*line, "Size:"))) disk.megabytes = *size;
        take_word(*line, "Devfs Path:", disk.device_path);
        if (const auto model = labelled(*line, "Model:"); !model.empty()) {
            disk.model = disk_text(model);
        }
        take_word(*line, "Revision:", disk.revision);
        if (const auto flag = word(labelled(*line, "Is SSD:"), 0);
            flag == "true" || flag == "false") {
            disk.solid_state = flag == "true";
            return disk;
        }
    }
    return std::nullopt;
}

// A path is named "TRANSPORT.ADAPTER-TRANSPORT.TARGET-IDENTIFIER". One disk's identifier can be the
// beginning of another's.
bool opens_path_to(std::string_view line, std::string_view transport, std::string_view identifier) {
    if (identifier.empty() || !contains(line, transport) || !contains(line, identifier))
        return false;
    const std::string_view rest = trim(after(line, identifier));
    return rest.empty() || rest == ":";
}

// Whether the listing's last block holds the field that every block has. A cut between two blocks
// cannot be told from a shorter listing.
bool is_whole_listing(std::string_view listing, std::string_view field) {
    const std::string_view text = trim(listing);
    const size_t gap = text.rfind("\n\n");
    return listing.ends_with('\n') &&
           contains(gap == std::string_view::npos ? text : text.substr(gap), field);
}

bool is_on_sas(const std::string& paths, const std::string& identifier) {
    return !find_path(paths, "sas.", identifier).port.empty();
}

// Also when the only ATA disks are on the SAS controller: the embedded one then has none.
bool names_no_sata_disk(const std::string& devices, const std::vector<ListedDisk>& listed,
                        const std::string& paths) {
    const auto on_sas = [&](const ListedDisk& disk) { return is_on_sas(paths, disk.identifier); };
    return is_whole_listing(devices, "Is SSD:") &&
           std::all_of(listed.begin(), listed.end(), on_sas);
}

bool vmware_is_sata_controller(std::string_view adapter) {
    Lines lines(read_file(kAdapters).value_or(""));
    while (const auto line = lines.next()) {
        if (word(*line, 0) == adapter) return contains(*line, pci_location(*pSataHostDeviceTbl));
    }
    return false;
}

// Nothing for a disk that cannot be placed yet.
std::optional<int> number_of(const std::string& identifier, const std::string& port,
                             const std::vector<ListedDisk>& listed) {
    for (size_t at = 0; at < known_disks.size(); ++at) {
        if (known_disks[at].identifier == identifier) return at + 1;
    }
    // Without its path, only the name tells that a drive is on the SAS controller.
    if (port.empty() && identifier.starts_with("naa.")) return std::nullopt;

    bool vacancy = false;
    for (size_t at = 0; at < known_disks.size(); ++at) {
        KnownDisk& old = known_disks[at];
        const auto is_old = [&](const auto& disk) { return disk.identifier == old.identifier; };
        if (std::any_of(listed.begin(), listed.end(), is_old)) continue;
        if (old.port == port) {
            old = {.identifier = identifier};
            return at + 1;
        }
        vacancy = true;
    }
    // Its path may yet show it to be a replacement.
    if (vacancy && port.empty()) return std::nullopt;
    known_disks.push_back({.identifier = identifier});
    return known_disks.size();
}

// The records of the disks that are served, as far as the two listings tell.
std::vector<SataDisk> place_disks(const std::vector<ListedDisk>& listed, const std::string& paths) {
    std::vector<SataDisk> disks;
    for (auto [identifier, disk] : listed) {
        if (is_on_sas(paths, identifier)) continue;
        const DiskPath path = find_path(paths, "sata.", identifier);
        const auto number = number_of(identifier, path.port, listed);
        if (!number) continue;
        if (!path.port.empty()) known_disks[*number - 1].port = path.port;
        // Such a disk is recorded all the same, or nobody would hear of its failure.
        if (!vmware_is_sata_controller(path.adapter)) {
            DEBUGMSGTL((kIdeDebugToken, "%s is not known to be on the embedded controller\n",
                        identifier.c_str()));
        }
        disk.host = kSataHostNumber;
        disk.number = *number;
        disk.path_state = path.state;
        disks.push_back(std::move(disk));
    }
    return disks;
}

// Returns whether a path has died since the last step.
bool note_dead_paths(const std::vector<SataDisk>& disks) {
    bool news = false;
    for (const SataDisk& disk : disks) {
        if (disk.path_state.empty()) continue;
        const bool was_dead = std::exchange(known_disks[disk.number - 1].dead, disk.is_dead());
        news |= disk.is_dead() && !was_dead;
    }
    return news;
}

void read_serial_number(KnownDisk& known, const std::string& device_path) {
    if (known.dead && !known.serial_number.empty()) return;  // not worth a time-out
    const std::string serial_number = disk_text(get_unit_sn(device_path).value_or(""));
    if (serial_number.empty() || serial_number == known.serial_number) return;
    known.serial_number = serial_number;
    known.rated_temperature.reset();
}

// The value never changes, and on a failing disk the command may hang: it is run only until it has
// answered. Returns false when it hung.
bool read_rated_temperature(KnownDisk& known) {
    if (known.rated_temperature || known.dead || !known.next_smart_command.passed()) return true;
    remove_file(kSmart);
    const int status = run_program(
        {"localcli", "storage", "core", "device", "smart", "get", "-d", known.identifier}, kSmart);
    if (status == 0)
        known.rated_temperature = parse_rated_temperature(read_file(kSmart).value_or(""));
    if (status != kCommandNotFinished) return true;
    known.next_smart_command.set_in(kPauseAfterSmartHang);
    return false;
}

// The news of a dead path waits for no SMART command, and no step for more than one that hangs.
void examine(std::vector<SataDisk>& disks) {
    bool has_time = !note_dead_paths(disks);
    for (SataDisk& disk : disks) {
        KnownDisk& known = known_disks[disk.number - 1];
        read_serial_number(known, disk.device_path);
        has_time = has_time && read_rated_temperature(known);
        disk.serial_number = known.serial_number;
        disk.rated_temperature = known.rated_temperature.value_or(0);
    }
}

bool write_listings() {
    // Only the trace rests on this one.
    write_listing_as_printed(kAdapters, {"localcli storage core adapter list | grep sata"});
    return write_listing(ipc::kSataDevices, {"localcli storage core device list"}) &&
           write_listing(kPaths, {"localcli storage core path list"});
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

DiskPath find_path(std::string path_listing, std::string_view transport,
                   std::string_view identifier) {
    DiskPath path;
    Lines lines(std::move(path_listing));
    auto line = lines.next();
    while (line && !opens_path_to(*line, transport, identifier)) line = lines.next();
    if (line) path.port = before(*line, identifier);
    // Not beyond the block: the next state would be another disk's.
    for (; line && !trim(*line).empty() && path.state.empty(); line = lines.next()) {
        take_word(*line, "Adapter:", path.adapter);
        take_word(*line, "State:", path.state);
    }
    return path;
}

std::optional<int> parse_rated_temperature(std::string smart_listing) {
    if (!smart_listing.ends_with('\n')) return std::nullopt;
    Lines lines(std::move(smart_listing));
    const auto line = lines.next_containing("Rated Max Temp");
    if (!line) return std::nullopt;
    if (contains(*line, "N/A")) return 0;
    return parse_int(from_column(*line, kSmartValueColumn)).value_or(0);
}

void get_ide_data(bool workaround) {
    if (getSataHosts() == 0) {
        if (workaround) set_no_ide();
        return;
    }
    if (!workaround && !write_listings()) return;
    const std::string devices = read_file(ipc::kSataDevices).value_or("");
    const auto listed = parse_ata_disks(devices);
    const std::string paths = read_file(kPaths).value_or("");
    if (!listed || (!workaround && !is_whole_listing(paths, "State:"))) return;
    std::vector<SataDisk> disks = place_disks(*listed, paths);
    if (disks.empty()) {
        if (workaround) set_no_ide();
        // An empty file tells that there is no disk; a disk not yet placed is not news of that.
        if (!names_no_sata_disk(devices, *listed, paths)) return;
    }

    examine(disks);
    std::string records;
    for (const SataDisk& disk : disks) records += format_disk_record(disk);
    if (!replace_file(ipc::kSataDisks, records)) return;
    cleanup_files();
    raise_flag(ipc::kIdeFlag);
}
