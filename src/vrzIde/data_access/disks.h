// The sub-agent's half of the module: from the disk file and the disks themselves to the rows.
#pragma once

#include <optional>
#include <string>

#include "mib/container.h"
#include "mib/hearing.h"

// The hook's: each poll asks every listed disk, so a disk that stops answering is soon unheard.
inline constexpr std::chrono::seconds kIdePollInterval{60};

struct vrzIdeAtaDiskTable_entry {
    static constexpr int kOther = 1;
    static constexpr int kSataChannel = 4;
    static constexpr int kSataDisk = 3;
    static constexpr int kSataVersion = 3;

    int vrzIdeAtaDiskControllerIndex = 0;
    int vrzIdeAtaDiskIndex = 0;
    std::string vrzIdeAtaDiskModel;
    std::string vrzIdeAtaDiskFwRev;
    std::string vrzIdeAtaDiskSerialNumber;
    int vrzIdeAtaDiskStatus = 0;
    int vrzIdeAtaDiskCondition = 0;
    int vrzIdeAtaDiskCapacity = 0;
    int vrzIdeAtaDiskSmartEnabled = kOther;
    int vrzIdeAtaDiskTransferMode = kOther;
    int vrzIdeAtaDiskChannel = kSataChannel;
    int64_t vrzIdeAtaDiskNumber = 0;
    int vrzIdeAtaDiskLogicalDriveMember = kOther;
    int vrzIdeAtaDiskIsSpare = kOther;
    std::string vrzIdeAtaDiskOsName;
    int vrzIdeAtaDiskType = kSataDisk;
    int vrzIdeAtaDiskSataVersion = kSataVersion;
    int vrzIdeAtaDiskMediaType = 0;
    int vrzIdeAtaDiskSSDWearStatus = 0;
    int vrzIdeAtaDiskPowerOnHours = 0;
    int vrzIdeAtaDiskSSDPercntEndrnceUsed = 0;
    int vrzIdeAtaDiskSSDEstTimeRemainingHours = 0;
    int vrzIdeAtaDiskCurrTemperature = 0;
    int vrzIdeAtaDiskTemperatureThreshold = 0;
    int vrzIdeAtaDiskMaximumOperatingTemp = 0;
    int vrzIdeAtaDiskDestructiveOperatingTemp = 0;

    // The device listing's revision, which is shorter than the disk's own.
    std::string listed_revision;
    // An SSD's last answers, which the columns do not always show.
    std::optional<int> hours;
    std::optional<int> percentage_used;

    // The path's word on the disk (a condition); the status shows its ok only while the disk itself
    // answers IDENTIFY.
    int verdict = kOther;
    mib::Hearing disk;
    bool listed = false;        // by the last delivery; a disk that has left is no longer asked
    bool first_sight = false;   // its status is no change
    bool first_answer = false;  // nor is the ok of an answer that ends its silence since then
};

inline mib::Oid vrzIdeAtaDiskTable_oid() {
    return mib::enterprise({14, 2, 4, 1});
}

// Makes the next load look for the disk file, which it otherwise does every five minutes.
extern bool forceRefreshIde;

// Updates the rows, traps each change of status and reports the module's condition. Rows are never
// removed. Returns -1 when the collector has delivered nothing whole.
int netsnmp_arch_idedisk_container_load(mib::Container<vrzIdeAtaDiskTable_entry>& rows);
