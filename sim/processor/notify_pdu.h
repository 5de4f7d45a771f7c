#pragma once

#include <string>
#include <vector>

#include "sim/support/wire.h"

namespace sim {

// A little-endian AgentX Notify PDU from words as snmptrap takes them: the trap's OID, then OID,
// type and value of each variable. The types are i, c, u, t, C (numbers), s (text), x (hexadecimal
// bytes), a (IPv4 address), o (OID) and n (null). Throws std::logic_error for anything else.
Wire notify_pdu(const std::vector<std::string>& words, uint32_t uptime = 4200);

}  // namespace sim
