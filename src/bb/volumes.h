// The records about the host's file systems.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bb/bb_tov.h"
#include "common/text.h"

struct osvoltbl {
    uint16_t Index = 0;  // from 1
    uint64_t MaxCapacity = 0;
    std::string VolumeIdentifier;
    std::string VolumeName;
    std::string CapacityUnit;
    uint8_t Utilization = 0;  // as last reported, in percent
};

// The output of "localcli storage filesystem list".
std::vector<osvoltbl> parse_volumes(Lines listing);

// A line of "df -u", whose mount point ends in the volume's identifier.
BB_TOV_Volume_Utilization parse_fill_level(std::string_view line);

// One volume cycle. It logs the fill levels that changed, or everything when `volInit` is set or
// the number of volumes changed.
void bb_get_volumes(bool volInit);
