#include "vrzScsi/libSasHba/discovery.h"

#include <strings.h>

#include "vrzScsi/libSasHba/drive_data.h"
#include "vrzScsi/libSasHba/enclosures.h"

namespace {

void InsertExpander(SAS_LL_HBA& hba, const CSMI_SAS_PHY_ENTITY& entity) {
    const auto is_same = [&](const SAS_LL_EXPANDER& expander) {
        return expander.target.bDestinationSASAddress == entity.Attached.bSASAddress;
    };
    if (hba.expanders.size() >= kMaxExpanders ||
        std::any_of(hba.expanders.begin(), hba.expanders.end(), is_same)) {
        return;
    }
    SasTarget target = target_of(entity);
    if (!hba.Data.names_connectors()) target.bPortIdentifier = 0;
    hba.expanders.push_back({++hba.NextIndex, target, entity.Attached.bTargetPortProtocol});
}

// A drive at a position that held none: one that has moved, a ghost come to life, or a new one.
SAS_LL_PHYDRV* adopt_drive(SAS_LL_HBA& hba, const CSMI_SAS_PHY_ENTITY& entity, POSITION position) {
    const auto serial = CsmiGetSerialNumber(hba.hHBA, target_of(entity));
    const SasAddress address = entity.Attached.bSASAddress;
    SAS_LL_PHYDRV* drive =
        serial ? FindPhyDrvByName(hba, address, *serial) : FindPhyDrvBySasAddress(hba, address);
    if (drive == nullptr) drive = InsertPhyDrv(hba);
    if (drive == nullptr) return nullptr;
    // The slot that an enclosure has just given it says more than a phy does.
    if (!drive->present || !drive->Position.in_enclosure()) drive->Position = position;
    return drive;
}

void ProcessDiskDriveInfo(SAS_LL_PHYDRV* drive, SAS_LL_HBA& hba, const CSMI_SAS_PHY_ENTITY& entity,
                          POSITION position, const Inquiry& inquiry) {
    if (drive == nullptr) drive = adopt_drive(hba, entity, position);
    if (drive == nullptr) return;
    drive->Data.Model = inquiry.model;
    drive->Data.FWRev = inquiry.identity.revision;
    UpdatePhyDrvData(hba, *drive, entity);
    drive->bGhost = false;
    drive->present = true;
}

void CsmiSmpDiscover(SAS_LL_HBA& hba, const SAS_LL_EXPANDER& expander, uint8_t phy) {
    const auto response = CsmiSasSmpPassThru(hba.hHBA, expander.target, smp_discover(phy));
    if (!response) return;
    const auto [device, is_virtual] = parse_discover(response->frame);
    if (device.bDeviceType == kNoDevice ||
        device.bSASAddress == expander.target.bDestinationSASAddress) {
        return;
    }

    const CSMI_SAS_PHY_ENTITY entity = entity_behind(expander.target, device);
    if (device.bDeviceType != kEndDevice) return InsertExpander(hba, entity);
    if (is_virtual) return ProcessBox(hba, entity);  // the expander's own enclosure services
    if ((device.bTargetPortProtocol & (kProtocolSata | kProtocolSsp)) == 0) return;

    const POSITION position = {expander.Index, phy};
    if (SAS_LL_PHYDRV* drive = FindPhyDrvBySasAddress(hba, device.bSASAddress)) {
        if (drive->present) return;
        drive->Position = position;
    }
    ProcessPhyDevice(hba, entity, position);
}

// The number of the expander's phys; 0 when it does not tell.
int CsmiSmpReportGeneral(const SAS_LL_HBA& hba, const SAS_LL_EXPANDER& expander) {
    if ((expander.bTargetPortProtocol & kProtocolSmp) == 0) return 0;
    const auto response = CsmiSasSmpPassThru(hba.hHBA, expander.target, smp_report_general());
    return response && response->uResponseBytes != 0 ? parse_number_of_phys(response->frame) : 0;
}

// The list grows while it is walked.
void ProcessExpanders(SAS_LL_HBA& hba) {
    for (size_t next = 0; next < hba.expanders.size(); ++next) {
        const SAS_LL_EXPANDER expander = hba.expanders[next];
        const int phys = CsmiSmpReportGeneral(hba, expander);
        for (int phy = 0; phy < phys; ++phy) CsmiSmpDiscover(hba, expander, phy);
    }
}

}  // namespace

void ProcessPhyDevice(SAS_LL_HBA& hba, const CSMI_SAS_PHY_ENTITY& entity, POSITION position) {
    const uint8_t type = entity.Attached.bDeviceType;
    if (type == kEdgeExpander || type == kFanoutExpander) return InsertExpander(hba, entity);

    SAS_LL_PHYDRV* drive = FindPhyDrvByPosition(hba, position, entity.Attached.bSASAddress);
    const auto inquiry =
        type == kEndDevice ? CsmiGetIdentifyInfo(hba.hHBA, target_of(entity)) : std::nullopt;
    if (!inquiry) {
        if (drive != nullptr) TestAndRemoveDrive(hba, *drive);
        return;
    }

    const std::string& vendor = inquiry->identity.vendor;
    if (vendor.empty()) return;
    if (inquiry->type == kDisk) {
        ProcessDiskDriveInfo(drive, hba, entity, position, *inquiry);
    } else if (inquiry->type == kTape) {
        hba.tapes[position.PhyId + 1] = kConditionOk;
    } else if (inquiry->type == kEnclosureServices && strncasecmp(vendor.c_str(), "QV", 2) == 0) {
        ProcessBox(hba, entity);
    }
}

void ProcessPhyInfo(SAS_LL_HBA& hba) {
    const auto info = CsmiSasGetPhyInfo(hba.hHBA);
    if (!info) return;
    int remaining = info->bNumberOfPhys;
    for (CSMI_SAS_PHY_ENTITY entity : info->Phy) {
        if (entity.Identify.bDeviceType == kNoDevice) continue;
        if (remaining-- == 0) break;
        entity.bPortIdentifier = kAnyPort;
        ProcessPhyDevice(hba, entity, {0, entity.Identify.bPhyIdentifier});
    }
    ProcessExpanders(hba);
}
