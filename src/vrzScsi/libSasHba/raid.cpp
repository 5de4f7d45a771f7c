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

// A refusal leaves the old verdicts standing, but it is the answer of a controller that has no RAID
// sets to tell of.
void hear_of_no_sets(SAS_LL_HBA& hba) {
    for (auto& [index, drive] : hba.drives) hear(drive, kRaidSource);
}

// The entry's drive, or a ghost for it.
SAS_LL_PHYDRV* FindPhyDrvByConfig(SAS_LL_HBA& hba, const CSMI_SAS_RAID_DRIVES& entry) {
    const std::string serial = serial_text(entry.bSerialNumber);
    if (SAS_LL_PHYDRV* known = FindPhyDrvByName(hba, entry.bSASAddress, serial)) return known;

    SAS_LL_PHYDRV* ghost = InsertPhyDrv(hba, entry.bSASAddress);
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

void UpdateLogDrvData(SAS_LL_HBA& hba, uint32_t set,
                      const std::vector<CSMI_SAS_RAID_DRIVES>& entries) {
    SAS_LL_LOGDRV& logical = hba.logical_drives[set];
    for (const auto& entry : entries) {
        SAS_LL_PHYDRV* drive = FindPhyDrvByConfig(hba, entry);
        if (drive == nullptr) continue;
        const Membership membership = membership_of(entry.bDriveUsage);
        drive->by_raid_set = {.set = set,
                              .status = status_of(entry.bDriveStatus),
                              .membership = membership,
                              .fresh = true};
        SAS_DRV_LIST& list = membership == kSpare ? logical.SpareIds : logical.DiskIds;
        if (list.size() < kMaxListEntries) list.insert(drive->Data.Index);
    }
}

// Set numbers have gaps where sets were deleted, which answer that there is no such set. Until as
// many sets as the count promises have told their configuration, a set that was not read may be
// one that has gone silent: its verdicts stand, and the controller has not told of every drive.
void read_raid_sets(SAS_LL_HBA& hba, const CSMI_SAS_RAID_INFO& info) {
    const auto& sets = hba.logical_drives;
    std::set<uint32_t> whole;
    for (uint32_t set = 0; set < kRaidSetNumbers && sets.size() < info.uNumRaidSets; ++set) {
        const auto config = CsmiSasGetRaidConfig(hba.hHBA, set, info.uMaxDrivesPerSet);
        // The driver does not serve the request: as without RAID information, no set has a word.
        if (config.refused()) return hear_of_no_sets(hba);
        if (!config) continue;
        UpdateLogDrvData(hba, set + 1, config->drives);
        if (config->whole) whole.insert(set + 1);
    }

    const bool all_read = whole.size() >= info.uNumRaidSets;
    for (auto& [index, drive] : hba.drives) {
        auto& verdict = drive.by_raid_set;
        if (all_read || (verdict && verdict->fresh)) hear(drive, kRaidSource);
        if (verdict && !verdict->fresh && (all_read || whole.contains(verdict->set))) {
            verdict.reset();
        }
    }
}

}  // namespace

void CreateSasLogDrvList(SAS_LL_HBA& hba) {
    hba.logical_drives.clear();
    const RaidInfoAnswer answer = CsmiSasGetRaidInfo(hba.hHBA);
    if (answer.answered && !answer.info) hear_of_no_sets(hba);
    if (!answer.info) return;
    read_raid_sets(hba, *answer.info);
    SasGetLogicalDriveMapping(hba);
}
