// The software packages installed on the hypervisor, from its package databases.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sw_table {
    std::string name;
    std::string version;
    std::string installdate;
    std::string releasedate;
    std::string vendor;
    std::string acceptancelevel;
    std::string summary;
    std::string description;
    std::string swtag;  // "module", "driver" or empty
};

// One package description file.
sw_table parse_vib(std::string description);

void init_sw_installed_table();
void deinit_sw_installed_table();

// Scans the databases again. The rows are the caller's own, so no later scan can disturb it.
std::vector<sw_table> get_software_installed_table();

// The first package of that name in the last scan.
std::optional<sw_table> get_sw_entry(std::string_view name);
