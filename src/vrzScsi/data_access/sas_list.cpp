#include "vrzScsi/data_access/sas_list.h"

#include <cstdio>

#include "common/hardware/pci.h"
#include "common/host/ipc_files.h"
#include "common/timing.h"
#include "vrzScsi/data_access/device_names.h"
#include "vrzScsi/libSasHba/poll.h"

SAS_LL_HEAD saslist;
bool forceRefreshSas = false;

namespace {

Deadline timeToRefreshSas;
size_t NumSasHost = 0;

size_t count_sas_hosts() {
    const std::vector<PCIDevice> storage = getPciDeviceInfo(kPciStorage);
    if (storage.empty()) {
        std::fputs("ERROR! Unable to get PCI Devices Table and Count from PCI func!\n", stderr);
    }
    return std::count_if(storage.begin(), storage.end(), [](const PCIDevice& function) {
        return function.subClassCode == kPciScsi || function.subClassCode == kPciSas;
    });
}

// Returns false when a listing is there but cannot be read.
bool use_listings() {
    if (!file_exists(ipc::kSasAdapters) || !file_exists(ipc::kSasPaths)) return true;
    const auto adapters = read_file(ipc::kSasAdapters);
    auto paths = read_file(ipc::kSasPaths);
    if (!adapters || !paths) return false;
    assign_device_names(saslist, *adapters, std::move(*paths));
    return true;
}

}  // namespace

void initialize_SasList() {
    NumSasHost = count_sas_hosts();
    getSasData();
}

void uninitialize_Sas() {
    saslist.clear();
}

bool sas_source_answered() {
    return !saslist.empty() || NumSasHost == 0 || !SasNodeExists();
}

bool getSasData() {
    if (!std::exchange(forceRefreshSas, false) && !timeToRefreshSas.passed()) return false;
    CreateSasLists(saslist, NumSasHost);
    UpdateSasData(saslist);

    if (file_exists(ipc::kSasFlag)) {
        if (use_listings()) {
            remove_file(ipc::kSasAdapters);
            remove_file(ipc::kSasPaths);
        }
        remove_file(ipc::kSasFlag);
    }
    restore_device_names(saslist);

    // Counted from the end: after a poll full of timeouts the next would be due at once, and would
    // forget a missing drive before the drive table has seen it.
    timeToRefreshSas.set_in(kSasPollInterval);
    return true;
}
