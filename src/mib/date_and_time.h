// The DateAndTime textual convention, in its short form without a time zone.
#pragma once

#include <array>
#include <cstdint>

namespace mib {

using DateAndTime = std::array<uint8_t, 8>;

inline DateAndTime date_and_time(int year, int month, int day, int hour = 0, int minutes = 0,
                                 int seconds = 0) {
    const auto octet = [](int number) { return static_cast<uint8_t>(number); };
    return {octet(year >> 8), octet(year),    octet(month),   octet(day),
            octet(hour),      octet(minutes), octet(seconds), 0};
}

}  // namespace mib
