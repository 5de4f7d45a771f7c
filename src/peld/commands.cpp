#include "peld/commands.h"

#include <sys/prctl.h>

#include <cstdio>

#include "common/nvram.h"
#include "common/supported_system.h"
#include "common/timing.h"
#include "peld/flags.h"
#include "peld/log.h"
#include "peld/snmp/host_config.h"

namespace peld {
namespace {

constexpr int kZelGeneration = 5;
constexpr int kAttempts = 3;
constexpr NvramSetting pelEV = {.name = "VZHVM6", .size = 1};

std::optional<uint32_t> getRevModeConfig() {
    return read_setting(pelEV);
}

// Only reading the switch back shows that it was set.
bool setRevModeConfig(bool enable) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        write_setting(pelEV, enable ? 1 : 0);
        platform::sleep(1s);
        const auto now = getRevModeConfig();
        if (now && (*now != 0) == enable) return true;
    }
    return false;
}

// Gives the reason when the condition is not met.
bool require(bool condition, const char* reason) {
    if (!condition) {
        pellog(LOG_INFO, "%s\n", reason);
        std::puts(reason);
    }
    return condition;
}

bool require_supported_system() {
    return require(check_supported_system(kZelGeneration), "PEL is not supported on this system.");
}

bool require_host_snmp() {
    return require(host_snmp_enabled(),
                   "ESXi Host SNMP disabled. Cannot enable and run PEL Reverse Proxy.");
}

bool raise_stop_flag() {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (touch_file(stop_pel_rev)) {
            debuglog("Successful creating [%s].\n", stop_pel_rev);
            return true;
        }
        debuglog("Failed to create [%s]. retry [%d]\n", stop_pel_rev, attempt);
    }
    return false;
}

void enter_reverse_mode() {
    remove_file(stop_pel_rev);
    list_host_interfaces();
    reverse_mode = true;
    prctl(PR_SET_NAME, "peld_rev");
}

}  // namespace

int show_reverse_mode() {
    if (!require_supported_system()) return 0;
    const auto stored = getRevModeConfig();
    if (!stored) std::fputs("Failed to read the PEL Reverse Mode setting.\n", stderr);
    const int mode = static_cast<int>(stored.value_or(0));
    std::puts(mode != 0 ? "PEL Reverse Mode is Enabled." : "PEL Reverse Mode is Disabled.");
    std::puts(pel_rev_running() ? "PEL Reverse Proxy Service is running."
                                : "PEL Reverse Proxy Service is not running.");
    return mode;
}

void disable_reverse_mode() {
    if (!require_supported_system()) return;
    pellog(LOG_INFO, "esxcli: Disable and stop PEL Reverse Proxy Service.\n");
    const bool known_to_be_off = getRevModeConfig() == 0U;

    if (pel_rev_running()) {
        std::puts("Stopping PEL Reverse Proxy Service...");
        if (!raise_stop_flag()) {
            std::puts("Failed to stop PEL Reverse Proxy Service.  Please try again later.");
            return;
        }
    } else {
        std::puts("PEL Reverse Proxy Service is Not Running.");
        // It may be nonetheless: the running flag is down for a while after a local client has
        // left.
        raise_stop_flag();
    }
    remove_file(pel_rev_file);

    if (known_to_be_off) {
        std::puts("PEL Reverse Mode is already disabled.");
        return;
    }
    std::puts("Disabling PEL Reverse Mode...");
    if (!setRevModeConfig(false))
        std::puts("Failed to disable PEL Reverse Mode.  Please try again later.");
}

bool enable_reverse_mode() {
    if (!require_supported_system()) return false;
    pellog(LOG_INFO, "esxcli: Enable and start PEL Reverse Proxy Service.\n");

    if (getRevModeConfig().value_or(0) != 0) {
        std::puts("PEL Reverse Mode is already enabled.");
        if (!pel_rev_running()) return prepare_reverse_service();
        std::puts("PEL Reverse Proxy Service is already running.");
        return false;
    }
    if (!require_host_snmp()) return false;
    if (!setRevModeConfig(true)) {
        std::puts("Failed to enable PEL Reverse Mode.  Please try again later.");
        return false;
    }
    enter_reverse_mode();
    return true;
}

bool prepare_reverse_service() {
    if (!require_host_snmp()) return false;
    enter_reverse_mode();
    return true;
}

}  // namespace peld
