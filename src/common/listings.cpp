/*
 * Collects command output in a draft and renames it once all commands have run, whatever their
 * results. raise_flag() is a separate call, to be made afterwards.
 */
#include "common/listings.h"

#include "common/files.h"
#include "common/snmp.h"
#include "common/utils.h"

void write_listing(const std::string& path, const std::vector<std::string>& commands) {
    const std::string draft = draft_of(path);
    // The first command truncates the draft and the rest append.
    const char* redirection = ">";
    for (const auto& command : commands) {
        tov_systemCmd(format("%s %s %s 2>/dev/null", command.c_str(), redirection, draft.c_str()));
        redirection = ">>";
    }
    rename_file(draft, path);
}

void raise_flag(const char* flag) {
    if (!touch_file(flag)) snmp_log(LOG_ERR, "Failed to create donefile %s.\n", flag);
}
