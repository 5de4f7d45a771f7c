#pragma once

#include <exception>

#include "common/snmp.h"

namespace mib {

// Runs a module's code so that an exception (memory, in practice) costs that one call: it must
// neither cross the library's C frames nor take the other modules down.
template <class Function>
bool guarded(const char* name, const Function& function) noexcept {
    try {
        function();
        return true;
    } catch (const std::exception& error) {
        snmp_log(LOG_ERR, "%s: %s\n", name, error.what());
        return false;
    }
}

}  // namespace mib
