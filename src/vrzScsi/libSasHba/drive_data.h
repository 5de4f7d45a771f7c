// What a drive and its carrier say about themselves.
#pragma once

#include "vrzScsi/libSasHba/model.h"

// Reads the drive that is attached to `entity`, and sets its status and condition.
void UpdatePhyDrvData(const SAS_LL_HBA& hba, SAS_LL_PHYDRV& drive,
                      const CSMI_SAS_PHY_ENTITY& entity);

SsdWear UpdateSSDWearStatus(const WorkloadLog& log);
