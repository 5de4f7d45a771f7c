// The processor's services.
#pragma once

#include "sim/processor/processor.h"

namespace sim {

// Factories let make_services build the list without seeing the classes behind it.
std::unique_ptr<Service> make_agentx_bridge(Processor& processor);
std::unique_ptr<Service> make_network_settings(Processor& processor);
std::unique_ptr<Service> make_health_log(Processor& processor);
std::unique_ptr<Service> make_host_requests(Processor& processor);
std::unique_ptr<Service> make_nvram(Processor& processor);
std::unique_ptr<Service> make_reverse_agentx(Processor& processor);

// A packet goes to the first service that takes it.
inline std::vector<std::unique_ptr<Service>> make_services(Processor& processor) {
    // This runs while the Processor is being constructed, and services_ is its first member. A
    // service's constructor may keep the reference but must not call after() or adopt(), whose
    // containers do not exist yet.
    std::vector<std::unique_ptr<Service>> services;
    services.push_back(make_health_log(processor));
    services.push_back(make_agentx_bridge(processor));
    services.push_back(make_network_settings(processor));
    services.push_back(make_host_requests(processor));
    services.push_back(make_nvram(processor));
    services.push_back(make_reverse_agentx(processor));
    return services;
}

}  // namespace sim
