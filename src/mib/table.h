// The one table front. A module declares a table and writes its loader; registration, request
// handler, cache hooks and the life of the rows are here.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "common/timing.h"
#include "mib/container.h"
#include "mib/value.h"

namespace mib {

struct Cache {
    enum Policy : int {
        // Loaded from nothing at the first request after the timeout.
        rebuilt = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
        // The same, but also loaded at registration and never released while idle.
        preloaded = rebuilt | NETSNMP_CACHE_DONT_FREE_EXPIRED | NETSNMP_CACHE_DONT_AUTO_RELEASE |
                    NETSNMP_CACHE_PRELOAD,
        // Preloaded and never emptied: the loader finds its earlier rows, and can tell changes.
        updated = preloaded | NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD,
    };
    static_assert(rebuilt == 1 && preloaded == 29 && updated == 31);

    std::chrono::seconds timeout;
    Policy policy;
};

template <class Row>
struct TableDeclaration {
    const char* name;
    const char* container_name;
    Oid oid;
    // As many as a row's index has sub-identifiers, or no GET finds the row.
    int indexes = 1;
    Cache cache;
    // The result is not passed on: after a failed load the table serves the rows that it has.
    int (*load)(Container<Row>&);
    std::vector<Object<Row>> columns;
};

// A registered table, as the library's callbacks see it.
class Table {
public:
    struct Shape {
        const char* name;
        const char* container_name;
        Oid root;
        int indexes;
        Cache cache;
        oid last_column;
    };

    explicit Table(Shape table_shape) : shape(std::move(table_shape)) {}
    virtual ~Table() = default;
    virtual RowStore& rows() = 0;
    virtual void load() = 0;
    // Nothing for a column that the table does not serve.
    virtual std::optional<Value> read(void* native_row, oid column) const = 0;

    const Shape shape;
};

// A failure is logged and leaves the table out.
void register_table(std::unique_ptr<Table> table);

template <class Row>
class TableOf : public Table {
public:
    explicit TableOf(const TableDeclaration<Row>& declared)
        : Table({declared.name, declared.container_name, declared.oid, declared.indexes,
                 declared.cache, last_column(declared)}),
          rows_(declared.name),
          load_(declared.load),
          readers_(shape.last_column + 1) {
        for (const auto& column : declared.columns) readers_.at(column.number) = column.read;
    }

    RowStore& rows() override { return rows_; }
    void load() override { load_(rows_); }
    std::optional<Value> read(void* native_row, oid column) const override {
        if (column >= readers_.size() || !readers_[column]) return std::nullopt;
        return readers_[column](Container<Row>::row_at(native_row));
    }

private:
    static oid last_column(const TableDeclaration<Row>& declared) {
        oid last = 0;
        for (const auto& column : declared.columns) last = std::max<oid>(last, column.number);
        return last;
    }

    Container<Row> rows_;
    int (*load_)(Container<Row>&);
    std::vector<std::function<Value(const Row&)>> readers_;  // by column number
};

// A table that preloads does so here.
template <class Row>
void register_table(const TableDeclaration<Row>& declaration) {
    register_table(std::make_unique<TableOf<Row>>(declaration));
}

// Runs the loader of the table registered at that OID on its rows, whatever its cache says.
void reload_table(const Oid& table);

}  // namespace mib
