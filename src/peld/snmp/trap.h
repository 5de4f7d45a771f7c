// Notifications go out as SNMPv1 traps.
#pragma once

#include <optional>

#include "peld/snmp/notification.h"

namespace peld {

// The message; nothing when the notification makes no valid trap of at most 1500 bytes.
std::optional<std::vector<uint8_t>> encode_trap(const Notification& notification);

// Sends an AgentX Notify PDU to each of the host's trap targets. Returns whether it is the one with
// which the management processor announces its own reset.
bool send_trap_to_host(Bytes pdu);

// Looks the targets' names up when due, and sends the traps that waited for the first answer. For
// each process that sends traps to call once a second.
void follow_trap_targets();

}  // namespace peld
