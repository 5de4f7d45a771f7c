// The net-snmp transport domain "qvzel": AgentX over the management-processor channel. The library
// sees a stream, and looks after pings, connection loss and reconnecting itself.
#pragma once

#include "common/snmp.h"

// Registers the domain; call it before init_snmp. Returns the library's result.
int netsnmp_qvzel_ctor();

// Opens a channel device and greets the processor; null when either fails.
netsnmp_transport* netsnmp_zel_transport();
