// Where the drives are: ports, bays, location texts and generic SCSI nodes.
#pragma once

#include "vrzScsi/libSasHba/model.h"

bool IsInternalPort(uint8_t model, uint32_t phy);

// The connector of a controller phy, such as "1I". Nothing when the model is not the maker's, or
// is one that has to be asked and has never answered.
std::optional<std::string> connector_name(const SAS_LL_HBA& hba, uint32_t phy);

// Takes the drive's bay and carrier from the controller. Returns false when the controller has not
// answered where a drive that it addresses sits; a refusal tells that it has no place to give.
bool GetDriveName(const SAS_LL_HBA& hba, SAS_LL_PHYDRV& drive);

// Names logical and physical drives after their /dev/sg nodes. A drive keeps its node until that is
// gone or is another's.
void SasGetLogicalDriveMapping(SAS_LL_HBA& hba);

void UpdatePhyDrvLocationInfo(SAS_LL_HBA& hba);
