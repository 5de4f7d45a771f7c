// The rows of a table, kept in index order by the library's container.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "mib/value.h"

namespace mib {

// The sub-identifiers that name a row.
class Index {
public:
    template <class... Number>
    requires(std::is_integral_v<Number>&&...) Index(Number... numbers)
        : ids_{static_cast<uint32_t>(numbers)...}, size_(sizeof...(numbers)) {}

    const oid* begin() const { return ids_.data(); }
    const oid* end() const { return begin() + size_; }
    oid operator[](size_t position) const { return ids_.at(position); }

    // Points into this object.
    netsnmp_index key() const { return {size_, const_cast<oid*>(begin())}; }

private:
    std::array<oid, 4> ids_;
    size_t size_;
};

// What the table front needs of a container, whatever its rows are.
class RowStore {
public:
    explicit RowStore(const std::string& table_name = "rows");
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;
    ~RowStore();

    size_t size() const;
    void removeEntry(const Index& index);
    void clear();

    netsnmp_container* native() const { return container_; }

protected:
    // The library takes the address of a row for the address of its key.
    struct Key {
        netsnmp_index key;
    };
    struct Entry : Key {
        explicit Entry(const Index& row_index) : index(row_index) { key = index.key(); }
        virtual ~Entry() = default;
        Index index;
    };

    static Entry* entry_of(void* native_row) {
        return static_cast<Entry*>(static_cast<Key*>(native_row));
    }
    Entry* find_entry(const Index& index) const;
    Entry& adopt(std::unique_ptr<Entry> entry);
    std::vector<Entry*> entries() const;

private:
    netsnmp_container* container_;
};

template <class Row>
class Container : public RowStore {
public:
    using RowStore::RowStore;

    Row* find(const Index& index) const {
        Entry* entry = find_entry(index);
        return entry != nullptr ? &row_of(*entry) : nullptr;
    }

    // Adds the row, unless the index is taken. Either way returns the row that is there now.
    Row& createEntry(const Index& index, Row row = {}) {
        if (Row* present = find(index)) return *present;
        return row_of(adopt(std::make_unique<RowEntry>(index, std::move(row))));
    }

    // Calls visit(index, row) in index order. It may remove the row that it is given.
    template <class Visit>
    void for_each(Visit visit) const {
        for (Entry* entry : entries()) visit(Index(entry->index), row_of(*entry));
    }

    static const Row& row_at(void* native_row) { return row_of(*entry_of(native_row)); }

private:
    struct RowEntry : Entry {
        RowEntry(const Index& row_index, Row values) : Entry(row_index), row(std::move(values)) {}
        Row row;
    };

    static Row& row_of(Entry& entry) { return static_cast<RowEntry&>(entry).row; }
};

}  // namespace mib
