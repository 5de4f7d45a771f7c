// What a drive and its carrier say about themselves.
#pragma once

#include "vrzScsi/libSasHba/model.h"

// Reads the drive that is attached to `entity`, and sets the status that it has by itself. What
// it does not answer stays as it was, unless it is another drive.
void UpdatePhyDrvData(const SAS_LL_HBA& hba, SAS_LL_PHYDRV& drive,
                      const CSMI_SAS_PHY_ENTITY& entity);

SsdWear UpdateSSDWearStatus(const WorkloadLog& log);
