// SNMP values, and the declarations that say where a column or scalar takes its value from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/bytes.h"
#include "common/snmp.h"

namespace mib {

using Oid = std::vector<oid>;

Oid join(Oid prefix, const Oid& suffix);
// Below 1.3.6.1.4.1.48960.
Oid enterprise(const Oid& suffix);
// Below 1.3.6.1.2.1.
Oid mib2(const Oid& suffix);

// A value with its type. Numbers keep their low 32 bits.
class Value {
public:
    static Value integer(int64_t number);
    static Value counter(int64_t number);
    static Value gauge(int64_t number);
    static Value timeticks(int64_t number);
    static Value octets(Bytes bytes);
    static Value ip_address(uint32_t network_order);
    static Value object_id(const Oid& name);

    void store_in(netsnmp_variable_list* variable) const;

private:
    Value(u_char type, Bytes bytes) : type_(type), bytes_(bytes.chars()) {}
    static Value unsigned_number(u_char type, int64_t number);

    u_char type_;
    std::string bytes_;  // as the library wants a value of this type in memory
};

// `source` is a member of the row, a function of the row, a function of nothing, or a constant.
template <auto make_value, class Source>
struct Declaration {
    oid number;
    Source source;

    template <class... Row>
    Value read(const Row&... row) const {
        if constexpr (std::is_invocable_v<Source, const Row&...>) {
            return make_value(std::invoke(source, row...));
        } else if constexpr (std::is_invocable_v<Source>) {
            return make_value(source());
        } else {
            return make_value(source);
        }
    }
};

// Object<Row> is a column of a table; Object<> is a scalar.
template <class... Row>
struct Object {
    template <auto make_value, class Source>
    Object(Declaration<make_value, Source> declaration)
        : number(declaration.number),
          read([declaration](const Row&... row) { return declaration.read(row...); }) {}

    oid number;
    std::function<Value(const Row&...)> read;
};

template <auto make_value>
struct Declare {
    template <class Source>
    Declaration<make_value, Source> operator()(oid number, Source source) const {
        return {number, std::move(source)};
    }
};

// mib::integer(3, &Row::slot) declares object 3 as an INTEGER, and so on.
inline constexpr Declare<Value::integer> integer;
inline constexpr Declare<Value::counter> counter;
inline constexpr Declare<Value::gauge> gauge;
inline constexpr Declare<Value::timeticks> timeticks;
inline constexpr Declare<Value::octets> octets;
inline constexpr Declare<Value::ip_address> ip_address;
inline constexpr Declare<Value::object_id> object_id;

}  // namespace mib
