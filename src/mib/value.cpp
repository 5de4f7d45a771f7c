#include "mib/value.h"

namespace mib {

Oid join(Oid prefix, const Oid& suffix) {
    prefix.insert(prefix.end(), suffix.begin(), suffix.end());
    return prefix;
}

Oid enterprise(const Oid& suffix) {
    return join({1, 3, 6, 1, 4, 1, 48960}, suffix);
}

Oid mib2(const Oid& suffix) {
    return join({1, 3, 6, 1, 2, 1}, suffix);
}

Value Value::integer(int64_t number) {
    const long value = static_cast<int32_t>(number);
    return {ASN_INTEGER, Bytes::of(value)};
}

Value Value::unsigned_number(u_char type, int64_t number) {
    const u_long value = static_cast<uint32_t>(number);
    return {type, Bytes::of(value)};
}

Value Value::counter(int64_t number) {
    return unsigned_number(ASN_COUNTER, number);
}

Value Value::gauge(int64_t number) {
    return unsigned_number(ASN_GAUGE, number);
}

Value Value::timeticks(int64_t number) {
    return unsigned_number(ASN_TIMETICKS, number);
}

Value Value::octets(Bytes bytes) {
    return {ASN_OCTET_STR, bytes};
}

Value Value::ip_address(uint32_t network_order) {
    return {ASN_IPADDRESS, Bytes::of(network_order)};
}

Value Value::object_id(const Oid& name) {
    return {ASN_OBJECT_ID, Bytes(name.data(), name.size() * sizeof(oid))};
}

void Value::store_in(netsnmp_variable_list* variable) const {
    snmp_set_var_typed_value(variable, type_, bytes_.data(), bytes_.size());
}

}  // namespace mib
