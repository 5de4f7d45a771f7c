#include "vrzScsi/libSasHba/raid.h"

#include "vrzScsi/libSasHba/locations.h"

namespace {

constexpr uint32_t kRaidSetNumbers = 254;
constexpr size_t kMaxListEntries = 16;

DriveStatus status_of(uint8_t raid_status) {
    switch (raid_status) {
        case kRaidOk:
        case kRaidRebuilding:
            return kDriveOk;
        case kRaidFailed:
            return kDriveFailed;
        case kRaidDegraded:
            return kDrivePredictiveFailure;
        default:
            return kDriveOther;
    }
}

Membership membership_of(uint8_t usage) {
    if (usage == kUsedAsMember) return kMember;
    return usage == kUsedAsSpare ? kSpare : kNonMember;
}

// The entry's drive, or a ghost for it.
SAS_LL_PHYDRV* FindPhyDrvByConfig(SAS_LL_HBA& hba, const CSMI_SAS_RAID_DRIVES& entry) {
    const std::string serial = serial_text(entry.bSerialNumber);
    if (SAS_LL_PHYDRV* known = FindPhyDrvByName(hba, entry.bSASAddress, serial)) return known;

    SAS_LL_PHYDRV* ghost = InsertPhyDrv(hba);
    if (ghost == nullptr) return nullptr;
    ghost->bGhost = true;
    ghost->bSASAddress = entry.bSASAddress;
    ghost->Data.szSASAddress = HexArrayToString(entry.bSASAddress);
    ghost->Data.Model = Bytes(entry.bModel).text();
    ghost->Data.FWRev = Bytes(entry.bFirmware).text();
    ghost->Data.SerialNumber = serial;
    ghost->Data.HotPlug = hba.Data.names_connectors() ? kHotPlug : kHotPlugOther;
    return ghost;
}

SAS_LL_LOGDRV UpdateLogDrvData(SAS_LL_HBA& hba, const std::vector<CSMI_SAS_RAID_DRIVES>& entries) {
    SAS_LL_LOGDRV logical;
    for (const auto& entry : entries) {
        SAS_LL_PHYDRV* drive = FindPhyDrvByConfig(hba, entry);
        if (drive == nullptr) continue;
        drive->present = true;
        VRZ_SAS_PHYSICAL& data = drive->Data;
        data.Status = status_of(entry.bDriveStatus);
        FinishPhyDrvStatus(data);
        data.MemberLogDrv = membership_of(entry.bDriveUsage);
        SAS_DRV_LIST& list = data.MemberLogDrv == kSpare ? logical.SpareIds : logical.DiskIds;
        if (list.size() < kMaxListEntries) list.insert(data.Index);
    }
    return logical;
}

// Set numbers have gaps where sets were deleted.
void read_raid_sets(SAS_LL_HBA& hba, const CSMI_SAS_RAID_INFO& info) {
    auto& sets = hba.logical_drives;
    for (uint32_t set = 0; set < kRaidSetNumbers && sets.size() < info.uNumRaidSets; ++set) {
        if (hba.drives.size() >= kMaxDrives) return;
        if (const auto entries = CsmiSasGetRaidConfig(hba.hHBA, set, info.uMaxDrivesPerSet)) {
            sets[set + 1] = UpdateLogDrvData(hba, *entries);
        }
    }
}

}  // namespace

void CreateSasLogDrvList(SAS_LL_HBA& hba) {
    for (auto& [index, drive] : hba.drives) drive.Data.MemberLogDrv = kNonMember;
    hba.logical_drives.clear();
    const auto info = CsmiSasGetRaidInfo(hba.hHBA);
    if (info) read_raid_sets(hba, *info);

    for (auto next = hba.drives.begin(); next != hba.drives.end();) {
        SAS_LL_PHYDRV& drive = (next++)->second;
        // Only RAID information can tell whether a ghost is gone.
        if (info || !drive.bGhost) TestAndRemoveDrive(hba, drive);
    }
    if (info) SasGetLogicalDriveMapping(hba);
}
