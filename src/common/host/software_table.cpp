/*
 * Builds a table of installed packages by scanning two directories of description files and
 * picking tagged values out of each, line by line. The table is one static vector: a scan through
 * get_software_installed_table() refills it and returns a copy, while get_sw_entry() searches what
 * the last scan left and finds nothing before the first.
 */
#include "common/host/software_table.h"

#include "common/files.h"
#include "common/text.h"

namespace {

// The closing slash is needed, as file names are appended directly. The order decides which of two
// packages of one name, one in each database, get_sw_entry() returns.
constexpr const char* kDatabases[] = {
    "/var/db/esximg/vibs/",
    "/locker/packages/var/db/locker/vibs/",
};

struct Tag {
    std::string_view opening;
    std::string_view closing;
    std::string sw_table::*field;
    size_t length;
};

constexpr Tag kTags[] = {
    {"<name>", "</name>", &sw_table::name, 127},
    {"<version>", "</version>", &sw_table::version, 127},
    {"<installdate>", "</installdate>", &sw_table::installdate, 127},
    {"<release-date>", "</release-date>", &sw_table::releasedate, 127},
    {"<vendor>", "</vendor>", &sw_table::vendor, 127},
    {"<acceptance-level>", "</acceptance-level>", &sw_table::acceptancelevel, 127},
    {"<summary>", "</summary>", &sw_table::summary, 255},
    {"<description>", "</description>", &sw_table::description, 255},
};

std::vector<sw_table> pSW_installed_table;

void get_vib_list(const std::string& directory) {
    for (const auto& name : list_directory(directory)) {
        if (name.starts_with('.') || contains(name, "orig") || contains(name, ".sig")) continue;
        if (auto description = read_file(directory + name)) {
            pSW_installed_table.push_back(parse_vib(std::move(*description)));
        }
    }
}

void free_software_installed_table() {
    pSW_installed_table.clear();
}

}  // namespace

sw_table parse_vib(std::string description) {
    sw_table row;
    Lines lines(std::move(description));
    while (const auto line = lines.next()) {
        for (const Tag& tag : kTags) {
            // Each line is searched alone, so both tags must stand on it; if an element occurs
            // again, the later value replaces the earlier.
            if (const auto value = between(*line, tag.opening, tag.closing)) {
                row.*tag.field = cut(*value, tag.length);
            }
        }
        if (contains(*line, "<tag>module")) row.swtag = "module";
        if (contains(*line, "<tag>driver")) row.swtag = "driver";
    }
    return row;
}

void init_sw_installed_table() {
    get_software_installed_table();
}

void deinit_sw_installed_table() {
    free_software_installed_table();
}

std::vector<sw_table> get_software_installed_table() {
    // Without this, a second scan would list the packages twice.
    free_software_installed_table();
    for (const char* directory : kDatabases) get_vib_list(directory);
    return pSW_installed_table;
}

std::optional<sw_table> get_sw_entry(std::string_view name) {
    for (const auto& row : pSW_installed_table) {
        // Stored names are cut to 127 characters, so a longer `name` matches nothing.
        if (row.name == name) return row;
    }
    return std::nullopt;
}
