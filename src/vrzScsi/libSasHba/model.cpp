#include "vrzScsi/libSasHba/model.h"

#include <strings.h>

namespace {

constexpr size_t kSerialCharactersCompared = 16;

constexpr std::pair<DriveStatus, DriveStatus> kMissingStatus[] = {
    {kDriveOther, kDriveOther},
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

}  // namespace

SAS_LL_PHYDRV* InsertPhyDrv(SAS_LL_HBA& hba) {
    if (hba.drives.size() >= kMaxDrives) return nullptr;
    SAS_LL_PHYDRV& drive = hba.drives[++hba.NextIndex];
    drive.Data.Index = hba.NextIndex;
    return &drive;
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
        return strncasecmp(serial.c_str(), drive.Data.SerialNumber.c_str(),
                           kSerialCharactersCompared) == 0;
    });
}

void SetPhyDrvCondition(VRZ_SAS_PHYSICAL& drive) {
    drive.Condition = condition_of(drive.Status);
}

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

void TestAndRemoveDrive(SAS_LL_HBA& hba, SAS_LL_PHYDRV& drive) {
    // Twice in one poll would remove a drive that nobody has seen missing.
    if (drive.present) return;
    for (const auto& [status, missing] : kMissingStatus) {
        if (drive.Data.Status != status) continue;
        drive.Data.Status = missing;
        SetPhyDrvCondition(drive.Data);
        drive.present = true;
        return;
    }
    const uint32_t index = drive.Data.Index;
    if (drive.Data.MemberLogDrv == kNonMember) hba.drives.erase(index);
}
