// The rows of the host controller table: one for each port.
#pragma once

#include <chrono>
#include <string>

#include "mib/container.h"

// The hook's pace. A port whose calls fail for three polls no longer vouches for its ok.
inline constexpr std::chrono::seconds kFcPollInterval{120};

inline mib::Oid vrzFcaHostCntlrTable_oid() {
    return mib::enterprise({16, 2, 7, 1});
}

struct vrzFcaHostCntlrTable_entry {
    int vrzFcaHostCntlrIndex = 0;
    int vrzFcaHostCntlrSlot = 0;
    int vrzFcaHostCntlrModel = 0;
    int vrzFcaHostCntlrStatus = 0;
    int vrzFcaHostCntlrCondition = 0;
    std::string vrzFcaHostCntlrWorldWideName;
    std::string vrzFcaHostCntlrSerialNumber;
    std::string vrzFcaHostCntlrHwLocation;
    std::string vrzFcaHostCntlrWorldWidePortName;
    std::string vrzFcaHostCntlrFirmwareVersion;
    std::string vrzFcaHostCntlrOptionRomVersion;
    std::string vrzFcaHostCntlrPciLocation;
};

// Brings the rows up to date, sends a trap for each whose status changed, and reports the group's
// condition, which is not ok while a port's ok is withheld. Returns -1, and leaves all that alone,
// when no port is known.
int netsnmp_arch_fcahc_container_load(mib::Container<vrzFcaHostCntlrTable_entry>& rows);
