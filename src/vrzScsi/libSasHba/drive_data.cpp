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

uint32_t CsmiGetCapacity(const Link& link) {
    const Answer short_form = link.scsi(read_capacity_10());
    if (!short_form) return 0;
    if (const auto capacity = parse_capacity_10(*short_form)) return *capacity;
    const Answer long_form = link.scsi(read_capacity_16());
    return long_form ? parse_capacity_16(*long_form) : 0;
}

DriveSpeed CsmiGetDriveSpeed(const Link& link) {
    const Answer page = link.scsi(mode_sense(kGeometryPage));
    return page ? parse_drive_speed(*page) : kSpeedOther;
}

SmartSupport CsmiIsSmartSupported(const Link& link) {
    const Answer page = link.scsi(mode_sense(kExceptionsControlPage));
    if (!page) return kSmartUnknown;
    return exceptions_disabled(*page) ? kSmartDisabled : kSmartEnabled;
}

// Support is asked about until the drive answers: one lost request must not hide its failure.
void GetCsmiSmartStatus(const Link& link, VRZ_SAS_PHYSICAL& drive) {
    SmartSupport& support = drive.phyDrvSmartSupported;
    if (support == kSmartUnknown) support = CsmiIsSmartSupported(link);
    drive.PredictiveFailure = kPredictionUnknown;
    if (support != kSmartEnabled) return;
    if (const Answer page = link.scsi(log_sense(kExceptionsPage, 1204))) {
        drive.PredictiveFailure = parse_prediction(*page);
    }
}

void CsmiGetUsedReallocs(const Link& link, VRZ_SAS_PHYSICAL& drive) {
    if (const Answer header = link.scsi(read_grown_defects_header())) {
        drive.UsedReallocs = parse_defect_count(*header);
    }
}

struct Media {
    MediaType type = kMediaUnknown;
    bool offers_workload_log = false;
};

Media CsmiCheckSasPhyDrvSSDSupport(const Link& link) {
    const Answer pages = link.scsi(log_sense(kSupportedPages, 252));
    if (!pages) return {};
    if (!lists_page(*pages, kSolidStatePage)) return {kMediaRotating};
    return {kMediaSolidState, lists_page(*pages, kWorkloadPage)};
}

Media CsmiCheckSataPhyDrvSSDSupport(const Link& link) {
    const Answer identity = link.ata(identify_device());
    if (!identity) return {};
    if (!is_solid_state(*identity)) return {kMediaRotating};
    const Answer directory = link.ata(read_log_ext(kLogDirectory, 512));
    return {kMediaSolidState, directory && lists_log(*directory, kWorkloadLog)};
}

void CsmiUpdateSSDData(const Link& link, const VRZ_SAS_HBA& hba, VRZ_SAS_PHYSICAL& drive) {
    drive.wear = {};
    if (drive.bDrvType == kTypeOther) return;

    const bool sata = drive.bDrvType == kTypeSata;
    const Media media =
        sata ? CsmiCheckSataPhyDrvSSDSupport(link) : CsmiCheckSasPhyDrvSSDSupport(link);
    drive.phyDrvMediaType = media.type;
    if (media.type == kMediaSolidState) drive.RotationalSpeed = kSpeedSolidState;
    if (media.type == kMediaRotating && sata) drive.RotationalSpeed = kSpeedOther;
    if (!media.offers_workload_log || !hba.names_connectors()) return;

    const Answer page = sata ? link.ata(read_log_ext(kWorkloadLog, kWorkloadLogLength))
                             : link.scsi(log_sense(kWorkloadPage, kWorkloadLogLength));
    if (!page) return;
    if (const auto log = parse_workload_log(*page)) drive.wear = UpdateSSDWearStatus(*log);
}

void CsmiGetBriskCarrierAuthenticationStatus(const SAS_HANDLE& handle, VRZ_SAS_PHYSICAL& drive) {
    const auto conclude = [&](Authentication status, const Answer& memory = std::nullopt) {
        drive.phyDrvAuthenticationStatus = status;
        drive.carrier = memory ? parse_carrier_firmware(*memory) : CarrierFirmware{};
    };
    const uint8_t carrier = drive.phyDrvBriskCarrierI2CHandle;
    const auto info = CsmiSasGetBriskCarrierInfo(handle, carrier);
    if (!info || info->bDevicePresent == 0) {
        conclude(kAuthenticationOther);
    } else if (info->bAuthenticationStatus == kCarrierGenuine) {
        conclude(kAuthenticationPassed, CsmiSasReadI2C(handle, carrier, kCarrierHeadLength));
    } else if (info->bAuthenticationStatus == kCarrierUnchecked) {
        conclude(kAuthenticationNotSupported);
    } else if (info->bAuthenticationStatus == kCarrierRefused) {
        conclude(kAuthenticationFailed);
    }
}

// What is read only once is read again when another drive has taken the record's place.
void take_identity(const VRZ_SAS_HBA& hba, SAS_LL_PHYDRV& drive,
                   const CSMI_SAS_PHY_ENTITY& entity) {
    VRZ_SAS_PHYSICAL& data = drive.Data;
    if (drive.bSASAddress != entity.Attached.bSASAddress || drive.bGhost) {
        data.SerialNumber.clear();
        data.Capacity = 0;
        data.RotationalSpeed = kSpeedNotRead;
        data.phyDrvSmartSupported = kSmartUnknown;
    }
    drive.bSASAddress = entity.Attached.bSASAddress;
    data.szSASAddress = HexArrayToString(drive.bSASAddress);
    data.MemberLogDrv = kNonMember;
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
    take_identity(hba.Data, drive, entity);
    VRZ_SAS_PHYSICAL& data = drive.Data;
    Link link = {hba.hHBA, target_of(entity)};
    link.target.bPortIdentifier = kAnyPort;

    // A SATA drive's address belongs to its phy, so it does not show that the drive was exchanged.
    const bool sata = data.bDrvType == kTypeSata;
    if (sata || data.SerialNumber.empty()) {
        const std::string serial = CsmiGetSerialNumber(hba.hHBA, target_of(entity)).value_or("");
        if (serial != data.SerialNumber) data.phyDrvSmartSupported = kSmartUnknown;
        data.SerialNumber = serial;
    }
    if (sata || data.Capacity == 0) data.Capacity = CsmiGetCapacity(link);
    if (data.RotationalSpeed == kSpeedNotRead) {
        data.RotationalSpeed = sata ? kSpeedOther : CsmiGetDriveSpeed(link);
    }
    GetCsmiSmartStatus(link, data);
    if (!sata) CsmiGetUsedReallocs(link, data);
    GetDriveName(hba, drive);
    CsmiUpdateSSDData(link, hba.Data, data);
    CsmiGetBriskCarrierAuthenticationStatus(hba.hHBA, data);

    data.Status = data.Capacity == 0 ? kDriveFailed : kDriveOk;
    if (data.Model.empty()) data.Status = kDriveOffline;
    FinishPhyDrvStatus(data);
}
