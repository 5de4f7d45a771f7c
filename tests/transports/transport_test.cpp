#include <functional>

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

// A Get of that many bytes, in the byte order that the master uses. Its ranges are empty, and take
// 8 bytes each.
Wire get_pdu(size_t size, uint32_t packet_id) {
    return Wire(size).put_u8(0, 1).put_u8(1, 5).put_le(12, 4, packet_id).put_le(16, 4, size - 20);
}

Wire gen_err(uint32_t packet_id) {
    return Wire(28)
        .put_u8(0, 1)
        .put_u8(1, 18)
        .put_le(12, 4, packet_id)
        .put_le(16, 4, 8)
        .put_le(24, 2, 5);
}

Wire carrying(const Wire& agentx) {
    return packet(0x94, 1, 0, 16 + agentx.size())
        .put_le(12, 4, agentx.size())
        .put(16, agentx.bytes);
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
    EXPECT_EQ(receive(packet(0x94, 1, 9, 36).put_le(12, 4, 1000).put(16, get_pdu(20, 1).bytes)),
              20);
    EXPECT_EQ(receive(carrying(get_pdu(3660, 1)).put_le(12, 4, 0xFFFFFFFF)), 3660);
    EXPECT_EQ(receive(packet(0x94, 1, 0, 36).put_le(0, 2, 37)), -1);
    EXPECT_EQ(receive(packet(0x77, 1, 0)), -1);
    EXPECT_EQ(receive(packet(0x8094, 1, 5, 36)), -1);
    EXPECT_EQ(errno, 5);

    EXPECT_EQ(receive(packet(0x95, 1, 999, 16).put(16, "fan")), 0);
    EXPECT_NE(transport->flags & NETSNMP_TRANSPORT_FLAG_EMPTY_PKT, 0U);
    EXPECT_THAT(host.read("log/syslog"), testing::MatchesRegex("alert .*: fan\n"));
    EXPECT_EQ(processor.receive()->bytes, packet(0x8095, 1, 0, 16).bytes);
}

// The next request is delivered at once, and a dropped one is answered with genErr.
TEST_F(Transport, TakesEachPduWholeOrDropsItWhole) {
    ASSERT_TRUE(open({accepted}));
    const Wire big = get_pdu(3660, 2);
    EXPECT_EQ(receive(carrying(big)), 3660);
    EXPECT_EQ(Wire(buffer, 3660).bytes, big.bytes);
    EXPECT_EQ(receive(carrying(Wire(big.sub(0, 1472)))), 0);
    EXPECT_NE(transport->flags & NETSNMP_TRANSPORT_FLAG_EMPTY_PKT, 0U);
    EXPECT_EQ(receive(carrying(Wire(big.sub(1472, 1472)))), 0);
    EXPECT_EQ(receive(carrying(Wire(big.sub(2944)))), 3660);
    EXPECT_EQ(Wire(buffer, 3660).bytes, big.bytes);

    const Wire next = get_pdu(60, 9);
    const std::pair<std::vector<Wire>, const char*> broken[] = {
        {{carrying(get_pdu(100, 3).put_le(16, 4, 76))}, "announces 96 bytes and came with 100"},
        {{carrying(get_pdu(100, 4).put_le(16, 4, 65500))},
         "announces 65520 bytes and came with 100"},
        // Its first piece is full, so only the next packet shows that the rest will not come.
        {{carrying(get_pdu(1472, 5).put_le(16, 4, 65500))}, "came with 1472"},
        {{carrying(Wire(big.sub(0, 1472)).put_le(12, 4, 6)), carrying(Wire(big.sub(1472, 1000)))},
         "announces 3660 bytes and came with 2472"},
    };
    int seqno = 0;
    for (const auto& [packets, line] : broken) {
        for (const Wire& piece : packets) EXPECT_EQ(receive(piece), 0) << line;
        EXPECT_EQ(receive(carrying(next)), 60) << line;
        EXPECT_EQ(Wire(buffer, 60).bytes, next.bytes);
        const uint32_t id = packets.front().le(16 + 12, 4);
        EXPECT_EQ(processor.receive()->bytes,
                  packet(0x8094, ++seqno, 0, 44).put_le(12, 4, 28).put(16, gen_err(id).bytes).bytes)
            << line;
        EXPECT_EQ(host.count("log/output", line), 1U) << line;
    }
    EXPECT_EQ(receive(carrying(get_pdu(1472, 7).put_le(16, 4, 65500))), 0);
    EXPECT_EQ(receive(carrying(next)), 60);
    // Neither the PDU whose header was cut nor the one in pieces whose type was garbled is a
    // request to answer.
    EXPECT_EQ(receive(carrying(Wire(std::string(10, '\1')))), 0);
    EXPECT_EQ(receive(carrying(next)), 60);
    EXPECT_EQ(host.count("log/output", "Dropped 10 bytes of AgentX that hold no whole PDU header"),
              1U);
    // Nor is what starts with no header.
    EXPECT_EQ(receive(carrying(Wire(std::string(64, '\0')))), 0);
    EXPECT_EQ(receive(carrying(next)), 60);
    EXPECT_EQ(processor.receive()->le(16 + 12, 4), 7U);
    EXPECT_EQ(host.count("log/output", "snmpZELDomain: Dropped"), std::size(broken) + 3);
}

// The library reads a stream, so whole PDUs that share a packet are handed over together. Bytes
// after them that start no PDU show the last one's length to be wrong.
TEST_F(Transport, TakesEveryWholePduOfAPacket) {
    ASSERT_TRUE(open({accepted}));
    const Wire first = get_pdu(60, 1);
    const Wire answer = Wire(gen_err(2)).put_le(24, 2, 0);
    const Wire both = Wire(first.bytes + answer.bytes);
    EXPECT_EQ(receive(carrying(both)), 88);
    EXPECT_EQ(Wire(buffer, 88).bytes, both.bytes);

    const Wire cut = Wire(both.bytes + get_pdu(60, 3).bytes + std::string(10, '\0'));
    EXPECT_EQ(receive(carrying(cut)), 88);
    EXPECT_EQ(Wire(buffer, 88).bytes, both.bytes);
    EXPECT_EQ(host.count("log/output", "type 5 that announces 60 bytes and came with 70"), 1U);
    EXPECT_EQ(processor.receive()->bytes,
              packet(0x8094, 1, 0, 44).put_le(12, 4, 28).put(16, gen_err(3).bytes).bytes);
    EXPECT_EQ(receive(carrying(first)), 60);
}

// A request of 128 long OIDs, cut by the master into 46 packets. A piece that holds what looks like
// a whole Get is only a piece, and the next request is answered at once.
TEST_F(Transport, SkipsAPduTooLongToKeepByItsPieces) {
    ASSERT_TRUE(open({accepted}));
    Wire huge = get_pdu(67092, 4).put_u8(1, 6);
    for (size_t at = 1472; at + 1472 < huge.size(); at += 1472)
        huge.put(at, get_pdu(1472, 99).bytes);
    for (size_t at = 0; at < huge.size(); at += 1472)
        EXPECT_EQ(receive(carrying(Wire(huge.sub(at, 1472)))), 0) << at;
    const Wire next = get_pdu(60, 5);
    EXPECT_EQ(receive(carrying(next)), 60);
    EXPECT_EQ(Wire(buffer, 60).bytes, next.bytes);
    EXPECT_EQ(host.count("log/output",
                         "Dropped an AgentX PDU of type 6 that announces 67092 bytes "
                         "and came with 1472"),
              1U);
    EXPECT_EQ(host.count("log/output", "Dropped"), 1U);
    EXPECT_EQ(processor.receive()->le(16 + 12, 4), 4U);

    // Cut short, it is given up at the first packet that starts a PDU, which is taken.
    EXPECT_EQ(receive(carrying(Wire(huge.sub(0, 1472)))), 0);
    EXPECT_EQ(receive(carrying(Wire(huge.sub(1472, 1472)))), 0);
    EXPECT_EQ(receive(carrying(next)), 60);
    EXPECT_EQ(host.count("log/output", "Dropped"), 2U);
}

// The master's AgentX relayed as one stream, cut into full packets of 1472 bytes and a short one
// where it pauses. Returns what the library was handed.
std::string deliver_stream(const std::function<int(const Wire&)>& receive, const char* buffer,
                           const std::string& stream) {
    std::string delivered;
    for (size_t at = 0; at < stream.size(); at += 1472) {
        const int size = receive(carrying(Wire(stream.substr(at, 1472))));
        if (size > 0) delivered.append(buffer, size);
    }
    return delivered;
}

// A packet may end anywhere in the next PDU's header, and begin with the last piece of a long PDU
// that is followed by whole ones: each comes out whole, once, and in order.
TEST_F(Transport, ReadsTheProcessorsAgentxAsAStream) {
    ASSERT_TRUE(open({accepted}));
    const auto receiving = [&](const Wire& arriving) { return receive(arriving); };
    std::vector<std::pair<std::string, std::string>> streams;
    for (const size_t cut : {4, 8, 12, 16}) {
        // Its ranges take 8 bytes each.
        const std::string before = cut % 8 == 0 ? get_pdu(28, 6).bytes : "";
        const Wire first = get_pdu(1472 - cut - before.size(), 1);
        streams.emplace_back("header cut at " + std::to_string(cut),
                             before + first.bytes + get_pdu(60, 2).bytes);
    }
    streams.emplace_back("a last piece with two more",
                         get_pdu(3004, 3).bytes + get_pdu(60, 4).bytes + get_pdu(84, 5).bytes);
    std::string run;
    for (uint32_t id = 10; id < 40; ++id) run += get_pdu(60 + id % 3 * 8, id).bytes;
    streams.emplace_back("thirty short ones", run);
    for (const auto& [what, stream] : streams) {
        EXPECT_TRUE(deliver_stream(receiving, buffer, stream) == stream) << what;
    }
    EXPECT_EQ(host.count("log/output", "Dropped"), 0U);
}

// The library drops a PDU that it cannot read without a word. The master would wait for the
// answer in vain, so the transport reads each first.
TEST_F(Transport, DropsWithGenErrWhatTheLibraryCannotRead) {
    ASSERT_TRUE(open({accepted}));
    const Wire next = get_pdu(60, 9);
    const std::pair<Wire, const char*> unread[] = {
        {get_pdu(73, 1), "type 5 that announces 73 bytes, not a multiple of 4"},
        // An object identifier of 200 sub-identifiers, which no PDU may hold.
        {get_pdu(60, 2).put_u8(20, 200), "type 5 and 60 bytes that does not parse"},
    };
    int seqno = 0;
    for (const auto& [pdu, line] : unread) {
        EXPECT_EQ(receive(carrying(pdu)), 0) << line;
        EXPECT_EQ(host.count("log/output", line), 1U) << line;
        const uint32_t id = pdu.le(12, 4);
        EXPECT_EQ(processor.receive()->bytes,
                  packet(0x8094, ++seqno, 0, 44).put_le(12, 4, 28).put(16, gen_err(id).bytes).bytes)
            << line;
        EXPECT_EQ(receive(carrying(next)), 60) << line;
    }
}

// A length found wrong in a full packet leaves the next PDU's start unknown: what follows is
// dropped up to where the stream paused, and the PDU after that is taken.
TEST_F(Transport, GetsBackInStepWhereTheStreamPauses) {
    ASSERT_TRUE(open({accepted}));
    Wire full = get_pdu(1400, 1).put(1400, std::string(72, '\0'));
    const Wire planted = Wire(get_pdu(1472, 2).bytes).put(0, get_pdu(60, 3).bytes);
    EXPECT_EQ(receive(carrying(full)), 0);
    EXPECT_EQ(receive(carrying(planted)), 0);
    EXPECT_EQ(receive(carrying(get_pdu(60, 4))), 0);
    const Wire next = get_pdu(60, 5);
    EXPECT_EQ(receive(carrying(next)), 60);
    EXPECT_EQ(Wire(buffer, 60).bytes, next.bytes);
    EXPECT_EQ(host.count("log/output", "announces 1400 bytes and came with 1472"), 1U);
    EXPECT_EQ(host.count("log/output", "Dropped"), 1U);
    EXPECT_EQ(processor.receive()->le(16 + 12, 4), 1U);

    // An answer that the library waits for may have been among what was dropped.
    const Wire registration = Wire(20).put_u8(0, 1).put_u8(1, 3).put_le(12, 4, 77);
    ASSERT_GT(send(registration), 0);
    EXPECT_EQ(processor.receive()->le(4, 2), 0x94U);
    EXPECT_EQ(receive(carrying(full)), 28);
    EXPECT_EQ(Wire(buffer, 28).le(24, 4), 257U);
}

// By a goodbye reply out of turn, or by the loss of the answer: a registration that failed would
// leave its table out of the session.
TEST_F(Transport, FailsAnAwaitedRequestBeforeItReportsTheEnd) {
    const Wire registration = Wire(20).put_u8(0, 1).put_u8(1, 3).put_le(12, 4, 77);
    const Wire lost_answer = Wire(registration).put_u8(1, 18).put_le(16, 4, 1000);
    for (const Wire& ending : {packet(0x8093, 0, 0), carrying(lost_answer)}) {
        netsnmp_transport_free(std::exchange(transport, nullptr));
        ASSERT_TRUE(open({accepted}));
        ASSERT_GT(send(registration), 0);
        EXPECT_EQ(processor.receive()->le(4, 2), 0x94U);
        ASSERT_EQ(receive(ending), 28);
        EXPECT_EQ(Wire(buffer, 28).bytes,
                  Wire(registration).put_u8(1, 18).put_le(16, 4, 8).put_le(24, 4, 257).bytes);
        EXPECT_EQ(send(registration), -1);
        EXPECT_EQ(receive(packet(0x94, 1, 0, 36).put_le(12, 4, 20)), -1);
        transport->f_close(transport);
        EXPECT_EQ(processor.receive()->le(8, 2), 2U);
        processor.send(accepted);
        EXPECT_FALSE(processor.receive());
    }
}

// The processor reads nothing more: each write fails once the channel has been busy for as long as
// a reply may take, and the session goes on.
TEST_F(Transport, GivesUpOnAChannelThatStaysBusy) {
    ASSERT_TRUE(open({accepted}));
    const Wire get = get_pdu(20, 1);
    while (send(get) > 0) continue;
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(send(get), -1);
    EXPECT_EQ(receive(packet(0x95, 1, 0, 16).put(16, "fan")), 0);
    EXPECT_NE(transport->flags & NETSNMP_TRANSPORT_FLAG_EMPTY_PKT, 0U);
    EXPECT_EQ(receive(carrying(get)), 20);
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
