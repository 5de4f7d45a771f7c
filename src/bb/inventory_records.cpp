#include "bb/inventory_records.h"

#include "bb/debug_log.h"
#include "bb/log_record.h"
#include "common/files.h"
#include "common/host/ipc_files.h"
#include "common/host/software_table.h"
#include "common/text.h"

namespace {

bool log_driver(std::string_view line, uint16_t flags) {
    const auto [name, file, time_stamp, version, vendor, pci_functions] = driver_fields(line);
    return _LogRecord(BB_CODE_TOV_DRIVER, Bytes::of(flags),
                      {name, file, version, time_stamp, vendor, pci_functions});
}

const char* service_vendor(std::string_view name) {
    for (const char* ours : {"kpx", "peld", "tovd", "tov-"}) {
        if (contains(name, ours)) return "Vantrelco";
    }
    return "VMware";
}

bool log_service(std::string_view line, uint16_t flags) {
    const std::string name = cut(word(line, 0), 127);
    const std::string time_stamp = cut(word(line, 2), 63) + " " + cut(word(line, 3), 63);
    return _LogRecord(BB_CODE_TOV_SERVICE, Bytes::of(flags),
                      {name, cut(word(line, 1), 255), "N/A", time_stamp, service_vendor(name)});
}

bool log_lines(const char* path, bool (*log_line)(std::string_view, uint16_t),
               const char* missing_message) {
    auto text = read_file(path);
    if (!text) {
        LOG("%s", missing_message);
        return true;
    }
    Lines lines(std::move(*text));
    // Unlike a software record, each of these is marked as the first, and only a lone one as last.
    uint16_t flags = BB_TOV_Driver_First;
    if (parse_int(lines.next_or_empty()) == 1) flags |= BB_TOV_Driver_Last;
    bool any = false;
    while (const auto line = lines.next()) any |= log_line(before(*line, "\r"), flags);
    remove_file(path);
    return any;
}

}  // namespace

std::array<std::string_view, 6> driver_fields(std::string_view line) {
    const auto take = [&](size_t length) {
        const std::string_view field = before(line, "|");
        line = after(line, "|");
        return field.substr(0, length);
    };
    return {take(127), take(255), take(127), take(127), take(127), take(510)};
}

bool BB_LOG_DRIVER() {
    return log_lines(ipc::kDrivers, log_driver, "BB_LOG_DRIVER: file open failed\n");
}

bool BB_LOG_SERVICE() {
    return log_lines(ipc::kServices, log_service, "BB_LOG_SERVICE: failed\n");
}

bool BB_LOG_SOFTWARE() {
    const std::vector<sw_table> packages = get_software_installed_table();
    bool any = false;
    for (const sw_table& package : packages) {
        uint16_t flags = 0;
        if (&package == &packages.front()) flags |= BB_TOV_Software_First;
        if (&package == &packages.back()) flags |= BB_TOV_Software_Last;
        any |= _LogRecord(BB_CODE_TOV_SOFTWARE, Bytes::of(flags),
                          {package.vendor, package.name, package.version, package.installdate});
    }
    return any;
}
