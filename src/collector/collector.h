// The collector process. Platform commands are slow, so it runs them on a schedule and leaves
// their output in files (common/host/ipc_files.h): the sub-agent never waits for one.
#pragma once

#include <chrono>
#include <vector>

#include "common/timing.h"

class Schedule {
public:
    struct Item {
        void (*produce)();
        const char* flag;
        std::chrono::seconds interval;
        // Data that was not consumed is never overwritten: the item is tried again after this.
        std::chrono::seconds retry;
        std::chrono::seconds first_delay = 0s;
        // Runs in place of `produce` while the flag exists.
        void (*while_held)() = nullptr;
        // A file that must exist under the ESXi 6.0 work-around.
        const char* workaround_input = nullptr;
        // A file through which the consumer asks for the item.
        const char* request = nullptr;
    };

    Schedule();

    // Serves the item that has been due for longest, and only that one.
    void tick();

private:
    std::vector<Deadline> deadlines_;
};

// Removes what an earlier run left behind. A collector or feeder of that run may still be at work.
void tov_clear_data();

// Forks the collector; only the parent returns. A `detached` one lets go of the standard streams.
void tov_collector_daemon(bool detached);
