// One instance of each service.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/files.h"

// A lock on /opt/tov/NAME.lock, which outlives a cleared /tmp. It is held for as long as any
// process has the descriptor open: no command inherits that, but a forked child does, until it
// closes it.
class InstanceLock {
public:
    // Nothing when another process still holds the lock after that time, or this one is told to
    // stop first. A lock that cannot be made (a full or read-only disk) is granted, and holds
    // nothing.
    static std::optional<InstanceLock> take(const std::string& name, std::chrono::seconds patience);

    // Looking holds the lock for an instant, so `take` needs some patience where this is used.
    static bool is_held(const std::string& name);

private:
    explicit InstanceLock(UniqueFd file) : file_(std::move(file)) {}

    UniqueFd file_;
};

// Longer than any of the services takes to stop, even with a silent processor: the sub-agent may
// have sent the master a ping just before the signal, which the library waits 120 s for, and then
// it says goodbye.
inline constexpr std::chrono::seconds kTimeToStop{180};

// Forks a service; only the parent returns. The child does its work once no other of that name
// does, and until then stands by, unless one already stands by. A `detached` one lets go of the
// standard streams.
void fork_service(const char* name, bool detached, const std::function<void()>& work);
