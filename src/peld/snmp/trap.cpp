#include "peld/snmp/trap.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <deque>
#include <memory>

#include "common/files.h"
#include "common/snmp.h"
#include "common/utils.h"
#include "peld/log.h"
#include "peld/snmp/host_config.h"
#include "peld/snmp/target_address.h"

namespace peld {
namespace {

constexpr size_t kMaxMessage = 1500;
constexpr uint32_t kResetTrap = 6061;
// Below it are coldStart (1) to egpNeighborLoss (6).
constexpr uint32_t kSnmpTraps[] = {1, 3, 6, 1, 6, 3, 1, 1, 5};

in_addr_t agent_address() {
    return platform::uname() ? inet_addr(host_config().host_ipaddr.c_str()) : INADDR_ANY;
}

// The library's sub-identifiers are wider than AgentX's.
std::vector<oid> widened(const Oid& ids) {
    return {ids.begin(), ids.end()};
}

// RFC 3584, section 3.2, except that a generic trap names no enterprise.
bool set_identity(netsnmp_pdu& pdu, const Oid& trap_oid) {
    const uint32_t last = trap_oid.back();
    std::vector<oid> enterprise(trap_oid.begin(), trap_oid.end() - 1);
    if (std::equal(enterprise.begin(), enterprise.end(), std::begin(kSnmpTraps),
                   std::end(kSnmpTraps)) &&
        last >= 1 && last <= SNMP_TRAP_ENTERPRISESPECIFIC) {
        pdu.trap_type = static_cast<long>(last) - 1;
        pdu.specific_type = 0;
        enterprise.clear();
    } else {
        pdu.trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
        pdu.specific_type = static_cast<int32_t>(last);
        if (enterprise.back() == 0) enterprise.pop_back();
    }
    // The library would put its own in place of an empty one.
    if (enterprise.empty()) enterprise = {0, 0};
    pdu.enterprise = snmp_duplicate_objid(enterprise.data(), enterprise.size());
    pdu.enterprise_length = enterprise.size();
    return pdu.enterprise != nullptr;
}

struct VariableAdder {
    netsnmp_pdu* pdu;
    std::vector<oid> name;

    bool add(u_char type, Bytes value) const {
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), type, value.data(),
                                     value.size()) != nullptr;
    }
    bool operator()(int32_t value) const { return add(ASN_INTEGER, Bytes::of(long{value})); }
    bool operator()(TimeTicks value) const {
        return add(ASN_TIMETICKS, Bytes::of(static_cast<u_long>(value)));
    }
    bool operator()(const std::string& value) const { return add(ASN_OCTET_STR, value); }
    bool operator()(const IpAddress& value) const { return add(ASN_IPADDRESS, value); }
    bool operator()(const Oid& value) const {
        const auto ids = widened(value.empty() ? Oid{0, 0} : value);
        return add(ASN_OBJECT_ID, Bytes(ids.data(), ids.size() * sizeof(oid)));
    }
};

std::optional<std::vector<uint8_t>> build_message(netsnmp_pdu& pdu) {
    std::string secret = community_setting("PELD_COMMUNITY");
    netsnmp_session session{};
    session.version = pdu.version = SNMP_VERSION_1;
    session.community = reinterpret_cast<u_char*>(secret.data());
    session.community_len = secret.size();

    // In this mode the library fills the buffer from its end, and enlarges it as needed.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE, 1);
    size_t capacity = kMaxMessage;
    size_t length = 0;
    auto* buffer = static_cast<u_char*>(std::malloc(capacity));
    if (buffer == nullptr) return std::nullopt;
    std::optional<std::vector<uint8_t>> message;
    if (snmp_build(&buffer, &capacity, &length, &session, &pdu) == 0 && length <= kMaxMessage) {
        message.emplace(buffer + capacity - length, buffer + capacity);
    }
    std::free(buffer);
    return message;
}

constexpr size_t kMostWaiting = 100;

struct Trap {
    std::vector<uint8_t> message;
    std::string trap_oid;
};

struct Target {
    explicit Target(const std::string& name) : address(name) {}

    TargetAddress address;
    // Traps that came while the first look-up of its name ran.
    std::deque<Trap> waiting;
};

// Made by each process that sends, after the last fork that shares them.
std::deque<Target>& trap_targets() {
    static std::deque<Target> targets;
    static bool made = false;
    if (!std::exchange(made, true)) {
        for (const std::string& name : host_config().trapTargets) targets.emplace_back(name);
    }
    return targets;
}

void send_trap(const Trap& trap, const Target& target) {
    const auto& address = target.address.address();
    const char* name = target.address.name().c_str();
    const UniqueFd udp(address ? socket(address->storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0)
                               : -1);
    if (!udp) {
        pellog(LOG_ERR, "Failed: cannot send trap [%s] to dest [%s]\n", trap.trap_oid.c_str(),
               name);
        return;
    }
    announce(LOG_INFO, "peld_rev: Sending trap [%s] to dest [%s] ...\n", trap.trap_oid.c_str(),
             name);
    const ssize_t sent = sendto(udp.fd(), trap.message.data(), trap.message.size(), 0,
                                address->get(), address->length);
    converter_log("snmp.trap() returns status [%d]\n", sent < 0 ? errno : 0);
}

void follow(Target& target) {
    target.address.follow();
    if (target.address.unknown()) return;
    for (const Trap& trap : target.waiting) send_trap(trap, target);
    target.waiting.clear();
}

void sendSNMPTrap(const Notification& notification) {
    if (trap_targets().empty()) {
        converter_log("peld_rev: no trap destinations defined!\n");
        return;
    }
    Trap trap{.trap_oid = dotted(notification.trap_oid)};
    if (auto message = encode_trap(notification)) {
        trap.message = std::move(*message);
    } else {
        pellog(LOG_ERR, "peld_rev: trap [%s] cannot be encoded, dropped\n", trap.trap_oid.c_str());
        return;
    }
    for (Target& target : trap_targets()) {
        follow(target);
        // Beyond that many, a trap goes the way of one without an address.
        const bool waits = target.address.unknown() && target.waiting.size() < kMostWaiting;
        if (waits) {
            target.waiting.push_back(trap);
        } else {
            send_trap(trap, target);
        }
    }
}

}  // namespace

std::optional<std::vector<uint8_t>> encode_trap(const Notification& notification) {
    if (notification.trap_oid.size() < 2) return std::nullopt;
    const std::unique_ptr<netsnmp_pdu, decltype(&snmp_free_pdu)> pdu(snmp_pdu_create(SNMP_MSG_TRAP),
                                                                     snmp_free_pdu);
    if (!pdu || !set_identity(*pdu, notification.trap_oid)) return std::nullopt;
    pdu->time = notification.time_stamp;
    Bytes::of(agent_address()).copy_to(pdu->agent_addr, sizeof pdu->agent_addr);
    for (const VarBind& variable : notification.variables) {
        if (!std::visit(VariableAdder{pdu.get(), widened(variable.name)}, variable.value))
            return std::nullopt;
    }
    return build_message(*pdu);
}

void follow_trap_targets() {
    if (!host_config().snmp_enabled) return;
    for (Target& target : trap_targets()) follow(target);
}

bool send_trap_to_host(Bytes pdu) {
    if (!host_config().snmp_enabled) {
        converter_log("send_trap_to_host(): Host SNMP Disabled. Cannot send trap thru Host.\n");
        return false;
    }
    const Notification notification = parse_notification(pdu);
    const Oid& id = notification.trap_oid;
    const bool reset = std::find(id.begin(), id.end(), kResetTrap) != id.end();
    if (reset)
        converter_log(
            "peld_rev: Found 6061 string in trapOid indicating Zel reset.  Set ret to [%d]\n", 1);
    sendSNMPTrap(notification);
    return reset;
}

}  // namespace peld
