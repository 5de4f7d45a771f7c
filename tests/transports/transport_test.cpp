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

// A Get of that many bytes whose ranges start with OIDs of 120 sub-identifiers: a manager chooses
// those, and so most of the PDU's bytes.
Wire get_of_long_oids(size_t size, uint32_t packet_id) {
    Wire pdu = get_pdu(size, packet_id);
    size_t at = 20;
    while (at + 8 <= size) {
        const size_t subids = std::min<size_t>(120, (size - at - 8) / 4);
        pdu.put_u8(at, subids);
        at += 4 + 4 * subids + 4;
    }
    EXPECT_EQ(at, size);
    return pdu;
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

// The master's AgentX as the processor relays it: one stream, in packets of at most that size.
std::vector<Wire> cut(const std::string& stream, size_t size) {
    std::vector<Wire> packets;
    for (size_t at = 0; at < stream.size(); at += size)
        packets.push_back(carrying(Wire(stream.substr(at, size))));
    return packets;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
}

class Transport : public testing::Test {
protected:
    Transport() { snmp_enable_filelog(host.path("log/output").c_str(), 1); }
    ~Transport() override {
        close_transport();
        snmp_disable_log();
    }

    bool open(const std::vector<Wire>& replies) {
        sim::when_idle([&] {
            for (const Wire& reply : replies) processor.send(reply);
        });
        transport = netsnmp_zel_transport();
        EXPECT_EQ(processor.receive()->bytes, packet(0x93, 0, 0x0004'0001).bytes);
        if (transport != nullptr) device = transport->sock;
        return transport != nullptr;
    }

    // Ends a session as the library does, with a goodbye that the processor answers. Returns what
    // the transport sent before the goodbye.
    std::vector<Wire> close_transport() {
        std::vector<Wire> sent;
        if (transport == nullptr) return sent;
        const bool was_open = transport->sock >= 0;
        sim::when_idle([&] { processor.send(accepted); });
        transport->f_close(transport);
        sim::when_idle(nullptr);
        netsnmp_transport_free(std::exchange(transport, nullptr));
        const auto goodbye = [](const Wire& packet) {
            return packet.le(4, 2) == 0x93 && packet.le(8, 2) == 2;
        };
        for (auto packet = was_open ? processor.receive() : std::nullopt;
             packet && !goodbye(*packet); packet = processor.receive())
            sent.push_back(*packet);
        processor.hang_up();
        return sent;
    }

    void reopen() {
        close_transport();
        ASSERT_TRUE(open({accepted}));
    }

    int send(const Wire& pdu) {
        return transport->f_send(transport, pdu.bytes.data(), pdu.size(), nullptr, nullptr);
    }

    // One receive of the library.
    int receive() {
        return transport->f_recv(transport, buffer.data(), buffer.size(), nullptr, nullptr);
    }
    int receive(const Wire& arriving) {
        processor.send(arriving);
        return receive();
    }
    bool nothing_delivered(int size) const {
        return size == 0 && (transport->flags & NETSNMP_TRANSPORT_FLAG_EMPTY_PKT) != 0;
    }
    // Whether the library is to come back without a packet: the socket that it waits on is not
    // the device.
    bool due() const { return transport->sock != device; }

    // Plays the processor: each packet goes out once the transport has taken the one before and
    // would wait, after a pause. Returns what each receive of the library was handed, up to the end
    // of the session, whose result stays in `ending`.
    std::vector<std::string> relay(const std::vector<Wire>& packets,
                                   std::chrono::milliseconds pause = 0ms) {
        size_t next = 0;
        const std::function<void()> send_next = [&] {
            if (next == packets.size()) return;
            platform::sleep(pause);
            processor.send(packets[next++]);
            sim::when_idle(send_next);
        };
        std::vector<std::string> handed;
        ending.reset();
        while (next < packets.size() || due()) {
            if (!due()) send_next();
            sim::when_idle(send_next);
            const int size = receive();
            sim::when_idle(nullptr);
            if (size > 0) {
                handed.emplace_back(buffer.data(), size);
            } else if (!nothing_delivered(size)) {
                ending = size;
                break;
            }
        }
        return handed;
    }

    SampleHost host;
    FakeChannel processor{15};
    netsnmp_transport* transport = nullptr;
    int device = -1;
    std::vector<char> buffer = std::vector<char>(65536);
    std::optional<int> ending;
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

    EXPECT_EQ(receive(packet(0x95, 1, 999, 16).put(16, "fan")), 0);
    EXPECT_NE(transport->flags & NETSNMP_TRANSPORT_FLAG_EMPTY_PKT, 0U);
    EXPECT_THAT(host.read("log/syslog"), testing::MatchesRegex("alert .*: fan\n"));
    EXPECT_EQ(processor.receive()->bytes, packet(0x8095, 1, 0, 16).bytes);
}

// Each ends the session, and the library is told no more after it.
TEST_F(Transport, EndsTheSessionAtAPacketThatIsNoneOfItsOwn) {
    const std::pair<Wire, int> endings[] = {
        // A part of the stream went missing.
        {packet(0x94, 1, 0, 36).put_le(0, 2, 37), EAGAIN},
        {packet(0x77, 1, 0), EAGAIN},
        {packet(0x8094, 1, 5, 36), 5},
    };
    for (const auto& [arriving, error] : endings) {
        reopen();
        EXPECT_EQ(receive(arriving), -1);
        EXPECT_EQ(errno, error);
        EXPECT_EQ(receive(), -1);
        EXPECT_EQ(errno, ENOTCONN);
    }
    EXPECT_EQ(host.count("log/output", "Unexpected rcv pktsz [37] greater than bytes read [36]"),
              1U);
}

// Cut anywhere, down to a byte, and with pauses shorter than the wait for a PDU's rest: each PDU
// comes out whole, once and in order, in one session.
TEST_F(Transport, ReadsTheProcessorsAgentxAsAStream) {
    ASSERT_TRUE(open({accepted}));
    std::string stream;
    for (const size_t cut : {4, 8, 12, 16}) {
        // A header cut after that many bytes, where a full packet ends.
        const std::string before = cut % 8 == 0 ? get_pdu(28, 6).bytes : "";
        stream += before + get_pdu(1472 - cut - before.size(), 1).bytes + get_pdu(60, 2).bytes;
    }
    stream += get_pdu(3004, 3).bytes + get_pdu(60, 4).bytes + get_pdu(84, 5).bytes;
    for (uint32_t id = 10; id < 40; ++id) stream += get_pdu(60 + id % 3 * 8, id).bytes;
    stream += get_of_long_oids(65536, 41).bytes + get_pdu(20, 42).bytes;

    for (const size_t size : {1472, 1000, 333, 7}) {
        EXPECT_TRUE(joined(relay(cut(stream, size))) == stream) << size;
        EXPECT_FALSE(ending) << size;
    }
    const std::string some = get_pdu(3004, 43).bytes + get_pdu(60, 44).bytes;
    EXPECT_TRUE(joined(relay(cut(some, 1), 10ms)) == some);
    EXPECT_TRUE(joined(relay(cut(some, 333), 4900ms)) == some);
    EXPECT_EQ(host.count("log/output", "snmpZELDomain"), 0U);
}

// One receive of the library takes 65,536 bytes. A PDU that does not fit goes to it at its next
// receive, which comes at once.
TEST_F(Transport, HandsOverAtTheNextReceiveWhatDidNotFit) {
    ASSERT_TRUE(open({accepted}));
    const Wire big = get_pdu(65500, 1);
    const Wire small = get_pdu(60, 2);
    const std::vector<std::string> handed = relay(cut(big.bytes + small.bytes, 1472));
    ASSERT_EQ(handed.size(), 2U);
    EXPECT_TRUE(handed[0] == big.bytes);
    EXPECT_TRUE(handed[1] == small.bytes);
    EXPECT_FALSE(due());

    // So also for a library that takes less at a time, three in one packet.
    const std::string three = get_pdu(60, 3).bytes + get_pdu(44, 4).bytes + get_pdu(28, 5).bytes;
    processor.send(carrying(Wire(three)));
    EXPECT_EQ(transport->f_recv(transport, buffer.data(), 110, nullptr, nullptr), 104);
    EXPECT_TRUE(due());
    EXPECT_EQ(transport->f_recv(transport, buffer.data(), 110, nullptr, nullptr), 28);
    EXPECT_TRUE(std::string(buffer.data(), 28) == three.substr(104));
    EXPECT_FALSE(due());
    EXPECT_EQ(host.count("log/output", "Dropped"), 0U);
}

// Bytes that a manager chose can hold whole PDUs, at any place where the stream may be cut: they
// are only bytes of the PDU that holds them.
TEST_F(Transport, TakesNoPduPlantedInsideAnother) {
    ASSERT_TRUE(open({accepted}));
    Wire carrier = get_of_long_oids(3100, 1);
    for (const size_t at : {1000, 2000}) carrier.put(at, get_pdu(60, 99).bytes);
    const Wire next = get_pdu(60, 2);
    for (const size_t size : {1000, 1472}) {
        const std::vector<std::string> handed = relay(cut(carrier.bytes + next.bytes, size));
        EXPECT_TRUE(joined(handed) == carrier.bytes + next.bytes) << size;
    }
    EXPECT_EQ(host.count("log/output", "snmpZELDomain"), 0U);
}

// A request of 128 long OIDs, which the master cuts into 46 packets. A piece that holds what looks
// like a whole Get is only a piece, and the next request is answered at once.
TEST_F(Transport, SkipsAPduTooLongToKeepByItsLength) {
    ASSERT_TRUE(open({accepted}));
    Wire huge = get_pdu(67092, 4).put_u8(1, 6);
    for (size_t at = 1472; at + 1472 < huge.size(); at += 1472)
        huge.put(at, get_pdu(1472, 99).bytes);
    const Wire next = get_pdu(60, 5);
    for (const size_t size : {1472, 333}) {
        EXPECT_TRUE(joined(relay(cut(huge.bytes + next.bytes, size))) == next.bytes) << size;
    }
    EXPECT_EQ(host.count("log/output",
                         "Dropped an AgentX PDU of type 6 that announces 67092 bytes "
                         "and came with 1472"),
              1U);
    EXPECT_EQ(host.count("log/output", "announces 67092 bytes and came with 333"), 1U);
    EXPECT_EQ(host.count("log/output", "snmpZELDomain"), 2U);
    for (int seqno = 1; seqno <= 2; ++seqno) {
        EXPECT_EQ(processor.receive()->bytes,
                  packet(0x8094, seqno, 0, 44).put_le(12, 4, 28).put(16, gen_err(4).bytes).bytes);
    }
}

// A header that cannot be one leaves the next PDU's start unknown. What came before is handed
// over, then the session ends, and nothing after that place is taken; the next session is in step.
// The PDU just before it is the likeliest to have had a wrong length: it is dropped too when the
// fault shows in the packet that completed it.
TEST_F(Transport, LosesTheStreamAtAHeaderThatCannotBeOne) {
    const Wire first = get_pdu(60, 1);
    const Wire second = get_pdu(60, 2);
    const Wire after = get_pdu(60, 4);
    // With the bytes of the header that show the fault.
    const std::tuple<Wire, size_t, const char*> faults[] = {
        {get_pdu(60, 3).put_u8(0, 2), 1, "bytes that start no PDU: 02"},
        {get_pdu(60, 3).put_u8(1, 0), 2, "bytes that start no PDU: 01 00"},
        {get_pdu(60, 3).put_u8(1, 19), 2, "bytes that start no PDU: 01 13"},
        {get_pdu(60, 3).put_u8(2, 0x20), 3, "bytes that start no PDU: 01 05 20"},
        {get_pdu(60, 3).put_u8(3, 1), 4, "bytes that start no PDU: 01 05 00 01"},
        {get_pdu(73, 3), 20, "a PDU of type 5 that announces 73 bytes, not a multiple of 4"},
        {get_pdu(60, 3).put_le(16, 4, 0xFFFFFFEC), 20,
         "a PDU of type 5 that announces 4294967296 bytes, more than 1048576"},
        {get_pdu(60, 3).put_u8(2, 0x10).put_be(16, 4, 0x00100000), 20,
         "a PDU of type 5 that announces 1048596 bytes, more than 1048576"},
    };
    const std::string dropped = ", after a PDU of type 5 and 60 bytes, which is dropped with them";
    size_t withheld_before = 0;
    for (const auto& [fault, shown_by, line] : faults) {
        const std::string stream = first.bytes + second.bytes + fault.bytes + after.bytes;
        size_t withheld = 0;
        for (const size_t size : {1472, 7}) {
            reopen();
            const std::vector<std::string> handed = relay(cut(stream, size));
            const bool same_packet = (120 - 1) / size == (120 + shown_by - 1) / size;
            withheld += same_packet ? 1 : 0;
            EXPECT_TRUE(joined(handed) == (same_packet ? first.bytes : first.bytes + second.bytes))
                << line << ", " << size;
            EXPECT_EQ(ending, -1) << line;
            EXPECT_EQ(receive(), -1);
            EXPECT_EQ(errno, ENOTCONN);
            // No answer in the place of a request whose header cannot be trusted.
            EXPECT_TRUE(close_transport().empty()) << line;
        }
        // Where the fault begins a packet, the PDU before it is taken.
        reopen();
        const std::vector<Wire> packets = {carrying(Wire(first.bytes + second.bytes)),
                                           carrying(Wire(fault.bytes + after.bytes))};
        EXPECT_TRUE(joined(relay(packets)) == first.bytes + second.bytes) << line;
        const std::string lost = std::string("Lost the AgentX stream at ") + line;
        EXPECT_EQ(host.count("log/output", lost), 3U) << line;
        EXPECT_EQ(host.count("log/output", dropped), withheld_before += withheld) << line;
        reopen();
        EXPECT_TRUE(joined(relay(cut(after.bytes, 7))) == after.bytes);
    }
    EXPECT_EQ(host.count("log/output", "; the session ends"), 3 * std::size(faults));
    EXPECT_EQ(host.count("log/output", "snmpZELDomain"), 3 * std::size(faults));
}

// The rest of a PDU that has begun is due before anything else: one that gets no byte for 5 s had a
// length that lied, and the master gave it up long before.
TEST_F(Transport, LosesTheStreamAtAPduThatStalls) {
    ASSERT_TRUE(open({accepted}));
    const Wire lying = get_pdu(3000, 1);
    const auto started = platform::steady_clock();
    EXPECT_TRUE(relay(cut(lying.bytes.substr(0, 1000), 333), 4999ms).empty());
    EXPECT_EQ(ending, -1);
    EXPECT_GE(platform::steady_clock() - started, 3 * 4999ms + 5s);
    EXPECT_EQ(host.count("log/output",
                         "Lost the AgentX stream at a PDU of type 5 that announces 3000 bytes and "
                         "came with 1000, then nothing for 5 s; the session ends"),
              1U);

    // Also in the middle of a header, or of a PDU that is skipped.
    reopen();
    EXPECT_TRUE(relay(cut(lying.bytes.substr(0, 12), 7)).empty());
    reopen();
    EXPECT_TRUE(relay(cut(get_pdu(70000, 2).bytes.substr(0, 3000), 1472)).empty());
    EXPECT_EQ(host.count("log/output", "12 bytes of a PDU header, then nothing for 5 s"), 1U);
    EXPECT_EQ(host.count("log/output", "announces 70000 bytes and came with 3000, then nothing"),
              1U);
}

// The library drops a PDU that it cannot read without a word. The master would wait for the
// answer in vain, so the transport reads each first; its header is sound, so the stream goes on.
TEST_F(Transport, DropsWithGenErrWhatTheLibraryCannotRead) {
    ASSERT_TRUE(open({accepted}));
    const Wire next = get_pdu(60, 9);
    // An object identifier of 200 sub-identifiers, which no PDU may hold.
    const Wire unread = get_pdu(60, 2).put_u8(20, 200);
    EXPECT_TRUE(joined(relay(cut(unread.bytes + next.bytes, 7))) == next.bytes);
    EXPECT_EQ(host.count("log/output", "type 5 and 60 bytes that does not parse"), 1U);
    EXPECT_EQ(processor.receive()->bytes,
              packet(0x8094, 1, 0, 44).put_le(12, 4, 28).put(16, gen_err(2).bytes).bytes);
}

// By a goodbye reply out of turn, or by the loss of the answer: a registration that failed would
// leave its table out of the session.
TEST_F(Transport, FailsAnAwaitedRequestBeforeItReportsTheEnd) {
    const Wire registration = Wire(20).put_u8(0, 1).put_u8(1, 3).put_le(12, 4, 77);
    const Wire answer = Wire(registration).put_u8(1, 18).put_le(16, 4, 8).put_le(24, 4, 0);
    // With a variable whose name has 200 sub-identifiers.
    const Wire unparsed = Wire(answer).put_le(16, 4, 16).put_le(28, 2, 2).put_le(32, 4, 200);
    const std::vector<Wire> endings[] = {
        {packet(0x8093, 0, 0)},
        // It stalls.
        {carrying(Wire(answer.sub(0, 24)))},
        {carrying(Wire("JUNK"))},
        {carrying(get_pdu(60, 1)), carrying(Wire(unparsed.bytes + get_pdu(60, 2).bytes))},
    };
    for (const std::vector<Wire>& ending_packets : endings) {
        reopen();
        ASSERT_GT(send(registration), 0);
        EXPECT_EQ(processor.receive()->le(4, 2), 0x94U);
        const std::vector<std::string> handed = relay(ending_packets);
        // Those that came before the end are handed over first.
        ASSERT_EQ(handed.size(), ending_packets.size() == 2 ? 3U : 1U);
        EXPECT_TRUE(handed.back() == Wire(answer).put_le(24, 4, 257).bytes);
        EXPECT_TRUE(due());
        EXPECT_EQ(send(registration), -1);
        EXPECT_EQ(receive(), -1);
        EXPECT_EQ(errno, ENOTCONN);
    }
    EXPECT_EQ(host.count("log/output", "type 18 and 36 bytes that does not parse"), 1U);
    EXPECT_TRUE(close_transport().empty());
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
