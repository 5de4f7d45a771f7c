#include "common/timing.h"

#include <algorithm>

#include "common/files.h"
#include "platform/platform.h"

namespace {

const char* stop_file = nullptr;

std::chrono::seconds now() {
    return std::chrono::floor<std::chrono::seconds>(platform::steady_clock().time_since_epoch());
}

}  // namespace

volatile std::sig_atomic_t tov_running = 1;

void stop_server(int /*signal_number*/) {
    tov_running = 0;
}

void install_stop_handlers() {
    // No SA_RESTART: the signal has to end whatever wait the process is in.
    struct sigaction action {};
    action.sa_handler = stop_server;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void stop_when_file_exists(const char* path) {
    stop_file = path;
}

bool keep_running() {
    if (stop_file != nullptr && file_exists(stop_file)) tov_running = 0;
    return tov_running != 0;
}

bool sleep_while_running(std::chrono::seconds duration) {
    const auto end = platform::steady_clock() + duration;
    while (keep_running()) {
        const auto left =
            std::chrono::ceil<std::chrono::microseconds>(end - platform::steady_clock());
        if (left <= 0s) return true;
        // In slices, because a signal just before a sleep does not interrupt it.
        platform::sleep(std::min<std::chrono::microseconds>(left, 1s));
    }
    return false;
}

bool Deadline::passed() const {
    return now() >= at_;
}

void Deadline::set_in(std::chrono::seconds delay) {
    at_ = now() + delay;
}

bool Deadline::renew_if_passed(std::chrono::seconds interval) {
    if (!passed()) return false;
    set_in(interval);
    return true;
}
