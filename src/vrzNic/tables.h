// The module's tables and scalars. A row is a copy of the model's record.
#pragma once

#include "mib/table.h"
#include "vrzNic/data_access/model.h"

inline mib::Oid vrzNicIfPhysAdapterTable_oid() {
    return mib::enterprise({18, 2, 3, 1});
}
inline mib::Oid vrzNicIfLogMapTable_oid() {
    return mib::enterprise({18, 2, 2, 1});
}
inline mib::Oid interfaceTable_oid() {
    return mib::mib2({2, 2});
}
inline mib::Oid ipAddressTable_oid() {
    return mib::mib2({4, 20});
}

// Also loads interfaceTable, which is another view of the same records.
int netsnmp_arch_ifphys_container_load(mib::Container<vrzNicIfPhysical_t>& rows);

// A speed in bit/s, when a Gauge32 can hold it.
inline std::optional<uint32_t> bits_per_second(uint32_t mbps) {
    constexpr uint32_t kMega = 1'000'000;
    if (mbps > UINT32_MAX / kMega) return std::nullopt;
    return mbps * kMega;
}

void initialize_table_vrzNicIfPhysAdapterTable();
void initialize_table_vrzNicIfLogMapTable();
void initialize_vrzNicIfLogMapOverallCondition();

void initialize_table_interfaceTable();
void initialize_interfaceIfNumber();
void initialize_table_ipAddressTable();
void initialize_table_ipRouteTable();
