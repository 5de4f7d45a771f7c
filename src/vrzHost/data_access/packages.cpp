#include "vrzHost/data_access/packages.h"

#include "common/files.h"
#include "common/host/ipc_files.h"
#include "common/host/software_table.h"
#include "vrzHost/data_access/install_date.h"
#include "vrzHost/data_access/kept_listing.h"
#include "vrzHost/data_access/loaded_drivers.h"
#include "vrzHost/data_access/package_names.h"

namespace {

constexpr char kDriverDirectory[] = "/usr/lib/vmware/vmkmod";
constexpr char kModuleDirectory[] = "/usr/lib/vmware";

const PackageNames kInboxDrivers = {
    .containing = {"igb", "ixgbe", "i40e", "ntg3", "mlx", "ahci", "bnx", "cnic", "qvba-plugin"},
    .exactly = {"nvme", "lsi-mr3"},
};
const PackageNames kAgents = {.containing = {"tov", "kpx"}};

struct Location {
    PackageNames names;
    std::string directory;
    const char* executable = nullptr;  // when given, it has to be in the directory
};

// Where the maker's components install themselves. Within a rule the first location that fits
// counts; a later rule overrides an earlier one.
const std::vector<Location> kLocationRules[] = {
    {{{{"qvzel", "qvnmi", "qvwatch"}}, kDriverDirectory}},
    {{{{"tov"}}, "/opt/tov"}},
    {{{{"kpx"}}, "/opt/kpx"}},
    {{{{"peld"}}, "/opt/tov"}},
    {{{{"qv-bootcfg"}}, "/opt/qv/bootcfg"}},
    {{{{"qv-zelcfg", "qv-zelping"}}, "/opt/qv/zel"}},
    {{{{"qv-flash-nic"}}, "/opt/qv/flash/nic"},
     {{{"qv-flash-disk"}}, "/opt/qv/flash/disk"},
     {{{"qv-flash"}}, "/opt/qv/flash"}},
    {{{{"qv-diag"}}, "/opt/qv/diag"}},
    {{{.exactly = {"qv-tools"}}, "/opt/qv/tools"}},
    {{{{"qv-raidcli"}}, "/opt/qv/raidcli/bin", "raidcli"},
     {{{"qv-raidcli"}}, "/opt/qv/tools", "raidcli"}},
    {{{{"qv-cim"}}, "/opt/qv/cim"}},
    {{{{"qv-fcutil"}}, "/opt/qv/fc"}},
};

void get_swpath(const sw_table& package, vrzSwVerTable_entry& row) {
    const auto fits = [&](const Location& location) {
        return location.names.match(package.name) &&
               (location.executable == nullptr ||
                file_exists(location.directory + "/" + location.executable));
    };
    for (const auto& rule : kLocationRules) {
        const auto location = std::find_if(rule.begin(), rule.end(), fits);
        if (location == rule.end()) continue;
        row.version_loc = location->directory;
        // Some of the maker's drivers come without a tag.
        if (location->directory == kDriverDirectory) row.version_type = kVersionDriver;
    }
}

bool is_inbox(const sw_table& package) {
    return package.vendor == "VMW" || package.vendor == "VMWARE" || package.vendor == "VMware";
}

bool is_driver(const sw_table& package) {
    return package.swtag == "driver";
}

bool is_driver_or_module(const sw_table& package) {
    return is_driver(package) || package.swtag == "module";
}

vrzSwVerTable_entry version_row(int index, const sw_table& package) {
    vrzSwVerTable_entry row = {
        .version_index = index,
        .version_type = kVersionDriver,
        .version_name = package.name,
        .version_desc = is_inbox(package) ? package.summary : package.description,
        .version_date = install_date(package.installdate),
        .version_loc = is_driver(package) ? kDriverDirectory : kModuleDirectory,
        .version_version = package.version,
    };
    if (!is_driver_or_module(package)) {
        row.version_type = kAgents.match(package.name) ? kVersionAgent : kVersionApplication;
        row.version_loc = "/opt";
        get_swpath(package, row);
    }
    return row;
}

}  // namespace

int netsnmp_arch_swver_table_container_load(mib::Container<vrzSwVerTable_entry>& container) {
    // Without the last module listing every driver would leave the table, and the rows after it
    // would move up.
    static KeptListing modules(ipc::kModules, ipc::kModulesFlag,
                               [](std::string_view) { return true; });
    LoadedDrivers drivers(modules.take().value_or(""));
    int index = 0;
    for (const sw_table& package : get_software_installed_table()) {
        if (is_inbox(package) && !kInboxDrivers.match(package.name)) continue;
        if (is_driver_or_module(package) && !drivers.admit(package.name)) continue;
        ++index;
        container.createEntry(index, version_row(index, package));
    }
    return 0;
}

int netsnmp_arch_hrSWInstalled_container_load(
    mib::Container<hrSwInstalledTable_entry_s>& container) {
    int index = 0;
    for (const sw_table& package : get_software_installed_table()) {
        ++index;
        container.createEntry(index, {
                                         .sw_index = index,
                                         .sw_name = cut(word(package.name, 0), 63),
                                         .sw_type = is_driver(package) ? kInstalledDeviceDriver
                                                                       : kInstalledApplication,
                                         .sw_date = install_date(package.installdate),
                                     });
    }
    return 0;
}
