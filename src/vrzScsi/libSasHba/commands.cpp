/*
 * Builds the byte strings of SCSI, ATA and SMP commands and decodes the answers, without doing any
 * I/O or keeping state. A builder pairs the command bytes with the length of the data expected
 * back; a caller sends them through a controller and hands the returned bytes to the matching
 * parse function. The parsers read at fixed offsets, so a command must ask for at least as much as
 * its parser reads. For enclosures the order matters: the configuration page has to pass
 * is_configuration_page before parse_slot_codes uses its type headers to find the slots in the
 * status page.
 */
#include "vrzScsi/libSasHba/commands.h"

#include "common/text.h"

namespace {

enum Opcode : uint8_t {
    kInquiry = 0x12,
    kModeSense6 = 0x1A,
    kReceiveDiagnosticResults = 0x1C,
    kReadCapacity10 = 0x25,
    kReadCarrier = 0x26,
    kReadDefectData10 = 0x37,
    kLogSense = 0x4D,
    kServiceActionIn16 = 0x9E,
};
enum AtaCommand : uint8_t { kReadLogExt = 0x2F, kIdentifyDevice = 0xEC };
enum SmpFunction : uint8_t { kReportGeneral = 0x00, kReportManufacturer = 0x01, kDiscover = 0x10 };

constexpr uint8_t kSmpRequestFrame = 0x40;
constexpr uint16_t kSesPageSize = 2048;
constexpr size_t kSesHeaderSize = 8;

constexpr uint8_t high_byte(uint16_t number) {
    return number >> 8;
}

constexpr uint8_t low_byte(uint16_t number) {
    return number & 0xFF;
}

// Vendor, product and revision follow each other in the same way wherever they stand.
Identity identity_at(Bytes data, size_t at) {
    return {data.text(at, 8), data.text(at + 8, 16), data.text(at + 24, 4)};
}

// Divides by the blocks in one MiB instead of multiplying up to bytes, which keeps large drives
// from overflowing. With 512-byte blocks the divisor is 2048, so a last block of 2047 gives 1. The
// last block is 64 bits wide so that adding 1 to a 32-bit maximum does not wrap. A block length of
// 0 or above 1 MiB gives 0, since either would lead to a division by zero.
uint32_t mebibytes(uint64_t last_block, uint32_t block_length) {
    constexpr uint32_t kMebibyte = 1048576;
    if (block_length == 0 || block_length > kMebibyte) return 0;
    return (last_block + 1) / (kMebibyte / block_length);
}

// Lays out a host-to-device register FIS up to its low count byte: the command is byte 2, the low
// address byte is 4 and the count is 12. CsmiSasStpPassThru copies these 13 bytes into a zeroed
// field, which supplies the rest.
Command ata_command(AtaCommand command, uint8_t address, uint8_t count, uint32_t length) {
    constexpr uint8_t kHostToDevice = 0x27;
    constexpr uint8_t kIsCommand = 0x80;
    return {{kHostToDevice, kIsCommand, command, 0, address, 0, 0, 0, 0, 0, 0, 0, count}, length};
}

constexpr size_t kTypeHeaderSize = 4;

// Where a diagnostic page ends: its length counts from byte 4, and it cannot pass what was read.
size_t page_end(Bytes page) {
    return std::min<size_t>(4 + page.be16(2), page.size());
}

// `first_phy` is the offset of the phy descriptors within `sas_part`. A slot byte of 0 counts as
// not given, and the element number stands in for it.
void add_slot_phys(std::vector<SlotPhy>& phys, Bytes sas_part, size_t first_phy, size_t element) {
    constexpr size_t kPhySize = 28;
    const uint32_t slot = sas_part.u8(3) != 0 ? sas_part.u8(3) : element;
    for (size_t i = 0; i < sas_part.u8(0); ++i) {
        // A descriptor cut short ends the loop, but the phys already added stay. Bytes 4 to 11
        // hold the address at the other end of the link and bytes 12 to 19 the device's own, which
        // is the one kept.
        const Bytes phy = sas_part.sub(first_phy + i * kPhySize, kPhySize);
        if (phy.size() < kPhySize) return;
        if (phy.be64(4) == 0) continue;  // attached to nothing
        phys.push_back({element,
                        slot,
                        {.bDeviceType = static_cast<uint8_t>(phy.u8(0) & kDeviceTypeBits),
                         .bTargetPortProtocol = phy.u8(3),
                         .bSASAddress = phy.as<SasAddress>(12)}});
    }
}

}  // namespace

std::string RemoveTrailingBlanks(std::string text) {
    // For text that is all blanks the search gives npos, and adding 1 wraps it to 0, so everything
    // is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string serial_text(Bytes field) {
    std::string text = field.text();
    std::erase(text, ' ');
    return cut(text, 40);
}

std::string HexArrayToString(Bytes bytes) {
    std::string text;
    for (const uint8_t byte : bytes) text += format("%02X", byte);
    return text;
}

Command inquiry() {
    // The same length goes into the CDB and into the expected data. It has to reach past byte 54,
    // which parse_inquiry reads.
    constexpr uint8_t kLength = 116;
    return {{kInquiry, 0, 0, 0, kLength, 0}, kLength};
}

Inquiry parse_inquiry(Bytes data) {
    std::string model(data.sub(8, 24).chars());
    // Padding with NULs becomes padding with blanks, so the width stays and models compare alike
    // whichever padding a device uses.
    std::replace(model.begin(), model.end(), '\0', ' ');
    return {.type = static_cast<uint8_t>(data.u8(0) & 0x1F),
            .identity = identity_at(data, 8),
            .model = model,
            .SCSupport = (data.u8(54) & 0x04) != 0};
}

Command inquire_serial_number() {
    constexpr uint8_t kVitalProductData = 0x01;
    constexpr uint8_t kSerialNumberPage = 0x80;
    return {{kInquiry, kVitalProductData, kSerialNumberPage, 0, 255, 0}, 255};
}

std::string parse_serial_number(Bytes page) {
    return serial_text(page.sub(4));
}

Command read_capacity_10() {
    return {{kReadCapacity10, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8};
}

std::optional<uint32_t> parse_capacity_10(Bytes data) {
    // All ones in the 32-bit last block means that the number does not fit. Returning nothing
    // keeps this apart from the 0 that mebibytes gives for an unusable block length.
    if (data.be32(0) == UINT32_MAX) return std::nullopt;
    return mebibytes(data.be32(0), data.be32(4));
}

Command read_capacity_16() {
    constexpr uint8_t kReadCapacity = 0x10;
    return {{kServiceActionIn16, kReadCapacity, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, 32};
}

uint32_t parse_capacity_16(Bytes data) {
    return mebibytes(data.be64(0), data.be32(8));
}

Command mode_sense(ModePage page) {
    // Without block descriptors the page starts right after the 4-byte mode header. The two mode
    // page parsers depend on that: their offset 5 is byte 1 of the page, and 24 is byte 20.
    constexpr uint8_t kNoBlockDescriptors = 0x08;
    return {{kModeSense6, kNoBlockDescriptors, page, 0, 255, 0}, 255};
}

DriveSpeed parse_drive_speed(Bytes geometry_page) {
    constexpr std::pair<int, DriveSpeed> kSpeeds[] = {
        {7200, kSpeed7200}, {10000, kSpeed10000}, {15000, kSpeed15000}};
    constexpr uint8_t kFullPageLength = 22;
    // A shorter page would not reach the rotation rate at byte 24.
    if (geometry_page.u8(5) < kFullPageLength) return kSpeedOther;
    for (const auto& [nominal, speed] : kSpeeds) {
        // Drives report rates near the nominal one: 10025 is within 100 of 10000 and gives
        // kSpeed10000, while 5400 matches nothing and gives kSpeedOther.
        if (std::abs(geometry_page.be16(24) - nominal) < 100) return speed;
    }
    return kSpeedOther;
}

bool exceptions_disabled(Bytes exceptions_control_page) {
    return (exceptions_control_page.u8(6) & 0x08) != 0;
}

Command log_sense(LogPage page, uint16_t length) {
    constexpr uint8_t kCumulativeValues = 0x40;
    const uint8_t selection = kCumulativeValues | page;
    return {{kLogSense, 0, selection, 0, 0, 0, 0, high_byte(length), low_byte(length), 0}, length};
}

bool lists_page(Bytes supported_pages, LogPage page) {
    // The search stops at the length the page states. Zero padding behind the list would otherwise
    // pass for page code 0x00.
    const Bytes list = supported_pages.sub(4, supported_pages.be16(2));
    return std::find(list.begin(), list.end(), page) != list.end();
}

uint8_t parse_prediction(Bytes exceptions_page) {
    constexpr uint8_t kThresholdExceeded = 0x5D;
    if (exceptions_page.u8(8) != kThresholdExceeded) return kNoFailurePredicted;
    // The high half of the qualifier byte selects the kind of failure: 0x00 gives 3, 0x10 gives 4,
    // and the largest result is 18.
    return kNoFailurePredicted + 1 + (exceptions_page.u8(9) >> 4);
}

Command read_grown_defects_header() {
    constexpr uint8_t kGrownListBySector = 0x0D;
    return {{kReadDefectData10, 0, kGrownListBySector, 0, 0, 0, 0, 0, 4, 0}, 4};
}

uint32_t parse_defect_count(Bytes header) {
    // Indexed by the list format the drive reports, which need not be the one requested. A size of
    // 0 marks a format that is not counted and must not reach the division. Format 5 with a list
    // length of 24 gives 3 defects.
    constexpr uint8_t kEntrySizeByFormat[] = {4, 0, 0, 0, 8, 8, 4, 0};
    const uint8_t entry_size = kEntrySizeByFormat[header.u8(1) & 7];
    return entry_size != 0 ? header.be16(2) / entry_size : 0;
}

Command identify_device() {
    return ata_command(kIdentifyDevice, 0, 0, 512);
}

bool is_solid_state(Bytes identify_data) {
    constexpr size_t kRotationRateWord = 217;
    // Word 217 starts at byte 434 and is little-endian, as ATA data is. The value 1 stands for a
    // medium that does not rotate; other values are rates or not reported.
    return identify_data.le16(2 * kRotationRateWord) == 1;
}

Command read_log_ext(AtaLog log, uint32_t length) {
    return ata_command(kReadLogExt, log, 1, length);
}

bool lists_log(Bytes directory, AtaLog log) {
    // Word 0 is the directory's version and must not be zero. After it, word n holds the number of
    // pages in log n, so log 0xB6 is looked up at byte 364.
    return directory.le16(0) != 0 && directory.le16(2 * log) != 0;
}

std::optional<WorkloadLog> parse_workload_log(Bytes log) {
    // This is a comparison of text, not of numbers: "QV02" sorts before "QV03" and is refused, and
    // "QV10" passes. Zeros in that place are refused too.
    if (log.sub(64, 4).chars() < "QV03") return std::nullopt;
    return WorkloadLog{log.be16(18), log.be16(26), (log.u8(14) & 0x08) != 0};
}

Command read_carrier_in_bay(uint8_t bay) {
    return {{kReadCarrier, 0, bay, 0, 0, 0, 0x23, 0, 16, 0}, 16};
}

CarrierFirmware parse_carrier_firmware(Bytes carrier_memory) {
    // Byte 12 is the last one read, which is why kCarrierHeadLength is 13.
    return {carrier_memory.u8(2), carrier_memory.u8(12)};
}

std::vector<uint8_t> smp_report_general() {
    return {kSmpRequestFrame, kReportGeneral, 0, 0};
}

uint8_t parse_number_of_phys(Bytes response) {
    return response.u8(9);
}

SasAddress parse_enclosure_of_expander(Bytes response) {
    return response.as<SasAddress>(12);
}

std::vector<uint8_t> smp_report_manufacturer() {
    return {kSmpRequestFrame, kReportManufacturer, 0, 0};
}

Identity parse_manufacturer(Bytes response) {
    return identity_at(response, 12);
}

std::vector<uint8_t> smp_discover(uint8_t phy) {
    return {kSmpRequestFrame, kDiscover, 0, 0, 0, 0, 0, 0, 0, phy, 0, 0};
}

DiscoveredPhy parse_discover(Bytes response) {
    // The device type stays in its bit position, unshifted, just as add_slot_phys leaves it, so
    // both sources can be compared with the same constants.
    return {{.bDeviceType = static_cast<uint8_t>(response.u8(12) & kDeviceTypeBits),
             .bTargetPortProtocol = static_cast<uint8_t>(response.u8(15) & kProtocolBits),
             .bSASAddress = response.as<SasAddress>(24)},
            (response.u8(43) & 0x80) != 0};
}

Command receive_diagnostic_results(SesPage page) {
    constexpr uint8_t kPageCodeValid = 0x01;
    // The expected data is 6 bytes longer than the 2048 that the CDB allows; parse_slot_phys cuts
    // the answer back to 2048.
    return {{kReceiveDiagnosticResults, kPageCodeValid, page, high_byte(kSesPageSize),
             low_byte(kSesPageSize), 0},
            kSesPageSize + 6};
}

bool is_configuration_page(Bytes page) {
    // The type headers follow an enclosure descriptor of variable length. With a descriptor length
    // of 36 and 5 types they end at 12 + 36 + 20 = 68.
    const size_t headers_end = 12 + page.u8(11) + kTypeHeaderSize * page.u8(10);
    return page.u8(0) == kConfigurationPage && page_end(page) >= headers_end;
}

SasAddress parse_enclosure_identifier(Bytes configuration_page) {
    return configuration_page.as<SasAddress>(12);
}

// Only the first enclosure descriptor is read: its type headers come first. A status page that
// ends before the slots' elements has zeros there, which are no codes.
std::optional<std::vector<uint8_t>> parse_slot_codes(Bytes configuration_page, Bytes status_page) {
    constexpr uint8_t kArrayDeviceSlot = 0x17;
    constexpr size_t kEntrySize = 4;  // of an element's status
    const Bytes headers = configuration_page.sub(12 + configuration_page.u8(11));
    if (status_page.u8(0) != kEnclosureStatusPage) return std::nullopt;
    const size_t end = page_end(status_page);

    // Starts as an empty list, not as nothing, so an enclosure without array device slots still
    // counts as parsed.
    std::optional<std::vector<uint8_t>> codes{std::in_place};
    size_t at = kSesHeaderSize;
    for (size_t type = 0; type < configuration_page.u8(10); ++type) {
        // The header's count leaves out the overall element that precedes the individual ones. A
        // count of 12 therefore takes 13 entries, or 52 bytes.
        const size_t elements = 1 + headers.u8(type * kTypeHeaderSize + 1);
        if (headers.u8(type * kTypeHeaderSize) == kArrayDeviceSlot) {
            if (at + elements * kEntrySize > end) return std::nullopt;
            codes.emplace(elements);
            for (size_t k = 0; k < elements; ++k) {
                (*codes)[k] = status_page.u8(at + k * kEntrySize) & 0x0F;
            }
        }
        // Elements of other types are stepped over as well, because the status page stores all
        // types back to back in the order of the headers.
        at += elements * kEntrySize;
    }
    return codes;
}

std::optional<std::vector<SlotPhy>> parse_slot_phys(Bytes additional_status_page) {
    constexpr uint8_t kElementIndexPresent = 0x10;
    const Bytes page = additional_status_page.sub(0, kSesPageSize);
    const size_t end = std::min<size_t>(page.be16(2), page.size());
    if (page.u8(0) != kAdditionalStatusPage || end <= kSesHeaderSize) return std::nullopt;

    std::vector<SlotPhy> phys;
    size_t element = 0;
    for (size_t at = kSesHeaderSize; at < end; at += page.u8(at + 1) + 2) {
        // A page longer than the buffer is cut by the buffer; one cut by its own length lies.
        const size_t length = page.u8(at + 1) + 2;
        if (at + length > 4U + page.be16(2)) return std::nullopt;
        const Bytes descriptor = page.sub(at, length);
        // The descriptor and its SAS part have heads of the same size.
        const size_t head = (descriptor.u8(0) & kElementIndexPresent) != 0 ? 4 : 2;
        const Bytes sas_part = descriptor.sub(head);
        const bool is_device_slot = sas_part.u8(1) >> 6 == 0;
        // Elements are numbered by counting device slot descriptors, including those without a
        // connected phy. Counting starts at 1 because index 0 of the slot codes is the overall
        // one.
        if (is_device_slot) add_slot_phys(phys, sas_part, head, ++element);
    }
    return phys;
}
