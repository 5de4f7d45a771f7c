// The buffers that the SAS controller drivers take: those of the Common Storage Management
// Interface, the maker's two additions to it, and the mpt driver's host information.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using SasAddress = std::array<uint8_t, 8>;

enum CsmiCode : uint32_t {
    kCsmiGetControllerConfig = 0xCC770002,
    kCsmiGetControllerStatus = 0xCC770003,
    kCsmiGetRaidInfo = 0xCC77000A,
    kCsmiGetRaidConfig = 0xCC77000B,
    kCsmiGetPhyInfo = 0xCC770014,
    kCsmiSmpPassThru = 0xCC770017,
    kCsmiSspPassThru = 0xCC770018,
    kCsmiStpPassThru = 0xCC770019,
    kCsmiGetScsiAddress = 0xCC770021,
    kCsmiGetConnectorInfo = 0xCC770024,
    kCsmiGetLocation = 0xCC770025,
    kCsmiGetBriskCarrierInfo = 0xCC770026,
    kCsmiReadI2C = 0xCC770028,
};

// What the driver puts in a header's ReturnCode. Those not named here tell nothing either.
enum CsmiReturnCode : uint32_t {
    kCsmiSuccess = 0,
    kCsmiFailed = 1,
    kCsmiBadControlCode = 2,  // the driver does not serve the request
    kCsmiRaidSetOutOfRange = 1000,
    kCsmiNoSataDevice = 2009,
    kCsmiNotAnEndDevice = 2012,
    kCsmiNoScsiAddress = 2013,
    kCsmiNoDeviceAddress = 2014,
};

// Begins every CSMI buffer. The structures below are what follows it.
struct IOCTL_HEADER {
    uint32_t IOControllerNumber;
    uint32_t Length;
    uint32_t ReturnCode;
    uint32_t Timeout;
    uint16_t Direction;
    uint16_t padding;
};
// The driver finds the fields by their place in the buffer, so a member that shifts the layout
// must stop the build. Four 32-bit and two 16-bit fields make 20 bytes, and `padding` rounds 18 up
// to that, so what follows starts on a multiple of four. The check sees only the total: two fields
// of one size that trade places still pass.
static_assert(sizeof(IOCTL_HEADER) == 20);

inline constexpr uint8_t kBusTypePci = 3;

struct CSMI_SAS_CNTLR_CONFIG {
    using Revision = std::array<uint16_t, 4>;  // major, minor, build, release

    uint32_t baseAddresses[3];
    uint32_t uBoardID;
    uint16_t usSlotNumber;
    uint8_t bControllerClass;
    uint8_t bIoBusType;
    uint8_t bBusNumber;
    uint8_t bDeviceNumber;
    uint8_t bFunctionNumber;
    uint8_t restOfBusAddress[29];
    std::array<uint8_t, 81> szSerialNumber;
    // Text ends at byte 133 of the structure; this byte puts the 16-bit revisions on an even
    // offset without the compiler's own filling.
    uint8_t padding;
    Revision firmware;
    Revision bios;
    uint8_t unused[30];
};
static_assert(sizeof(CSMI_SAS_CNTLR_CONFIG) == 180);

enum CsmiControllerStatus : uint32_t { kControllerGood = 1, kControllerFailed = 2 };

struct CSMI_SAS_CNTLR_STATUS {
    uint32_t uStatus;
    uint8_t unused[32];
};
static_assert(sizeof(CSMI_SAS_CNTLR_STATUS) == 36);

struct CSMI_SAS_RAID_INFO {
    uint32_t uNumRaidSets;
    uint32_t uMaxDrivesPerSet;
    uint8_t unused[92];
};
static_assert(sizeof(CSMI_SAS_RAID_INFO) == 100);

// Followed by the set's drives.
struct CSMI_SAS_RAID_CONFIG {
    uint32_t uRaidSetIndex;
    uint8_t geometryAndState[11];
    uint8_t bDriveCount;
    uint8_t unused[20];
};
// The first drive therefore starts at byte 56, and a buffer for n drives takes 56 + 136 * n bytes:
// 600 for four.
static_assert(sizeof(IOCTL_HEADER) + sizeof(CSMI_SAS_RAID_CONFIG) == 56);

// The numbers are the driver's and follow from the order here, so a new name goes at the end or
// gets its own value.
enum RaidDriveStatus : uint8_t { kRaidOk, kRaidRebuilding, kRaidFailed, kRaidDegraded };
enum RaidDriveUsage : uint8_t { kUsedAsMember = 1, kUsedAsSpare = 2 };

struct CSMI_SAS_RAID_DRIVES {
    std::array<uint8_t, 40> bModel;
    std::array<uint8_t, 8> bFirmware;
    std::array<uint8_t, 40> bSerialNumber;
    SasAddress bSASAddress;
    uint8_t bSASLun[8];
    uint8_t bDriveStatus;
    uint8_t bDriveUsage;
    uint8_t unused[30];
};
static_assert(sizeof(CSMI_SAS_RAID_DRIVES) == 136);

// A type is the whole value, not a set of flags. read_phys drops the entire answer when either
// side of a phy in use has a bit outside kDeviceTypeBits: 0x10 with 0x20 passes, 0x10 with 0x81
// does not.
enum SasDeviceType : uint8_t {
    kNoDevice = 0,
    kEndDevice = 0x10,
    kEdgeExpander = 0x20,
    kFanoutExpander = 0x30,
    kDeviceTypeBits = 0x70,
};

// These are flags, and a device may set several. type_of compares the whole byte, so 0x08 is a SAS
// drive, but 0x09 is kTypeOther.
enum SasProtocol : uint8_t {
    kProtocolSata = 0x01,
    kProtocolSmp = 0x02,
    kProtocolSsp = 0x08,
    kProtocolBits = 0x0F,
};

// As a port identifier: the request goes by its phy.
inline constexpr uint8_t kAnyPort = 0xFF;

struct CSMI_SAS_IDENTIFY {
    uint8_t bDeviceType;
    uint8_t restricted;
    uint8_t bInitiatorPortProtocol;
    uint8_t bTargetPortProtocol;
    uint8_t restricted2[8];
    SasAddress bSASAddress;
    uint8_t bPhyIdentifier;
    uint8_t unused[7];
};

// A request takes its phy from `Identify` and its address from `Attached`, see target_of. For a
// device behind an expander, entity_behind fills in only the phy of the near side and leaves the
// rest of `Identify` zero.
struct CSMI_SAS_PHY_ENTITY {
    CSMI_SAS_IDENTIFY Identify;  // the near side
    uint8_t bPortIdentifier;
    uint8_t linkState[7];
    CSMI_SAS_IDENTIFY Attached;
};

struct CSMI_SAS_PHY_INFO {
    // Counts the phys in use, not the entries to look at: read_phys skips entries without a near
    // device. With a count of 2 and entries 0 and 5 in use, it has to read as far as entry 5.
    uint8_t bNumberOfPhys;
    uint8_t unused[3];
    std::array<CSMI_SAS_PHY_ENTITY, 32> Phy;
};
// An entity is 28 + 8 + 28 = 64 bytes, so 32 of them after the first four bytes make 2052.
static_assert(sizeof(CSMI_SAS_PHY_INFO) == 2052);

// Where a pass-through goes. All three kinds begin with it.
struct SasTarget {
    uint8_t bPhyIdentifier;
    uint8_t bPortIdentifier;
    uint8_t bConnectionRate;
    uint8_t unused;
    SasAddress bDestinationSASAddress;
};

struct CSMI_SAS_SMP_PASSTHRU {
    SasTarget target;
    uint32_t uRequestLength;
    std::array<uint8_t, 1020> Request;
    uint8_t bConnectionStatus;
    uint8_t unused[3];
    // CsmiSmpReportGeneral takes 0 here for no answer, and looks for the enclosure only within
    // this many bytes of the frame.
    uint32_t uResponseBytes;
    std::array<uint8_t, 1020> Response;
};
static_assert(sizeof(CSMI_SAS_SMP_PASSTHRU) == 2064);

// Followed by the data.
struct CSMI_SAS_SSP_PASSTHRU {
    SasTarget target;
    uint8_t bLun[8];
    uint8_t bCDBLength;
    uint8_t unused[3];
    std::array<uint8_t, 16> bCDB;
    uint32_t uFlags;
    uint8_t bAdditionalCDB[24];
    uint32_t uDataLength;

    // The driver's answer starts here; the fields above are the request.
    uint8_t bConnectionStatus;
    uint8_t unused2[3];
    uint8_t bDataPresent;  // what bResponse holds
    uint8_t bStatus;       // the SCSI status
    std::array<uint8_t, 2> bResponseLength;
    std::array<uint8_t, 256> bResponse;
    uint32_t uDataBytes;
};
// The value of bDataPresent with which bResponse holds sense data, where a device says why it
// ended a command with CHECK CONDITION.
inline constexpr uint8_t kSspSenseDataPresent = 2;
static_assert(sizeof(IOCTL_HEADER) + sizeof(CSMI_SAS_SSP_PASSTHRU) == 360);

// Followed by the data.
struct CSMI_SAS_STP_PASSTHRU {
    SasTarget target;
    uint8_t unused[4];
    std::array<uint8_t, 20> bCommandFIS;
    uint32_t uFlags;
    uint32_t uDataLength;

    uint8_t bConnectionStatus;
    uint8_t unused2[3];
    // ATA has no sense data in this reply: how the drive ended the command has to be read from
    // this frame.
    std::array<uint8_t, 20> bStatusFIS;
    uint8_t unused3[68];
};
static_assert(sizeof(IOCTL_HEADER) + sizeof(CSMI_SAS_STP_PASSTHRU) == 156);

// CsmiSasGetScsiAddress yields one for a SAS address, and CsmiSasGetLocation asks by one.
struct ScsiAddress {
    uint8_t bHostIndex;
    uint8_t bPathId;
    uint8_t bTargetId;
    uint8_t bLun;
};

struct CSMI_SAS_GET_SCSI_ADDRESS {
    SasAddress bSASAddress;
    uint8_t bSASLun[8];
    ScsiAddress address;
};
static_assert(sizeof(CSMI_SAS_GET_SCSI_ADDRESS) == 20);

struct CSMI_SAS_CONNECTOR_INFO {
    struct Connector {
        uint32_t uPinout;
        std::array<uint8_t, 16> bConnector;
        uint8_t unused[16];
    };
    std::array<Connector, 32> Reference;  // by phy
};
static_assert(sizeof(CSMI_SAS_CONNECTOR_INFO) == 1152);

// Followed by room for the identifiers.
struct CSMI_SAS_GET_LOCATION {
    ScsiAddress address;
    uint8_t bIdentify;
    uint8_t bNumberOfLocationIdentifiers;
    uint8_t bLengthOfLocationIdentifier;
    uint8_t padding;
};

struct CSMI_SAS_LOCATION_IDENTIFIER {
    uint32_t bLocationFlags;
    SasAddress bSASAddress;
    uint8_t lunAndNames[80];
    uint8_t bBayIdentifier;
    uint8_t bLocationState;
    uint8_t bI2cDeviceHandle;
    uint8_t unused;

    // The flags tell which of the fields hold something, so ask before reading bSASAddress or
    // bBayIdentifier. Flags of 0x21 give both, 0x20 the bay alone.
    bool has_address() const { return (bLocationFlags & 0x01) != 0; }
    bool has_bay() const { return (bLocationFlags & 0x20) != 0; }
};
// The most that the one-byte bNumberOfLocationIdentifiers can state, so a buffer with this much
// room holds any count: 28 + 255 * 96 = 24508 bytes.
inline constexpr size_t kMaxLocations = 255;
static_assert(sizeof(CSMI_SAS_LOCATION_IDENTIFIER) == 96);
static_assert(sizeof(IOCTL_HEADER) + sizeof(CSMI_SAS_GET_LOCATION) + kMaxLocations * 96 == 24508);

// Looked at only when bDevicePresent is not 0. A value other than these three leaves the carrier's
// last verdict as it was.
enum CarrierAnswer : uint8_t { kCarrierUnchecked = 0, kCarrierGenuine = 1, kCarrierRefused = 255 };

struct CSMI_SAS_BRISK_CARRIER_INFO {
    uint8_t bI2cDeviceHandle;
    uint8_t bDevicePresent;
    uint8_t bAuthenticationStatus;
    uint8_t unused[33];
};
static_assert(sizeof(CSMI_SAS_BRISK_CARRIER_INFO) == 36);

struct CSMI_SAS_I2C_TRANSFER {
    uint8_t bI2cDeviceHandle;
    uint8_t padding;
    uint16_t uOffset;
    // One transfer carries at most 512 bytes, although uTransferLength could state more.
    std::array<uint8_t, 512> bDataBuffer;
    uint16_t uTransferLength;
    uint16_t padding2;
};
static_assert(sizeof(CSMI_SAS_I2C_TRANSFER) == 520);

inline constexpr uint32_t kMptGetHostInfo = 0x80645a14;

struct qv_header_t {
    uint32_t iocnum;
    uint32_t host;
    uint32_t channel;
    uint32_t id;
    uint32_t lun;
};

struct qv_host_info_t {
    qv_header_t hdr;
    uint8_t pciIdentity[10];
    uint16_t host_no;
    uint8_t unused[68];
};
// The size alone would not notice host_no moving within the structure, so its offset is checked
// too: 20 bytes of header and 10 of PCI identity come before it.
static_assert(sizeof(qv_host_info_t) == 100 && offsetof(qv_host_info_t, host_no) == 30);
