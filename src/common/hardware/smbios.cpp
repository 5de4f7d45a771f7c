#include "common/hardware/smbios.h"

#include <fcntl.h>

#include <tuple>

#include "common/files.h"
#include "common/text.h"

namespace {

constexpr char kSmbiosDevice[] = "/vmfs/devices/char/mem/smbios";
constexpr size_t kMaxImage = 65536;

// The SMBIOS 2.x entry point.
constexpr std::string_view kAnchor = "_SM_";
constexpr size_t kEntryPointLengthAt = 5;
constexpr size_t kTableLengthAt = 22;

bool smbiosInitialized = false;
std::string smbiosImage;
std::vector<SmbiosStructure> smbiosTable;  // views into smbiosImage
std::vector<TOV_FW_TBL> pTovFwTable;

std::optional<Bytes> find_table(Bytes image) {
    for (size_t at = 0; at < image.size(); at += 4) {
        const Bytes entry = image.sub(at);
        if (!entry.chars().starts_with(kAnchor)) continue;
        const size_t length = entry.u8(kEntryPointLengthAt);
        if (length < kTableLengthAt + 2 || length > entry.size()) return std::nullopt;
        return entry.sub(length, entry.le16(kTableLengthAt));
    }
    return std::nullopt;
}

// Older firmware stores the first three fields in network order.
std::string uuid_text(Bytes uuid) {
    const uint16_t version = uuid.le16(6);
    const bool swapped = (version & 0x11D0) != 0x11D0 && (version & 0xD011) == 0xD011;
    return format("%08x-%04x-%04x-%04x-%04x%08x", swapped ? uuid.be32(0) : uuid.le32(0),
                  swapped ? uuid.be16(4) : uuid.le16(4), swapped ? uuid.be16(6) : version,
                  uuid.be16(8), uuid.be16(10), uuid.be32(12));
}

SMBIOS_BIOS_INFORMATION DmiBios_Decode(const SmbiosStructure& s) {
    const Bytes f = s.fields;
    const bool extended = f.size() > 20;
    return {
        .header = s.header(),
        .vendor = s.string_at(4, 127),
        .version = s.string_at(5, 63),
        .releaseDate = s.string_at(8, 63),
        .address = f.le16(6),
        .romSize = static_cast<uint16_t>((static_cast<int8_t>(f.u8(9)) + 1) * 64),
        .characteristics = f.as<std::array<uint8_t, 8>>(10),
        .extCharacteristics1 = extended ? f.u8(18) : uint8_t{0},
        .extCharacteristics2 = extended ? f.u8(19) : uint8_t{0},
    };
}

SMBIOS_SYSTEM_INFORMATION DmiSystem_decode(const SmbiosStructure& s) {
    SMBIOS_SYSTEM_INFORMATION record{.header = s.header()};
    if (s.fields.size() <= 7) return record;
    record.manufacturer = s.string_at(4, 63);
    record.productName = s.string_at(5, 127);
    record.version = s.string_at(6, 127);
    record.serialNumber = s.string_at(7, 127);
    if (s.fields.size() <= 24) return record;
    record.systemUUID = uuid_text(s.fields.sub(8, 16));
    record.wakeupType = s.fields.u8(24);
    const bool has_family = s.fields.size() >= 27;
    record.skuNumber = has_family ? s.string_at(25, 127) : ".";
    record.family = has_family ? s.string_at(26, 63) : "";
    return record;
}

SMBIOS_SYSTEMSLOT DmiSlot_Decode(const SmbiosStructure& s) {
    const Bytes f = s.fields;
    return {
        .header = s.header(),
        .slotDesignation = s.string_at(4, 127),
        .slotType = f.u8(5),
        .dataBusWidth = f.u8(6),
        .currentUsage = f.u8(7),
        .slotLength = f.u8(8),
        .slotID = f.le16(9),
        .characteristics1 = f.u8(11),
        .characteristics2 = f.u8(12),
        .segmentGroupNum = f.le16(13),
        .busNum = f.u8(15),
        .devFuncNum = f.u8(16),
    };
}

SMBIOS_ONBOARD_DEVICES_EX_INFORMATION DmiOnboardDevice_decode(const SmbiosStructure& s) {
    const Bytes f = s.fields;
    return {
        .header = s.header(),
        .byReference = s.string_at(4, 127),
        .byDeviceType = static_cast<uint8_t>(f.u8(5) & 0x7F),
        .byDevTypeInstance = f.u8(6),
        .wSegment = f.le16(7),
        .byBusNumber = f.u8(9),
        .byDeviceNumber = static_cast<uint8_t>(f.u8(10) >> 3),
        .byFunctionNumber = static_cast<uint8_t>(f.u8(10) & 7),
    };
}

VZSMBIOS_SERV_SYS_ID DmiServerSystemId_decode(const SmbiosStructure& s) {
    return {s.header(), s.fields.size() == 5 ? s.string_at(4, 31) : ""};
}

VZSMBIOS_DEVICE_COR DmiDeviceCorrelation_decode(const SmbiosStructure& s) {
    const Bytes f = s.fields;
    return {
        .header = s.header(),
        .devHandle = f.le16(4),
        .smbusHandle = f.le16(6),
        .pciVendor = f.le16(8),
        .pciDevice = f.le16(10),
        .pciSubVen = f.le16(12),
        .pciSubDev = f.le16(14),
        .pciClass = f.u8(16),
        .pciSubClass = f.u8(17),
        .parentHandle = f.le16(18),
        .flags = f.le16(20),
        .devType = f.u8(22),
        .devLoc = f.u8(23),
        .devInst = f.u8(24),
        .devSubInst = f.u8(25),
        .bay = f.u8(26),
        .enc = f.u8(27),
        .uefiPath = s.string_at(28, 127),
        .uefiName = s.string_at(29, 127),
        .Name = s.string_at(30, 127),
        .uefiLoc = s.string_at(31, 127),
        .map2dev = f.le16(32),
    };
}

VZSMBIOS_VRZ_RACK_INFO DmiRackInfo_decode(const SmbiosStructure& s) {
    if (s.fields.size() <= 10) return {.header = s.header()};
    return {
        .header = s.header(),
        .rackName = s.string_at(4, 255),
        .enclosureName = s.string_at(5, 127),
        .enclosureModel = s.string_at(6, 127),
        .enclosureBayNumber = static_cast<uint8_t>(parse_int(s.string_at(7, 127)).value_or(0)),
        .totalEnclosureBays = s.fields.u8(8),
        .usedEnclosureBays = s.fields.u8(9),
        .enclosureSerialNumber = s.string_at(10, 127),
    };
}

SMBIOS_NIC_PORT_MAP_INFO DmiNicPortMap_decode(const SmbiosStructure& s) {
    SMBIOS_NIC_PORT_MAP_INFO record{.header = s.header()};
    if (s.fields.size() <= 5) return record;
    using Connector = SMBIOS_NIC_PORT_MAP_INFO::Connector;
    const Bytes connectors = s.fields.sub(6, sizeof record.GbxConnectorEntry);
    record.byGbxTableVersion = s.fields.u8(4);
    record.byIOBays = connectors.size() / sizeof(Connector);
    connectors.copy_to(record.GbxConnectorEntry.data(), record.byIOBays * sizeof(Connector));
    return record;
}

VZSMBIOS_FW_INV DmiFirmwareInventory_decode(const SmbiosStructure& s) {
    return {s.header(), s.fields.le16(4), s.fields.le32(6), s.string_at(10, 127)};
}

template <class Record>
struct RecordKind {
    uint8_t type;
    Record (*decode)(const SmbiosStructure&);
};

constexpr std::tuple kRecordKinds = {
    RecordKind<SMBIOS_BIOS_INFORMATION>{0, DmiBios_Decode},
    RecordKind<SMBIOS_SYSTEM_INFORMATION>{1, DmiSystem_decode},
    RecordKind<SMBIOS_SYSTEMSLOT>{9, DmiSlot_Decode},
    RecordKind<SMBIOS_ONBOARD_DEVICES_EX_INFORMATION>{41, DmiOnboardDevice_decode},
    RecordKind<VZSMBIOS_SERV_SYS_ID>{195, DmiServerSystemId_decode},
    RecordKind<VZSMBIOS_DEVICE_COR>{203, DmiDeviceCorrelation_decode},
    RecordKind<VZSMBIOS_VRZ_RACK_INFO>{204, DmiRackInfo_decode},
    RecordKind<SMBIOS_NIC_PORT_MAP_INFO>{222, DmiNicPortMap_decode},
    RecordKind<VZSMBIOS_FW_INV>{240, DmiFirmwareInventory_decode},
};

void locate(TOV_FW_TBL& row, uint8_t bus, uint8_t device, uint8_t function) {
    row.located = true;
    row.busNumber = bus;
    row.deviceNumber = device;
    row.functionNumber = function;
}

// Gives the row the PCI address of the slot with that handle or, failing that, the onboard device.
void locate_by_handle(TOV_FW_TBL& row, uint16_t handle) {
    for (const auto& device : getSmbiosRecordsByType<SMBIOS_ONBOARD_DEVICES_EX_INFORMATION>()) {
        if (device.header.wHandle != handle) continue;
        locate(row, device.byBusNumber, device.byDeviceNumber, device.byFunctionNumber);
    }
    for (const auto& slot : getSmbiosRecordsByType<SMBIOS_SYSTEMSLOT>()) {
        if (slot.header.wHandle == handle) locate(row, slot.busNum, slot.device(), slot.function());
    }
}

}  // namespace

std::string _toString(const SmbiosStructure& structure, int number) {
    std::string text;
    for (size_t at = 0; number > 0; --number, at += text.size() + 1) {
        text = structure.strings.text(at);
        if (text.empty()) break;
    }
    if (text.empty()) return "Undefined";
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c > 0x7E; }, '.');
    return text;
}

std::string SmbiosStructure::string_at(size_t offset, size_t length) const {
    return cut(_toString(*this, fields.u8(offset)), length);
}

std::optional<std::vector<SmbiosStructure>> parse_smbios(Bytes image) {
    const auto table = find_table(image);
    if (!table) return std::nullopt;
    std::vector<SmbiosStructure> structures;
    for (Bytes rest = *table; !rest.empty();) {
        const size_t length = rest.as<SMBIOS_HEADER>().byLength;
        const size_t end = rest.chars().find(std::string_view("\0\0", 2), length);
        if (length < sizeof(SMBIOS_HEADER) || end == std::string_view::npos) break;
        structures.push_back({rest.sub(0, length), rest.sub(length, end - length)});
        rest = rest.sub(end + 2);
    }
    return structures;
}

int SmBiosInit(bool smbiosOnly) {
    if (smbiosInitialized) return 0;
    smbiosImage = read_file(kSmbiosDevice, kMaxImage, O_SYNC).value_or("");
    auto structures = parse_smbios(smbiosImage);
    if (!structures) {
        SmBiosDeinit();
        return -1;
    }
    smbiosTable = std::move(*structures);
    smbiosInitialized = true;
    if (!smbiosOnly) pTovFwTable = getFwTable();
    return 0;
}

void SmBiosDeinit() {
    pTovFwTable.clear();
    smbiosTable.clear();
    smbiosImage.clear();
    smbiosInitialized = false;
}

template <class Record>
std::vector<Record> getSmbiosRecordsByType() {
    constexpr auto kind = std::get<RecordKind<Record>>(kRecordKinds);
    std::vector<Record> records;
    for (const auto& structure : smbiosTable) {
        if (structure.header().byType == kind.type) records.push_back(kind.decode(structure));
    }
    return records;
}

template std::vector<SMBIOS_BIOS_INFORMATION> getSmbiosRecordsByType();
template std::vector<SMBIOS_SYSTEM_INFORMATION> getSmbiosRecordsByType();
template std::vector<SMBIOS_SYSTEMSLOT> getSmbiosRecordsByType();
template std::vector<SMBIOS_ONBOARD_DEVICES_EX_INFORMATION> getSmbiosRecordsByType();
template std::vector<VZSMBIOS_SERV_SYS_ID> getSmbiosRecordsByType();
template std::vector<VZSMBIOS_DEVICE_COR> getSmbiosRecordsByType();
template std::vector<VZSMBIOS_VRZ_RACK_INFO> getSmbiosRecordsByType();
template std::vector<SMBIOS_NIC_PORT_MAP_INFO> getSmbiosRecordsByType();
template std::vector<VZSMBIOS_FW_INV> getSmbiosRecordsByType();

std::vector<TOV_FW_TBL> getFwTable() {
    const auto correlations = getSmbiosRecordsByType<VZSMBIOS_DEVICE_COR>();
    std::vector<TOV_FW_TBL> table;
    for (const auto& firmware : getSmbiosRecordsByType<VZSMBIOS_FW_INV>()) {
        TOV_FW_TBL row{.fwPackageVerStr = firmware.fwPackageVerStr};
        for (const auto& correlation : correlations) {
            if (correlation.header.wHandle != firmware.devHandle) continue;
            row.Name = correlation.Name;
            row.uefiLoc = correlation.uefiLoc;
            locate_by_handle(row, correlation.devHandle);
        }
        table.push_back(std::move(row));
    }
    return table;
}

std::optional<std::string> getFwVersionfromBios(uint8_t bus, uint8_t device) {
    for (const auto& row : pTovFwTable) {
        if (row.located && row.busNumber == bus && row.deviceNumber == device) {
            return row.fwPackageVerStr;
        }
    }
    return std::nullopt;
}
