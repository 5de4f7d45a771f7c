#include "collector/collector.h"

#include <algorithm>

#include "collector/producers.h"
#include "collector/usage.h"
#include "common/commands.h"
#include "common/files.h"
#include "common/host/ipc_files.h"
#include "common/instance.h"
#include "common/process_name.h"
#include "mib/guard.h"
#include "vrzIde/data_access/collect.h"

namespace {

// In order of precedence among items that fall due together.
constexpr Schedule::Item kItems[] = {
    {.produce = read_usb_log,
     .flag = ipc::kUsbLogFlag,
     .interval = 60s,
     .retry = 10s,
     .first_delay = 120s},
    {.produce = get_usage,
     .flag = ipc::kUsageFlag,
     .interval = 60s,
     .retry = 10s,
     .while_held = keep_memory_fresh},
    {get_nic_info, ipc::kNicFlag, 60s, 5s},
    {get_fc_data, ipc::kFcFlag, 120s, 5s},
    {.produce = get_sas_data,
     .flag = ipc::kSasFlag,
     .interval = 120s,
     .retry = 5s,
     .workaround_input = ipc::kSasPaths},
    {.produce = [] { get_ide_data(ESXi60U0WA); },
     .flag = ipc::kIdeFlag,
     .interval = 60s,
     .retry = 10s,
     .workaround_input = ipc::kSataDevices},
    {get_ent_data, ipc::kEntityFlag, 120s, 10s},
    {get_sysmod_data, ipc::kModulesFlag, ipc::kHostListingPeriod, 10s},
    {get_hfsys_data, ipc::kFileSystemsFlag, ipc::kHostListingPeriod, 10s},
    {get_hcswrun_data, ipc::kSwRunningFlag, ipc::kHostListingPeriod, 10s},
    {get_hhswrun_data, ipc::kHrSwRunFlag, ipc::kHostListingPeriod, 10s},
    {.produce = bb_get_static_data,
     .flag = ipc::kStaticFlag,
     .interval = 60s,
     .retry = 10s,
     .request = ipc::kStaticRequest},
    // Made at the start and never consumed, so each is its own flag: made again only when missing.
    {get_usb_dev, ipc::kUsbDevices, 60s, 60s, 60s},
    {get_hdist_data, ipc::kDistro, 60s, 60s, 60s},
};

// Returns false when the item has to be tried again soon.
bool serve(const Schedule::Item& item) {
    if (item.request != nullptr && !file_exists(item.request)) return true;
    if (file_exists(item.flag)) {
        if (item.while_held != nullptr) item.while_held();
        return false;
    }
    if (ESXi60U0WA && item.workaround_input != nullptr && !file_exists(item.workaround_input)) {
        return false;
    }
    item.produce();
    return true;
}

void tov_get_data() {
    get_esxi60_update_version();
    Schedule schedule;
    get_usage();
    bb_get_static_data();
    while (sleep_while_running(1s)) mib::guarded("collector", [&] { schedule.tick(); });
}

}  // namespace

Schedule::Schedule() {
    for (const Item& item : kItems) deadlines_.emplace_back().set_in(item.first_delay);
}

// Retries alone can fill every tick, so going by position would starve the last items.
void Schedule::tick() {
    const auto deadline = std::min_element(deadlines_.begin(), deadlines_.end());
    const Item& item = kItems[deadline - deadlines_.begin()];
    if (!deadline->renew_if_passed(item.interval)) return;
    if (!serve(item)) deadline->set_in(item.retry);
    // An item whose command hangs would otherwise be due again the moment that it is given up.
    if (deadline->passed()) deadline->set_in(item.interval);
}

void tov_clear_data() {
    get_esxi60_update_version();
    if (!ESXi60U0WA) tov_systemCmd("rm -f /tmp/tov*.txt");
    tov_systemCmd("rm -f /tmp/tov*.done");
    tov_systemCmd("rm -f /tmp/bb*");
    remove_file(ipc::kMemoryLock);
}

void tov_collector_daemon(bool detached) {
    fork_service(collector_process_name, detached, tov_get_data);
}
