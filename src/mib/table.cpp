#include "mib/table.h"

#include "mib/guard.h"

namespace mib {
namespace {

template <class Handle, auto free_function>
using Owned =
    std::unique_ptr<Handle, std::integral_constant<decltype(free_function), free_function>>;
using Registration = Owned<netsnmp_handler_registration, netsnmp_handler_registration_free>;
using TableInfo = Owned<netsnmp_table_registration_info, netsnmp_table_registration_info_free>;
using CacheHandle = Owned<netsnmp_cache, netsnmp_cache_free>;

// The library keeps pointers to the tables for as long as the process lives.
std::vector<std::unique_ptr<Table>> tables;

Table& table_of(netsnmp_cache* cache) {
    return *static_cast<Table*>(cache->magic);
}

void load_rows(Table& table) {
    guarded(table.shape.name, [&] { table.load(); });
}

int _cache_load(netsnmp_cache* cache, void* /*context*/) {
    load_rows(table_of(cache));
    return 0;
}

void _cache_free(netsnmp_cache* cache, void* /*context*/) {
    table_of(cache).rows().clear();
}

void answer(const Table& table, netsnmp_agent_request_info* info, netsnmp_request_info* request) {
    void* row = netsnmp_container_table_row_extract(request);
    const netsnmp_table_request_info* cell = netsnmp_extract_table_info(request);
    if (row == nullptr || cell == nullptr) {
        snmp_log(LOG_ERR, "could not extract table entry or info for %s\n", table.shape.name);
        snmp_set_var_typed_value(request->requestvb, ASN_NULL, nullptr, 0);
    } else if (const auto value = table.read(row, cell->colnum)) {
        value->store_in(request->requestvb);
    } else {
        netsnmp_set_request_error(info, request, SNMP_NOSUCHOBJECT);
    }
}

// The library's helpers have turned GETNEXT and GETBULK into a GET of the next row.
int table_handler(netsnmp_mib_handler* /*handler*/, netsnmp_handler_registration* registration,
                  netsnmp_agent_request_info* info, netsnmp_request_info* requests) {
    if (info->mode != MODE_GET) return SNMP_ERR_NOERROR;
    const auto& table = *static_cast<const Table*>(registration->my_reg_void);
    const bool answered = guarded(table.shape.name, [&] {
        for (auto* request = requests; request != nullptr; request = request->next) {
            if (!request->processed) answer(table, info, request);
        }
    });
    return answered ? SNMP_ERR_NOERROR : SNMP_ERR_GENERR;
}

TableInfo make_table_info(const Table::Shape& shape) {
    TableInfo info(SNMP_MALLOC_TYPEDEF(netsnmp_table_registration_info));
    if (!info) return info;
    for (int i = 0; i < shape.indexes; ++i) {
        snmp_varlist_add_variable(&info->indexes, nullptr, 0, ASN_INTEGER, nullptr, 0);
    }
    info->min_column = 1;
    info->max_column = shape.last_column;
    return info;
}

// Returns the step that failed, or null.
const char* attach_to_agent(Table& table) {
    const Table::Shape& shape = table.shape;
    Registration registration(netsnmp_create_handler_registration(
        shape.name, table_handler, shape.root.data(), shape.root.size(), HANDLER_CAN_RONLY));
    if (!registration) return "creating handler registration";
    registration->my_reg_void = &table;

    netsnmp_container* container = table.rows().native();
    if (container == nullptr) return "creating container";
    container->container_name = strdup(shape.container_name);

    TableInfo info = make_table_info(shape);
    if (!info) return "allocating table registration";
    netsnmp_mib_handler* rows_handler = netsnmp_container_table_handler_get(
        info.get(), container, TABLE_CONTAINER_KEY_NETSNMP_INDEX);
    if (netsnmp_inject_handler(registration.get(), rows_handler) != SNMPERR_SUCCESS) {
        return "injecting container_table handler";
    }

    CacheHandle cache(netsnmp_cache_create(static_cast<int>(shape.cache.timeout.count()),
                                           _cache_load, _cache_free, shape.root.data(),
                                           static_cast<int>(shape.root.size())));
    if (!cache) return "creating cache";
    cache->flags = shape.cache.policy;
    cache->magic = &table;
    netsnmp_mib_handler* cache_handler = netsnmp_cache_handler_get(cache.get());
    if (cache_handler == nullptr) return "creating cache handler";
    if (netsnmp_inject_handler(registration.get(), cache_handler) != SNMPERR_SUCCESS) {
        netsnmp_handler_free(cache_handler);
        return "injecting cache handler";
    }

    // The library takes the registration over, also when it refuses it.
    if (netsnmp_register_table(registration.release(), info.get()) != MIB_REGISTERED_OK) {
        return "registering table handler";
    }
    std::ignore = cache.release();
    std::ignore = info.release();
    return nullptr;
}

}  // namespace

void register_table(std::unique_ptr<Table> table) {
    if (const char* step = attach_to_agent(*table)) {
        snmp_log(LOG_ERR, "error %s for %s\n", step, table->shape.name);
        return;
    }
    tables.push_back(std::move(table));
}

void reload_table(const Oid& table) {
    for (const auto& candidate : tables) {
        if (candidate->shape.root == table) load_rows(*candidate);
    }
}

}  // namespace mib
