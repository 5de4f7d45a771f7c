#include "common/instance.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>

#include "common/timing.h"
#include "common/utils.h"

namespace {

constexpr auto kPause = 100ms;

// The file is never removed: whoever had it open would then lock another file than the next comer.
UniqueFd open_lock(const std::string& name, int flags) {
    const std::string path = platform::local_path("/opt/tov/" + name + ".lock");
    // Whoever can read it can lock it.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags, 0600));
    // Clear of the standard descriptors, which daemonising replaces.
    return UniqueFd(file ? ::fcntl(file.fd(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1) : -1);
}

bool is_refused(const UniqueFd& file, int operation) {
    return file && ::flock(file.fd(), operation | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// The place of the one who stands by is a lock too, so that restarts do not pile processes up.
std::optional<InstanceLock> await_turn(const std::string& name) {
    const auto standing_by = InstanceLock::take(name + "-next", kTimeToStop);
    while (standing_by && keep_running()) {
        if (auto lock = InstanceLock::take(name, kTimeToStop)) return lock;
    }
    return std::nullopt;
}

}  // namespace

std::optional<InstanceLock> InstanceLock::take(const std::string& name,
                                               std::chrono::seconds patience) {
    UniqueFd file = open_lock(name, O_CREAT);
    for (auto waited = 0ms; is_refused(file, LOCK_EX); waited += kPause) {
        if (waited >= patience || !keep_running()) return std::nullopt;
        platform::poll({}, kPause);
    }
    return InstanceLock(std::move(file));
}

bool InstanceLock::is_held(const std::string& name) {
    return is_refused(open_lock(name, 0), LOCK_SH);
}

void fork_service(const char* name, bool detached, const std::function<void()>& work) {
    if (!tov_running || fork() != 0) return;
    setsid();
    close_inherited_descriptors();  // the parent's lock is among them
    if (detached) detach_standard_streams();
    if (const auto lock = await_turn(name)) work();
    std::exit(0);
}
