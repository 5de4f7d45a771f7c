// The collector's snapshot of the host's SNMP agent: its configuration as XML, then the lines of
// the interface script, then the version listing.
#pragma once

#include <optional>
#include <string>

struct AgentConfiguration {
    bool snmpEnabled = false;
    std::string community;
    std::string context_engine_id;  // empty unless there is an SNMPv3 user
};

struct ManagementAddress {
    std::string text;
    bool ipv6 = false;
};

struct Snapshot {
    // Nothing when the snapshot does not even say whether the agent is enabled.
    std::optional<AgentConfiguration> configuration;
    std::optional<ManagementAddress> address;
    std::string host;  // "ESXi 6.5.0 Releasebuild-1234567 Update 1"
};

// Nothing when the text is something else.
std::optional<Snapshot> parse_snapshot(std::string text);
