// What the relay takes from the host: its SNMP agent's trap targets, and its address. Both are read
// when the service starts, and inherited by its processes.
#pragma once

#include <string>
#include <vector>

namespace peld {

struct HostConfig {
    bool snmp_enabled = false;
    std::vector<std::string> trapTargets;  // host names or addresses, at most three
    std::string host_ipaddr;               // of vmk0; empty when unknown
};

const HostConfig& host_config();

// Reads the configuration of the host's agent.
bool host_snmp_enabled();

// The first runs the platform's listing, the second finds the address in it.
void list_host_interfaces();
void get_host_ipaddress();

}  // namespace peld
