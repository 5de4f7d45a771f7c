#include "entityMIB/data_access/logical_entity.h"

#include "common/files.h"
#include "common/host/ipc_files.h"
#include "common/text.h"
#include "common/timing.h"
#include "entityMIB/data_access/snapshot.h"

namespace {

// What the snapshots so far have told.
struct LogicalEntity {
    AgentConfiguration configuration;
    ManagementAddress address;
    std::string host;
};

LogicalEntity entmiblog;
// The version of the configuration file that `entmiblog` is known to reflect.
std::chrono::nanoseconds prevTimeStamp{};
Deadline timeToPoll;

std::optional<Snapshot> read_snapshot() {
    auto text = read_file(ipc::kEntity);
    if (!text) {
        snmp_log(LOG_ERR, "netsnmp_arch_entityLogical_container_load(): Unable to open file %s\n",
                 ipc::kEntity);
        return std::nullopt;
    }
    auto snapshot = parse_snapshot(std::move(*text));
    if (!snapshot) {
        snmp_log(LOG_ERR, "Unexpected contents in %s file.  get_entlogdata() Failed.\n",
                 ipc::kEntity);
    }
    return snapshot;
}

void adopt(const Snapshot& snapshot) {
    const auto changed = modified_at(ipc::kHostSnmpConfiguration);
    if (changed > prevTimeStamp) {
        entmiblog.configuration = snapshot.configuration.value_or(AgentConfiguration{});
        // A snapshot may have waited since before the change; the next one then has to be read too.
        if (snapshot.configuration && modified_at(ipc::kEntity) >= changed) prevTimeStamp = changed;
    }
    if (snapshot.address) entmiblog.address = *snapshot.address;
    entmiblog.host = snapshot.host;
}

void get_entlogdata() {
    if (!timeToPoll.renew_if_passed(120s)) return;
    if (!file_exists(ipc::kEntityFlag)) {
        timeToPoll.set_in(10s);
        return;
    }
    if (const auto snapshot = read_snapshot()) adopt(*snapshot);
    // Also after a failure: the collector makes no new snapshot while the flag is there.
    remove_file(ipc::kEntity);
    remove_file(ipc::kEntityFlag);
}

}  // namespace

int netsnmp_arch_entityLogical_container_load(mib::Container<entityLogical_entry>& container) {
    get_entlogdata();
    const auto& [configuration, address, host] = entmiblog;
    if (!configuration.snmpEnabled) return 0;
    container.createEntry(
        entityLogical_entry::entLogicalIndex,
        {
            .entLogicalDescr =
                cut(host + " SNMP Agent over " + (address.ipv6 ? "IPv6" : "IPv4"), 255),
            .entLogicalCommunity = configuration.community,
            .entLogicalTAddress = address.text,
            .entLogicalTDomain = mib::mib2({100, 1, address.ipv6 ? 2U : 1U}),
            .entLogicalContextEngineID = configuration.context_engine_id,
        });
    return 0;
}
