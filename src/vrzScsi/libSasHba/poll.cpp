#include "vrzScsi/libSasHba/poll.h"

#include "common/hardware/pci.h"
#include "common/text.h"
#include "vrzScsi/libSasHba/discovery.h"
#include "vrzScsi/libSasHba/enclosures.h"
#include "vrzScsi/libSasHba/locations.h"
#include "vrzScsi/libSasHba/raid.h"

namespace {

constexpr uint8_t kNoSlot = 255;

// A board id is the PCI subsystem id above the subsystem vendor id.
constexpr std::pair<uint32_t, uint8_t> kBoardModels[] = {
    {0x40007A51, 3},  {0x40017A51, 3},  {0x40027A51, 3},  {0x40037A51, 3},  {0x40107A51, 4},
    {0x40207A51, 5},  {0x40307A51, 6},  {0x40407A51, 7},  {0x40507A51, 8},  {0x40C07A53, 9},
    {0x40D07A53, 10}, {0x40E07A53, 11}, {0x40F07A53, 12}, {0x41007A53, 13},
};

uint8_t model_of(uint32_t board_id) {
    for (const auto& [id, model] : kBoardModels) {
        if (id == board_id) return model;
    }
    return kGenericModel;
}

std::string version_text(CSMI_SAS_CNTLR_CONFIG::Revision revision) {
    return cut(format("%u.%u.%u.%u", revision[0], revision[1], revision[2], revision[3]), 16);
}

void take_configuration(VRZ_SAS_HBA& hba, const CSMI_SAS_CNTLR_CONFIG& config) {
    hba.Model = model_of(config.uBoardID);
    hba.FirmwareVersion = version_text(config.firmware);
    hba.BIOSVersion = version_text(config.bios);
    hba.SerialNumber = Bytes(config.szSerialNumber).text(0, 80);
    hba.bus = config.bBusNumber;
    hba.dev = config.bDeviceNumber;
    hba.func = config.bFunctionNumber;
    if (config.bIoBusType == kBusTypePci) hba.Slot = getPCISlotNum(hba.bus, hba.dev);
}

Reply<HbaStatus> read_status(const SAS_HANDLE& handle) {
    const auto status = CsmiSasGetControllerStatus(handle);
    if (!status) return status.failure<HbaStatus>();
    if (status->uStatus == kControllerGood) return kHbaOk;
    return status->uStatus == kControllerFailed ? kHbaFailed : kHbaOther;
}

// Found only once it gives a status of its own codes, or refuses to: one that answers garbage would
// otherwise take its place in the list, and give its drives their first rows, before it has said
// anything.
bool answers(const SAS_HANDLE& handle) {
    const auto status = read_status(handle);
    return status.told_nothing() || (status && *status != kHbaOther);
}

void UpdateHba(SAS_LL_HBA& hba) {
    VRZ_SAS_HBA& data = hba.Data;
    const auto config = CsmiSasGetControllerConfig(hba.hHBA);
    if (config) take_configuration(data, *config);
    const HbaStatus status = config ? read_status(hba.hHBA).value_or(kHbaOther) : kHbaOther;
    if (data.Status != kHbaFailed || status == kHbaOk) data.Status = status;
    data.Condition = data.Status;  // so a failed controller counts as degraded
    data.HWLocation = data.Slot == kNoSlot ? "" : format("Slot %d", data.Slot);
    if (!data.names_connectors()) return;
    if (const auto connectors = CsmiSasGetConnectorInfo(hba.hHBA)) hba.connectors = connectors;
}

// Everything counts as gone until the poll finds it again.
void clear_marks(SAS_LL_HBA& hba) {
    hba.survey = {};
    for (auto& [number, box] : hba.boxes) box.present = box.slots_read = box.slots_refused = false;
    for (auto& [index, condition] : hba.tapes) condition = kConditionFailed;
    for (auto& [index, drive] : hba.drives) {
        drive.present = false;
        drive.BayId = 0;
        if (drive.by_enclosure) drive.by_enclosure->fresh = false;
        if (drive.by_raid_set) drive.by_raid_set->fresh = false;
    }
}

// A RAID set is there to survive the failure of a member or a spare. They are missing only while
// their set does not answer, and then nobody knows that it has survived.
uint8_t weight_of(const VRZ_SAS_PHYSICAL& drive) {
    if (drive.MemberLogDrv == kNonMember || drive.Condition == kConditionDegraded ||
        is_missing(drive.Status)) {
        return drive.Condition;
    }
    if (drive.MemberLogDrv == kMember) return kConditionOther;
    return std::min<uint8_t>(drive.Condition, kConditionDegraded);
}

uint8_t overall_condition(const SAS_LL_HBA& hba) {
    uint8_t overall = hba.Data.Condition;
    for (const auto& [index, drive] : hba.drives) {
        overall = std::max(overall, weight_of(drive.Data));
    }
    for (const auto& [index, tape] : hba.tapes) overall = std::max<uint8_t>(overall, tape);
    return overall;
}

void UpdateSasHbaData(SAS_LL_HBA& hba) {
    UpdateHba(hba);
    clear_marks(hba);
    ProcessPhyInfo(hba);
    CreateSasLogDrvList(hba);
    drop_lost_boxes(hba);
    review_slot_verdicts(hba);
    for (auto next = hba.drives.begin(); next != hba.drives.end();) {
        settle_drive(hba, (next++)->second);
    }
    UpdatePhyDrvLocationInfo(hba);
    hba.Data.OverallCondition = overall_condition(hba);
    hba.polled = true;
}

}  // namespace

void CreateSasLists(SAS_LL_HEAD& list, size_t host_count) {
    for (uint32_t position = 0; position < host_count; ++position) {
        const auto is_there = [&](const SAS_LL_HBA& hba) { return hba.Data.Index == position; };
        if (std::any_of(list.begin(), list.end(), is_there)) continue;
        auto handle = OpenSasHandle(position);
        if (handle && answers(*handle)) {
            list.push_back({.hHBA = std::move(*handle), .Data = {.Index = position}});
        }
    }
}

void UpdateSasData(SAS_LL_HEAD& list) {
    for (SAS_LL_HBA& hba : list) UpdateSasHbaData(hba);
}
