// Rows of the SAS controller and drive tables, and the trap for a drive whose status changed.
#pragma once

#include "mib/container.h"
#include "vrzScsi/libSasHba/model.h"

struct vrzSasHbaTable_entry : VRZ_SAS_HBA {
    int32_t vrzSasHbaIndex = 0;  // its place in the list, from 1
    std::string vrzSasHbaPciLocation;
};

struct vrzSasPhyDrvTable_entry : VRZ_SAS_PHYSICAL {
    int32_t vrzSasPhyDrvHbaIndex = 0;
    DrivePlacement vrzSasPhyDrvPlacement = kPlacementOther;  // as the location text has it
    int32_t vrzSasPhyDrvCurrTemperature = 0;
    int32_t vrzSasPhyDrvTemperatureThreshold = 0;
};

inline mib::Oid vrzSasHbaTable_oid() {
    return mib::enterprise({5, 5, 1, 1});
}

inline mib::Oid vrzSasPhyDrvTable_oid() {
    return mib::enterprise({5, 5, 2, 1});
}

int netsnmp_arch_sashba_container_load(mib::Container<vrzSasHbaTable_entry>& container);

// Also sends the traps and reports the group's condition. A drive that has left the model keeps its
// row with its last values, and no longer counts.
int netsnmp_arch_sasphydrv_container_load(mib::Container<vrzSasPhyDrvTable_entry>& container);
