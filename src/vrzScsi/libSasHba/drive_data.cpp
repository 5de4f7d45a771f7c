#include "vrzScsi/libSasHba/drive_data.h"

#include "vrzScsi/libSasHba/locations.h"

namespace {

constexpr uint32_t kFewHours = 1368;
constexpr uint32_t kFullEndurance = 10000;

// The way to one drive.
struct Link {
    const SAS_HANDLE& handle;
    SasTarget target;

    Answer scsi(const Command& command) const {
        return CsmiSasSspPassThru(handle, target, command);
    }
    Answer ata(const Command& command) const { return CsmiSasStpPassThru(handle, target, command); }
};

DriveType type_of(uint8_t protocols) {
    if (protocols == kProtocolSata) return kTypeSata;
    return protocols == kProtocolSsp ? kTypeSas : kTypeOther;
}

// In MiB. A refusal is the drive's word that it gives no capacity, as is 0.
Reply<uint32_t> CsmiGetCapacity(const Link& link) {
    const Answer short_form = link.scsi(read_capacity_10());
    if (!short_form) return short_form.failure<uint32_t>();
    if (const auto capacity = parse_capacity_10(*short_form)) return *capacity;
    const Answer long_form = link.scsi(read_capacity_16());
    if (!long_form) return long_form.failure<uint32_t>();
    return parse_capacity_16(*long_form);
}

// Takes this poll's answer to READ CAPACITY, and returns whether the drive has failed for want of a
// capacity. One lost request fails no drive: the capacity it last gave stands, and until it gives
// one it is unheard. It has failed when it says that it has none, or when it has not answered for
// as long as a silent source takes to be unheard, since its last answer or its first poll.
bool take_capacity(SAS_LL_PHYDRV& drive, const Reply<uint32_t>& capacity) {
    VRZ_SAS_PHYSICAL& data = drive.Data;
    mib::Hearing& source = drive.sources[kCapacitySource];
    if (capacity) data.Capacity = *capacity;
    if (capacity.heard()) source.answered();
    if (capacity.told_nothing()) data.Capacity = 0;
    if (source.ever()) return data.Capacity == 0 || !source.heard(kSasPollInterval);
    return !drive.first_asked.heard(kSasPollInterval);
}

DriveSpeed CsmiGetDriveSpeed(const Link& link) {
    const Answer page = link.scsi(mode_sense(kGeometryPage));
    return page ? parse_drive_speed(*page) : kSpeedOther;
}

// Unknown when the drive refuses the page; nothing when it does not answer.
std::optional<SmartSupport> CsmiIsSmartSupported(const Link& link) {
    const Answer page = link.scsi(mode_sense(kExceptionsControlPage));
    if (!page) return page.heard() ? std::optional(kSmartUnknown) : std::nullopt;
    return exceptions_disabled(*page) ? kSmartDisabled : kSmartEnabled;
}

// Support is asked about until the drive tells: one lost request must not hide its failure.
// Returns whether the drive has told whether it predicts a failure. A refusal tells that it will
// not, and leaves what it told before.
bool GetCsmiSmartStatus(const Link& link, VRZ_SAS_PHYSICAL& drive) {
    SmartSupport& support = drive.phyDrvSmartSupported;
    if (support == kSmartUnknown) {
        const auto told = CsmiIsSmartSupported(link);
        if (!told) return false;
        support = *told;
    }
    if (support == kSmartDisabled) drive.PredictiveFailure = kPredictionUnknown;
    if (support != kSmartEnabled) return true;
    const Answer page = link.scsi(log_sense(kExceptionsPage, 1204));
    if (page) drive.PredictiveFailure = parse_prediction(*page);
    return page.heard();
}

void CsmiGetUsedReallocs(const Link& link, VRZ_SAS_PHYSICAL& drive) {
    if (const Answer header = link.scsi(read_grown_defects_header())) {
        drive.UsedReallocs = parse_defect_count(*header);
    }
}

struct Media {
    MediaType type;
    bool offers_workload_log = false;
};

Reply<Media> CsmiCheckSasPhyDrvSSDSupport(const Link& link) {
    const Answer pages = link.scsi(log_sense(kSupportedPages, 252));
    if (!pages) return pages.failure<Media>();
    if (!lists_page(*pages, kSolidStatePage)) return Media{kMediaRotating};
    return Media{kMediaSolidState, lists_page(*pages, kWorkloadPage)};
}

Reply<Media> CsmiCheckSataPhyDrvSSDSupport(const Link& link) {
    const Answer identity = link.ata(identify_device());
    if (!identity) return identity.failure<Media>();
    if (!is_solid_state(*identity)) return Media{kMediaRotating};
    // Without the directory, a worn drive would pass for one that keeps no workload log.
    const Answer directory = link.ata(read_log_ext(kLogDirectory, 512));
    if (!directory) return directory.failure<Media>();
    return Media{kMediaSolidState, lists_log(*directory, kWorkloadLog)};
}

// Wear is taken only from a workload log that was read, and ends only with the drive. Returns
// whether the drive has told all there is to tell about its wear: a refusal, or a log of an older
// layout, tells that it has nothing to tell.
bool CsmiUpdateSSDData(const Link& link, const VRZ_SAS_HBA& hba, VRZ_SAS_PHYSICAL& drive) {
    if (drive.bDrvType == kTypeOther) return true;

    const bool sata = drive.bDrvType == kTypeSata;
    const auto media =
        sata ? CsmiCheckSataPhyDrvSSDSupport(link) : CsmiCheckSasPhyDrvSSDSupport(link);
    if (!media) return media.heard();
    drive.phyDrvMediaType = media->type;
    if (media->type == kMediaSolidState) drive.RotationalSpeed = kSpeedSolidState;
    if (media->type == kMediaRotating && sata) drive.RotationalSpeed = kSpeedOther;
    if (!media->offers_workload_log || !hba.names_connectors()) return true;

    const Answer page = sata ? link.ata(read_log_ext(kWorkloadLog, kWorkloadLogLength))
                             : link.scsi(log_sense(kWorkloadPage, kWorkloadLogLength));
    const auto log = page ? parse_workload_log(*page) : std::nullopt;
    if (log) drive.wear = UpdateSSDWearStatus(*log);
    return page.heard();
}

// Returns whether the controller answered; a refusal leaves the last verdict.
bool CsmiGetBriskCarrierAuthenticationStatus(const SAS_HANDLE& handle, SAS_LL_PHYDRV& drive) {
    const uint8_t carrier = drive.Data.phyDrvBriskCarrierI2CHandle;
    const auto info = CsmiSasGetBriskCarrierInfo(handle, carrier);
    if (!info) return info.heard();
    CarrierVerdict& verdict = drive.by_controller;
    if (info->bDevicePresent == 0) {
        verdict = {kAuthenticationOther};
    } else if (info->bAuthenticationStatus == kCarrierGenuine) {
        verdict.status = kAuthenticationPassed;
        if (const Answer memory = CsmiSasReadI2C(handle, carrier, kCarrierHeadLength)) {
            verdict.firmware = parse_carrier_firmware(*memory);
        }
    } else if (info->bAuthenticationStatus == kCarrierUnchecked) {
        verdict = {kAuthenticationNotSupported};
    } else if (info->bAuthenticationStatus == kCarrierRefused) {
        verdict = {kAuthenticationFailed};
    }
    return true;
}

// Of the drive that had the record before, only the place is left. INQUIRY has just been read.
void start_afresh(SAS_LL_PHYDRV& drive) {
    const VRZ_SAS_PHYSICAL& old = drive.Data;
    drive = {.Data = {.Index = old.Index,
                      .LocationString = old.LocationString,
                      .Model = old.Model,
                      .FWRev = old.FWRev,
                      .phyDrvBriskCarrierI2CHandle = old.phyDrvBriskCarrierI2CHandle},
             .Position = drive.Position,
             .mute_at_start = drive.mute_at_start};
}

// Serial numbers tell whether another drive has taken the record's place; without them the address
// does. A SATA drive's address belongs to its phy, so its serial number is asked for every time.
void identify(const SAS_HANDLE& handle, SAS_LL_PHYDRV& drive, const CSMI_SAS_PHY_ENTITY& entity) {
    const std::string known = drive.Data.SerialNumber;
    const bool readdressed = drive.bSASAddress != entity.Attached.bSASAddress;
    const bool sata = type_of(entity.Attached.bTargetPortProtocol) == kTypeSata;
    if (!sata && !readdressed && !drive.bGhost && !known.empty()) return;

    const std::string serial = CsmiGetSerialNumber(handle, target_of(entity)).value_or("");
    const bool differs = serial.empty() || known.empty() ? readdressed : serial != known;
    if (differs && !drive.bGhost) start_afresh(drive);
    if (serial.empty()) return;
    if (known.empty()) drive.Data.phyDrvSmartSupported = kSmartUnknown;  // it may be another
    drive.Data.SerialNumber = serial;
}

void take_attachment(const VRZ_SAS_HBA& hba, SAS_LL_PHYDRV& drive,
                     const CSMI_SAS_PHY_ENTITY& entity) {
    VRZ_SAS_PHYSICAL& data = drive.Data;
    drive.bSASAddress = entity.Attached.bSASAddress;
    data.szSASAddress = HexArrayToString(drive.bSASAddress);
    data.bPhyIdentifier = entity.Identify.bPhyIdentifier;
    data.bDrvType = type_of(entity.Attached.bTargetPortProtocol);
    data.HotPlug = hba.is_makers_model() ? kHotPlug : kNonHotPlug;
    data.Placement = kPlacementOther;
    if (hba.is_makers_model()) {
        data.Placement = IsInternalPort(hba.Model, data.bPhyIdentifier) ? kInternal : kExternal;
    }
}

uint32_t hours_remaining(const WorkloadLog& log) {
    if (log.power_on_hours == 0 || log.endurance_used == 0) return kNotAvailable;
    const long double used = static_cast<long double>(log.endurance_used) / kFullEndurance;
    return static_cast<uint32_t>(std::max(log.power_on_hours / used - log.power_on_hours, 0.0L));
}

WearStatus wear_status(const SsdWear& wear) {
    if (wear.worn_out) return kWearWornOut;
    if (wear.endurance_used >= 9800) return kWearTwoPercentLeft;
    if (wear.endurance_used >= 9500) return kWearFivePercentLeft;
    return wear.hours_remaining < kFewHours ? kWearFewHoursLeft : kWearOk;
}

}  // namespace

SsdWear UpdateSSDWearStatus(const WorkloadLog& log) {
    // Without figures to go by, the drive's own flag decides.
    if (log.power_on_hours == 0xFFFF || log.endurance_used > 0x7FFF) {
        return {.worn_out = log.endurance_limit};
    }
    SsdWear wear = {.power_on_hours = log.power_on_hours,
                    .endurance_used = log.endurance_used,
                    .hours_remaining = hours_remaining(log),
                    .worn_out = log.endurance_limit && log.endurance_used >= kFullEndurance};
    wear.status = wear_status(wear);
    return wear;
}

void UpdatePhyDrvData(const SAS_LL_HBA& hba, SAS_LL_PHYDRV& drive,
                      const CSMI_SAS_PHY_ENTITY& entity) {
    const bool readdressed = drive.bSASAddress != entity.Attached.bSASAddress;
    identify(hba.hHBA, drive, entity);
    take_attachment(hba.Data, drive, entity);
    VRZ_SAS_PHYSICAL& data = drive.Data;
    Link link = {hba.hHBA, target_of(entity)};
    link.target.bPortIdentifier = kAnyPort;

    const bool sata = data.bDrvType == kTypeSata;
    if (!drive.first_asked.ever()) drive.first_asked.answered();
    const bool ask_capacity = sata || readdressed || data.Capacity == 0;
    const bool failed =
        take_capacity(drive, ask_capacity ? CsmiGetCapacity(link) : Reply<uint32_t>(data.Capacity));
    // "Other" may have been a lost request.
    if (data.RotationalSpeed <= kSpeedOther) {
        data.RotationalSpeed = sata ? kSpeedOther : CsmiGetDriveSpeed(link);
    }
    if (GetCsmiSmartStatus(link, data)) hear(drive, kPredictionSource);
    if (!sata) CsmiGetUsedReallocs(link, data);
    const bool located = GetDriveName(hba, drive);
    if (CsmiUpdateSSDData(link, hba.Data, data)) hear(drive, kWearSource);
    // Only the maker's controllers have bays with carriers, and only a drive in a bay has one. The
    // answer is of the carrier asked for, which is this drive's only once its bay is known.
    const bool carrier_told = CsmiGetBriskCarrierAuthenticationStatus(hba.hHBA, drive);
    if (!hba.Data.is_makers_model() ||
        (located && (carrier_told || data.phyDrvBriskCarrierI2CHandle == 0))) {
        hear(drive, kCarrierSource);
    }

    data.Status = failed ? kDriveFailed : kDriveOk;
    if (data.Model.empty()) data.Status = kDriveOffline;
}
