/*
 * Runs commands into a draft file and renames it to the final path, so that a reader meets the old
 * listing or the new one, but no half-written one. The two writers share write_draft() and differ
 * in whether a failed command keeps the draft from being published.
 */
#include "common/host/listings.h"

#include "common/commands.h"
#include "common/files.h"
#include "common/snmp.h"
#include "common/utils.h"

namespace {

// Returns whether every command succeeded.
bool write_draft(const std::string& draft, const std::vector<std::string>& commands) {
    bool succeeded = claim_file(draft);
    const char* redirection = ">";
    for (const auto& command : commands) {
        // `&=` does not short-circuit, so the remaining commands run after a failure too.
        succeeded &= tov_systemCmd(format("%s %s %s 2>/dev/null", command.c_str(), redirection,
                                          draft.c_str())) == 0;
        redirection = ">>";
    }
    return succeeded;
}

}  // namespace

bool write_listing(const std::string& path, const std::vector<std::string>& commands) {
    const std::string draft = draft_of(path);
    if (write_draft(draft, commands) && rename_file(draft, path)) return true;
    remove_file(draft);
    return false;
}

void write_listing_as_printed(const std::string& path, const std::vector<std::string>& commands) {
    const std::string draft = draft_of(path);
    write_draft(draft, commands);
    if (!rename_file(draft, path)) remove_file(draft);
}

void raise_flag(const char* flag) {
    if (!touch_file(flag)) snmp_log(LOG_ERR, "Failed to create donefile %s.\n", flag);
}
