// The controller's RAID sets, and the fate of the drives that a poll did not find.
#pragma once

#include "vrzScsi/libSasHba/model.h"

// Runs after discovery: for its members and spares, a RAID set has the last word.
void CreateSasLogDrvList(SAS_LL_HBA& hba);
