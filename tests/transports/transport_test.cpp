#include "common/timing.h"
#include "platform/platform.h"
#include "tests/support/fake_channel.h"
#include "tests/support/sample_host.h"
#include "transports/snmpQVZELDomain.h"

using sim::Wire;
using testing::HasSubstr;

namespace {

Wire packet(uint16_t command, uint16_t seqno, uint32_t errcode, size_t size = 12) {
    return Wire(size)
        .put_le(0, 2, size)
        .put_le(2, 2, seqno)
        .put_le(4, 2, command)
        .put_le(8, 4, errcode);
}

class Transport : public testing::Test {
protected:
    Transport() { snmp_enable_filelog(host.path("log/output").c_str(), 1); }
    ~Transport() override {
        netsnmp_transport_free(transport);
        snmp_disable_log();
    }

    bool open(const std::vector<Wire>& replies) {
        sim::when_idle([&] {
            for (const Wire& reply : replies) processor.send(reply);
        });
        transport = netsnmp_zel_transport();
        EXPECT_EQ(processor.receive()->bytes, packet(0x93, 0, 0x0004'0001).bytes);
        return transport != nullptr;
    }

    int send(const Wire& pdu) {
        return transport->f_send(transport, pdu.bytes.data(), pdu.size(), nullptr, nullptr);
    }

    int receive(const Wire& arriving) {
        processor.send(arriving);
        return transport->f_recv(transport, buffer, sizeof buffer, nullptr, nullptr);
    }

    SampleHost host;
    FakeChannel processor{15};
    netsnmp_transport* transport = nullptr;
    char buffer[4096];
    const Wire accepted = packet(0x8093, 0, 0);
    const Wire stale = packet(0x8093, 7, 0);
};

TEST_F(Transport, OpensOnlyOnACurrentReplyAndOtherwiseSaysGoodbye) {
    const std::pair<std::vector<Wire>, const char*> failures[] = {
        {{stale, stale, stale}, "Timed outwaiting for SNMP_HELLO_HELLO"},
        {{packet(0x8093, 7, 5)}, "do_hello() read()<errcode error=5"},
        {{Wire(11)}, "do_hello() read() < len 11"},
    };
    for (const auto& [replies, line] : failures) {
        EXPECT_FALSE(open(replies));
        EXPECT_THAT(host.read("log/output"), HasSubstr(line));
        EXPECT_EQ(processor.receive()->le(8, 2), 2U);
        EXPECT_FALSE(processor.receive());
    }
}

TEST_F(Transport, ServesEventLinesThatComeBeforeTheReply) {
    const Wire event = packet(0x0095, 0, 3, 16).put(16, "fan");
    ASSERT_TRUE(open({stale, event, event, event, accepted}));
    EXPECT_EQ(host.count("log/syslog", "fan"), 3U);
    for (int seqno = 1; seqno <= 3; ++seqno) {
        EXPECT_EQ(processor.receive()->bytes, packet(0x8095, seqno, 0, 16).bytes);
    }
}

TEST_F(Transport, FramesWhatItSends) {
    ASSERT_TRUE(open({accepted}));
    EXPECT_EQ(send(Wire(1472).put_u8(1, 12)), 1488);
    EXPECT_EQ(processor.receive()->bytes,
              packet(0x94, 1, 0, 1488).put_le(12, 4, 1472).put_u8(17, 12).bytes);

    EXPECT_EQ(send(Wire(1473).put_u8(1, 12)), -1);
    // In network byte order: the error response in its place has to be, too.
    EXPECT_EQ(send(Wire(1473).put_u8(1, 18).put_u8(2, 0x10).put_be(12, 4, 77)), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    const Wire error =
        Wire().put_u8(1, 18).put_u8(2, 0x10).put_be(12, 4, 77).put_be(16, 4, 8).put_be(24, 4,
                                                                                       0x0001'0001);
    EXPECT_EQ(processor.receive()->bytes,
              packet(0x8094, 2, 0, 44).put_le(12, 4, 28).put(16, error.bytes).bytes);
}

TEST_F(Transport, DeliversNoMoreThanArrived) {
    ASSERT_TRUE(open({accepted}));
    EXPECT_EQ(receive(packet(0x94, 1, 9, 36).put_le(12, 4, 1000)), 20);
    EXPECT_EQ(receive(packet(0x94, 1, 0, 4000).put_le(12, 4, 0xFFFFFFFF)), 1472);
    EXPECT_EQ(receive(packet(0x94, 1, 0, 36).put_le(0, 2, 37)), -1);
    EXPECT_EQ(receive(packet(0x77, 1, 0)), -1);
    EXPECT_EQ(receive(packet(0x8094, 1, 5, 36)), -1);
    EXPECT_EQ(errno, 5);

    EXPECT_EQ(receive(packet(0x95, 1, 999, 16).put(16, "fan")), 0);
    EXPECT_NE(transport->flags & NETSNMP_TRANSPORT_FLAG_EMPTY_PKT, 0U);
    EXPECT_THAT(host.read("log/syslog"), testing::MatchesRegex("alert .*: fan\n"));
    EXPECT_EQ(processor.receive()->bytes, packet(0x8095, 1, 0, 16).bytes);
}

TEST_F(Transport, FailsAnAwaitedRequestBeforeItReportsTheEnd) {
    ASSERT_TRUE(open({accepted}));
    const Wire registration = Wire(20).put_u8(0, 1).put_u8(1, 3).put_le(12, 4, 77);
    ASSERT_GT(send(registration), 0);
    ASSERT_EQ(receive(packet(0x8093, 0, 0)), 28);
    EXPECT_EQ(Wire(buffer, 28).bytes,
              Wire(registration).put_u8(1, 18).put_le(16, 4, 8).put_le(24, 4, 257).bytes);
    EXPECT_EQ(send(registration), -1);
    EXPECT_EQ(receive(packet(0x94, 1, 0, 36).put_le(12, 4, 20)), -1);
}

TEST_F(Transport, SitsOutAProcessorReset) {
    ASSERT_TRUE(open({accepted}));
    processor.hang_up();
    const auto before = platform::steady_clock();
    transport->f_close(transport);
    EXPECT_EQ(platform::steady_clock() - before, 90s);
    EXPECT_EQ(transport->sock, -1);
}

}  // namespace
