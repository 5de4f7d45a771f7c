// What hangs below each SAS controller. The codes are those that the MIB serves.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mib/hearing.h"
#include "mib/status.h"
#include "mib/wear.h"
#include "vrzScsi/libSasHba/controller.h"

enum DriveStatus : uint8_t {
    kDriveOther = 1,
    kDriveOk = 2,
    kDrivePredictiveFailure = 3,  // or degraded in a RAID set
    kDriveOffline = 4,            // gave no model
    kDriveFailed = 5,             // gave no capacity, or failed in a RAID set
    kDriveMissingWasOk = 6,
    kDriveMissingWasPredictiveFailure = 7,
    kDriveMissingWasOffline = 8,
    kDriveMissingWasFailed = 9,
    kDriveWornOut = 10,
    kDriveMissingWasWornOut = 11,
    kDriveNotAuthenticated = 12,
    kDriveMissingWasNotAuthenticated = 13,
};

enum Membership : uint8_t { kMember = 2, kSpare = 3, kNonMember = 4 };
enum DrivePlacement : uint8_t { kPlacementOther = 1, kInternal = 2, kExternal = 3 };
enum HotPlugging : uint8_t { kHotPlugOther = 1, kHotPlug = 2, kNonHotPlug = 3 };
enum DriveType : uint8_t { kTypeOther = 1, kTypeSas = 2, kTypeSata = 3 };
enum MediaType : uint8_t { kMediaUnknown = 1, kMediaRotating = 2, kMediaSolidState = 3 };
enum SmartSupport : uint8_t { kSmartUnknown = 1, kSmartDisabled = 2, kSmartEnabled = 3 };

enum Authentication : uint8_t {
    kAuthenticationOther = 1,
    kAuthenticationNotSupported = 2,
    kAuthenticationFailed = 3,
    kAuthenticationPassed = 4,
};

inline constexpr uint32_t kNotAvailable = 0xFFFFFFFF;

struct SsdWear {
    WearStatus status = kWearOther;
    uint32_t power_on_hours = kNotAvailable;
    uint32_t endurance_used = kNotAvailable;  // in hundredths of a percent
    uint32_t hours_remaining = kNotAvailable;
    bool worn_out = false;
};

struct VRZ_SAS_PHYSICAL {
    uint32_t Index = 0;
    uint32_t Capacity = 0;  // in MiB
    uint32_t UsedReallocs = 0;
    DriveStatus Status = kDriveOther;
    uint8_t PredictiveFailure = kPredictionUnknown;
    uint8_t Condition = kConditionOther;
    Membership MemberLogDrv = kNonMember;
    DriveSpeed RotationalSpeed = kSpeedNotRead;
    DrivePlacement Placement = kPlacementOther;
    HotPlugging HotPlug = kHotPlugOther;
    uint8_t bPhyIdentifier = 0;
    DriveType bDrvType = kTypeOther;
    std::string LocationString;
    std::string Model;
    std::string FWRev;
    std::string SerialNumber;
    std::string OsName;
    std::string szSASAddress;
    MediaType phyDrvMediaType = kMediaUnknown;
    SsdWear wear;
    SmartSupport phyDrvSmartSupported = kSmartUnknown;
    CarrierFirmware carrier;
    Authentication phyDrvAuthenticationStatus = kAuthenticationOther;
    uint8_t phyDrvBriskCarrierI2CHandle = 0;
    std::string vrzSSboxModel;
    std::string vrzSSboxFWRev;
    std::string vrzSSboxVendor;
    std::string vrzSSboxSerialNumber;
};

// Where a device was found.
struct POSITION {
    static constexpr uint32_t kInEnclosure = 0x10000000;

    uint32_t Index = 0;  // 0 for the controller, an expander's index, or kInEnclosure | its number
    uint32_t PhyId = 0;  // the phy, or the slot

    bool in_enclosure() const { return (Index & kInEnclosure) != 0; }
    uint32_t enclosure() const { return Index & ~kInEnclosure; }
    bool operator==(const POSITION&) const = default;
};

// The device that the last path listing gave for the drive with that serial number.
struct ListedName {
    std::string device;
    std::string serial;
};

// What the controller or an enclosure says about a drive's carrier.
struct CarrierVerdict {
    Authentication status = kAuthenticationOther;
    CarrierFirmware firmware;
};

// What an enclosure or a RAID set last said about a drive. It stands until an answer replaces it;
// `fresh` tells that it is from this poll.
struct SlotVerdict {
    POSITION slot;
    CarrierVerdict carrier;
    bool fresh = false;
};

struct RaidVerdict {
    uint32_t set = 0;  // its number + 1
    DriveStatus status = kDriveOther;
    Membership membership = kNonMember;
    bool fresh = false;
};

// The sources of a drive's status. An "ok" rests on each of them having answered lately.
enum StatusSource : uint8_t {
    kPredictionSource,
    kWearSource,
    kRaidSource,
    kSlotSource,      // the enclosure's code for its slot
    kCarrierSource,   // the controller's word on the carrier in its bay
    kCapacitySource,  // READ CAPACITY, where it is asked
    kSourceCount,
};

// The controllers' poll, which also times how long a silent source stays heard.
inline constexpr std::chrono::seconds kSasPollInterval{120};

struct SAS_LL_PHYDRV {
    VRZ_SAS_PHYSICAL Data;
    std::array<mib::Hearing, kSourceCount> sources;  // since this drive took the record
    mib::Hearing first_asked;  // its first poll, from which a capacity never given is awaited
    SasAddress bSASAddress{};
    POSITION Position;
    bool present = false;        // it has answered in this poll
    bool withheld = false;       // in this poll, its ok awaits a source: the group's ok waits too
    bool mute_at_start = false;  // attached but mute at its controller's first poll
    uint32_t BayId = 0;
    bool bGhost = false;  // a RAID set names it, but no phy has ever shown it
    bool boxed = false;   // its location text names an enclosure
    std::string node;     // "/dev/sgN"
    std::optional<ListedName> listed;
    CarrierVerdict by_controller;
    std::optional<SlotVerdict> by_enclosure;
    std::optional<RaidVerdict> by_raid_set;
};

// Drive indexes.
using SAS_DRV_LIST = std::set<uint32_t>;

struct SAS_LL_LOGDRV {
    std::string OsName;
    SAS_DRV_LIST DiskIds;
    SAS_DRV_LIST SpareIds;
};

struct SAS_LL_EXPANDER {
    uint32_t Index;
    SasTarget target;
    uint8_t bTargetPortProtocol;
    SasAddress enclosure{};  // the logical identifier of the enclosure it sits in, or zero
};

struct SAS_LL_BOX {
    uint32_t vrzSSboxBusIndex = 0;  // its number on the controller
    SasAddress bSASAddress{};
    Identity identity;
    std::string vrzSSboxSerialNumber;
    std::string vrzSSboxHostConnector;
    unsigned vrzSSboxBoxOnConnector = 0;
    std::string vrzSSboxLocationString;
    SasAddress logical_id{};  // from its configuration page
    std::optional<std::vector<uint8_t>> vrzSSboxArrayDeviceElementStatus;  // of the last reading
    bool vrzSSboxSupportsDriveAuthentication = false;
    bool vrzSSboxTargetBasedManagement = false;
    uint32_t host_expander = 0;  // the expander whose own enclosure services it is, if any
    bool present = false;
    bool slots_read = false;     // in this poll
    bool slots_refused = false;  // in this poll: it will not place its drives
    bool lost = false;           // the last poll did not find it
};

// The maker's adapters have the codes from kFirstFixedPortModel to kLastModel.
enum HbaModel : uint8_t {
    kGenericModel = 2,
    kFirstFixedPortModel = 3,
    kFirstNamedPortModel = 9,
    kLastModel = 13,
};
enum HbaStatus : uint8_t { kHbaOther = 1, kHbaOk = 2, kHbaFailed = 3 };

struct VRZ_SAS_HBA {
    uint32_t Index = 0;  // its position in the enumeration
    std::string HWLocation;
    uint8_t Slot = 0;
    uint8_t Model = 0;
    uint8_t Condition = kConditionOther;
    uint8_t OverallCondition = kConditionOther;
    HbaStatus Status = kHbaOther;
    std::string FirmwareVersion;
    std::string BIOSVersion;
    std::string SerialNumber;
    uint8_t bus = 0;
    uint8_t dev = 0;
    uint8_t func = 0;

    bool is_makers_model() const { return Model >= kFirstFixedPortModel && Model <= kLastModel; }
    bool names_connectors() const { return Model >= kFirstNamedPortModel && Model <= kLastModel; }
};

// How far this poll could see. A device that did not answer is known to be gone only when its
// place was seen without it.
struct Survey {
    bool phys_read = false;
    bool expanders_read = false;    // and the phys of every expander that is attached
    std::set<SasAddress> attached;  // the expanders, and the end devices that do not answer
    bool unread_enclosure = false;  // one answered that is not read through SES
    bool mute_device = false;       // an end device did not say what it is
    // Every device has been seen, or the controller or an expander refused to show it: a drive that
    // only a RAID set names cannot be asked about itself.
    bool whole = false;
};

struct IndexKept {
    uint32_t index;
    bool at_start;  // at the controller's first poll
};

struct SAS_LL_HBA {
    SAS_HANDLE hHBA;
    VRZ_SAS_HBA Data;
    std::map<uint32_t, SAS_LL_PHYDRV> drives;          // by index
    std::map<uint32_t, SAS_LL_LOGDRV> logical_drives;  // by set number + 1
    std::map<uint32_t, SAS_LL_BOX> boxes;              // by number
    std::map<uint32_t, Condition> tapes;               // by phy + 1; never removed
    std::vector<SAS_LL_EXPANDER> expanders;            // in order of discovery; never removed
    uint32_t NextIndex = 0;                            // the last one given to a drive or expander
    std::map<SasAddress, IndexKept> reserved;          // for end devices yet to say what they are
    bool polled = false;                               // once its first poll has ended
    uint32_t NextBoxIndex = 0;
    std::optional<CSMI_SAS_CONNECTOR_INFO> connectors;  // the last answer
    Survey survey;
};

using SAS_LL_HEAD = std::vector<SAS_LL_HBA>;

// Far beyond any real topology. They bound a poll of a controller that keeps inventing devices.
inline constexpr size_t kMaxDrives = 2048;
inline constexpr size_t kMaxExpanders = 255;
inline constexpr size_t kMaxBoxes = 255;

// A drive with the index kept for the device at that address, or else the next one; null when there
// are too many.
SAS_LL_PHYDRV* InsertPhyDrv(SAS_LL_HBA& hba, SasAddress address);
// Keeps the next index for a device that has not said what it is, so that when it answers as a
// drive it stands where it would had it answered from the first.
void ReserveIndex(SAS_LL_HBA& hba, SasAddress address);

SAS_LL_PHYDRV* FindPhyDrvBySasAddress(SAS_LL_HBA& hba, SasAddress address);
// Of two drives last seen there, as after a swap, the one with that address.
SAS_LL_PHYDRV* FindPhyDrvByPosition(SAS_LL_HBA& hba, POSITION position, SasAddress address);
// By address; by serial number, if both sides have one, where the address is unknown or, as for
// SATA, not the drive's own.
SAS_LL_PHYDRV* FindPhyDrvByName(SAS_LL_HBA& hba, SasAddress address, const std::string& serial);

bool is_missing(DriveStatus status);

inline void hear(SAS_LL_PHYDRV& drive, StatusSource source) {
    drive.sources[source].answered();
}
// Every source has answered, and none has since been silent for as long as it takes to be unheard.
bool heard_all(const SAS_LL_PHYDRV& drive);

// Ends a drive's poll: its status, from its own answers and the verdicts that stand. One that was
// not found is missing, and is removed by a later poll that knows it to be gone; `drive` may
// therefore be gone afterwards.
void settle_drive(SAS_LL_HBA& hba, SAS_LL_PHYDRV& drive);
