// peld: an AgentX proxy to the management processor (no option), or a relay of the processor's
// notifications to the host's trap targets (-R), which -E enables, -D disables and -C shows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "common/commands.h"
#include "common/utils.h"
#include "peld/commands.h"
#include "peld/forward.h"
#include "peld/log.h"
#include "peld/reverse.h"
#include "platform/platform.h"

namespace {

using peld::pellog;

// The directory may be a link to one that does not exist yet.
void make_socket_directory() {
    std::string directory = "/var/agentx";
    char target[PATH_MAX] = {};
    if (readlink(platform::local_path(directory).c_str(), target, sizeof target - 1) > 0) {
        directory = target[0] == '/' ? target : std::string("/var/") + target;
    }
    mkdir(platform::local_path(directory).c_str(), 0700);
}

void exit_if_failed(int result, const char* step) {
    if (result >= 0) return;
    pellog(LOG_ERR, "%s failed (errno %d) in peld()\n", step, errno);
    std::exit(1);
}

// Returns only in the daemon.
void daemonise(bool reverse) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        pellog(LOG_ERR, "first fork failed (errno %d) in peld\n", errno);
        std::exit(1);
    }
    if (child > 0) {
        if (reverse) {
            std::puts("PEL Reverse Mode is Enabled.");
            std::puts("Starting PEL Reverse Proxy Service...");
        }
        std::exit(0);
    }

    setsid();
    const pid_t grandchild = fork();
    if (grandchild < 0) pellog(LOG_ERR, "second fork failed (errno %d) in peld\n", errno);
    if (grandchild != 0) _exit(0);

    exit_if_failed(chdir("/"), "chdir to '/'");
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) close(fd);
    const int null = open("/dev/null", O_RDWR);
    exit_if_failed(dup(null), "dupe of stdin to stdout");
    exit_if_failed(dup(null), "dupe of stdin to stderr");
}

}  // namespace

int main(int argc, char** argv) {
    restore_child_signal();
    peld::init_debug_mode();
    close_inherited_descriptors();

    bool reverse = false;
    for (int letter = 0; (letter = getopt(argc, argv, "DRCE")) != -1;) {
        if (letter == 'C') return peld::show_reverse_mode();
        if (letter == 'D') {
            peld::disable_reverse_mode();
            return 0;
        }
        if (letter != 'E' && letter != 'R') continue;
        const auto exit_code =
            letter == 'E' ? peld::enable_reverse_mode() : peld::prepare_reverse_service();
        if (exit_code) return *exit_code;
        reverse = true;
    }

    make_socket_directory();
    daemonise(reverse);
    return reverse ? peld::peld_reverse() : peld::peld_forward();
}
