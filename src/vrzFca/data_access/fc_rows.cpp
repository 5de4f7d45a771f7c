#include "vrzFca/data_access/fc_rows.h"

#include <algorithm>
#include <utility>

#include "common/files.h"
#include "common/hardware/model_tables.h"
#include "common/hardware/pci.h"
#include "common/host/ipc_files.h"
#include "common/text.h"
#include "mib/status.h"
#include "mib/trap.h"
#include "vrzFca/data_access/fc_adapters.h"

namespace {

using Row = vrzFcaHostCntlrTable_entry;

constexpr int kStatusChangeTrap = 16028;

enum Status : int {
    kStatusNone = 0,
    kStatusOther = 1,
    kStatusOk = 2,
    kStatusFailed = 3,
    kStatusOutOfService = 5,
    kStatusLinkDown = 7,
};

constexpr std::pair<PortState, Status> kStatusOfState[] = {
    {kPortUnknown, kStatusOther},
    {kPortOnline, kStatusOk},
    {kPortOffline, kStatusOutOfService},
    {kPortBypassed, kStatusOutOfService},
    {kPortDiagnostics, kStatusOutOfService},
    {kPortLinkDown, kStatusLinkDown},
    {kPortError, kStatusFailed},
};

constexpr std::pair<Status, Condition> kConditionOfStatus[] = {
    {kStatusOther, kConditionOther},
    {kStatusOk, kConditionOk},
    {kStatusOutOfService, kConditionDegraded},
    {kStatusLinkDown, kConditionDegraded},
};

Status decodeFcHostStatus(uint32_t portState) {
    for (const auto& [state, status] : kStatusOfState) {
        if (state == portState) return status;
    }
    return kStatusNone;
}

Condition updateFcaHostCondition(Status status) {
    for (const auto& [known, condition] : kConditionOfStatus) {
        if (known == status) return condition;
    }
    return kConditionFailed;
}

// What the collector's lists of adapters have told since start.
struct PlatformList {
    bool heard = false;  // a list has come
    std::string last;    // the latest, for a port that answers only later
};
PlatformList platform_list;

// The collector's list of adapters, when it has made a new one since the last load.
std::optional<std::string> fresh_listing() {
    if (!file_exists(ipc::kFcFlag)) return std::nullopt;
    auto listing = read_file(ipc::kFcAdapters);
    remove_file(ipc::kFcFlag);
    if (!listing) snmp_log(LOG_ERR, "fcahc: Unable to open file %s.\n", ipc::kFcAdapters);
    return listing;
}

// A line reads "vmhba2  driver  link-up  fc.NODE:PORT ...". Nothing for a port that has none.
std::optional<bool> listed_link_is_up(Lines lines, std::string_view driver, std::string_view wwpn) {
    while (const auto line = lines.next()) {
        const std::string_view listed_wwpn = after(word(*line, 3), ":");
        // A short name at the end of a line may have been cut, and then fits the neighbours too.
        const bool is_whole = listed_wwpn.size() == wwpn.size() || !word(*line, 4).empty();
        if (!listed_wwpn.empty() && is_whole && contains(wwpn, listed_wwpn) &&
            contains(word(*line, 1), driver)) {
            return contains("link-up", word(*line, 2));
        }
    }
    return std::nullopt;
}

// The platform overrules a library that calls a dead link online, or that tells no valid state.
void check_OS_FC_link(FCHBAPORT& port, const FCHBA_ADAPTER& adapter, const std::string& listing) {
    const uint32_t told = port.portState;
    auto& last = port.lastCorrection;
    const auto up = listed_link_is_up(Lines(listing), adapter.driverName, port.portWWNstr);
    if (!up) {
        // No line is no news: it must not turn a dead link into a good one and back.
        if (told == last.from) {
            port.portState = last.to;
        } else if (last.to == kPortOnline && told != kPortOnline) {
            last = {};  // the link has failed since the platform vouched for it
        }
        return;
    }
    if (told == kPortOnline || told < kPortUnknown || told > kPortLoopback) {
        port.portState = *up ? kPortOnline : kPortLinkDown;
    }
    // A port that did not answer still holds our own correction, which the list has just confirmed.
    if (!*up && told == kPortLinkDown && told == last.to) return;
    last = {told, port.portState};
}

// A port that has never had a link is most likely not cabled, which is no fault. That rests on the
// library's word, `told`: the platform's list may come after the port's first answer, or never.
uint32_t apply_startup_rule(FCHBAPORT& port, uint32_t told) {
    if (port.portWWNstr.empty()) return port.portState;  // not seen yet
    if (!port.portState_at_boot || told == kPortOnline) port.portState_at_boot = told;
    return port.portState_at_boot == kPortLinkDown ? kPortUnknown : port.portState;
}

// Sixteen characters, even before the name is known.
std::string wwn_column(std::string text) {
    text.resize(16);
    return text;
}

Row make_row(const FCHBA_ADAPTER& adapter, const FCHBAPORT& port, Status status) {
    const FcPciInfo& pci = adapter.pci;
    return {
        .vrzFcaHostCntlrIndex = port.index,
        .vrzFcaHostCntlrSlot = adapter.slotnum,
        .vrzFcaHostCntlrModel = getFcaHostCntlrModel(pci.SubsystemID).code,
        .vrzFcaHostCntlrStatus = status,
        .vrzFcaHostCntlrCondition = updateFcaHostCondition(status),
        .vrzFcaHostCntlrWorldWideName = wwn_column(adapter.nodeWWNstr),
        .vrzFcaHostCntlrSerialNumber = adapter.serialNumber,
        .vrzFcaHostCntlrHwLocation = format("Slot %d", adapter.slotnum),
        .vrzFcaHostCntlrWorldWidePortName = wwn_column(port.portWWNstr),
        .vrzFcaHostCntlrFirmwareVersion = adapter.firmwareVersion,
        .vrzFcaHostCntlrOptionRomVersion = adapter.optionROMVersion,
        .vrzFcaHostCntlrPciLocation =
            format("%04x:%02x:%02x.%1x", pci.DomainID, pci.BusID, pci.device(), pci.function()),
    };
}

void SendFcaTrap(const Row& row) {
    using mib::Value;
    const auto column = [&](oid number) {
        return mib::cell(vrzFcaHostCntlrTable_oid(), number, row.vrzFcaHostCntlrIndex);
    };
    mib::send_trap(kStatusChangeTrap, row.vrzFcaHostCntlrCondition,
                   {
                       {column(11), Value::octets(row.vrzFcaHostCntlrHwLocation)},
                       {column(1), Value::integer(row.vrzFcaHostCntlrIndex)},
                       {column(4), Value::integer(row.vrzFcaHostCntlrStatus)},
                       {column(3), Value::integer(row.vrzFcaHostCntlrModel)},
                       {column(10), Value::octets(row.vrzFcaHostCntlrSerialNumber)},
                       {column(6), Value::octets(row.vrzFcaHostCntlrWorldWideName)},
                       {column(12), Value::octets(row.vrzFcaHostCntlrWorldWidePortName)},
                   });
}

// Nothing unless the listing came whole: a cut one may have lost the function.
std::optional<bool> pci_shows_fc_function() {
    if (!pci_listing_whole()) return std::nullopt;
    const auto functions = getPciDeviceInfo(kPciSerialBus);
    return std::any_of(functions.begin(), functions.end(), [](const PCIDevice& function) {
        return function.subClassCode == kPciFibreChannel;
    });
}

// A row's first appearance is no change, and neither is its port's first answer: a port that was
// silent at start is then seen as if at start.
void store(mib::Container<Row>& rows, const Row& fresh, bool quiet) {
    Row& row = rows.createEntry(fresh.vrzFcaHostCntlrIndex, fresh);
    const int oldStatus = row.vrzFcaHostCntlrStatus;
    row = fresh;
    if (!quiet && row.vrzFcaHostCntlrStatus != oldStatus) SendFcaTrap(row);
}

}  // namespace

int netsnmp_arch_fcahc_container_load(mib::Container<Row>& rows) {
    if (!finish_delayed_load()) return -1;
    // A list that names no adapter is an answer too, and may come before the libraries do.
    const auto listing = fresh_listing();
    const bool first_list = listing && !std::exchange(platform_list.heard, true);
    if (listing) platform_list.last = *listing;
    std::vector<FCHBA_ADAPTER>& adapters = updateFcHbaTable();
    if (adapters.empty()) {
        // No library lists an adapter, and the bus shows none for one to list: the host has no
        // Fibre Channel, which is no fault. An adapter on the bus stays unheard.
        const auto fc_function = pci_shows_fc_function();
        if (fc_function && !*fc_function) mib::kFcGroup.report(kConditionOk);
        return -1;
    }

    int FcaCondition = platform_list.heard ? kConditionOk : kConditionOther;
    bool withheld = false;  // a port's ok that its silence holds back holds back the group's
    for (auto& adapter : adapters) {
        for (auto& port : adapter.ports) {
            const bool first_answer =
                !port.portWWNstr.empty() && !std::exchange(port.answered, true);
            const uint32_t told = port.portState;
            // A port that answers late is measured against the list that it missed.
            check_OS_FC_link(port, adapter,
                             first_answer ? platform_list.last : listing.value_or(""));
            Status status = decodeFcHostStatus(apply_startup_rule(port, told));
            // Until the platform has answered, nothing vouches for a link the library calls up.
            if (status == kStatusOk && !platform_list.heard) status = kStatusOther;
            const Status verdict = status;
            // Nor for one whose calls have failed for three polls, whatever it last said.
            status =
                mib::vouched(status, port.hearing.heard(kFcPollInterval), kStatusOk, kStatusOther);
            withheld = withheld || status != verdict;
            const Row row = make_row(adapter, port, status);
            // The platform's first list confirming a good link is no news.
            store(rows, row, first_answer || (first_list && status == kStatusOk));
            FcaCondition = std::max(FcaCondition, row.vrzFcaHostCntlrCondition);
        }
    }
    mib::kFcGroup.report(
        mib::vouched(FcaCondition, !withheld, int{kConditionOk}, int{kConditionOther}));
    return 0;
}
