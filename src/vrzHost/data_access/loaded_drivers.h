// Which driver and module packages are in use, according to the kernel's module list.
#pragma once

#include <set>
#include <string>
#include <string_view>

class LoadedDrivers {
public:
    explicit LoadedDrivers(std::string module_list) : module_list_(std::move(module_list)) {}

    // Ask in the order of the software table: some packages count as loaded on the strength of an
    // earlier one.
    bool admit(std::string_view package);

private:
    bool isDriverLoaded(std::string_view module, bool exact) const;

    std::string module_list_;
    std::set<size_t> loaded_families_;
};
