#include "mib/container.h"

#include <new>

namespace mib {

RowStore::RowStore(const std::string& table_name) {
    netsnmp_container_init_list();  // does nothing once the library has started
    container_ = netsnmp_container_find((table_name + ":table_container").c_str());
    if (container_ != nullptr) container_->compare = netsnmp_compare_netsnmp_index;
}

RowStore::~RowStore() {
    if (container_ == nullptr) return;
    clear();
    CONTAINER_FREE(container_);
}

size_t RowStore::size() const {
    return CONTAINER_SIZE(container_);
}

void RowStore::removeEntry(const Index& index) {
    const std::unique_ptr<Entry> entry(find_entry(index));
    if (entry) CONTAINER_REMOVE(container_, static_cast<Key*>(entry.get()));
}

void RowStore::clear() {
    const auto freeEntry_cb = [](void* native_row, void*) { delete entry_of(native_row); };
    CONTAINER_CLEAR(container_, freeEntry_cb, nullptr);
}

RowStore::Entry* RowStore::find_entry(const Index& index) const {
    const netsnmp_index key = index.key();
    return entry_of(CONTAINER_FIND(container_, &key));
}

RowStore::Entry& RowStore::adopt(std::unique_ptr<Entry> entry) {
    if (CONTAINER_INSERT(container_, static_cast<Key*>(entry.get())) != 0) throw std::bad_alloc();
    return *entry.release();
}

std::vector<RowStore::Entry*> RowStore::entries() const {
    std::vector<Entry*> all;
    all.reserve(size());
    const auto collect = [](void* native_row, void* list) {
        static_cast<std::vector<Entry*>*>(list)->push_back(entry_of(native_row));
    };
    CONTAINER_FOR_EACH(container_, collect, &all);
    return all;
}

}  // namespace mib
