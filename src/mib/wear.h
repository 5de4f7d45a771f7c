// How worn a solid-state drive is, on the scale that the SATA, SAS and NVMe tables share.
#pragma once

#include <cstdint>

enum WearStatus : uint8_t {
    kWearOther = 1,
    kWearOk = 2,
    kWearFewHoursLeft = 3,
    kWearFivePercentLeft = 4,
    kWearTwoPercentLeft = 5,
    kWearWornOut = 6,
};

// A negative percentage stands for an unknown one.
inline WearStatus wear_by_percentage(int used) {
    if (used >= 100) return kWearWornOut;
    if (used >= 98) return kWearTwoPercentLeft;
    if (used >= 95) return kWearFivePercentLeft;
    return used >= 0 ? kWearOk : kWearOther;
}
