// Plays the management processor on one channel device of a SampleHost.
#pragma once

#include <optional>

#include "sim/support/wire.h"

class FakeChannel {
public:
    explicit FakeChannel(int index);
    FakeChannel(const FakeChannel&) = delete;
    ~FakeChannel();

    // Both wait for the device to be opened.
    void send(const sim::Wire& packet);
    // Nothing once the program has closed the device; the next call serves the next opener.
    std::optional<sim::Wire> receive();
    void hang_up();

private:
    int connection();

    int listener_;
    int connection_ = -1;
};
