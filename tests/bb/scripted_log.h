// A health-log service that keeps every request and agrees to it, unless the test objects.
#pragma once

#include <thread>

#include "bb/requests.h"
#include "tests/support/fake_channel.h"
#include "tests/support/sample_host.h"

class ScriptedLog : public testing::Test {
protected:
    using Wire = sim::Wire;
    using Blobs = std::vector<std::string>;

    ScriptedLog() { sim::wait_for_peers(); }
    ~ScriptedLog() override {
        objection = [](const Wire&) { return Wire("stop"); };
        bb_supported();
        server_.join();
    }

    static Wire answer(int rcode) { return Wire(1008).put_le(8, 4, rcode); }
    static bool is(const Wire& request, int subtype) {
        return request.le(8, 4) == 2 && request.le(12, 4) == static_cast<uint64_t>(subtype);
    }

    // The next `times` requests of that subtype get this answer.
    void refuse(int subtype, const Wire& refusal, int times = 1) {
        objection = [=](const Wire& request) mutable {
            return is(request, subtype) && times-- > 0 ? std::optional(refusal) : std::nullopt;
        };
    }

    std::vector<Wire> sent(int subtype) const {
        std::vector<Wire> found = requests;
        std::erase_if(found, [&](const Wire& request) { return !is(request, subtype); });
        return found;
    }

    // The data of the records of one code.
    Blobs blobs(uint64_t code) const {
        Blobs found;
        uint64_t current = 0;
        for (const Wire& request : requests) {
            if (is(request, BB_DETAILS)) current = request.le(28, 4);
            if (current == code && (is(request, BB_LOG_BLOB) || is(request, BB_LOG_ARRAY))) {
                found.push_back(request.sub(32, request.le(20, 4)));
            }
        }
        return found;
    }

    SampleHost host;
    // The server touches these only while the test waits for its answer.
    std::vector<Wire> requests;
    std::function<std::optional<Wire>(const Wire&)> objection;

private:
    // The class is 0x141, and handles count from 1.
    Wire agree(const Wire& request) {
        if (is(request, BB_REGISTER)) return answer(0).put_le(12, 4, ++last_handle_);
        return answer(is(request, BB_OS_ALLOCATE) ? 0x141 : 0);
    }

    void serve() {
        for (Wire reply; reply.bytes != "stop";) {
            const auto request = channel_.receive();
            if (!request) continue;
            requests.push_back(*request);
            const auto objected = objection ? objection(*request) : std::nullopt;
            reply = objected ? *objected : agree(*request);
            channel_.send(reply);
        }
    }

    int last_handle_ = 0;
    FakeChannel channel_{13};
    std::thread server_{[this] { serve(); }};
};
