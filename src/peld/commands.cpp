#include "peld/commands.h"

#include <sys/prctl.h>

#include <cstdio>

#include "common/hardware/supported_system.h"
#include "common/instance.h"
#include "common/processor/nvram.h"
#include "common/timing.h"
#include "peld/flags.h"
#include "peld/log.h"
#include "peld/snmp/host_config.h"

namespace peld {
namespace {

constexpr int kZelGeneration = 5;
constexpr int kAttempts = 3;
constexpr NvramSetting pelEV = {.name = "VZHVM6", .size = 1};
constexpr char kServiceLock[] = "peld_rev";

// Held from before the first file is touched until both of the service's processes have ended.
std::optional<InstanceLock> service_lock;

// The flag file outlives a service that was killed, and is missing while one pauses after a client.
bool service_alive() {
    return InstanceLock::is_held(kServiceLock);
}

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

// Waits for a service that is stopping, and never lets a second one start.
bool enter_reverse_mode() {
    if (!service_lock) service_lock = InstanceLock::take(kServiceLock, kTimeToStop);
    if (!service_lock) {
        require(false, "PEL Reverse Proxy Service is still running.  Please try again later.");
        return false;
    }
    remove_file(stop_pel_rev);
    list_host_interfaces();
    log_as_reverse_service();
    prctl(PR_SET_NAME, "peld_rev");
    return true;
}

}  // namespace

int show_reverse_mode() {
    if (!require_supported_system()) return 0;
    const auto stored = getRevModeConfig();
    if (!stored) std::fputs("Failed to read the PEL Reverse Mode setting.\n", stderr);
    const int mode = static_cast<int>(stored.value_or(0));
    std::puts(mode != 0 ? "PEL Reverse Mode is Enabled." : "PEL Reverse Mode is Disabled.");
    std::puts(service_alive() ? "PEL Reverse Proxy Service is running."
                              : "PEL Reverse Proxy Service is not running.");
    return mode;
}

void disable_reverse_mode() {
    if (!require_supported_system()) return;
    pellog(LOG_INFO, "esxcli: Disable and stop PEL Reverse Proxy Service.\n");
    const bool known_to_be_off = getRevModeConfig() == 0U;

    if (service_alive()) {
        std::puts("Stopping PEL Reverse Proxy Service...");
        if (!raise_stop_flag()) {
            std::puts("Failed to stop PEL Reverse Proxy Service.  Please try again later.");
            return;
        }
    } else {
        std::puts("PEL Reverse Proxy Service is Not Running.");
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

std::optional<int> enable_reverse_mode() {
    if (!require_supported_system()) return 0;
    pellog(LOG_INFO, "esxcli: Enable and start PEL Reverse Proxy Service.\n");

    if (getRevModeConfig().value_or(0) != 0) {
        std::puts("PEL Reverse Mode is already enabled.");
        if (!service_alive()) return prepare_reverse_service();
        std::puts("PEL Reverse Proxy Service is already running.");
        return 0;
    }
    if (!require_host_snmp()) return 0;
    if (!setRevModeConfig(true)) {
        std::puts("Failed to enable PEL Reverse Mode.  Please try again later.");
        return 0;
    }
    return enter_reverse_mode() ? std::nullopt : std::optional(1);
}

std::optional<int> prepare_reverse_service() {
    if (!require_host_snmp()) return 0;
    return enter_reverse_mode() ? std::nullopt : std::optional(1);
}

}  // namespace peld
