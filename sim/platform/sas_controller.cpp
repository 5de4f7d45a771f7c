// The SAS controllers of devices/sas.json behind their driver's node, and the /dev/sg nodes of
// their targets. docs/reference/sas.md describes the file.
#include <scsi/sg.h>

#include <map>
#include <random>

#include "sim/platform/drivers.h"
#include "sim/platform/sas_devices.h"
#include "sim/support/server_files.h"

namespace sim::sas {
namespace {

// controller_ioctl serves this code itself: it has no entry in kOperations and its argument does
// not start the CSMI header that csmi reads.
constexpr unsigned long kHostInfo = 0x80645a14;
// Bytes 0 to 3 number the controller, 4 to 7 give the length of what follows the header, and 8 to
// 11 take the return code.
constexpr size_t kHeaderSize = 20;
constexpr size_t kMaxDrivesPerSet = 10;

// CSMI return codes.
enum : uint32_t {
    kSuccess = 0,
    kBadControlCode = 2,  // the driver does not serve the request
    kInvalidParameter = 3,
    kRaidSetOutOfRange = 1000,
    kNoScsiAddress = 2013,
    kNoDeviceAddress = 2014,
};

// What a CHECK CONDITION carries: sense key, additional sense code and its qualifier, in the
// format of that response code (0x70 fixed, 0x71 deferred, 0x72 descriptor). Those given `once`
// come only with the first such command after the server starts, and the next is answered.
struct Sense {
    // Matched in full against the names in a device's "sense" object.
    const char* name;
    uint8_t key;
    uint8_t code;
    uint8_t qualifier;
    // Also picks the layout that check_condition builds: 0x72 puts the key in byte 1, the others
    // in byte 2.
    uint8_t format = 0x70;
    bool once = false;
};
// ssp looks up "illegal request" here for each command that a device rejects, so without that name
// a rejection would carry no sense data.
constexpr Sense kSenses[] = {
    {"illegal request", 0x5, 0x20, 0x00},
    {"not ready", 0x2, 0x04, 0x01},
    {"medium error", 0x3, 0x11, 0x00},
    {"hardware error", 0x4, 0x44, 0x00},
    {"aborted command", 0xB, 0x47, 0x00},
    {"unit attention", 0x6, 0x29, 0x00, 0x72, true},
    {"deferred illegal request", 0x5, 0x24, 0x00, 0x71, true},
    {"recovered error", 0x1, 0x5D, 0x00},  // as informational exceptions reported on every command
};
constexpr uint8_t kRecoveredError = 0x1;

// Null for a name that the table lacks. ssp then still reports CHECK CONDITION, but without sense
// data.
const Sense* sense_named(const std::string& name) {
    const auto sense = std::find_if(std::begin(kSenses), std::end(kSenses),
                                    [&](const Sense& s) { return name == s.name; });
    return sense == std::end(kSenses) ? nullptr : sense;
}

// The status part of an SSP pass-through, from its start.
constexpr size_t kSspStatus = 72;
// The count sits at 72 + 264 = 336 and takes four bytes, so the data starts right after it, at
// 340.
constexpr size_t kSspDataBytes = kSspStatus + 264;
constexpr size_t kSspData = 340;
constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kSenseDataPresent = 2;

// `sense` null: no sense data.
void check_condition(Wire& out, const Sense* sense) {
    out.put_u8(kSspStatus + 5, kCheckCondition);
    if (sense == nullptr) return;
    Wire data;
    if (sense->format == 0x72) {
        data = Wire(8).put_u8(0, sense->format).put_u8(1, sense->key).put_u8(2, sense->code);
        data.put_u8(3, sense->qualifier);
    } else {
        // Byte 7 counts the bytes that follow it: 18 - 8 = 10.
        data = Wire(18).put_u8(0, sense->format).put_u8(2, sense->key).put_u8(7, 10);
        data.put_u8(12, sense->code).put_u8(13, sense->qualifier);
    }
    // The length is big-endian here, unlike the little-endian counts elsewhere in the request: 18
    // bytes of sense put 00 12 at 78 and 79, and the sense itself starts at 80.
    out.put_u8(kSspStatus + 4, kSenseDataPresent).put_be(kSspStatus + 6, 2, data.size());
    out.put(kSspStatus + 8, data.bytes);
}

// Register FISes from the device: status and error. Each sets the error bit of the status.
constexpr uint32_t kAborted = 0x34405104;
constexpr uint32_t kUncorrectable = 0x34405140;  // a media error, the command not aborted
// The last byte joins the error bits of the two codes above: 0x04 + 0x40 = 0x44.
constexpr uint32_t kAbortedUncorrectable = 0x34405144;
constexpr uint32_t kAbortedDeviceFault = 0x34407104;

// Zero means no error and lets stp go on to answer the command. An empty name gives it, and so
// does a name other than these two.
uint32_t ata_error(const std::string& sense) {
    if (sense == "device fault") return kAbortedDeviceFault;
    return sense == "uncorrectable" ? kAbortedUncorrectable : 0;
}

// Lives for one call of csmi. A handler reads its parameters from `buffer` and writes over the
// same bytes, so what it leaves alone goes back as the caller sent it.
struct Request {
    const Json& all_devices;
    const Json& controller;
    Wire buffer;  // what follows the header; the answer is written over it

    template <class Predicate>
    const Json* find(Predicate matches) const {
        for (const Json& device : all_devices) {
            // A device marked as not present is passed over, as if it had no entry; the search
            // goes on to the next match.
            if (matches(device) && device.value("present", true)) return &device;
        }
        return nullptr;
    }
    const Json* device_at(size_t address_offset) const {
        // The address is big-endian in the buffer, while the plain numbers around it are
        // little-endian.
        const uint64_t address = buffer.be(address_offset, 8);
        return find([&](const Json& device) { return address_of(device) == address; });
    }
    const Json* device_with(const char* key, size_t byte_offset) const {
        const int value = buffer.u8(byte_offset);
        // The default of -1 equals no byte value, so a device without the key is not found, even
        // for byte 0.
        return find([&](const Json& device) { return device.value(key, -1) == value; });
    }
};

// Each returns its CSMI return code.

uint32_t configuration(Request& request) {
    const Json& controller = request.controller;
    Wire& out = request.buffer;
    // The board's identifier is written as hexadecimal text in the description, hence the base of
    // 16.
    out.put_le(12, 4, std::stoul(controller.at("board_id").get<std::string>(), nullptr, 16));
    out.put_u8(19, 3).put_text(52, 81, controller.at("serial"));
    for (size_t i = 0; i < 3; ++i) out.put_u8(20 + i, controller.at("pci").at(i));
    for (size_t i = 0; i < 4; ++i) {
        // Four 16-bit parts each: the firmware version fills 134 to 141 and the BIOS version 142
        // to 149.
        out.put_le(134 + 2 * i, 2, controller.at("firmware").at(i));
        out.put_le(142 + 2 * i, 2, controller.at("bios").at(i));
    }
    return kSuccess;
}

uint32_t status(Request& request) {
    request.buffer.put_le(0, 4, request.controller.at("status"));
    return kSuccess;
}

uint32_t raid_info(Request& request) {
    // A null entry stands for a free index: it is not counted, but the sets behind it keep their
    // numbers. With sets [A, null, B], the count is 2 and B is still number 2.
    const Json sets = request.controller.value("raid_sets", Json());
    const auto in_use = [](const Json& set) { return !set.is_null(); };
    request.buffer.put_le(0, 4, std::count_if(sets.begin(), sets.end(), in_use));
    request.buffer.put_le(4, 4, request.controller.value("max_drives_per_set", kMaxDrivesPerSet));
    // A controller without the list does not serve RAID requests at all, while one with an empty
    // list succeeds and reports 0 sets.
    return sets.is_null() ? kBadControlCode : kSuccess;
}

uint32_t raid_configuration(Request& request) {
    const Json& sets = request.controller.at("raid_sets");
    Wire& out = request.buffer;
    // Bytes 0 to 3 choose the set by its place in the list. An index past the end and a free place
    // give the same code.
    if (out.le(0, 4) >= sets.size() || sets[out.le(0, 4)].is_null()) return kRaidSetOutOfRange;
    const Json& entries = sets[out.le(0, 4)].at("drives");
    out.put_u8(15, entries.size());
    // One record of 136 bytes per drive, from 36 on: the second drive starts at 172, and its
    // address is at 172 + 88 = 260.
    size_t at = 36;
    for (const Json& entry : entries) {
        // Looked up by name without asking whether the drive is present, so a set goes on
        // describing a member that has been pulled. Identity comes from the device, status and
        // usage from the set's entry.
        const Json& drive = request.all_devices.at(entry.at("name").get<std::string>());
        out.put_text(at, 40, drive.at("product")).put_text(at + 40, 8, drive.at("revision"));
        out.put_text(at + 48, 40, drive.at("serial")).put_be(at + 88, 8, address_of(drive));
        out.put_u8(at + 104, entry.at("status")).put_u8(at + 105, entry.at("usage"));
        at += 136;
    }
    return kSuccess;
}

uint32_t phy_info(Request& request) {
    const Json& phys = request.controller.at("phys");
    Wire& out = request.buffer.put_u8(0, phys.size());
    for (size_t phy = 0; phy < phys.size(); ++phy) {
        // Records of 64 bytes after a head of 4: phy 1 starts at 68. The fixed length of 2052 has
        // room for (2052 - 4) / 64 = 32 phys.
        const size_t at = 4 + 64 * phy;
        out.put_u8(at, 0x10).put_u8(at + 20, phy);
        // An empty phy keeps its number but gets no type, protocols or address.
        if (const Json* device = attached(request.all_devices, phys[phy])) {
            out.put_u8(at + 36, type_of(*device)).put_u8(at + 39, protocols_of(*device));
            out.put_be(at + 48, 8, address_of(*device));
        }
    }
    return kSuccess;
}

uint32_t smp(Request& request) {
    Wire& out = request.buffer;
    const Json* device = request.device_at(4);
    // Bytes 12 to 15 give the length of the SMP frame, which starts at 16.
    const Wire frame(out.sub(16, out.le(12, 4)));
    if (device == nullptr || device->value("mute", false)) {
        // The driver did its part, so the request succeeds; the connection status in byte 1036
        // tells that no device answered.
        out.put_u8(1036, 1);
        return kSuccess;
    }
    // A function that failed, or one that the expander does not know.
    const Wire response = ignores_smp(*device, frame)
                              ? Wire().put_be(0, 3, 0x410002)
                              : answer_smp(request.all_devices, *device, frame)
                                    .value_or(Wire().put_be(0, 3, 0x410001));
    // A refusal is three bytes long: 1040 then reads 3, and 1044 to 1046 hold 41 00 and the
    // result, 02 for an ignored function or 01 for a rejected one.
    out.put_le(1040, 4, response.size()).put(1044, response.bytes);
    return kSuccess;
}

uint32_t ssp(Request& request) {
    Wire& out = request.buffer;
    const size_t length = out.le(68, 4);
    // The caller's length has to match the data it asks for: 96 bytes of data need a request of
    // 344 + 96 = 440.
    if (out.size() != 344 + length || out.le(40, 4) != 1) return kInvalidParameter;
    const Json* device = request.device_at(4);
    const Wire cdb(out.sub(24, out.u8(20)));
    if (device == nullptr || device->value("mute", false)) {
        out.put_u8(kSspStatus, 1);
        return kSuccess;
    }
    const std::string name = sense_for_scsi(*device, cdb);
    const Sense* sense = sense_named(name);
    // Worked out even when a sense is due, because a recovered error is sent together with the
    // data.
    const Answer data = answer_scsi(request.all_devices, *device, cdb);
    // The order of these cases matters. An ignored command must not reach owes_once, which writes
    // the mark that the sense was given; and owes_once is asked last in its condition, just for
    // senses marked `once`.
    if (ignores_scsi(*device, cdb)) {
        out.put_u8(kSspStatus + 5, 8);  // BUSY: it may answer the next time
    } else if (!name.empty() &&
               (sense == nullptr || !sense->once || owes_once(*device, cdb, name))) {
        check_condition(out, sense);
        // A recovered error comes with the data of the command, which completed.
        if (sense != nullptr && sense->key == kRecoveredError && data) {
            // The data is cut to the room the caller gave, and the count follows it: 96 bytes with
            // room for 36 give a count of 36.
            out.put(kSspData, data->sub(0, length))
                .put_le(kSspDataBytes, 4, std::min(data->size(), length));
        }
    } else if (data) {
        out.put(kSspData, data->sub(0, length));
    } else {
        // No answer means that the device rejects the command.
        check_condition(out, sense_named("illegal request"));
    }
    return kSuccess;
}

uint32_t stp(Request& request) {
    Wire& out = request.buffer;
    const size_t length = out.le(40, 4);
    // The same check as in ssp, with the smaller frame of this request: 512 bytes of data need 140
    // + 512 = 652.
    if (out.size() != 140 + length || out.le(36, 4) != 0x11) return kInvalidParameter;
    const Json* device = request.device_at(4);
    // Here an unknown address is a return code, where smp and ssp report it in their connection
    // status. A mute device still gets the latter, in byte 44.
    if (device == nullptr) return kNoDeviceAddress;
    const Wire fis(out.sub(16, 20));
    if (device->value("mute", false)) {
        out.put_u8(44, 1);
    } else if (ignores_ata(*device, fis)) {
        // An ignored ATA command ends with a media error that has no abort bit, so a reader can
        // tell it from a refusal, which gets kAborted below.
        out.put_be(48, 4, kUncorrectable);
    } else if (const uint32_t error = ata_error(sense_for_ata(*device, fis))) {
        out.put_be(48, 4, error);
    } else if (const Answer data = answer_ata(*device, fis)) {
        out.put(136, data->sub(0, length));
    } else {
        out.put_be(48, 4, kAborted);
    }
    return kSuccess;
}

uint32_t scsi_address(Request& request) {
    const Json* device = request.device_at(0);
    if (device == nullptr) return kNoDeviceAddress;
    // Two failures are kept apart: no such device, and a device that the host has not given a
    // target, such as one that stands behind a RAID set.
    if (!device->contains("target")) return kNoScsiAddress;
    request.buffer.put_u8(16, request.controller.at("host")).put_u8(18, device->at("target"));
    return kSuccess;
}

uint32_t connectors(Request& request) {
    const Json& names = request.controller.at("connectors");
    // Four phys share a connector: phys 0 to 3 take the first name and 4 to 7 the second. Phy 5
    // writes names[1] at 4 + 36 * 5 = 184.
    for (size_t phy = 0; phy < 4 * names.size(); ++phy) {
        request.buffer.put_text(4 + 36 * phy, 16, names[phy / 4], ' ');
    }
    return names.empty() ? kBadControlCode : kSuccess;
}

// A bay's number is also the I2C handle of its carrier.
uint32_t location(Request& request) {
    Wire& out = request.buffer;
    // The caller states the size of a record, which has to be the 96 bytes that the loop below
    // steps by.
    if (out.u8(6) != 96) return kInvalidParameter;
    if (request.controller.at("host") != out.u8(0)) return kNoScsiAddress;
    std::vector<const Json*> drives;
    // A target is either a drive of its own or a RAID set. For a set, the answer has one record
    // for each member drive.
    if (const Json* drive = request.device_with("target", 2)) drives.push_back(drive);
    for (const Json& set : request.controller.value("raid_sets", Json())) {
        if (set.is_null() || set.at("target") != out.u8(2)) continue;
        for (const Json& entry : set.at("drives")) {
            drives.push_back(&request.all_devices.at(entry.at("name").get<std::string>()));
        }
    }
    // Records start at 8, and the fixed length of 24488 holds (24488 - 8) / 96 = 255 of them, the
    // most that the count in byte 5 can express.
    size_t at = 8;
    for (const Json* drive : drives) {
        // Bay 0 means that the bay is unknown. The drive is still reported, with its address but
        // with 0x01 in place of 0x21.
        const int bay = drive->value("bay", 0);
        out.put_le(at, 4, bay != 0 ? 0x21 : 0x01).put_be(at + 4, 8, address_of(*drive));
        out.put_u8(at + 92, bay).put_u8(at + 94, bay);
        at += 96;
    }
    out.put_u8(5, drives.size());
    return drives.empty() ? kNoScsiAddress : kSuccess;
}

uint32_t carrier_info(Request& request) {
    const Json* drive = request.device_with("bay", 0);
    // The request succeeds without a carrier too; bytes 1 and 2 then stay as they came.
    if (drive != nullptr && drive->contains("carrier")) {
        request.buffer.put_u8(1, 1).put_u8(2, drive->at("carrier"));
    }
    return kSuccess;
}

uint32_t read_i2c(Request& request) {
    Wire& out = request.buffer;
    const Json* drive = request.device_with("bay", 0);
    if (drive == nullptr) return kNoDeviceAddress;
    // The offset is in bytes 2 and 3 and the length in 516 and 517, behind the 512 bytes for data.
    // Offset 12 with length 1 reads the second number of carrier_memory.
    out.put(4, carrier_memory(*drive).sub(out.le(2, 2), out.le(516, 2)));
    return kSuccess;
}

struct Operation {
    // The name by which a controller's "unanswered", "failing" and "return_codes" settings refer
    // to the operation.
    const char* name;
    size_t length;  // 0 where it varies
    uint32_t (*answer)(Request&);
};

// csmi compares a fixed length before the handler runs, so those handlers can count on the size of
// their buffer. ssp and stp check their varying size themselves.
const std::map<unsigned long, Operation> kOperations = {
    {0xCC770002, {"configuration", 180, configuration}},
    {0xCC770003, {"status", 36, status}},
    {0xCC77000A, {"raid_info", 100, raid_info}},
    {0xCC77000B, {"raid_set", 0, raid_configuration}},
    {0xCC770014, {"phys", 2052, phy_info}},
    {0xCC770017, {"smp", 2064, smp}},
    {0xCC770018, {"ssp", 0, ssp}},
    {0xCC770019, {"stp", 0, stp}},
    {0xCC770021, {"scsi_address", 20, scsi_address}},
    {0xCC770024, {"connectors", 1152, connectors}},
    {0xCC770025, {"location", 24488, location}},
    {0xCC770026, {"carrier", 36, carrier_info}},
    {0xCC770028, {"i2c", 520, read_i2c}},
};

// Noise in all of the answer, or in one byte of a hundred: the latter gets past the first checks.
void garble(Wire& buffer, bool entirely) {
    // Kept between calls so that successive answers differ. It starts from the default seed, so a
    // process that gets the same requests makes the same noise.
    static std::minstd_rand random;
    for (char& byte : buffer.bytes) {
        if (entirely || random() % 100 == 0) byte = static_cast<char>(random() >> 8);
    }
}

// The ioctl fails only for a wrong length or an "unanswered" operation. Any other refusal is a
// return code in the header, with the ioctl itself returning 0.
int csmi(const Json& all_devices, const Json& controller, const Operation& operation,
         char* argument) {
    const size_t length = Wire(argument, kHeaderSize).le(4, 4);
    if (operation.length != 0 && length != operation.length) return fail_with(EINVAL);
    if (is_listed(controller, "unanswered", operation.name)) return fail_with(EIO);
    Request request = {all_devices, controller, Wire(argument + kHeaderSize, length)};
    const std::string fault = controller.value("fault", "none");
    const Json codes = controller.value("return_codes", Json::object());
    uint32_t code = kSuccess;
    // The "failing" list wins over "return_codes", and either one keeps the handler from running,
    // so the buffer goes back as it came.
    if (is_failing(controller, operation.name)) {
        code = kBadControlCode;
    } else if (codes.contains(operation.name)) {
        code = codes.at(operation.name).get<uint32_t>();
    } else if (fault != "garbage") {
        code = operation.answer(request);
    }
    // Noise comes after the handler, over its finished answer. The return code lies in the header,
    // outside this buffer, and stays readable.
    if (fault == "garbage" || fault == "noise") garble(request.buffer, fault == "garbage");
    Wire().put_le(0, 4, code).copy_to(argument + 8, 4);
    request.buffer.copy_to(argument + kHeaderSize, length);
    return 0;
}

std::optional<int> controller_ioctl(const std::string& node, unsigned long code, void* argument) {
    // An empty result says that the call is not this driver's; from here on each path gives a
    // result or an error.
    if (code != kHostInfo && !kOperations.contains(code)) return std::nullopt;
    const Json& file = devices("sas");
    if (file.value("trace", false)) log_line("sas", std::to_string(code));
    auto* const bytes = static_cast<char*>(argument);
    for (const Json& controller : file.at("controllers")) {
        // Controllers can share a node, so the number in the first four bytes of the argument has
        // to match as well.
        if (controller.at("node") != node || controller.at("ioc") != Wire(bytes, 4).le(0, 4)) {
            continue;
        }
        // Tested before the kind of request, so a silent controller does not answer for its host
        // number either.
        if (controller.value("fault", "none") == "silent") return fail_with(ETIMEDOUT);
        if (code != kHostInfo) {
            return csmi(file.at("devices"), controller, kOperations.at(code), bytes);
        }
        if (is_listed(controller, "unanswered", "host")) return fail_with(EIO);
        if (is_failing(controller, "host")) return fail_with(EOPNOTSUPP);
        Wire().put_le(0, 2, controller.at("host")).copy_to(bytes + 30, 2);
        return 0;
    }
    return fail_with(ENODEV);
}

// /dev/sgN is target N of the first controller.
std::optional<int> generic_ioctl(const std::string& node, unsigned long code, void* argument) {
    if (code != SG_GET_SCSI_ID || !node.starts_with("/dev/sg")) return std::nullopt;
    // The layout of sg_scsi_id: the host number at 0 and the target at 8, in 32 bytes.
    Wire id = Wire(32).put_le(0, 4, devices("sas").at("controllers").at(0).at("host"));
    // Skips the seven characters of "/dev/sg", so "/dev/sg3" gives target 3.
    id.put_le(8, 4, std::stoi(node.substr(7))).copy_to(argument, id.size());
    return 0;
}

// Initialising this constant registers both handlers as the program starts; nothing has to call
// into the file.
const bool registered = add_driver(controller_ioctl) && add_driver(generic_ioctl);

}  // namespace
}  // namespace sim::sas
