// The walk over a controller's phys and expanders. It marks what answers as present, and notes in
// the survey how far it could see.
#pragma once

#include "vrzScsi/libSasHba/model.h"

void ProcessPhyInfo(SAS_LL_HBA& hba);

// Whatever is attached at one position.
void ProcessPhyDevice(SAS_LL_HBA& hba, const CSMI_SAS_PHY_ENTITY& entity, POSITION position);

// A device further away, reached through the same controller phy and port as `via`.
inline CSMI_SAS_PHY_ENTITY entity_behind(SasTarget via, const CSMI_SAS_IDENTIFY& device) {
    return {.Identify = {.bPhyIdentifier = via.bPhyIdentifier},
            .bPortIdentifier = via.bPortIdentifier,
            .Attached = device};
}
