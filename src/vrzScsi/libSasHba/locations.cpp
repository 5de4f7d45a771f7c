#include "vrzScsi/libSasHba/locations.h"

#include <fcntl.h>
#include <scsi/sg.h>

#include "common/text.h"

namespace {

using Locations = std::vector<CSMI_SAS_LOCATION_IDENTIFIER>;

constexpr uint32_t kPhysPerPort = 4;
constexpr int kGenericNodes = 256;

struct Port {
    bool internal;
    const char* name;  // null where the controller is asked
};

// From kFirstFixedPortModel on: the port of the first four phys, and that of the others.
constexpr Port kPorts[][2] = {
    {{true, "2I"}, {true, "1I"}},
    {{true, "1I"}, {true, "??"}},
    {{true, "2I"}, {false, "1E"}},
    {{true, "1I"}, {true, "??"}},
    {{false, "1E"}, {false, "2E"}},
    {{false, "2E"}, {false, "1E"}},
    {{true}, {true}},
    {{false}, {false}},
    {{true}, {true}},
    {{true}, {true}},
    {{true}, {false}},
};
static_assert(std::size(kPorts) == kLastModel - kFirstFixedPortModel + 1);

const Port* port_of(uint8_t model, uint32_t phy) {
    if (model < kFirstFixedPortModel || model > kLastModel) return nullptr;
    return &kPorts[model - kFirstFixedPortModel][phy < kPhysPerPort ? 0 : 1];
}

std::optional<std::string> CsmiGetPortId(const SAS_LL_HBA& hba, uint32_t phy) {
    const auto& info = hba.connectors;
    if (!info || phy >= info->Reference.size()) return std::nullopt;
    return RemoveTrailingBlanks(Bytes(info->Reference[phy].bConnector).text(0, 4));
}

// The address of a disk or tape node of that SCSI host.
std::optional<ScsiAddress> address_of_node(const std::string& path, int host) {
    const Device node = open_device(path, O_RDONLY);
    sg_scsi_id id{};
    if (!node || platform::ioctl(node.fd(), SG_GET_SCSI_ID, &id) != 0) return std::nullopt;
    if (id.host_no != host || (id.scsi_type != kDisk && id.scsi_type != kTape)) return std::nullopt;
    const auto byte = [](int number) { return static_cast<uint8_t>(number); };
    return ScsiAddress{byte(id.host_no), byte(id.channel), byte(id.scsi_id), byte(id.lun)};
}

// Gives the listed drives their bays. Returns whether any of them is among the locations.
bool locate_drives(SAS_LL_HBA& hba, const SAS_DRV_LIST& indexes, const Locations& locations) {
    bool found = false;
    for (const uint32_t index : indexes) {
        SAS_LL_PHYDRV& drive = hba.drives.at(index);
        for (const auto& location : locations) {
            if (!location.has_address() || location.bSASAddress != drive.bSASAddress) continue;
            found = true;
            if (location.has_bay() && !drive.Position.in_enclosure()) {
                drive.BayId = location.bBayIdentifier;
            }
        }
    }
    return found;
}

SAS_LL_LOGDRV* FindMatchingLocation(SAS_LL_HBA& hba, const Locations& locations) {
    for (auto& [index, logical] : hba.logical_drives) {
        locate_drives(hba, logical.SpareIds, locations);
        if (locate_drives(hba, logical.DiskIds, locations)) return &logical;
    }
    return nullptr;
}

void name_single_drive(SAS_LL_HBA& hba, const Locations& locations, const std::string& path) {
    if (locations.size() != 1 || !locations[0].has_address()) return;
    SAS_LL_PHYDRV* drive = FindPhyDrvBySasAddress(hba, locations[0].bSASAddress);
    if (drive == nullptr) return;
    if (locations[0].has_bay()) drive->BayId = locations[0].bBayIdentifier;
    drive->node = path;
}

void release_node(SAS_LL_HBA& hba, const std::string& path) {
    for (auto& [index, drive] : hba.drives) {
        if (drive.node == path) drive.node.clear();
    }
}

void place_in_box(SAS_LL_PHYDRV& drive, const SAS_LL_BOX& box) {
    VRZ_SAS_PHYSICAL& data = drive.Data;
    drive.BayId = drive.Position.PhyId;
    drive.boxed = true;
    data.LocationString = format("%s Bay %u", box.vrzSSboxLocationString.c_str(), drive.BayId);
    data.vrzSSboxModel = box.identity.product;
    data.vrzSSboxFWRev = box.identity.revision;
    data.vrzSSboxVendor = box.identity.vendor;
    data.vrzSSboxSerialNumber = box.vrzSSboxSerialNumber;
}

// Without a bay an earlier text stays, so that a missing drive still tells where it was, unless it
// names an enclosure that the drive has been found outside of.
void place_on_port(const SAS_LL_HBA& hba, SAS_LL_PHYDRV& drive) {
    std::string& text = drive.Data.LocationString;
    if (drive.BayId == 0 && !text.empty() && !(drive.present && drive.boxed)) return;
    drive.boxed = false;
    // The port is that of the controller's phy that leads to the drive, through any expander.
    const uint32_t port_phy = drive.Data.bPhyIdentifier;
    const uint32_t phy = drive.Position.PhyId;
    text = hba.Data.is_makers_model() ? "Port " + connector_name(hba, port_phy).value_or("??") : "";
    text += drive.BayId != 0 ? format(" Bay %u", drive.BayId) : format(" Device %u", phy);
    // A drive that has left its enclosure must not go on naming it.
    VRZ_SAS_PHYSICAL& data = drive.Data;
    for (std::string* field : {&data.vrzSSboxModel, &data.vrzSSboxFWRev, &data.vrzSSboxVendor,
                               &data.vrzSSboxSerialNumber}) {
        field->clear();
    }
}

}  // namespace

bool IsInternalPort(uint8_t model, uint32_t phy) {
    const Port* port = port_of(model, phy);
    return port != nullptr && port->internal;
}

std::optional<std::string> connector_name(const SAS_LL_HBA& hba, uint32_t phy) {
    const Port* port = port_of(hba.Data.Model, phy);
    if (port == nullptr) return std::nullopt;
    return port->name != nullptr ? port->name : CsmiGetPortId(hba, phy);
}

bool GetDriveName(const SAS_LL_HBA& hba, SAS_LL_PHYDRV& drive) {
    // A refusal, or the answer that the drive has no address, tells that the controller has no
    // place to give, as for a member of a RAID set, which the host does not see.
    const auto address = CsmiSasGetScsiAddress(hba.hHBA, drive.bSASAddress);
    if (!address) return address.heard();
    const auto locations = CsmiSasGetLocation(hba.hHBA, *address);
    if (!locations) return locations.heard();
    if (locations->size() != 1) return true;
    const CSMI_SAS_LOCATION_IDENTIFIER& location = locations->front();
    if (location.has_address() && location.has_bay() && location.bSASAddress == drive.bSASAddress) {
        drive.BayId = location.bBayIdentifier;
        drive.Data.phyDrvBriskCarrierI2CHandle = location.bI2cDeviceHandle;
    }
    return true;
}

void SasGetLogicalDriveMapping(SAS_LL_HBA& hba) {
    for (auto& [index, drive] : hba.drives) {
        if (!drive.node.empty() && !file_exists(drive.node)) drive.node.clear();
    }
    const auto host = scsi_host_number(hba.hHBA);
    if (!host) return;
    for (int number = 0; number < kGenericNodes; ++number) {
        const std::string path = format("/dev/sg%d", number);
        const auto address = address_of_node(path, *host);
        if (!address) continue;
        const Locations locations = CsmiSasGetLocation(hba.hHBA, *address).value_or(Locations{});
        if (locations.empty()) continue;
        release_node(hba, path);
        if (SAS_LL_LOGDRV* logical = FindMatchingLocation(hba, locations)) {
            logical->OsName = path;
        } else {
            name_single_drive(hba, locations, path);
        }
    }
}

void UpdatePhyDrvLocationInfo(SAS_LL_HBA& hba) {
    for (auto& [index, drive] : hba.drives) {
        const POSITION position = drive.Position;
        if (drive.bGhost) {
            drive.Data.LocationString = format("Unknown (%u)", index);
        } else if (position.in_enclosure() && hba.boxes.contains(position.enclosure())) {
            place_in_box(drive, hba.boxes.at(position.enclosure()));
        } else if (!drive.by_enclosure) {  // else its enclosure is gone, and the text stays
            place_on_port(hba, drive);
        }
    }
}
