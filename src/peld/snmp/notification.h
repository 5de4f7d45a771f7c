// An AgentX Notify PDU, reduced to what an SNMPv1 trap carries.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/bytes.h"

namespace peld {

using Oid = std::vector<uint32_t>;
enum class TimeTicks : uint32_t {};
using IpAddress = std::array<uint8_t, 4>;

struct VarBind {
    using Value = std::variant<int32_t, TimeTicks, std::string, IpAddress, Oid>;
    Oid name;
    Value value;
};

struct Notification {
    Oid trap_oid;  // empty when the PDU names none
    uint32_t time_stamp = 0;
    std::vector<VarBind> variables;
};

// Reads little-endian, up to the first VarBind that is incomplete or of an unknown type.
Notification parse_notification(Bytes pdu);

std::string dotted(const Oid& oid);

}  // namespace peld
