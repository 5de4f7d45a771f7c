// What the NVMe disks say about themselves, and where they are.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "mib/hearing.h"
#include "mib/status.h"
#include "mib/wear.h"

// The hook's pace. A disk whose health page goes unanswered for three polls is no longer ok.
inline constexpr std::chrono::seconds kNvmePollInterval{120};

struct nvme_disk_table {
    int bus = 0;
    int dev = 0;
    int func = 0;
    std::string devname;
    std::string model;
    std::string serialnum;
    std::string fwrev;
    std::string hwloc;
    uint32_t size = 0;       // MB
    int temp = 0;            // °C
    int threshold_temp = 0;  // °C, 0 while unknown
    Condition status = kConditionOther;
    WearStatus wearStatus = kWearOther;
    uint32_t poweronhours = 0;
    int percentused = 0;
    bool critical_warning = false;
    mib::Hearing health;  // the disk's own health page

    bool too_hot() const { return threshold_temp > 0 && temp > threshold_temp; }
};

// Take and drop the SMBIOS records that name the disks' bays.
void nvme_init();
void nvme_deinit();

// Brings the records up to date and adds one for each new adapter. What the driver or a disk does
// not tell keeps its value: falling silent is no recovery, and after three polls no longer ok. A
// disk that has left stays, degraded.
// Returns whether the driver listed its adapters.
bool get_nvme_disks(std::vector<nvme_disk_table>& disks);

// Whether each NVMe function of the PCI listing has a record.
bool every_adapter_known(const std::vector<nvme_disk_table>& disks);

// Whether the PCI listing came whole and shows no NVMe function: a host with no disk to hear from.
bool no_nvme_function();

// One record for each PCI address. Disks that the PCI listing does not know all have 0.0.0.
std::vector<nvme_disk_table> worst_by_address(const std::vector<nvme_disk_table>& disks);

// The capacity in MB that a namespace's identity gives.
uint32_t nvme_capacity(Bytes identity);
