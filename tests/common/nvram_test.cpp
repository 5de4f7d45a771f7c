/*
 * Plays the processor's side of the device for read_setting and write_setting. A thread collects
 * the requests and answers each one, either properly or with a reply spoilt in one place, and the
 * tests compare the bytes sent, the value returned and the number of tries.
 */
#include "common/processor/nvram.h"

#include <thread>

#include "tests/support/fake_channel.h"
#include "tests/support/sample_host.h"

using namespace std::string_literals;
using sim::Wire;

namespace {

// `body` starts at the completion code.
Wire reply_to(const Wire& request, const std::string& body) {
    // The first ten bytes are echoed, so sequence number and command match the request. Only the
    // NetFn changes, from 0x36 to 0x37, as an IPMI response has the request's NetFn plus one.
    return Wire(request.sub(0, 10)).put_u8(8, 0x37 << 2).put(10, body);
}

// In the reply this starts at byte 10: completion code at 10, status at 12, size 4 at 13 and the
// value at 15. 10 0E 00 00 is 0x0E10, or 3600.
const std::string kOneHour = "\0\4\0\4\0\x10\x0E\0\0"s;
const NvramSetting kInterval = {.name = "VZHVM8", .size = 4};

class Nvram : public testing::Test {
protected:
    Nvram() { sim::wait_for_peers(); }

    // Answers on one opening of the device, and returns the requests.
    std::vector<Wire> serve(const std::function<void()>& call,
                            const std::function<Wire(const Wire&)>& answer) {
        std::vector<Wire> requests;
        std::thread peer([&] {
            // The loop ends when the device is closed, so the call has to open and close it
            // itself; otherwise the join below would wait for ever.
            while (const auto request = processor.receive()) {
                requests.push_back(*request);
                processor.send(answer(*request));
            }
        });
        call();
        peer.join();
        return requests;
    }

    SampleHost host;
    FakeChannel processor{0};
};

TEST_F(Nvram, FramesRequestsAndCountsTo64) {
    const auto answer = [](const Wire& request) { return reply_to(request, kOneHour); };
    // The first byte is the whole length: 8 of header, 2 for NetFn and command, 1 for the
    // operation, 2 for the size, 7 for the name with its NUL and 4 for the value make 24, or 0x18.
    // A read carries no value and has 20, or 0x14.
    EXPECT_EQ(serve([] { EXPECT_TRUE(write_setting(kInterval, 3600)); }, answer).at(0).bytes,
              "\x18\0\1\0\0\0\1\0\xD8\2\5\4\0VZHVM8\0\x10\x0E\0\0"s);
    const auto get = [] { EXPECT_EQ(read_setting(kInterval), 3600U); };
    EXPECT_EQ(serve(get, answer).at(0).bytes, "\x14\0\2\0\0\0\1\0\xD8\2\4\4\0VZHVM8\0"s);
    for (unsigned seqno = 3; seqno <= 64; ++seqno)
        EXPECT_EQ(serve(get, answer).at(0).le(2, 2), seqno);
    // After 64 the count goes back to 1, not to 0.
    EXPECT_EQ(serve(get, answer).at(0).le(2, 2), 1U);
}

TEST_F(Nvram, TakesNoFaultyReplyForAValue) {
    struct Case {
        const char* name;
        std::function<void(Wire&)> spoil;
        size_t requests;
    };
    // A reply that is malformed or belongs to another request is asked for again, three requests
    // in all on one opening. The last two are proper answers that give no usable value, so asking
    // again is pointless. Writing byte 700 makes the 600 announced bytes really present, which
    // leaves only the wrong size as the fault.
    const Case cases[] = {
        {"sequence number", [](Wire& reply) { reply.put_le(2, 2, 99); }, 3},
        {"NetFn", [](Wire& reply) { reply.put_u8(8, 0x36 << 2); }, 3},
        {"command", [](Wire& reply) { reply.put_u8(9, 3); }, 3},
        {"completion code", [](Wire& reply) { reply.put_u8(10, 0xC1); }, 3},
        {"no completion code", [](Wire& reply) { reply.bytes.resize(10); }, 3},
        {"no status", [](Wire& reply) { reply.bytes.resize(12); }, 3},
        {"value cut short", [](Wire& reply) { reply.bytes.pop_back(); }, 3},
        {"value too long", [](Wire& reply) { reply.put_le(13, 2, 600).put_u8(700, 1); }, 1},
        {"failure status", [](Wire& reply) { reply.put_u8(12, 0x81); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto requests = serve([] { EXPECT_EQ(read_setting(kInterval), std::nullopt); },
                                    [&](const Wire& request) {
                                        Wire reply = reply_to(request, kOneHour);
                                        c.spoil(reply);
                                        return reply;
                                    });
        EXPECT_EQ(requests.size(), c.requests);
    }
}

}  // namespace
