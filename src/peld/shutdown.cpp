#include "peld/shutdown.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/commands.h"
#include "common/files.h"
#include "common/timing.h"
#include "common/utils.h"
#include "peld/log.h"
#include "platform/platform.h"

namespace peld {
namespace {

enum ActionBit : uint32_t { kReboot = 1, kAbort = 2 };

// Children that have not been waited for. Until then no other process can get their ids.
std::vector<pid_t> timers;

// Renewed by every abort. A timer that sees it change stops, whichever process started it: the one
// that hears the abort may be a later client's or a later service's, which knows no id of it.
constexpr char kAbortMark[] = "/opt/tov/shutdown_abort.text";

std::string abort_mark() {
    return read_file(kAbortMark).value_or("");
}

void renew_abort_mark() {
    static int aborts = 0;
    const auto now = platform::wall_clock().time_since_epoch();
    const std::string mark =
        format("%d %lld %d\n", getpid(), static_cast<long long>(now.count()), ++aborts);
    if (!replace_file(kAbortMark, mark))
        pellog(LOG_ERR, "Failed to create [%s]. Timers of other processes go on.\n", kAbortMark);
}

[[noreturn]] void run_timer(bool reboot, uint32_t delay, const std::string& reason,
                            const std::string& mark) {
    constexpr auto kStep = 5s;
    // Held on to, the channel device and a client's socket would stay open for the whole delay.
    close_inherited_descriptors();
    setsid();
    announce(LOG_INFO, "Shutdown timer started.\n");
    const auto aborted = [&] { return abort_mark() != mark; };
    for (std::chrono::seconds left(delay); left > 0s && !aborted(); left -= kStep)
        platform::sleep(kStep);
    if (aborted()) {
        announce(LOG_INFO, "Terminating Shutdown timer ( PID [%d])...\n", getpid());
        _exit(0);
    }
    announce(LOG_ALERT, "The host is being %s due to %s.\n", reboot ? "rebooted" : "shutdown",
             reason.c_str());
    const char* command = reboot ? "reboot" : "poweroff";
    if (const int status = tov_systemCmd(command, Patience::unlimited); status != 0)
        pellog(LOG_ERR, "Failed: [%s] returned status [%d]\n", command, status);
    _exit(0);
}

void do_shutdown(bool reboot, uint32_t delay, const std::string& reason) {
    // While SIGCHLD is ignored, the id of a finished timer is given away at once.
    std::signal(SIGCHLD, SIG_DFL);
    // Taken before the fork, so that an abort that follows at once is not missed.
    const std::string mark = abort_mark();
    const pid_t timer = fork();
    if (timer == 0) run_timer(reboot, delay, reason, mark);
    if (timer < 0) {
        pellog(LOG_ERR, "Shutdown timer fork failed (errno %d) in peld\n", errno);
        return;
    }
    debuglog("Shutdown timer PID is [%d].\n", timer);
    timers.push_back(timer);
}

void cancel_shutdown() {
    if (timers.empty()) debuglog("Shutdown timer PID is 0.  Nothing to terminate.\n");
    for (const pid_t timer : timers) {
        announce(LOG_INFO, "Terminating Shutdown timer ( PID [%d])...\n", timer);
        kill(timer, SIGKILL);
        waitpid(timer, nullptr, 0);
    }
    timers.clear();
    renew_abort_mark();
}

}  // namespace

void handle_shutdown_request(uint32_t action, uint32_t delay, const std::string& reason) {
    debuglog("Shutdown received: action [0x%x] delay [%u] reason [%s].\n", action, delay,
             reason.c_str());
    std::erase_if(timers, [](pid_t timer) { return waitpid(timer, nullptr, WNOHANG) != 0; });

    const bool reboot = (action & kReboot) != 0;
    if (!reboot && (action & kAbort) != 0) {
        announce(LOG_INFO, "Shutdown due to %s has been Aborted.\n", reason.c_str());
        cancel_shutdown();
        return;
    }
    announce(LOG_ALERT, "System will %s in %u seconds due to %s.\n", reboot ? "reboot" : "shutdown",
             delay, reason.c_str());
    do_shutdown(reboot, delay, reason);
}

}  // namespace peld
