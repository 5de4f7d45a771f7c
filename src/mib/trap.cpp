#include "mib/trap.h"

#include "platform/platform.h"

namespace mib {
namespace {

struct vrzHoTrapFlags_st {
    uint8_t agent_type : 1;
    uint8_t client_ipaddr_type : 1;
    uint8_t trap_condition : 3;
    uint8_t reserved0 : 3;
    uint8_t reserved[3];
};
static_assert(sizeof(vrzHoTrapFlags_st) == 4);

Value trap_flags(int severity) {
    vrzHoTrapFlags_st flags{};
    flags.trap_condition = severity & 7;
    return Value::integer(Bytes::of(flags).le32(0));
}

}  // namespace

Oid cell(const Oid& table, oid column, const Index& row) {
    return join(join(table, {1, column}), Oid(row.begin(), row.end()));
}

void send_trap(int number, int severity, const std::vector<Variable>& variables) {
    const std::string host = platform::uname().value_or(platform::Uname{}).nodename;
    std::vector<Variable> all = {
        {mib2({1, 5, 0}), Value::octets(host)},
        {enterprise({11, 2, 11, 1, 0}), trap_flags(severity)},
    };
    all.insert(all.end(), variables.begin(), variables.end());
    const Oid sender = enterprise({});

    netsnmp_variable_list* list = nullptr;
    for (const auto& [name, value] : all) {
        auto* added =
            snmp_varlist_add_variable(&list, name.data(), name.size(), ASN_NULL, nullptr, 0);
        if (added != nullptr) value.store_in(added);
    }
    netsnmp_send_traps(SNMP_TRAP_ENTERPRISESPECIFIC, number, sender.data(),
                       static_cast<int>(sender.size()), list, nullptr, 0);
    snmp_free_varbind(list);
}

}  // namespace mib
