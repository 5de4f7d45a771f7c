// The controller's RAID sets, and their verdicts on their members and spares.
#pragma once

#include "vrzScsi/libSasHba/model.h"

// Runs after discovery, so that only a drive which no phy shows becomes a ghost.
void CreateSasLogDrvList(SAS_LL_HBA& hba);
