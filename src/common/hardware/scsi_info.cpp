#include "common/hardware/scsi_info.h"

#include <fcntl.h>
#include <scsi/sg.h>

#include <array>
#include <chrono>
#include <utility>

#include "common/files.h"
#include "common/text.h"

using namespace std::chrono_literals;

namespace {

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kLogSense = 0x4D;
constexpr uint8_t kAtaPassThrough16 = 0x85;

constexpr uint8_t kVitalProductData = 0x01;
constexpr uint8_t kSerialNumberPage = 0x80;
constexpr uint8_t kCumulativeValues = 0x40;
constexpr uint8_t kTemperaturePage = 0x0D;
constexpr uint8_t kExceptionsPage = 0x2F;
constexpr size_t kPageHeaderSize = 4;
constexpr uint16_t kCurrentTemperature = 0;
constexpr uint16_t kReferenceTemperature = 1;
constexpr uint8_t kNoScsiTemperature = 0xFF;

constexpr uint8_t kPioDataIn = 0x08;
constexpr uint8_t kPioDataInExtended = 0x09;
constexpr uint8_t kCountedBlocksFromDevice = 0x0E;
constexpr size_t kSectorSize = 512;

constexpr uint8_t kReadLogExt = 0x2F;
constexpr uint8_t kSmart = 0xB0;
constexpr uint8_t kIdentifyDevice = 0xEC;
constexpr uint8_t kSmartReadLog = 0xD5;
constexpr uint8_t kSmartKeyMid = 0x4F;
constexpr uint8_t kSmartKeyHigh = 0xC2;

constexpr uint8_t kDeviceStatisticsLog = 0x04;
constexpr uint8_t kSctStatusLog = 0xE0;
constexpr uint8_t kGeneralStatistics = 1;
constexpr uint8_t kTemperatureStatistics = 5;
constexpr uint8_t kSolidStateStatistics = 7;
constexpr uint8_t kNoAtaTemperature = 0x80;

constexpr uint8_t kAtaStatusReturn = 0x09;
constexpr uint8_t kAtaError = 0x01;
constexpr uint8_t kAtaDeviceFault = 0x20;
constexpr uint8_t kAtaAbort = 0x04;  // in the error register: the device does not offer it

enum SenseKey : uint8_t { kNoSense = 0x0, kRecoveredError = 0x1, kIllegalRequest = 0x5 };

// Where each response code of current sense keeps its sense key: fixed, then descriptor format.
constexpr std::pair<uint8_t, size_t> kSenseKeyOffsets[] = {{0x70, 2}, {0x72, 1}};
constexpr uint8_t kDescriptorFormat = 0x72;

std::optional<uint8_t> current_sense_key(Bytes sense) {
    const uint8_t format = sense.u8(0) & 0x7F;  // without the fixed format's VALID bit
    for (const auto& [code, offset] : kSenseKeyOffsets) {
        if (code == format && offset < sense.size()) return sense.u8(offset) & 0x0F;
    }
    return std::nullopt;
}

// The ATA registers of a descriptor-format sense, when it carries them: error, then status.
std::optional<std::pair<uint8_t, uint8_t>> ata_registers(Bytes sense) {
    if ((sense.u8(0) & 0x7F) != kDescriptorFormat) return std::nullopt;
    const size_t end = std::min<size_t>(sense.size(), size_t{8} + sense.u8(7));
    for (size_t at = 8; at + 1 < end; at += size_t{2} + sense.u8(at + 1)) {
        if (sense.u8(at) == kAtaStatusReturn && at + 14 <= end) {
            return std::pair(sense.u8(at + 3), sense.u8(at + 13));
        }
    }
    return std::nullopt;
}

// An ATA command's end: the registers, where the sense carries them, are the device's own word.
CommandEnd ata_command_end(Bytes sense) {
    if (const auto registers = ata_registers(sense)) {
        const auto [error, status] = *registers;
        return ata_end(status, error);
    }
    return sense_end(sense);
}

// What SG_IO brought back: the data, and how the command ended.
struct DriveReply {
    std::vector<uint8_t> data;
    uint8_t status = 0;
    std::array<uint8_t, 32> sense{};
    size_t sense_length = 0;
};

std::optional<DriveReply> exchange(int fd, std::vector<uint8_t> cdb, size_t length,
                                   std::chrono::milliseconds timeout) {
    DriveReply reply{.data = std::vector<uint8_t>(length)};
    sg_io_hdr_t request{};
    request.interface_id = 'S';
    request.cmdp = cdb.data();
    request.cmd_len = cdb.size();
    request.sbp = reply.sense.data();
    request.mx_sb_len = reply.sense.size();
    request.dxfer_direction = SG_DXFER_FROM_DEV;
    request.dxferp = reply.data.data();
    request.dxfer_len = reply.data.size();
    request.timeout = timeout.count();
    if (platform::ioctl(fd, SG_IO, &request) < 0) return std::nullopt;
    reply.status = request.status;
    reply.sense_length = std::min<size_t>(request.sb_len_wr, reply.sense.size());
    return reply;
}

DrivePage read_from_drive(int fd, std::vector<uint8_t> cdb, size_t length,
                          std::chrono::milliseconds timeout = 60s) {
    auto reply = exchange(fd, std::move(cdb), length, timeout);
    if (!reply) return std::nullopt;
    return std::move(reply->data);
}

DrivePage log_sense(int fd, uint8_t page, uint8_t length) {
    const uint8_t selector = kCumulativeValues | page;
    return read_from_drive(fd, {kLogSense, 0, selector, 0, 0, 0, 0, 0, length, 0}, length);
}

struct AtaCommand {
    uint8_t protocol = kPioDataIn;
    uint8_t features = 0;
    uint8_t lba_low = 0;
    uint8_t lba_mid = 0;
    uint8_t lba_high = 0;
    uint8_t command = 0;
    std::chrono::seconds timeout = 60s;
};

std::vector<uint8_t> ata_command_block(const AtaCommand& ata) {
    std::vector<uint8_t> cdb(16);
    cdb[0] = kAtaPassThrough16;
    cdb[1] = ata.protocol;
    cdb[2] = kCountedBlocksFromDevice;
    cdb[4] = ata.features;
    cdb[6] = 1;
    cdb[8] = ata.lba_low;
    cdb[10] = ata.lba_mid;
    cdb[12] = ata.lba_high;
    cdb[14] = ata.command;
    return cdb;
}

DrivePage read_ata_sector(int fd, const AtaCommand& ata) {
    return read_from_drive(fd, ata_command_block(ata), kSectorSize, ata.timeout);
}

// A statistics page names itself. The zeros of a rejected command would pass for a new drive.
bool is_statistics_page(const DrivePage& page, uint8_t number) {
    return page && Bytes(*page).u8(2) == number;
}

int ata_temperature(uint8_t value) {
    return value == kNoAtaTemperature ? 0 : value;
}

// A parameter of the Temperature page: its code, three bytes and the value.
int scsi_temperature(Bytes parameter, uint16_t code) {
    const uint8_t value = parameter.u8(5);
    return parameter.be16(0) == code && value != kNoScsiTemperature ? value : 0;
}

}  // namespace

CommandEnd sense_end(Bytes sense) {
    switch (current_sense_key(sense).value_or(0xFF)) {
        case kNoSense:
        case kRecoveredError:
            return CommandEnd::completed;
        case kIllegalRequest:
            return CommandEnd::refused;
        default:
            return CommandEnd::failed;
    }
}

CommandEnd ata_end(uint8_t status, uint8_t error) {
    if ((status & kAtaDeviceFault) != 0) return CommandEnd::failed;
    if ((status & kAtaError) == 0) return CommandEnd::completed;
    return error == kAtaAbort ? CommandEnd::refused : CommandEnd::failed;
}

DrivePage get_sata_log(int fd, uint8_t page) {
    return read_ata_sector(fd, {.protocol = kPioDataInExtended,
                                .lba_low = kDeviceStatisticsLog,
                                .lba_mid = page,
                                .command = kReadLogExt});
}

DrivePage get_sata_statlog(int fd) {
    return get_sata_log(fd, kGeneralStatistics);
}

DrivePage get_sata_temp(int fd) {
    return get_sata_log(fd, kTemperatureStatistics);
}

DrivePage get_sata_ssdlog(int fd) {
    return get_sata_log(fd, kSolidStateStatistics);
}

int sata_parse_current(Bytes temperature_page) {
    return ata_temperature(temperature_page.u8(8));
}

int sata_parse_mcot(Bytes temperature_page) {
    return ata_temperature(temperature_page.u8(88));
}

std::optional<int> get_sata_pwron(int fd) {
    const DrivePage page = get_sata_statlog(fd);
    if (!is_statistics_page(page, kGeneralStatistics)) return std::nullopt;
    return Bytes(*page).as<int32_t>(16);
}

std::optional<int> get_sata_ssd_wear(int fd) {
    const DrivePage page = get_sata_ssdlog(fd);
    if (!is_statistics_page(page, kSolidStateStatistics)) return std::nullopt;
    return Bytes(*page).u8(8);
}

SataIdentity identify_sata_disk(int fd) {
    const std::vector<uint8_t> cdb = ata_command_block({.command = kIdentifyDevice});
    const auto reply = exchange(fd, cdb, kSectorSize, 60s);
    if (!reply) return {};
    if (reply->status != kScsiGood) {
        const CommandEnd end =
            reply->status == kScsiCheckCondition
                ? ata_command_end(Bytes(reply->sense.data(), reply->sense_length))
                : CommandEnd::failed;
        if (end != CommandEnd::completed) return {.answered = end == CommandEnd::refused};
    }
    // Words 23 to 26, each with its first character in the high byte.
    auto revision = Bytes(reply->data).as<std::array<uint8_t, 8>>(46);
    for (size_t at = 0; at < revision.size(); at += 2) std::swap(revision[at], revision[at + 1]);
    return {.answered = true, .revision = Bytes(revision).text()};
}

std::optional<std::string> get_sata_DiskRev(int fd) {
    return identify_sata_disk(fd).revision;
}

DrivePage get_sata_sct_stat(int fd) {
    return read_ata_sector(fd, {.features = kSmartReadLog,
                                .lba_low = kSctStatusLog,
                                .lba_mid = kSmartKeyMid,
                                .lba_high = kSmartKeyHigh,
                                .command = kSmart,
                                .timeout = 20s});
}

int sata_parse_sct_current(Bytes sct_status) {
    return ata_temperature(sct_status.u8(200));
}

std::optional<std::string> get_unit_sn(const std::string& device_path) {
    constexpr uint8_t kLength = 252;
    const Device device = open_device(device_path, O_RDWR | O_NONBLOCK);
    if (!device) return std::nullopt;
    const DrivePage page = read_from_drive(
        device.fd(), {kInquiry, kVitalProductData, kSerialNumberPage, 0, kLength, 0}, kLength);
    return page ? parse_unit_sn(*page) : std::nullopt;
}

std::optional<std::string> parse_unit_sn(Bytes serial_number_page) {
    if (serial_number_page.u8(1) != kSerialNumberPage) return std::nullopt;
    const std::string padded = serial_number_page.text(kPageHeaderSize, serial_number_page.be16(2));
    const std::string_view serial = from_column(padded, padded.find_first_not_of(' '));
    if (serial.empty()) return std::nullopt;
    return std::string(serial);
}

int get_unit_temp(int fd) {
    const DrivePage answer = log_sense(fd, kExceptionsPage, 98);
    if (!answer) return -1;
    const Bytes page(*answer);
    if (page.u8(0) != kExceptionsPage || page.u8(6) == 0xFF) return -1;
    return page.u8(10) == kNoScsiTemperature ? -1 : page.u8(10);
}

DrivePage get_sas_temp(int fd) {
    DrivePage page = log_sense(fd, kTemperaturePage, 16);
    if (page) page->resize(std::min(page->size(), kPageHeaderSize + Bytes(*page).u8(3)));
    return page;
}

int sas_parse_current(Bytes temperature_page) {
    return scsi_temperature(temperature_page.sub(4), kCurrentTemperature);
}

int sas_parse_mcot(Bytes temperature_page) {
    return scsi_temperature(temperature_page.sub(10), kReferenceTemperature);
}
