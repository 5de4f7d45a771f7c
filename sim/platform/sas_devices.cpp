/*
 * Builds the replies of the simulated SAS devices from their JSON descriptions. answer_scsi,
 * answer_ata and answer_smp check the form of a command, consult the device's "failing" list and
 * pass it on to the function that lays out the reply; an empty Answer is a rejection. Tables of
 * first bytes give commands their names, and the same names serve the "failing", "unanswered" and
 * "sense" settings. The caller has to ask ignores_* and sense_for_* itself, as the answer
 * functions do not look at those two. Descriptions are only read; what lasts between commands is
 * the mark that owes_once writes.
 */
#include "sim/platform/sas_devices.h"

#include <map>

#include "sim/support/server_files.h"

namespace sim::sas {
namespace {

// A "rpm" of 1 means that nothing rotates; log_page then lists page 0x11 as well.
constexpr int kSolidStateRate = 1;

bool is(const Json& device, const char* kind) {
    return device.at("kind") == kind;
}

// Fills 28 bytes in the order that INQUIRY data and the SMP manufacturer report share: vendor 8,
// product 16, revision 4. Only the starting offset differs, 8 for the one and 12 for the other.
Wire& put_identity(Wire& data, size_t at, const Json& device) {
    data.put_text(at, 8, device.value("vendor", "QV"), ' ');
    data.put_text(at + 8, 16, device.value("product", ""), ' ');
    return data.put_text(at + 24, 4, device.value("revision", ""), ' ');
}

// SCSI log and diagnostic pages count their length from byte 4.
Wire page(uint8_t code, Wire contents) {
    // `contents` has to include the four header bytes. A page with two bytes of payload is 6 long
    // and states a length of 2.
    return contents.put_u8(0, code).put_be(2, 2, contents.size() - 4);
}

Answer inquiry(const Json& device, const Wire& cdb) {
    if (cdb.u8(1) == 1 && cdb.u8(2) == 0x80) {
        // In a vital product page, byte 0 is the device type and the page code is in byte 1, hence
        // the 0 passed to page().
        return page(0, Wire(4).put_u8(1, 0x80).put(4, device.value("serial", "")));
    }
    Wire data(96);
    // SCSI device types: 13 for enclosure services, 1 for tape, 0 for a disk.
    data.put_u8(0, is(device, "enclosure") ? 13 : is(device, "tape") ? 1 : 0);
    return put_identity(data, 8, device).put_u8(54, device.value("authenticates", false) ? 4 : 0);
}

Answer capacity(const Json& drive, size_t width) {
    // Without a size, as a tape may be, the command is rejected.
    if (!drive.contains("blocks")) return std::nullopt;
    // The reply gives the address of the last block, not their number: 1000 blocks give 999.
    uint64_t last = drive.at("blocks").get<uint64_t>() - 1;
    // The short form has four bytes for the address. All ones tells the reader to ask again with
    // the 16-byte command.
    if (width == 4) last = std::min<uint64_t>(last, UINT32_MAX);
    return Wire().put_be(0, width, last).put_be(width, 4, drive.value("block_length", 512));
}

Answer mode_page(const Json& drive, uint8_t code) {
    // Four bytes of header and the page right behind it. Page 0x04 takes 2 + 22 bytes, which fills
    // the 28, and its rotation rate lands at 4 + 20 = 24.
    Wire data = Wire(28).put_u8(4, code);
    if (code == 0x04) return data.put_u8(5, 22).put_be(24, 2, drive.value("rpm", 0));
    // The 8 in byte 6 is the bit that disables exception reporting, set when "smart" is false.
    if (code == 0x1C) return data.put_u8(5, 10).put_u8(6, drive.value("smart", true) ? 0 : 8);
    return std::nullopt;
}

// Serves both the SCSI log page 0x76 and the ATA log 0xB6. Once "workload" is there, its "hours"
// and "used" are required.
Answer workload_log(const Json& drive) {
    if (!drive.contains("workload")) return std::nullopt;
    const Json& log = drive.at("workload");
    Wire data = Wire(128).put(64, log.value("signature", "QV03"));
    data.put_u8(14, log.value("limit", false) ? 8 : 0);
    return data.put_be(18, 2, log.at("hours")).put_be(26, 2, log.at("used"));
}

Answer log_page(const Json& drive, uint8_t selection) {
    // The upper two bits ask for current values and the lower six name the page: 0x6F is 0x40 +
    // 0x2F, and 0x40 alone is the list of pages.
    switch (selection) {
        case 0x40: {
            // Built from a list of characters, because a string literal that begins with a zero
            // byte would be taken as empty.
            std::string codes = {0x00, 0x2F};
            if (drive.value("rpm", 0) == kSolidStateRate) codes += '\x11';
            if (drive.contains("workload")) codes += '\x36';
            return page(0, Wire(4).put(4, codes));
        }
        case 0x6F:
            // Bytes 8 and 9 carry an additional sense code and its qualifier, 5D 10 for a
            // predicted failure and 00 00 for none.
            return page(0x2F,
                        Wire(12).put_be(8, 2, drive.value("predicts_failure", false) ? 0x5D10 : 0));
        case 0x76:
            return workload_log(drive);
        default:
            return std::nullopt;
    }
}

Answer drive_command(const Json& drive, const Wire& cdb) {
    switch (cdb.u8(0)) {
        case 0x25:
            return capacity(drive, 4);
        case 0x9E:
            return cdb.u8(1) == 0x10 ? capacity(drive, 8) : std::nullopt;
        case 0x1A:
            // Byte 1 has to ask for no block descriptors, because mode_page puts the page directly
            // behind the header.
            return cdb.u8(1) == 0x08 ? mode_page(drive, cdb.u8(2)) : std::nullopt;
        case 0x4D:
            return log_page(drive, cdb.u8(2));
        case 0x37:
            // Just the header of the defect list, whose length counts 8 bytes per defect: 3
            // defects give 24. Byte 1 repeats the list format that was asked for.
            return Wire().put_u8(1, cdb.u8(2)).put_be(2, 2, 8 * drive.value("defects", 0));
        default:
            return std::nullopt;
    }
}

// Two fans come before the slots, so that a reader has to pass over their elements.
Answer diagnostic_page(const Json& all_devices, const Json& enclosure, uint8_t code) {
    const Json& slots = enclosure.at("slots");
    // 8 bytes of header, 4 for the fans as a group, 8 for the two fans and 4 for the slots as a
    // group make 24. The elements of the slots are appended from there.
    Wire status(24);
    Wire additional(8);
    for (size_t slot = 1; slot <= slots.size(); ++slot) {
        const Json* device = attached(all_devices, slots[slot - 1]);
        constexpr int kNotInstalled = 5;
        // Little-endian puts the code in the first of the element's four bytes. A device that is
        // present reads 1 unless its "slot_code" says otherwise.
        status.put_le(status.size(), 4, device ? device->value("slot_code", 1) : kNotInstalled);

        // A descriptor of 36 bytes states 34, the bytes after its first two. Slots are numbered
        // from 1 here, while the list counts from 0.
        Wire descriptor = Wire(36).put_u8(0, 0x16).put_u8(1, 34).put_u8(4, 1).put_u8(7, slot);
        // An empty slot keeps its descriptor, without type or addresses, so the descriptors stay
        // in step with the slots.
        if (device != nullptr) {
            descriptor.put_u8(8, type_of(*device)).put_u8(11, protocols_of(*device));
            descriptor.put_be(12, 8, address_of(enclosure)).put_be(20, 8, address_of(*device));
        }
        additional.bytes += descriptor.bytes;
    }
    // The enclosure descriptor runs from 8 to 47, 4 + 36 bytes. Two type descriptors of 4 bytes
    // follow: two fans at 48, the slots at 52. They have to agree with the elements counted in
    // `status`.
    Wire configuration = Wire(56).put_u8(10, 2).put_u8(11, 36).put_be(12, 8, address_of(enclosure));
    configuration.put_be(48, 2, 0x0302).put_u8(52, enclosure.value("slot_type", 0x17));
    configuration.put_u8(53, slots.size());
    const std::map<uint8_t, std::pair<const char*, Wire*>> pages = {
        {0x01, {"configuration", &configuration}},
        {0x02, {"status", &status}},
        {0x0A, {"slots", &additional}},
    };
    const auto named = pages.find(code);
    if (named == pages.end()) return std::nullopt;
    const auto& [name, contents] = named->second;
    // A page cut short ends after its header, and says so.
    if (is_listed(enclosure, "short_pages", name)) contents->bytes.resize(8);
    // The length is taken after any cut, so a shortened page of 8 bytes claims 8 - 4 = 4.
    return page(code, *contents);
}

Answer enclosure_command(const Json& all_devices, const Json& enclosure, const Wire& cdb) {
    if (cdb.u8(0) == 0x1C && cdb.u8(1) == 1) {
        return diagnostic_page(all_devices, enclosure, cdb.u8(2));
    }
    const Json& slots = enclosure.at("slots");
    // Slots count from 1. A 0 wraps round to the largest size_t and is turned away by the range
    // check below.
    const size_t slot = cdb.u8(2) - 1;
    if (cdb.u8(0) != 0x26 || cdb.u8(6) != 0x23 || slot >= slots.size()) return std::nullopt;
    const Json* drive = attached(all_devices, slots[slot]);
    // An empty slot has no carrier to read, so the command is rejected.
    return drive != nullptr ? Answer(carrier_memory(*drive)) : std::nullopt;
}

// The length of the command's CDB, and how many bytes it lets the device send.
std::pair<size_t, size_t> lengths(const Wire& cdb) {
    if (cdb.u8(0) == 0x9E) return {16, cdb.be(10, 4)};
    // This CDB has no allocation length; the reply is always 8 bytes.
    if (cdb.u8(0) == 0x25) return {10, 8};
    // Has to come before the test for six-byte commands, which would match 0x1A too but read its
    // length from bytes 3 and 4.
    if (cdb.u8(0) == 0x1A) return {6, cdb.u8(4)};
    if (cdb.u8(0) < 0x20) return {6, cdb.be(3, 2)};
    return {10, cdb.be(7, 2)};
}

// The commands that a device's "failing" list can name, by their first bytes.
using Names = std::vector<std::pair<const char*, std::vector<uint8_t>>>;
// An entry matches by prefix: {0x12, 1} names an INQUIRY for any vital page, while a standard
// INQUIRY, with 0 in byte 1, has no name and so cannot be made to fail.
const Names kScsiNames = {
    {"serial", {0x12, 1}},
    {"capacity", {0x25}},
    {"modes", {0x1A}},
    {"defects", {0x37}},
    {"logs", {0x4D, 0, 0x40}},
    {"exceptions", {0x4D, 0, 0x6F}},
    {"workload", {0x4D, 0, 0x76}},
    {"configuration", {0x1C, 1, 0x01}},
    {"status", {0x1C, 1, 0x02}},
    {"slots", {0x1C, 1, 0x0A}},
    {"carrier", {0x26}},
};
const Names kAtaNames = {{"identify", {0x27, 0x80, 0xEC}},
                         {"logs", {0x27, 0x80, 0x2F, 0, 0x00}},
                         {"workload", {0x27, 0x80, 0x2F, 0, 0xB6}}};
const Names kSmpNames = {{"general", {0x40, 0x00}}, {"discover", {0x40, 0x10}}};

// The command's name, if the table names it.
const char* name_of(const Names& names, const Wire& command) {
    for (const auto& [name, start] : names) {
        // A command shorter than the entry does not match.
        if (command.bytes.starts_with(Wire(start.data(), start.size()).bytes)) return name;
    }
    return nullptr;
}

// Whether the device's list of that name names the command.
bool lists(const Json& device, const char* list, const Names& names, const Wire& command) {
    const char* name = name_of(names, command);
    return name != nullptr && is_listed(device, list, name);
}

bool rejects(const Json& device, const Names& names, const Wire& command) {
    return lists(device, "failing", names, command);
}

std::string sense_for(const Json& device, const Names& names, const Wire& command) {
    const char* name = name_of(names, command);
    const auto sense = device.find("sense");
    // Empty in three cases: the command has no name, the device has no "sense" object, or that
    // object leaves the command out.
    if (name == nullptr || sense == device.end() || !sense->contains(name)) return "";
    return sense->at(name).get<std::string>();
}

}  // namespace

bool is_listed(const Json& owner, const char* list, const char* request) {
    const auto names = owner.find(list);
    // An owner without the list names nothing, so the setting can be left out.
    return names != owner.end() && std::find(names->begin(), names->end(), request) != names->end();
}

bool is_failing(const Json& owner, const char* request) {
    return is_listed(owner, "failing", request);
}

bool ignores_scsi(const Json& device, const Wire& cdb) {
    return lists(device, "unanswered", kScsiNames, cdb);
}

bool ignores_ata(const Json& device, const Wire& fis) {
    return lists(device, "unanswered", kAtaNames, fis);
}

bool ignores_smp(const Json& device, const Wire& request) {
    return lists(device, "unanswered", kSmpNames, request);
}

std::string sense_for_scsi(const Json& device, const Wire& cdb) {
    return sense_for(device, kScsiNames, cdb);
}

std::string sense_for_ata(const Json& device, const Wire& fis) {
    return sense_for(device, kAtaNames, fis);
}

// A mark in the server's folder tells every process that the drive has reported it.
bool owes_once(const Json& device, const Wire& cdb, const std::string& sense) {
    std::string kind = sense;
    // "unit attention" becomes "unit-attention" in the name of the mark.
    std::replace(kind.begin(), kind.end(), ' ', '-');
    const fs::path mark =
        server_directory() / "run" /
        (kind + "-" + device.at("address").get<std::string>() + "-" + name_of(kScsiNames, cdb));
    // Asking uses the sense up: the first call writes the mark and returns true, and later ones
    // return false. Call it only when the sense will be sent, and with a command that kScsiNames
    // knows, since its name is part of the path.
    if (fs::exists(mark)) return false;
    write_text(mark, "");
    return true;
}

const Json* attached(const Json& all_devices, const Json& name) {
    // Null is an empty place; a named device that is not present reads the same to callers.
    if (name.is_null()) return nullptr;
    const Json& device = all_devices.at(name.get<std::string>());
    return device.value("present", true) ? &device : nullptr;
}

uint64_t address_of(const Json& device) {
    return std::stoull(device.at("address").get_ref<const std::string&>(), nullptr, 16);
}

uint8_t type_of(const Json& device) {
    // 0x20 is an expander and 0x10 an end device.
    return is(device, "expander") ? 0x20 : 0x10;
}

uint8_t protocols_of(const Json& device) {
    // One bit per protocol: 0x02 for SMP, 0x01 for SATA, 0x08 for SSP. Tapes and enclosures fall
    // under the last.
    if (is(device, "expander")) return 0x02;
    return is(device, "sata") ? 0x01 : 0x08;
}

Wire carrier_memory(const Json& drive) {
    // The two version numbers sit at bytes 2 and 12 and are 0 when the description has none.
    const Json versions = drive.value("carrier_firmware", Json{0, 0});
    return Wire(16).put_u8(2, versions.at(0)).put_u8(12, versions.at(1));
}

Answer answer_scsi(const Json& all_devices, const Json& device, const Wire& cdb) {
    const auto [cdb_length, allocation] = lengths(cdb);
    // The CDB has to be as long as its operation code requires, so an INQUIRY sent in 10 bytes
    // instead of 6 is rejected. Expanders take no SCSI commands.
    if (cdb.size() != cdb_length || is(device, "expander")) return std::nullopt;
    if (rejects(device, kScsiNames, cdb)) return std::nullopt;
    const Answer answer = cdb.u8(0) == 0x12         ? inquiry(device, cdb)
                          : is(device, "enclosure") ? enclosure_command(all_devices, device, cdb)
                                                    : drive_command(device, cdb);
    // Cut to what the CDB allows, but the length inside the page stays whole: a reader that asks
    // for 4 bytes can learn from them how much to ask for next.
    return answer ? Answer(Wire(answer->sub(0, allocation))) : std::nullopt;
}

Answer answer_ata(const Json& device, const Wire& fis) {
    // The FIS has to come from the host and carry a command, which its first two bytes, 27 80,
    // say.
    if (!is(device, "sata") || fis.be(0, 2) != 0x2780) return std::nullopt;
    if (rejects(device, kAtaNames, fis)) return std::nullopt;
    // Word 217 of the IDENTIFY data, at byte 434, is the rotation rate.
    if (fis.u8(2) == 0xEC) return Wire(512).put_le(2 * 217, 2, device.value("rpm", 0));
    // Just a log read of one sector is served.
    if (fis.u8(2) != 0x2F || fis.u8(12) != 1) return std::nullopt;
    if (fis.u8(4) == 0xB6) return workload_log(device);
    // The log directory: word 0 is its version, and each later word the number of pages in the log
    // of that number. Word 0xB6, at byte 364, tells whether the workload log is there.
    return Wire(512).put_le(0, 2, 1).put_le(2 * 0xB6, 2, device.contains("workload") ? 1 : 0);
}

Answer answer_smp(const Json& all_devices, const Json& device, const Wire& request) {
    if (request.u8(0) != 0x40 || rejects(device, kSmpNames, request)) return std::nullopt;
    // The reply repeats the function. Byte 2, the result, is left at 0 for success unless the phy
    // is vacant.
    Wire response = Wire(56).put_u8(0, 0x41).put_u8(1, request.u8(1));
    // Answered before "phys" is read, which this function does not need.
    if (request.u8(1) == 0x01) return put_identity(response, 12, device);

    const Json& phys = device.at("phys");
    if (request.u8(1) == 0x00) {
        // The enclosure is named by its logical identifier, which is there while its services are
        // not.
        const auto enclosure = device.find("enclosure");
        if (enclosure != device.end()) {
            response.put_be(12, 8, address_of(all_devices.at(enclosure->get<std::string>())));
        }
        return response.put_u8(9, phys.size());
    }
    // Byte 9 of the request is the phy. One past the end is rejected, which is how a reader finds
    // that there are no more.
    if (request.u8(1) != 0x10 || request.u8(9) >= phys.size()) return std::nullopt;
    response.put_be(16, 8, address_of(device));
    if (const Json* other = attached(all_devices, phys[request.u8(9)])) {
        response.put_u8(12, type_of(*other)).put_u8(15, protocols_of(*other));
        response.put_be(24, 8, address_of(*other));
        response.put_u8(43, other->value("virtual", false) ? 0x80 : 0);
    } else if (device.value("vacant", false)) {
        // Reported only where nothing is attached, and for an expander marked "vacant"; otherwise
        // an empty phy is a success without a device.
        response.put_u8(2, 0x16);
    }
    return response;
}

}  // namespace sim::sas
