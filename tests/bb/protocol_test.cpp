// The requests, and the road of a record through registration and catalogue.
#include <unistd.h>

#include "bb/debug_log.h"
#include "bb/log_record.h"
#include "bb/state.h"
#include "common/text.h"
#include "common/timing.h"
#include "tests/bb/scripted_log.h"

using namespace std::string_literals;
using testing::ElementsAre;

namespace {

using Protocol = ScriptedLog;

sim::Wire request(int seqno, int type, int subtype) {
    return sim::Wire(1008)
        .put_le(2, 2, seqno)
        .put_le(6, 2, 17)
        .put_le(8, 4, type)
        .put_le(12, 4, subtype);
}

TEST_F(Protocol, EveryRequestByteForByte) {
    int handle = 0;
    EXPECT_EQ(bb_class_allocate("TOV"), 0x141);
    bb_register(std::string(40, 'n'), 0x141, 0, 962, handle);
    bb_status(7);
    bb_supported();
    bb_disabled();
    bb_register_array("TOV", 0x141, 0x4000000, 8, 4, handle);
    bb_code_set(7, 13);
    bb_log(7, "abc");
    bb_log_array(7, std::string(1000, 'x'));
    bb_log_instance(7, 3, "abc");
    bb_log_static(7, "abc");
    bb_filter(7, std::array{0x11U, 0x22U});
    bb_descriptor_class(7, {1, 2, 3, 4, 5, 6, 7, 0, "text"});
    bb_unregister(7);

    const auto on_handle = [](int seqno, int subtype) {
        return request(seqno, 2, subtype).put_u8(16, 7);
    };
    const Wire expected[] = {
        Wire(request(1, 2, 13).put_le(0, 2, 52).put(20, "TOV").sub(0, 52)),
        request(2, 2, 1).put(16, std::string(31, 'n')).put_le(48, 4, 0x141).put_le(56, 4, 962),
        request(0, 3, 11).put_u8(16, 7),
        request(0, 3, 13),
        request(0, 3, 7),
        request(3, 2, 1)
            .put(16, "TOV")
            .put_le(48, 4, 0x141)
            .put_le(52, 4, 0xC000000)
            .put_u8(56, 8)
            .put_u8(60, 4),
        on_handle(4, 3).put_u8(20, 2).put_u8(28, 13),
        on_handle(5, 6).put_u8(20, 3).put(32, "abc"),
        on_handle(6, 7).put_le(20, 4, 962).put(32, std::string(962, 'x')),
        on_handle(7, 9).put_u8(20, 3).put_u8(24, 3).put(32, "abc"),
        on_handle(8, 11).put_u8(20, 3).put(32, "abc"),
        on_handle(9, 5).put_u8(24, 2).put_u8(28, 0x11).put_u8(32, 0x22),
        on_handle(10, 4).put_u8(20, 1).put_u8(24, 96).put(28, "\1\2\3\4\5\6\7\0text"s),
        on_handle(11, 2),
    };
    ASSERT_EQ(requests.size(), std::size(expected));
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].bytes, expected[i].bytes) << i;
    EXPECT_EQ(handle, 2);
    EXPECT_FALSE(Zel_reset);
}

TEST_F(Protocol, OnlyTheSoftwareAndHardwareSwitchesDisableTheLog) {
    for (size_t offset = 24; offset < 56; offset += 4) {
        objection = [=](const Wire&) { return answer(0).put_u8(offset, 1); };
        EXPECT_EQ(bb_disabled(), offset == 28 || offset == 32 ? 9 : 0) << offset;
    }
}

TEST_F(Protocol, AnAnswerWithoutItsResultCodeIsAFailure) {
    refuse(BB_OS_ALLOCATE, Wire(11));
    EXPECT_FALSE(LogRecord(BB_CODE_TOV_OS_BOOT));
    EXPECT_FALSE(bb_has_registered());
    EXPECT_TRUE(std::exchange(Zel_reset, false));

    refuse(BB_LOG_BLOB, Wire(11));
    EXPECT_FALSE(LogRecord(BB_CODE_TOV_OS_BOOT));
    EXPECT_TRUE(Zel_reset);
    EXPECT_TRUE(host.exists("root/tmp/bb"));
    EXPECT_EQ(bb_registration.main_feeder, kNoHandle);
}

TEST(NoDevice, ARequestFailsAfterThirtySeconds) {
    const SampleHost host;
    EXPECT_EQ(bb_code_set(1, 1), -1);
    EXPECT_EQ(platform::steady_clock().time_since_epoch(), 30s);
    EXPECT_TRUE(Zel_reset);
}

TEST_F(Protocol, TheCatalogue) {
    ASSERT_TRUE(LogRecord(BB_CODE_TOV_OS_BOOT));
    ASSERT_TRUE(LogRecord(BB_CODE_TOV_OS_BOOT));
    EXPECT_EQ(sent(BB_REGISTER).at(1).le(60, 4), 1024U);  // the processor count is unknown

    // For each code: severity and type, format and name, then type and format of each field.
    std::string seen;
    uint8_t field = 0;
    uint8_t severity = 0;
    for (const Wire& message : sent(BB_DESCRIPTOR)) {
        const Wire record(message.sub(28, 96));
        const int code = record.u8(2);
        const bool of_code = message.le(20, 4) == 2;
        if (of_code) {
            seen += format("\n%d %02x %d %s:", code, record.u8(4), record.u8(5),
                           record.text(8).c_str());
            field = 0;
            severity = record.u8(4) & 15;
        } else {
            seen += format(" %d/%d", record.u8(4) >> 4, record.u8(5));
        }
        EXPECT_EQ(message.le(16, 4), code == 13 ? 2U : 1U);
        EXPECT_EQ(record.sub(0, 2), of_code ? "\x84\x41" : "\x8C\x41");
        EXPECT_EQ(record.u8(3), of_code ? 0 : field++);
        EXPECT_EQ(record.u8(4) & 15, severity);
        EXPECT_EQ(record.le(6, 2), 1U);
    }
    EXPECT_EQ(sent(BB_DESCRIPTOR).size(), 19U + 82);
    EXPECT_EQ(seen, R"(
1 03 0 OS Boot:
2 03 0 OS Shutdown:
3 05 0 OS Info: 2/1 2/1 2/2 2/2 2/2 2/2 2/2 2/2 1/0 1/0
21 05 0 OS Logical Disk: 2/2 2/8 1/0 1/0 1/0
5 05 0 Driver: 6/2 1/0 1/0 1/0 1/0 1/0
16 05 0 Driver Change: 6/2 1/0 1/0 1/0 1/0 1/0
6 05 0 Service: 6/2 1/0 1/0 1/0 1/0 1/0
7 05 0 Software: 6/2 1/0 1/0 1/0 1/0
18 05 0 Software Change: 6/2 1/0 1/0 1/0 1/0
19 05 0 OS Update: 6/2 1/0 1/0 1/0
20 05 0 OS Update Change: 6/2 1/0 1/0 1/0
8 01 0 OS Crash: 2/8 2/8 2/8 2/8 2/8 1/0
9 01 0 OS Event: 2/1 2/1 2/2 2/4 1/0 1/0
10 03 0 Device Event: 2/1 1/0 1/0 1/0
11 24 4 OS Usage: 2/4 2/4 2/4 2/4 2/4
12 24 8 Memory Usage: 2/8 2/8 2/8 2/8
22 04 0 OS Logical Disk Usage: 2/1 1/0
13 24 4 Processor Usage: 2/4 2/4
15 02 0 NIC Link: 2/4 6/2)");
}

TEST_F(Protocol, AFailedUploadStartsOverAndSaysWhere) {
    host.write("root/tmp/kiv.text", "");
    host.write("root/tmp/kiv.debug", "stale");
    BB_INIT_DEBUG();
    refuse(BB_DESCRIPTOR, answer(3));
    EXPECT_FALSE(LogRecord(BB_CODE_TOV_OS_SHUTDOWN));
    EXPECT_EQ(host.read("root/tmp/kiv.debug"),
              "LogRecord: code: 2\nUploadCodeDescriptor: bb_descriptor_code failed (3)\n"
              "UploadDescriptors::UploadCodeDescriptor failed::BB_CODE_TOV_OS_BOOT\n");
    EXPECT_TRUE(LogRecord(BB_CODE_TOV_OS_SHUTDOWN));
    EXPECT_EQ(sent(BB_DESCRIPTOR).size(), 1U + 101);
}

// Root's file behind another user's link turns nothing on: the name itself must be root's.
TEST_F(Protocol, TheDebugLogNeedsAMarkerInRootsOwnName) {
    const std::string marker = host.path("root/tmp/kiv.text");
    host.write("root/tmp/roots", "");
    sim::fs::create_symlink(host.path("root/tmp/roots"), marker);
    for (const uid_t owner : {geteuid() + 1, geteuid()}) {
        if (lchown(marker.c_str(), owner, -1) != 0) GTEST_SKIP() << "cannot give a link away";
        BB_INIT_DEBUG();
        LOG("on\n");
    }
    EXPECT_EQ(host.read("root/tmp/kiv.debug"), "on\n");
}

TEST_F(Protocol, ABlobHoldsAtMost962Bytes) {
    constexpr auto kCode = BB_CODE_TOV_OS_EVENT;
    EXPECT_FALSE(LogRecord(kCode, std::string(963, 'd')));
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(LogRecord(kCode, "dd", {std::string(959, 's')}));
    LogRecord(kCode, std::string(962, 'd'));
    LogRecord(kCode, "dd", {std::string(958, 's')});
    LogRecord(kCode, "dd", {"a", "", "bc\0x"s});
    EXPECT_THAT(blobs(kCode),
                ElementsAre(std::string(962, 'd'), "dd" + std::string(958, 's') + "\0\0"s,
                            "dda\0\0bc\0\0"s));
}

TEST_F(Protocol, AnUnknownHandleIsReplacedOnceButDataIsNeverSentTwice) {
    const struct {
        int subtype;
        int refusals;
        bool logged;
    } cases[] = {
        {BB_DESCRIPTOR, 1, true}, {BB_DESCRIPTOR, 2, false}, {BB_DETAILS, 1, true},
        {BB_DETAILS, 2, false},   {BB_LOG_BLOB, 1, false},
    };
    for (const auto& c : cases) {
        setZelReset();
        refuse(c.subtype, answer(5), c.refusals);
        EXPECT_EQ(LogRecord(BB_CODE_TOV_OS_BOOT), c.logged) << c.subtype << " " << c.refusals;
        // The last request went to the newest main feeder.
        EXPECT_EQ(requests.back().le(16, 4), sent(BB_REGISTER).size() - 1);
    }
}

}  // namespace
