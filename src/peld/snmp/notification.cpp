#include "peld/snmp/notification.h"

#include <optional>
#include <span>

#include "common/processor/agentx_packets.h"
#include "peld/log.h"

namespace peld {
namespace {

constexpr uint32_t INTERNET_OID[] = {1, 3, 6, 1};
constexpr uint32_t sysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3};
constexpr uint32_t snmpTrapOID[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1};
constexpr uint32_t snmpTrapCommunity[] = {1, 3, 6, 1, 6, 3, 18, 1, 4};

// RFC 2741, section 5.4.
enum VarBindType : uint16_t {
    kInteger = 2,
    kOctetString = 4,
    kNull = 5,
    kObjectId = 6,
    kIpAddress = 64,
    kCounter32 = 65,
    kGauge32 = 66,
    kTimeTicks = 67,
    kOpaque = 68,
    kCounter64 = 70,
    kNoSuchObject = 128,
    kNoSuchInstance = 129,
    kEndOfMibView = 130,
};

const char* get_vbtype_str(uint16_t type) {
    constexpr std::pair<VarBindType, const char*> kNames[] = {
        {kInteger, "INTEGER"},     {kOctetString, "OCTET_STRING"},
        {kObjectId, "OID"},        {kIpAddress, "IPADDRESS"},
        {kCounter32, "COUNTER32"}, {kGauge32, "GAUGE32"},
        {kTimeTicks, "TIMETICKS"}, {kOpaque, "OPAQUE"},
        {kCounter64, "COUNTER64"}};
    for (const auto& [code, name] : kNames) {
        if (code == type) return name;
    }
    return "";
}

bool is_under(const Oid& name, std::span<const uint32_t> object) {
    return name.size() >= object.size() && std::equal(object.begin(), object.end(), name.begin());
}

// Takes one field after another off a VarBind list.
class Fields {
public:
    explicit Fields(Bytes list) : rest_(list) {}

    bool at_end() const { return rest_.empty(); }
    // Whether every field taken so far was there in full.
    bool complete() const { return complete_; }

    Bytes take(size_t length) {
        if (length > rest_.size()) complete_ = false;
        const Bytes field = rest_.sub(0, length);
        rest_ = rest_.sub(length);
        return field;
    }

    uint32_t number() { return take(4).le32(0); }

    Bytes octets() {
        const uint32_t length = number();
        const Bytes field = take(length);
        rest_ = rest_.sub(-length % 4);
        return field;
    }

    Oid oid() {
        const Bytes head = take(4);
        Oid ids;
        if (const uint8_t prefix = head.u8(1); prefix != 0) {
            ids.assign(std::begin(INTERNET_OID), std::end(INTERNET_OID));
            ids.push_back(prefix);
        }
        for (int left = head.u8(0); left > 0; --left) ids.push_back(number());
        return ids;
    }

private:
    Bytes rest_;
    bool complete_ = true;
};

// Returns whether the walk can go on.
bool take_varbind(Fields& fields, Notification& notification) {
    const uint16_t type = fields.take(4).le16(0);
    Oid name = fields.oid();
    converter_log("VarBind [%s] type [%s]\n", dotted(name).c_str(), get_vbtype_str(type));
    const auto add = [&](VarBind::Value value) {
        notification.variables.push_back({std::move(name), std::move(value)});
    };
    switch (type) {
        case kInteger:
        case kCounter32:
        case kGauge32:
        case kTimeTicks: {
            const uint32_t number = fields.number();
            if (!fields.complete()) return false;
            if (is_under(name, sysUpTime)) {
                notification.time_stamp = number;
            } else if (type == kTimeTicks) {
                add(TimeTicks{number});
            } else {
                add(static_cast<int32_t>(number));
            }
            return true;
        }
        case kOctetString:
        case kOpaque:
        case kIpAddress: {
            const Bytes octets = fields.octets();
            if (!fields.complete()) return false;
            if (is_under(name, snmpTrapCommunity)) return true;
            if (type != kIpAddress) {
                add(std::string(octets.chars()));
            } else if (octets.size() == sizeof(IpAddress)) {
                add(octets.as<IpAddress>());
            }
            return true;
        }
        case kObjectId: {
            Oid value = fields.oid();
            if (!fields.complete()) return false;
            if (is_under(name, snmpTrapOID)) {
                notification.trap_oid = std::move(value);
            } else {
                add(std::move(value));
            }
            return true;
        }
        case kCounter64:  // SNMPv1 has none
            fields.take(sizeof(uint64_t));
            return true;
        default:
            return type == kNull || type == kNoSuchObject || type == kNoSuchInstance ||
                   type == kEndOfMibView;
    }
}

}  // namespace

Notification parse_notification(Bytes pdu) {
    Notification notification;
    Fields fields(pdu.sub(sizeof(pdu_hdr), pdu.as<pdu_hdr>().payload_length));
    while (!fields.at_end() && take_varbind(fields, notification)) continue;
    return notification;
}

std::string dotted(const Oid& oid) {
    std::string text;
    for (const uint32_t id : oid) {
        if (!text.empty()) text += '.';
        text += std::to_string(id);
    }
    return text;
}

}  // namespace peld
