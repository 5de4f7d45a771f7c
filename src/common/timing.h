// The run flag, and everything that waits. Intervals are measured on the steady clock, so that
// setting the host's time back does not suspend the polling of hardware.
#pragma once

#include <chrono>
#include <csignal>

using namespace std::chrono_literals;

// Cleared by SIGTERM and SIGINT. Every process has its own.
extern volatile std::sig_atomic_t tov_running;

void stop_server(int signal_number);
void install_stop_handlers();

// From now on this process, and those that it forks, also stop once the file exists.
void stop_when_file_exists(const char* path);
// The run flag, after a look for that file.
bool keep_running();

// Sleeps the whole time unless the process is told to stop. Returns whether it is still to run.
bool sleep_while_running(std::chrono::seconds duration);

// A moment, in whole seconds, before which something is not done again. Starts out as passed.
class Deadline {
public:
    bool passed() const;
    void set_in(std::chrono::seconds delay);
    // When the deadline has passed, sets the next one and returns true.
    bool renew_if_passed(std::chrono::seconds interval);

    bool operator<(const Deadline& other) const { return at_ < other.at_; }

private:
    std::chrono::seconds at_ = std::chrono::seconds::min();
};
