// The seam's time. libfaketime makes these calls, and net-snmp's, run at the server's speed.
#include <algorithm>
#include <ctime>
#include <utility>

#include "platform/platform.h"
#include "platform/spawn.h"
#include "sim/platform/virtual_time.h"
#include "sim/support/server_files.h"

using namespace std::chrono_literals;

namespace {

std::optional<std::chrono::microseconds> virtual_time;
constexpr auto kVirtualEpoch = 1'700'000'000s;
constexpr auto kUptimeAtStart = 3600s;

std::function<void()> idle_action;
int peer_patience_ms = 0;

void let_peer_act() {
    if (idle_action) std::exchange(idle_action, nullptr)();
}

}  // namespace

void sim::use_virtual_time() {
    virtual_time = 0s;
}

void sim::wait_for_peers() {
    peer_patience_ms = 60'000;
}

void sim::when_idle(std::function<void()> action) {
    idle_action = std::move(action);
}

namespace platform {

std::chrono::system_clock::time_point wall_clock() {
    if (virtual_time) return std::chrono::system_clock::time_point(kVirtualEpoch + *virtual_time);
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point steady_clock() {
    if (virtual_time) return std::chrono::steady_clock::time_point(*virtual_time);
    return std::chrono::steady_clock::now();
}

std::optional<std::chrono::seconds> uptime() {
    static const auto start = steady_clock();
    return kUptimeAtStart + std::chrono::floor<std::chrono::seconds>(steady_clock() - start);
}

void sleep(std::chrono::microseconds duration) {
    if (virtual_time) {
        let_peer_act();
        *virtual_time += duration;
        return;
    }
    const timespec span{static_cast<time_t>(duration / 1s), static_cast<long>(duration % 1s / 1ns)};
    nanosleep(&span, nullptr);
}

int poll(std::span<pollfd> fds, std::chrono::milliseconds timeout) {
    if (virtual_time) {
        let_peer_act();
        const int ready = ::poll(fds.data(), fds.size(), peer_patience_ms);
        if (ready == 0) sleep(timeout);
        return ready;
    }
    // Peers run in real time, so a wait for one is shortened at most tenfold.
    static const int stretch = std::max(1, sim::setting("speed", 1) / 10);
    return ::poll(fds.data(), fds.size(),
                  timeout < 0s ? -1 : static_cast<int>(timeout.count() * stretch));
}

// Commands run in real time, so a wait for one is shortened at most sixtyfold. It does not move the
// virtual clock.
std::optional<int> wait_for_child(pid_t child, std::chrono::milliseconds timeout) {
    constexpr int kFastest = 60;
    static const int speed = sim::setting("speed", 1);
    const std::chrono::microseconds limit = timeout;
    return reap_within(
        child, virtual_time ? limit / kFastest : limit * std::max(speed, kFastest) / kFastest);
}

}  // namespace platform
