#include "vrzHost/data_access/loaded_drivers.h"

#include "common/text.h"
#include "vrzHost/data_access/package_names.h"

namespace {

struct ModuleRule {
    std::string_view package_piece;
    std::string_view module;
    bool exact = false;
};

// The first that fits decides. Any other package has a module of its own name.
constexpr ModuleRule kModuleRules[] = {
    {"mr3", "mr3"},
    {"nmlx5", "nmlx5"},
    {"nmlx4-en", "nmlx4_en"},
    {"nmlx4-core", "nmlx4_core"},
    {"nmlx4-rdma", "nmlx4_rdma"},
    {"bnx2x", "bnx2x"},
    {"bnx2i", "bnx2i"},
    {"bnx2fc", "bnx2fc"},
    {"net-cnic", "cnic", true},
    {"misc-cnic", "cnic_register"},
    {"qvdba", "qvdba"},
    {"qvvba", "qvvba"},
    {"scsi-qvba", "qvba"},
    {"net-tg3", "tg3"},
};

// Once the base driver is loaded, its companions count as loaded too.
struct Family {
    PackageNames base;
    PackageNames companions;
};

const Family kFamilies[] = {
    {{.containing = {"bnxtnet"}}, {.containing = {"bnxtroce"}}},
    {{.containing = {"qedentv"}}, {.containing = {"qedrntv", "qedf", "qedil"}}},
    {{.exactly = {"cnic"}}, {.exactly = {"net-bnx2"}}},
};

ModuleRule module_of(std::string_view package) {
    for (const ModuleRule& rule : kModuleRules) {
        if (contains(package, rule.package_piece)) return rule;
    }
    return {package, package};
}

}  // namespace

bool LoadedDrivers::isDriverLoaded(std::string_view module, bool exact) const {
    if (!exact) return !module.empty() && contains(module_list_, module);
    Lines lines(module_list_);
    while (const auto line = lines.next()) {
        if (word(*line, 0) == module) return true;
    }
    return false;
}

bool LoadedDrivers::admit(std::string_view package) {
    const ModuleRule rule = module_of(package);
    bool loaded = isDriverLoaded(rule.module, rule.exact);
    for (size_t i = 0; i < std::size(kFamilies); ++i) {
        if (loaded && kFamilies[i].base.match(package)) loaded_families_.insert(i);
        if (loaded_families_.contains(i) && kFamilies[i].companions.match(package)) loaded = true;
    }
    return loaded;
}
