#include "common/commands.h"

#include <csignal>

#include "common/files.h"
#include "common/timing.h"
#include "common/utils.h"
#include "platform/platform.h"

namespace {

constexpr int kLimitSeconds = 300;

// Commands that were stuck in the kernel when they were killed. They are reaped if they ever end.
std::vector<pid_t> abandoned;

bool called_off(Patience patience) {
    return patience == Patience::listing && !keep_running();
}

int await(pid_t command, const std::string& name, Patience patience) {
    std::erase_if(abandoned, [](pid_t old) { return platform::wait_for_child(old, 0s); });
    if (command < 0) return kCommandNotFinished;

    // In slices, because a signal just before a wait does not interrupt it.
    for (int waited = 0; !called_off(patience); ++waited) {
        if (waited == kLimitSeconds && patience != Patience::unlimited) {
            tov_syslog("tov: Killed a command that had not ended after %d seconds: %s\n", waited,
                       name.c_str());
            break;
        }
        if (const auto status = platform::wait_for_child(command, 1s)) return *status;
    }
    kill(-command, SIGKILL);
    if (!platform::wait_for_child(command, 1s)) abandoned.push_back(command);
    return kCommandNotFinished;
}

}  // namespace

int tov_systemCmd(const std::string& command_line, Patience patience) {
    if (called_off(patience)) return kCommandNotFinished;
    return await(platform::start_shell(command_line), command_line, patience);
}

int run_program(const std::vector<std::string>& argv, const std::string& output_path) {
    if (called_off(Patience::listing)) return kCommandNotFinished;
    if (output_path != "/dev/null" && !claim_file(output_path)) return kCommandNotFinished;
    std::string name;
    for (const std::string& argument : argv) name += (name.empty() ? "" : " ") + argument;
    return await(platform::start_program(argv, output_path), name, Patience::listing);
}

void restore_child_signal() {
    std::signal(SIGCHLD, SIG_DFL);
}
