// The one way to send an enterprise trap.
#pragma once

#include <vector>

#include "mib/container.h"
#include "mib/value.h"

namespace mib {

struct Variable {
    Oid name;
    Value value;
};

// The instance of a table's column in one row.
Oid cell(const Oid& table, oid column, const Index& row);

// Sends sysName.0, vrzHoTrapFlags.0 with the severity, and then `variables`. Without a connection
// to the master agent the trap is lost.
void send_trap(int number, int severity, const std::vector<Variable>& variables);

}  // namespace mib
