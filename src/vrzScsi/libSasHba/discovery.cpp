#include "vrzScsi/libSasHba/discovery.h"

#include <strings.h>

#include "vrzScsi/libSasHba/drive_data.h"
#include "vrzScsi/libSasHba/enclosures.h"

namespace {

void InsertExpander(SAS_LL_HBA& hba, const CSMI_SAS_PHY_ENTITY& entity) {
    hba.survey.attached.insert(entity.Attached.bSASAddress);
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
    if (drive == nullptr) drive = InsertPhyDrv(hba, address);
    if (drive == nullptr) return nullptr;
    // The slot that an enclosure has just given it says more than a phy does.
    if (!drive->present || !drive->Position.in_enclosure()) drive->Position = position;
    return drive;
}

// A SAS drive takes its address, and so its row, along when it moves into another's place.
SAS_LL_PHYDRV* drive_at(SAS_LL_HBA& hba, const CSMI_SAS_IDENTIFY& device, POSITION position) {
    SAS_LL_PHYDRV* drive = FindPhyDrvByPosition(hba, position, device.bSASAddress);
    const SAS_LL_PHYDRV* addressed = FindPhyDrvBySasAddress(hba, device.bSASAddress);
    const bool moved =
        addressed != nullptr && addressed != drive && addressed->Data.bDrvType == kTypeSas;
    return moved ? nullptr : drive;
}

// A device that does not say what it is may be the drive that was last seen in its place. One that
// `may_be_a_drive` and is none that we know keeps an index for when it answers.
void note_mute_device(SAS_LL_HBA& hba, const CSMI_SAS_IDENTIFY& device, POSITION position,
                      bool may_be_a_drive = false) {
    hba.survey.attached.insert(device.bSASAddress);
    hba.survey.mute_device = true;
    if (const SAS_LL_PHYDRV* drive = drive_at(hba, device, position)) {
        hba.survey.attached.insert(drive->bSASAddress);
    } else if (may_be_a_drive && FindPhyDrvBySasAddress(hba, device.bSASAddress) == nullptr) {
        ReserveIndex(hba, device.bSASAddress);
    }
}

void ProcessDiskDriveInfo(SAS_LL_HBA& hba, const CSMI_SAS_PHY_ENTITY& entity, POSITION position,
                          const Inquiry& inquiry) {
    SAS_LL_PHYDRV* drive = drive_at(hba, entity.Attached, position);
    if (drive == nullptr) drive = adopt_drive(hba, entity, position);
    if (drive == nullptr) return;
    drive->Data.Model = inquiry.model;
    drive->Data.FWRev = inquiry.identity.revision;
    UpdatePhyDrvData(hba, *drive, entity);
    drive->bGhost = false;
    drive->present = true;
}

void process_expander_phy(SAS_LL_HBA& hba, const SAS_LL_EXPANDER& expander, uint8_t phy,
                          const DiscoveredPhy& discovered) {
    const auto& [device, is_virtual] = discovered;
    if (device.bDeviceType == kNoDevice ||
        device.bSASAddress == expander.target.bDestinationSASAddress) {
        return;
    }

    const CSMI_SAS_PHY_ENTITY entity = entity_behind(expander.target, device);
    if (device.bDeviceType != kEndDevice) return InsertExpander(hba, entity);
    if (is_virtual) return ProcessBox(hba, entity, expander.Index);  // its own enclosure services

    const POSITION position = {expander.Index, phy};
    if ((device.bTargetPortProtocol & (kProtocolSata | kProtocolSsp)) == 0) {
        return note_mute_device(hba, device, position);
    }
    if (SAS_LL_PHYDRV* drive = FindPhyDrvBySasAddress(hba, device.bSASAddress)) {
        if (drive->present) return;
        drive->Position = position;
    }
    ProcessPhyDevice(hba, entity, position);
}

// What an expander told of a phy.
struct Told {
    bool read;   // it showed what is there
    bool heard;  // or it refused to
};

Told CsmiSmpDiscover(SAS_LL_HBA& hba, const SAS_LL_EXPANDER& expander, uint8_t phy) {
    const auto response = CsmiSasSmpPassThru(hba.hHBA, expander.target, smp_discover(phy));
    if (response) process_expander_phy(hba, expander, phy, parse_discover(response->frame));
    return {response.has_value(), response.heard()};
}

// The number of the expander's phys; nothing when it does not tell. Notes the enclosure it sits in.
Reply<int> CsmiSmpReportGeneral(const SAS_LL_HBA& hba, SAS_LL_EXPANDER& expander) {
    const auto response = CsmiSasSmpPassThru(hba.hHBA, expander.target, smp_report_general());
    if (!response) return response.failure<int>();
    if (response->uResponseBytes == 0) return std::nullopt;
    expander.enclosure =
        parse_enclosure_of_expander(Bytes(response->frame).sub(0, response->uResponseBytes));
    return parse_number_of_phys(response->frame);
}

// Tells whether every expander that is still attached has told about all its phys, or at least
// answered for each. The list grows while it is walked.
void ProcessExpanders(SAS_LL_HBA& hba) {
    std::vector<SasAddress> unread;
    std::vector<SasAddress> unheard;
    for (size_t next = 0; next < hba.expanders.size(); ++next) {
        if ((hba.expanders[next].bTargetPortProtocol & kProtocolSmp) == 0) continue;
        const Reply<int> phys = CsmiSmpReportGeneral(hba, hba.expanders[next]);
        const SAS_LL_EXPANDER expander = hba.expanders[next];
        Told all = {phys.value_or(0) > 0, phys.heard()};
        for (int phy = 0; phy < phys.value_or(0); ++phy) {
            const Told told = CsmiSmpDiscover(hba, expander, phy);
            all = {all.read && told.read, all.heard && told.heard};
        }
        if (!all.read) unread.push_back(expander.target.bDestinationSASAddress);
        if (!all.heard) unheard.push_back(expander.target.bDestinationSASAddress);
    }
    const auto attached = [&](SasAddress address) { return hba.survey.attached.contains(address); };
    hba.survey.expanders_read = std::none_of(unread.begin(), unread.end(), attached);
    hba.survey.whole =
        !hba.survey.mute_device && std::none_of(unheard.begin(), unheard.end(), attached);
}

// The phys in use. None for an answer with device types that cannot be: taken at its word, it would
// show every drive as pulled.
Reply<std::vector<CSMI_SAS_PHY_ENTITY>> read_phys(const SAS_HANDLE& handle) {
    const auto info = CsmiSasGetPhyInfo(handle);
    if (!info) return info.failure<std::vector<CSMI_SAS_PHY_ENTITY>>();
    std::vector<CSMI_SAS_PHY_ENTITY> phys;
    for (const CSMI_SAS_PHY_ENTITY& entity : info->Phy) {
        if (phys.size() == info->bNumberOfPhys) break;
        if (entity.Identify.bDeviceType == kNoDevice) continue;
        const uint8_t types = entity.Identify.bDeviceType | entity.Attached.bDeviceType;
        if ((types & ~kDeviceTypeBits) != 0) return {};
        phys.push_back(entity);
    }
    return phys;
}

}  // namespace

void ProcessPhyDevice(SAS_LL_HBA& hba, const CSMI_SAS_PHY_ENTITY& entity, POSITION position) {
    const uint8_t type = entity.Attached.bDeviceType;
    if (type == kEdgeExpander || type == kFanoutExpander) return InsertExpander(hba, entity);
    if (type != kEndDevice) return;

    const auto inquiry = CsmiGetIdentifyInfo(hba.hHBA, target_of(entity));
    if (!inquiry || inquiry->identity.vendor.empty()) {
        return note_mute_device(hba, entity.Attached, position, /*may_be_a_drive=*/true);
    }

    const std::string& vendor = inquiry->identity.vendor;
    if (inquiry->type == kDisk) {
        ProcessDiskDriveInfo(hba, entity, position, *inquiry);
    } else if (inquiry->type == kTape) {
        hba.tapes[position.PhyId + 1] = kConditionOk;
    } else if (inquiry->type == kEnclosureServices) {
        if (strncasecmp(vendor.c_str(), "QV", 2) == 0) return ProcessBox(hba, entity);
        hba.survey.unread_enclosure = true;
    }
}

void ProcessPhyInfo(SAS_LL_HBA& hba) {
    const auto phys = read_phys(hba.hHBA);
    // A controller that will not show its phys shows nothing of its drives either.
    hba.survey.whole = phys.told_nothing();
    if (!phys || phys->empty()) return;
    for (CSMI_SAS_PHY_ENTITY entity : *phys) {
        entity.bPortIdentifier = kAnyPort;
        ProcessPhyDevice(hba, entity, {0, entity.Identify.bPhyIdentifier});
    }
    hba.survey.phys_read = true;
    ProcessExpanders(hba);
}
