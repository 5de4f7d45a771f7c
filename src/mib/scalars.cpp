#include "mib/scalars.h"

#include <list>

#include "mib/guard.h"

namespace mib {
namespace {

// The library keeps pointers to these for as long as the process lives.
std::list<Object<>> scalars;

// The library's helpers let through only a GET of instance 0.
int scalar_handler(netsnmp_mib_handler* /*handler*/, netsnmp_handler_registration* registration,
                   netsnmp_agent_request_info* info, netsnmp_request_info* requests) {
    if (info->mode != MODE_GET) {
        snmp_log(LOG_ERR, "unknown mode (%d) in %s_handler\n", info->mode,
                 registration->handlerName);
        return SNMP_ERR_GENERR;
    }
    const auto& scalar = *static_cast<const Object<>*>(registration->my_reg_void);
    const bool answered = guarded(registration->handlerName, [&] {
        for (auto* request = requests; request != nullptr; request = request->next) {
            scalar.read().store_in(request->requestvb);
        }
    });
    return answered ? SNMP_ERR_NOERROR : SNMP_ERR_GENERR;
}

}  // namespace

// Each object has a registration of its own, since tables often share the group's subtree.
void register_scalars(const ScalarGroup& group) {
    for (const auto& object : group.objects) {
        const Oid name = join(group.oid, {object.number});
        netsnmp_handler_registration* registration = netsnmp_create_handler_registration(
            group.name, scalar_handler, name.data(), name.size(), HANDLER_CAN_RONLY);
        if (registration != nullptr) registration->my_reg_void = &scalars.emplace_back(object);
        if (registration == nullptr ||
            netsnmp_register_read_only_scalar(registration) != MIB_REGISTERED_OK) {
            snmp_log(LOG_ERR, "%s registration failed\n", group.name);
        }
    }
}

}  // namespace mib
