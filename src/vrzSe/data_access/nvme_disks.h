// What the NVMe disks say about themselves, and where they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "mib/status.h"
#include "mib/wear.h"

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
    Condition status = kConditionOk;
    WearStatus wearStatus = kWearOk;
    uint32_t poweronhours = 0;
    int percentused = 0;
    bool critical_warning = false;

    bool too_hot() const { return threshold_temp > 0 && temp > threshold_temp; }
};

// Take and drop the SMBIOS records that name the disks' bays.
void nvme_init();
void nvme_deinit();

// One record for each adapter; nothing when the driver does not answer. What a disk does not tell
// this time keeps its value from the `last` collection: falling silent is no recovery.
std::optional<std::vector<nvme_disk_table>> get_nvme_disks(
    const std::vector<nvme_disk_table>& last);

// The capacity in MB that a namespace's identity gives.
uint32_t nvme_capacity(Bytes identity);
