#include "bb/feeder.h"

#include <algorithm>
#include <utility>

#include "bb/debug_log.h"
#include "bb/inventory_records.h"
#include "bb/log_record.h"
#include "bb/os_records.h"
#include "bb/requests.h"
#include "bb/state.h"
#include "bb/volumes.h"
#include "common/host/ipc_files.h"
#include "common/instance.h"
#include "common/process_name.h"
#include "common/timing.h"
#include "common/utils.h"

namespace {

constexpr auto kCycle = 60s;
constexpr auto kIdleCycle = 3600s;
constexpr int kCyclesPerVolumeCycle = 5;

Deadline timeToRefresh;
Deadline timeToPollKIVstatus;

// Waits for the collector's usage sample. Returns false when the process is told to stop.
bool bb_wait() {
    while (!file_exists(ipc::kUsageFlag) && sleep_while_running(1s)) {
    }
    return tov_running != 0;
}

// Whether the log was cleared.
bool BB_GET_KIV_STATUS() {
    const int handle = bb_registration.main_feeder;
    return handle != kNoHandle && (bb_status(handle) & kLogCleared) != 0;
}

bool BB_GET_KIV_DISABLED() {
    return bb_disabled() == kLogDisabled;
}

// Returns false when the process is told to stop.
bool await_static_data() {
    // Asked again and again, since a new start of the sub-agent removes request and answer alike.
    do {
        if (!touch_file(ipc::kStaticRequest)) {
            LOG("bb_get_static_data:: Failed to create [%s].\n", ipc::kStaticRequest);
        }
    } while (!file_exists(ipc::kStaticFlag) && sleep_while_running(1s) &&
             !file_exists(ipc::kStaticFlag));
    return tov_running != 0;
}

// Sending a refused record again would only have it refused again.
bool logged_or_refused(bool (*log)()) {
    const unsigned earlier = bb_refusals;
    return log() || bb_refusals != earlier;
}

bool bb_log_static_data() {
    constexpr bool (*kKinds[])() = {BB_LOG_OS_INFORMATION, BB_LOG_SERVICE, BB_LOG_DRIVER,
                                    BB_LOG_SOFTWARE};
    const bool done =
        await_static_data() && std::all_of(std::begin(kKinds), std::end(kKinds), logged_or_refused);
    remove_file(ipc::kStaticFlag);
    return done;
}

// Lowers the usage flag only in taking the sample, so that no fresh one is passed over.
void BB_LOG_DYNAMIC() {
    if (!timeToRefresh.passed() || !bb_wait()) return;
    get_usage_data();
    BB_LOG_OS_USAGE();
    BB_LOG_MEMORY_USAGE();
    BB_LOG_PROCESSOR_USAGE();
    timeToRefresh.set_in(kCycle);
}

// Returns true once there is a log to write to, and false when the process is told to stop.
bool wait_for_log() {
    // It is a processor without the log that answers this query with 0. Any other answer marks a
    // reset like every non-zero result, so the first status poll repeats the start-up records.
    const bool supported = bb_supported() != 0;
    if (!tov_running) return false;
    if (!supported) {
        LOG("bb_main_daemon::BLACKBOX IS *NOT* SUPPORTED, NO KIV data will be sent Zel....\n");
        kiv_syslog("Kivora is not supported on this server.\n");
        while (sleep_while_running(kIdleCycle)) {
        }
        return false;
    }
    LOG("bb_main_daemon::BLACKBOX IS SUPPORTED\n");
    kiv_syslog("Kivora Logger is running...\n");
    while (tov_running && BB_GET_KIV_DISABLED()) {
        LOG("%s::bb_main_daemon::bb_disabled SLEEP::%d\n", _getTime().c_str(),
            static_cast<int>(kIdleCycle.count()));
        sleep_while_running(kIdleCycle);
    }
    return tov_running != 0;
}

void feed() {
    get_usage_data();  // the processor count is part of the registration
    BB_LOG_OS_BOOT();
    bb_log_static_data();
    BB_LOG_DYNAMIC();
    if (tov_running) bb_get_volumes(/*volInit=*/true);

    int cycles = 0;
    for (bool disabled = false; sleep_while_running(disabled ? kIdleCycle : kCycle);) {
        disabled = BB_GET_KIV_DISABLED();
        if (disabled) continue;
        const bool volInit = bb_check_kiv_status();
        BB_LOG_DYNAMIC();
        if (tov_running && (volInit || ++cycles == kCyclesPerVolumeCycle)) {
            bb_get_volumes(volInit);
            cycles = 0;
        }
    }
}

void run_feeder() {
    BB_INIT_DEBUG();
    if (bb_wait() && wait_for_log()) {
        feed();
        LOG("KIV Main Daemon:  Detected tov not running.  Shutting down....\n");
    }
    if (bb_has_registered()) {
        BB_LOG_OS_SHUTDOWN();
        _BB_SHUTDOWN();
    }
    remove_file(ipc::kUsageFlag);
}

}  // namespace

bool bb_check_kiv_status() {
    if (!timeToPollKIVstatus.renew_if_passed(kCycle)) return false;
    const bool cleared = BB_GET_KIV_STATUS();
    // Taken down first, so that another reset in the middle of the records is not overlooked.
    const bool reset = std::exchange(Zel_reset, false);
    if (!reset && !cleared) return false;

    if (reset) setZelReset();
    if (!bb_log_static_data()) {
        LOG("Log KIV static data failed\n");
        Zel_reset |= reset;
    } else if (reset) {
        LOG("bb_check_kiv_status():: Static data logging Successful! reset Zel_reset::%d\n",
            static_cast<int>(Zel_reset));
    }
    return true;
}

void bb_main_daemon() {
    fork_service(bb_process_name, /*detached=*/false, run_feeder);
}
