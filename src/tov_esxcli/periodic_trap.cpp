#include "tov_esxcli/periodic_trap.h"

#include <cstdio>

#include "common/files.h"
#include "common/processor/nvram.h"
#include "common/utils.h"

namespace {

constexpr char PTRAPRESTART[] = "/opt/tov/ptrap.text";
constexpr int kShortestInterval = 30;
constexpr int kLongestInterval = 7 * 86400;

struct Unit {
    char letter;
    int seconds;
    const char* name;
};
constexpr Unit kUnits[] = {
    {'S', 1, "second(s)"}, {'M', 60, "minute(s)"}, {'H', 3600, "hour(s)"}, {'D', 86400, "day(s)"}};

constexpr NvramSetting trapIntervalEV = {
    .name = "VZHVM8",
    .size = 4,
    .on_read_refused =
        [](unsigned status) {
            std::printf(" Get Periodic Trap Interval Failed! return status [0x%x]\n", status);
        },
    .on_write_refused =
        [](unsigned status) {
            std::printf("Set Periodic Trap Interval Failed with error [0x%x]!\n", status);
        },
};

// In seconds; 0 is off. A failure status is also printed.
std::optional<uint32_t> getPeriodicTrapInterval() {
    return read_setting(trapIntervalEV);
}

bool setPeriodicTrapInterval(uint32_t seconds) {
    return write_setting(trapIntervalEV, seconds);
}

const Unit* find_unit(std::string_view text) {
    for (const Unit& unit : kUnits) {
        if (text.starts_with(unit.letter)) return &unit;
    }
    return nullptr;
}

std::optional<uint32_t> read_interval_or_complain() {
    const auto interval = getPeriodicTrapInterval();
    if (!interval) std::fputs("Failed to read the Periodic Test Trap Interval.\n", stderr);
    return interval;
}

void request_restart() {
    std::puts("TOV will be restarted within 2 minutes.");
    if (!touch_file(PTRAPRESTART))
        tov_syslog("tov_esxcli:  Failed to create file [%s]\n", PTRAPRESTART);
}

}  // namespace

bool show_interval() {
    const auto interval = read_interval_or_complain();
    if (!interval) return false;
    std::printf("Current Periodic Test Trap Interval is [%d] seconds.\n",
                static_cast<int>(*interval));
    std::puts(*interval != 0 ? "Periodic Test Trap is Enabled."
                             : "Periodic Test Trap is Disabled.");
    return true;
}

OptionResult disable_trap() {
    const auto interval = read_interval_or_complain();
    if (!interval) return {.exit_code = kExitFailure, .ends_program = true};
    if (*interval == 0) {
        std::puts("Periodic Test Trap is already Disabled.");
        return {.ends_program = true};
    }
    if (!setPeriodicTrapInterval(0)) return {.exit_code = kExitFailure};
    std::puts("Periodic Test Trap has been Disabled.");
    request_restart();
    return {};
}

OptionResult enable_trap(std::string_view number_text, std::string_view unit_text) {
    const Unit* unit = find_unit(unit_text);
    if (unit == nullptr) {
        std::puts("Invalid units.");
        return {.exit_code = kExitBadArgument, .ends_program = true};
    }
    const int number = parse_int(number_text).value_or(0);
    const int64_t product = int64_t{number} * unit->seconds;
    if (product < kShortestInterval || product > kLongestInterval) {
        std::printf("Invalid interval value.  Valid range is from 30 seconds to 7 days.");
        return {.exit_code = kExitBadArgument, .ends_program = true};
    }

    const auto seconds = static_cast<uint32_t>(product);
    if (getPeriodicTrapInterval() == seconds) {
        std::printf(
            "Periodic Test Trap is already Enabled with the same Interval [%u second(s)].\n",
            seconds);
        return {.ends_program = true};
    }
    if (!setPeriodicTrapInterval(seconds)) return {.exit_code = kExitFailure};
    std::printf("Periodic Test Trap has been Enabled with interval of [%d %s] ", number,
                unit->name);
    if (unit->seconds != 1) std::printf("or [%u second(s)]", seconds);
    std::putchar('\n');
    request_restart();
    return {};
}
