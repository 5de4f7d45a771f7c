// SG_IO on the disks of devices/disks.json, which are keyed by the path of their node.
//
//   "protocol"       "ata" answers ATA PASS-THROUGH, "scsi" answers LOG SENSE; both answer INQUIRY
//   "serial", "firmware", "temperature", "max_temperature", "power_on_hours", "endurance_used"
//                    without a serial number or one of the last two, the page is rejected;
//                    without a temperature, the drive reports that it has none
//   "failing"        the commands whose ioctl fails: "serial", "identify", "statistics", "sct",
//                    "temperature", "exceptions"
//   "page_length"    the length that a SCSI page claims, in place of its true one
//   "sense"          an object from the ATA names of "failing" to the error that the command ends
//                    with instead: "device fault" (DF), "uncorrectable" (UNC) or "aborted" (ABRT
//                    alone, a refusal); the ioctl succeeds, with CHECK CONDITION
#include <scsi/sg.h>

#include "sim/platform/drivers.h"
#include "sim/support/devices.h"
#include "sim/support/wire.h"

namespace sim {
namespace {

using Answer = std::optional<Wire>;  // nothing: the drive rejects the command

constexpr int kNoAtaTemperature = 0x80;
constexpr int kNoScsiTemperature = 0xFF;

Wire with_length(const Json& disk, Wire page) {
    return page.put_be(2, 2, disk.value("page_length", page.size() - 4));
}

Answer serial_number(const Json& disk, const Wire& /*cdb*/) {
    if (!disk.contains("serial")) return std::nullopt;
    return with_length(disk, Wire(4).put_u8(1, 0x80).put(4, disk.value("serial", "")));
}

Answer temperature_page(const Json& disk, const Wire& /*cdb*/) {
    Wire page;
    page.put_u8(0, 0x0D).put_u8(7, 2).put_u8(9, disk.value("temperature", kNoScsiTemperature));
    page.put_be(10, 2, 1).put_u8(13, 2);
    return with_length(disk, page.put_u8(15, disk.value("max_temperature", kNoScsiTemperature)));
}

Answer exceptions_page(const Json& disk, const Wire& /*cdb*/) {
    Wire page(12);
    page.put_u8(0, 0x2F).put_u8(7, 4).put_u8(10, disk.value("temperature", kNoScsiTemperature));
    return with_length(disk, page);
}

Answer identify(const Json& disk, const Wire& /*cdb*/) {
    const Wire firmware = Wire().put_text(0, 8, disk.value("firmware", ""), ' ');
    Wire sector(512);
    for (size_t at = 0; at < 8; at += 2) sector.put_le(46 + at, 2, firmware.be(at, 2));
    return sector;
}

Answer statistics(const Json& disk, const Wire& cdb) {
    const uint8_t number = cdb.u8(10);
    Wire page = Wire(512).put_le(0, 2, 1).put_u8(2, number);
    const auto put_statistic = [&](size_t at, const char* key) {
        constexpr uint8_t kSupportedAndValid = 0xC0;
        page.put_le(at, 4, disk.value(key, kNoAtaTemperature)).put_u8(at + 7, kSupportedAndValid);
    };
    if (number == 1 && disk.contains("power_on_hours")) {
        put_statistic(16, "power_on_hours");
    } else if (number == 5) {
        put_statistic(8, "temperature");
        put_statistic(88, "max_temperature");
    } else if (number == 7 && disk.contains("endurance_used")) {
        put_statistic(8, "endurance_used");
    } else {
        return std::nullopt;
    }
    return page;
}

Answer sct_status(const Json& disk, const Wire& /*cdb*/) {
    return Wire(512).put_le(0, 2, 3).put_u8(200, disk.value("temperature", kNoAtaTemperature));
}

struct Command {
    const char* name;
    const char* protocol;  // null for any
    std::vector<int> cdb;
    Answer (*answer)(const Json& disk, const Wire& cdb);
};

constexpr int kAny = -1;

// clang-format off
const Command kCommands[] = {
    {"serial",      nullptr, {0x12, 1, 0x80, 0, 252, 0}, serial_number},
    {"temperature", "scsi",  {0x4D, 0, 0x4D, 0, 0, 0, 0, 0, 16, 0}, temperature_page},
    {"exceptions",  "scsi",  {0x4D, 0, 0x6F, 0, 0, 0, 0, 0, 98, 0}, exceptions_page},
    {"identify",    "ata",   {0x85, 8, 0x0E, 0, 0,    0, 1, 0, 0,    0, 0,    0, 0,    0, 0xEC, 0}, identify},
    {"statistics",  "ata",   {0x85, 9, 0x0E, 0, 0,    0, 1, 0, 4,    0, kAny, 0, 0,    0, 0x2F, 0}, statistics},
    {"sct",         "ata",   {0x85, 8, 0x0E, 0, 0xD5, 0, 1, 0, 0xE0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}, sct_status},
};
// clang-format on

const Command* decode(const Json& disk, const Wire& cdb) {
    const auto same = [](int wanted, uint8_t sent) { return wanted == kAny || wanted == sent; };
    for (const Command& command : kCommands) {
        if (command.protocol != nullptr && disk.at("protocol") != command.protocol) continue;
        if (std::equal(command.cdb.begin(), command.cdb.end(), cdb.bytes.begin(), cdb.bytes.end(),
                       same)) {
            return &command;
        }
    }
    return nullptr;
}

void give_sense(sg_io_hdr_t& request, const Wire& sense) {
    sense.copy_to(request.sbp, request.mx_sb_len);
    request.sb_len_wr = std::min<size_t>(sense.size(), request.mx_sb_len);
    request.status = 2;
}

// CHECK CONDITION with ILLEGAL REQUEST, "invalid field in CDB". The ioctl itself succeeds.
void reject(sg_io_hdr_t& request) {
    give_sense(request, Wire(18).put_u8(0, 0x70).put_u8(2, 5).put_u8(7, 10).put_u8(12, 0x24));
}

// The error registers of an ATA command that ended with ERR, by the name that "sense" gives.
struct AtaError {
    const char* name;
    uint8_t error;
    uint8_t status;
};
constexpr AtaError kAtaErrors[] = {
    {"device fault", 0x04, 0x61},   // ABRT; DRDY, DF, ERR
    {"uncorrectable", 0x40, 0x51},  // UNC; DRDY, DSC, ERR
    {"aborted", 0x04, 0x41},        // ABRT; DRDY, ERR
};

// Descriptor sense, "ATA pass-through information available", with the ATA Status Return
// descriptor that carries the registers.
bool end_with_ata_error(sg_io_hdr_t& request, const Json& disk, const char* command) {
    const auto sense = disk.find("sense");
    if (sense == disk.end() || !sense->contains(command)) return false;
    const std::string name = sense->at(command).get<std::string>();
    for (const AtaError& ata : kAtaErrors) {
        if (name != ata.name) continue;
        give_sense(request, Wire(22)
                                .put_u8(0, 0x72)
                                .put_u8(1, 0x0B)
                                .put_u8(3, 0x1D)
                                .put_u8(7, 14)
                                .put_u8(8, 0x09)
                                .put_u8(9, 0x0C)
                                .put_u8(11, ata.error)
                                .put_u8(21, ata.status));
        return true;
    }
    return false;
}

std::optional<int> disk_ioctl(const std::string& node, unsigned long code, void* argument) {
    if (code != SG_IO) return std::nullopt;
    const Json& disks = devices("disks");
    if (!disks.contains(node)) return std::nullopt;
    const Json& disk = disks.at(node);
    auto& request = *static_cast<sg_io_hdr_t*>(argument);
    if (request.interface_id != 'S' || request.dxfer_direction != SG_DXFER_FROM_DEV) {
        return fail_with(EINVAL);
    }

    const Wire cdb(request.cmdp, request.cmd_len);
    const Command* command = decode(disk, cdb);
    for (const Json& failing : disk.value("failing", Json::array())) {
        if (command != nullptr && failing == command->name) return fail_with(EIO);
    }
    if (command != nullptr && end_with_ata_error(request, disk, command->name)) return 0;
    if (const Answer answer = command != nullptr ? command->answer(disk, cdb) : std::nullopt) {
        answer->copy_to(request.dxferp, request.dxfer_len);
    } else {
        reject(request);
    }
    return 0;
}

const bool registered = add_driver(disk_ioctl);

}  // namespace
}  // namespace sim
