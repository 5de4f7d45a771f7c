#include "peld/snmp/host_config.h"

#include "common/commands.h"
#include "common/files.h"
#include "common/host/ipc_files.h"
#include "common/utils.h"
#include "peld/log.h"

namespace peld {
namespace {

constexpr char pelipv4File[] = "/opt/tov/ipv4.txt";
constexpr size_t kMaxTargets = 3;
constexpr size_t kMaxAddress = 31;

HostConfig config;

// A list reads "host@port community;host@port community"; the port may be missing, and neither it
// nor the community belongs to the host.
std::vector<std::string> parse_targets(Lines xml) {
    std::vector<std::string> targets;
    while (const auto line = xml.next()) {
        std::string_view list = between(*line, "<targets>", "</targets>").value_or("");
        for (; !list.empty() && targets.size() < kMaxTargets; list = after(list, ";")) {
            const std::string_view host = word(before(before(list, ";"), "@"), 0);
            if (!host.empty()) targets.emplace_back(host);
        }
    }
    return targets;
}

}  // namespace

const HostConfig& host_config() {
    return config;
}

bool host_snmp_enabled() {
    converter_log("snmpEnabled() start\n");
    const std::string xml = read_file(ipc::kHostSnmpConfiguration).value_or("");
    config.snmp_enabled = contains(xml, "<enable>true");
    config.trapTargets = parse_targets(Lines(config.snmp_enabled ? xml : ""));
    return config.snmp_enabled;
}

void list_host_interfaces() {
    tov_systemCmd(
        format("/sbin/localcli network ip interface ipv4 get > %s 2>/dev/null", pelipv4File));
}

void get_host_ipaddress() {
    config.host_ipaddr.clear();
    const auto text = read_file(pelipv4File);
    if (!text) {
        converter_log(file_exists(pelipv4File) ? "get_host_ipaddress(): Unable to open %s\n"
                                               : "[%s] DID NOT FIND. \n",
                      pelipv4File);
        return;
    }
    Lines listing(*text);
    listing.skip(2);
    while (const auto line = listing.next()) {
        if (!contains(word(*line, 0), "vmk0")) continue;
        config.host_ipaddr = cut(word(*line, 1), kMaxAddress);
        converter_log("get_host_ipaddress(): Found vmk0! IPaddress is [%s]\n",
                      config.host_ipaddr.c_str());
        return;
    }
}

}  // namespace peld
