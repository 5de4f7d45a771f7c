#include "vrzScsi/libSasHba/model.h"

#include <strings.h>

namespace {

constexpr size_t kSerialCharactersCompared = 16;

constexpr std::pair<DriveStatus, DriveStatus> kMissingStatus[] = {
    {kDriveOk, kDriveMissingWasOk},
    {kDrivePredictiveFailure, kDriveMissingWasPredictiveFailure},
    {kDriveOffline, kDriveMissingWasOffline},
    {kDriveFailed, kDriveMissingWasFailed},
    {kDriveWornOut, kDriveMissingWasWornOut},
    {kDriveNotAuthenticated, kDriveMissingWasNotAuthenticated},
};

template <class Predicate>
SAS_LL_PHYDRV* find_drive(SAS_LL_HBA& hba, Predicate matches) {
    for (auto& [index, drive] : hba.drives) {
        if (matches(drive)) return &drive;
    }
    return nullptr;
}

Condition condition_of(DriveStatus status) {
    switch (status) {
        case kDriveOther:
            return kConditionOther;
        case kDriveOk:
            return kConditionOk;
        case kDrivePredictiveFailure:
        case kDriveWornOut:
        case kDriveNotAuthenticated:
            return kConditionDegraded;
        default:
            return kConditionFailed;
    }
}

void SetPhyDrvCondition(VRZ_SAS_PHYSICAL& drive) {
    drive.Condition = condition_of(drive.Status);
}

// An enclosure knows its carriers better than the controller does, but either's refusal counts.
void take_carrier_verdict(SAS_LL_PHYDRV& drive) {
    const CarrierVerdict& verdict =
        drive.by_enclosure && drive.by_controller.status != kAuthenticationFailed
            ? drive.by_enclosure->carrier
            : drive.by_controller;
    drive.Data.phyDrvAuthenticationStatus = verdict.status;
    drive.Data.carrier = verdict.firmware;
}

// Lets wear, a predicted failure and the carrier have their say, and sets the condition.
void FinishPhyDrvStatus(VRZ_SAS_PHYSICAL& drive) {
    if (drive.Status == kDriveOk && drive.wear.worn_out) drive.Status = kDriveWornOut;
    if (drive.Status <= kDriveOk && drive.PredictiveFailure > kNoFailurePredicted) {
        drive.Status = kDrivePredictiveFailure;
    }
    if (condition_of(drive.Status) != kConditionFailed &&
        drive.phyDrvAuthenticationStatus == kAuthenticationFailed) {
        drive.Status = kDriveNotAuthenticated;
    }
    SetPhyDrvCondition(drive);
}

bool known_to_be_gone(const SAS_LL_HBA& hba, const SAS_LL_PHYDRV& drive) {
    const Survey& survey = hba.survey;
    if (drive.by_raid_set || survey.attached.contains(drive.bSASAddress)) return false;
    const POSITION position = drive.Position;
    if (position.Index == 0) return survey.phys_read;
    const auto box = hba.boxes.find(position.enclosure());
    if (position.in_enclosure() && box != hba.boxes.end() && !box->second.slots_read) return false;
    return survey.expanders_read;
}

// A drive behind an expander that sits in an enclosure may be in one of its slots. Until that
// enclosure has read them, nothing tells whether it holds the drive, and its word on the carrier.
bool awaits_enclosure(const SAS_LL_HBA& hba, const SAS_LL_PHYDRV& drive) {
    const POSITION position = drive.Position;
    if (position.Index == 0 || position.in_enclosure() || hba.survey.unread_enclosure) return false;
    const auto expander =
        std::find_if(hba.expanders.begin(), hba.expanders.end(),
                     [&](const SAS_LL_EXPANDER& known) { return known.Index == position.Index; });
    if (expander == hba.expanders.end() || expander->enclosure == SasAddress{}) return false;
    // Without its configuration page, an enclosure is known by the expander that leads to it.
    return std::none_of(hba.boxes.begin(), hba.boxes.end(), [&](const auto& entry) {
        const SAS_LL_BOX& box = entry.second;
        const bool its_own = box.logical_id == SasAddress{} ? box.host_expander == expander->Index
                                                            : box.logical_id == expander->enclosure;
        return (box.slots_read || box.slots_refused) && its_own;
    });
}

// Whether the drive's slot has had its say in this poll, beside an enclosure that coded it: its
// enclosure refused its slots, or it is in none that could code it.
bool slot_told(const SAS_LL_HBA& hba, const SAS_LL_PHYDRV& drive) {
    if (!drive.by_enclosure) return !awaits_enclosure(hba, drive);
    const auto box = hba.boxes.find(drive.by_enclosure->slot.enclosure());
    return box != hba.boxes.end() && box->second.slots_refused;
}

// A drive is removed only after a poll has shown it missing. Status "other" has no missing form.
void TestAndRemoveDrive(SAS_LL_HBA& hba, SAS_LL_PHYDRV& drive) {
    for (const auto& [status, missing] : kMissingStatus) {
        if (drive.Data.Status != status) continue;
        drive.Data.Status = missing;
        return SetPhyDrvCondition(drive.Data);
    }
    if (drive.Data.Status == kDriveOther && !drive.bGhost) return;
    const uint32_t index = drive.Data.Index;
    if (known_to_be_gone(hba, drive)) hba.drives.erase(index);
}

}  // namespace

SAS_LL_PHYDRV* InsertPhyDrv(SAS_LL_HBA& hba, SasAddress address) {
    if (hba.drives.size() >= kMaxDrives) return nullptr;
    IndexKept kept = {0, false};
    if (const auto reserved = hba.reserved.find(address); reserved != hba.reserved.end()) {
        kept = reserved->second;
        hba.reserved.erase(reserved);
    } else {
        kept.index = ++hba.NextIndex;
    }
    SAS_LL_PHYDRV& drive = hba.drives[kept.index];
    drive.Data.Index = kept.index;
    drive.mute_at_start = kept.at_start;
    return &drive;
}

void ReserveIndex(SAS_LL_HBA& hba, SasAddress address) {
    if (hba.reserved.size() >= kMaxDrives || hba.reserved.contains(address)) return;
    hba.reserved.emplace(address, IndexKept{++hba.NextIndex, !hba.polled});
}

SAS_LL_PHYDRV* FindPhyDrvBySasAddress(SAS_LL_HBA& hba, SasAddress address) {
    return find_drive(hba, [&](const auto& drive) { return drive.bSASAddress == address; });
}

SAS_LL_PHYDRV* FindPhyDrvByPosition(SAS_LL_HBA& hba, POSITION position, SasAddress address) {
    const auto is_there = [&](const SAS_LL_PHYDRV& drive) {
        return !drive.bGhost && drive.Position == position;
    };
    SAS_LL_PHYDRV* addressed = FindPhyDrvBySasAddress(hba, address);
    return addressed != nullptr && is_there(*addressed) ? addressed : find_drive(hba, is_there);
}

SAS_LL_PHYDRV* FindPhyDrvByName(SAS_LL_HBA& hba, SasAddress address, const std::string& serial) {
    return find_drive(hba, [&](const SAS_LL_PHYDRV& drive) {
        constexpr SasAddress kUnknown{};
        if (drive.Data.bDrvType != kTypeSata && drive.bSASAddress != kUnknown &&
            address != kUnknown) {
            return drive.bSASAddress == address;
        }
        if (serial.empty() != drive.Data.SerialNumber.empty()) {
            return address != kUnknown && drive.bSASAddress == address;
        }
        if (serial.empty()) return drive.bSASAddress == address;
        return strncasecmp(serial.c_str(), drive.Data.SerialNumber.c_str(),
                           kSerialCharactersCompared) == 0;
    });
}

bool heard_all(const SAS_LL_PHYDRV& drive) {
    return std::all_of(drive.sources.begin(), drive.sources.end(),
                       [](const mib::Hearing& source) { return source.heard(kSasPollInterval); });
}

bool is_missing(DriveStatus status) {
    return std::any_of(std::begin(kMissingStatus), std::end(kMissingStatus),
                       [&](const auto& change) { return change.second == status; });
}

void settle_drive(SAS_LL_HBA& hba, SAS_LL_PHYDRV& drive) {
    VRZ_SAS_PHYSICAL& data = drive.Data;
    const std::optional<RaidVerdict>& raid = drive.by_raid_set;
    data.MemberLogDrv = raid ? raid->membership : kNonMember;
    if (drive.present || drive.bGhost) data.OsName = drive.node;
    drive.withheld = false;

    if (drive.present || (raid && raid->fresh)) {
        // An old verdict must not hide what the drive itself has shown since.
        if (raid && (raid->fresh || data.Status == kDriveOk)) data.Status = raid->status;
        take_carrier_verdict(drive);
        if (slot_told(hba, drive)) hear(drive, kSlotSource);
        FinishPhyDrvStatus(data);
        // A RAID set's word that a drive is ok does not tell whether it is worn or failing, unless
        // nothing else can be heard of the drive.
        const bool unreachable = drive.bGhost && hba.survey.whole;
        if ((drive.present || drive.bGhost) && !unreachable) {
            const DriveStatus verdict = data.Status;
            data.Status = mib::vouched(verdict, heard_all(drive), kDriveOk, kDriveOther);
            drive.withheld = data.Status != verdict;
            SetPhyDrvCondition(data);
        }
    } else if (!raid || (!drive.bGhost && raid->status != kDriveFailed)) {
        TestAndRemoveDrive(hba, drive);
    }
}
