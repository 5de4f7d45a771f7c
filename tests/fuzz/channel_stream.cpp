// The processor's AgentX as one stream, cut into packets at every place where a stream may be cut:
// in a header, in a PDU, after a long PDU's last piece, in runs of short PDUs; with PDUs too long
// to keep, headers planted inside long ones, bytes that start no PDU, and lies. Every whole PDU of
// up to 64 KiB has to come out whole and in order, and nothing that a peer did not send as a PDU.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "common/processor/agentx_packets.h"
#include "tests/fuzz/fuzzing.h"

namespace {

constexpr size_t kMaxPacketPayload = kMaxPacket - sizeof(pkt_agentx_head);
constexpr uint32_t kLieId = 0xFFFFFFFF;

struct Sent {
    std::string bytes;
    size_t start = 0;       // in the stream
    bool too_long = false;  // to be skipped with one error line
    bool spoilt = false;    // followed in its packet by bytes that start no PDU, so taken for a lie
    bool lost = false;      // after such bytes, before the stream paused: dropped unread
    int reported = 0;
};

struct Packet {
    size_t start;  // in the stream
    std::string bytes;
};

class Peer {
public:
    explicit Peer(FuzzedDataProvider& input) : input_(input) {}

    void send_pdu(size_t size) {
        const auto type = input_.ConsumeIntegralInRange<uint8_t>(1, kAgentxResponse);
        const bool network_order = input_.ConsumeBool();
        std::string pdu = contents(size);
        put_header(pdu, 0, type, network_order, static_cast<uint32_t>(sent_.size()), size - 20);
        // A manager chooses much of a request: let places inside it look like PDUs of their own,
        // and let the stream be cut there.
        if (size > kLeastPiece && input_.ConsumeBool()) {
            for (int planted = input_.ConsumeIntegralInRange(1, 8); planted > 0; --planted) {
                const size_t at = input_.ConsumeIntegralInRange<size_t>(5, (size - 20) / 4) * 4;
                const size_t room = std::min<size_t>(size - at, kMaxPacketPayload) / 4 * 4;
                put_header(pdu, at, kAgentxGet, false, kLieId - 1,
                           static_cast<uint32_t>(room - 20));
                marks_.push_back(offset() + at);
            }
        }
        for (size_t cut = 0; cut < 20; cut += 4) marks_.push_back(offset() + cut);
        sent_.push_back({pdu, offset(), size > kMaxAssembledPdu});
        stream_ += pdu;
    }

    void send_pdu() { send_pdu(pdu_size()); }

    void send_run() {
        for (int pdus = input_.ConsumeIntegralInRange(2, 40); pdus > 0; --pdus)
            send_pdu(input_.ConsumeIntegralInRange<size_t>(5, 15) * 4);
    }

    // Bytes that start no PDU.
    void send_junk() {
        junk_.push_back(offset());
        stream_ += std::string(input_.ConsumeIntegralInRange<size_t>(1, 40), '\0');
    }

    // A header whose length disagrees with what follows, in packets of its own; the last is short,
    // as the last before a pause is.
    void send_lie() {
        pause();
        std::string lie(20, '\0');
        const auto type = input_.ConsumeIntegralInRange<uint8_t>(0, 255);
        const bool network_order = input_.ConsumeBool();
        std::vector<size_t> pieces(input_.ConsumeIntegralInRange(0, 3));
        for (size_t& piece : pieces)
            piece = input_.ConsumeIntegralInRange<size_t>(kLeastPiece, kMaxPacketPayload);
        pieces.push_back(input_.ConsumeIntegralInRange<size_t>(1, kLeastPiece - 1));
        size_t carried = 0;
        for (const size_t piece : pieces) carried += piece;
        auto payload = input_.ConsumeIntegral<uint32_t>();
        if (payload + uint64_t{20} == carried) ++payload;
        put_header(lie, 0, type, network_order, kLieId, payload);
        lie.resize(carried, '\0');
        for (size_t at = 0; const size_t piece : pieces) {
            packets_.push_back({cut_, lie.substr(at, piece)});
            at += piece;
            cut_ += piece;
        }
        base_ = cut_;
    }

    // Full packets, cut anywhere, as long as the stream holds enough for one.
    void cut_full(bool all) {
        while (stream_.size() - (cut_ - base_) >= kLeastPiece && (all || input_.ConsumeBool())) {
            const size_t most = std::min(stream_.size() - (cut_ - base_), kMaxPacketPayload);
            size_t size = input_.ConsumeIntegralInRange<size_t>(kLeastPiece, most);
            if (input_.ConsumeBool()) {
                for (const size_t mark : marks_) {
                    if (mark >= cut_ + kLeastPiece && mark <= cut_ + most) {
                        size = mark - cut_;
                        if (input_.ConsumeBool()) break;
                    }
                }
            }
            take(size);
        }
    }

    // The stream pauses, so what is left of it goes out in a short packet.
    void pause() {
        cut_full(true);
        if (cut_ < offset()) take(offset() - cut_);
        stream_.clear();
        base_ = cut_;
        marks_.clear();
    }

    // Marks what the reader may drop, once the stream is cut.
    void settle() {
        pause();
        const auto packet_of = [&](size_t at) {
            size_t packet = 0;
            while (packets_[packet].start + packets_[packet].bytes.size() <= at) ++packet;
            return packet;
        };
        for (const size_t junk : junk_) {
            size_t resumes = packet_of(junk);
            while (resumes + 1 < packets_.size() && packets_[resumes].bytes.size() >= kLeastPiece)
                ++resumes;
            const size_t end = packets_[resumes].start + packets_[resumes].bytes.size();
            for (Sent& pdu : sent_) pdu.lost = pdu.lost || (pdu.start >= junk && pdu.start < end);
        }
        for (const size_t junk : junk_) {
            for (Sent& pdu : sent_) {
                const bool ends_in_packet = junk > packets_[packet_of(junk)].start;
                if (pdu.start + pdu.bytes.size() == junk && ends_in_packet)
                    pdu.spoilt = !pdu.too_long && !pdu.lost;
            }
        }
    }

    std::vector<Sent>& sent() { return sent_; }
    const std::vector<Packet>& packets() const { return packets_; }

private:
    size_t offset() const { return base_ + stream_.size(); }

    void take(size_t size) {
        packets_.push_back({cut_, stream_.substr(cut_ - base_, size)});
        cut_ += size;
    }

    size_t pdu_size() {
        switch (input_.ConsumeIntegralInRange(0, 3)) {
            case 0:
                return input_.ConsumeIntegralInRange<size_t>(5, 50) * 4;
            case 1:
                return input_.ConsumeIntegralInRange<size_t>(5, kMaxPacketPayload / 4) * 4;
            case 2:
                return input_.ConsumeIntegralInRange<size_t>(kMaxPacketPayload, kMaxAssembledPdu) /
                       4 * 4;
            default:
                return input_.ConsumeIntegralInRange<size_t>(kMaxAssembledPdu - 100, 70000) / 4 * 4;
        }
    }

    std::string contents(size_t size) {
        const std::string pattern =
            input_.ConsumeBytesAsString(input_.ConsumeIntegralInRange(1, 64));
        std::string bytes(size, '\0');
        for (size_t at = 0; !pattern.empty() && at < size; ++at)
            bytes[at] = pattern[at % pattern.size()];
        return bytes;
    }

    static void put_header(std::string& pdu, size_t base, uint8_t type, bool network_order,
                           uint32_t id, uint32_t payload) {
        const auto put32 = [&](size_t at, uint32_t value) {
            for (int i = 0; i < 4; ++i) {
                const int shift = network_order ? 24 - 8 * i : 8 * i;
                pdu[base + at + i] = static_cast<char>(value >> shift);
            }
        };
        pdu[base] = kAgentxVersion;
        pdu[base + 1] = static_cast<char>(type);
        pdu[base + 2] = network_order ? kAgentxNetworkByteOrder : 0;
        pdu[base + 3] = 0;
        put32(12, id);
        put32(16, payload);
    }

    FuzzedDataProvider& input_;
    std::vector<Sent> sent_;
    std::vector<Packet> packets_;
    std::string stream_;         // since the last pause
    size_t base_ = 0;            // where in the whole stream `stream_` starts
    size_t cut_ = 0;             // how much of the whole stream has gone out in packets
    std::vector<size_t> marks_;  // places worth cutting at: in headers, and at planted ones
    std::vector<size_t> junk_;
};

uint32_t id_of(const pdu_hdr& header) {
    const Bytes id = Bytes::of(header.packetID);
    return (header.flags & kAgentxNetworkByteOrder) != 0 ? id.be32(0) : id.le32(0);
}

bool is_lie(Bytes pdu) {
    for (const uint8_t byte : pdu.sub(sizeof(pdu_hdr)))
        if (byte != 0) return false;
    return id_of(pdu.as<pdu_hdr>()) == kLieId;
}

bool excused(const Sent& pdu) {
    return pdu.too_long || pdu.spoilt || pdu.lost;
}

}  // namespace

void fuzz(Bytes data) {
    FuzzedDataProvider input(data.data(), data.size());
    Peer peer(input);
    while (input.remaining_bytes() > 0 && peer.packets().size() < 200) {
        switch (input.ConsumeIntegralInRange(0, 7)) {
            case 0:
                peer.send_lie();
                break;
            case 1:
                peer.send_junk();
                break;
            case 2:
                peer.send_run();
                break;
            case 3:
                peer.pause();
                break;
            default:
                peer.send_pdu();
                break;
        }
        peer.cut_full(false);
    }
    peer.settle();

    static auto* assembly = new PduAssembly{};
    restart(*assembly);
    std::vector<Sent>& sent = peer.sent();
    size_t next = 0;
    for (const Packet& packet : peer.packets()) {
        const Assembled assembled = assemble(*assembly, Bytes(packet.bytes));
        if (assembled.broken.size() > 3) abort();
        for (const Bytes pdu : assembled.pdus) {
            if (is_lie(pdu)) continue;
            const uint32_t id = id_of(pdu.as<pdu_hdr>());
            if (id < next || id >= sent.size() || excused(sent[id])) abort();
            if (pdu.chars() != sent[id].bytes) abort();
            for (; next < id; ++next)
                if (!excused(sent[next])) abort();
            ++next;
        }
        for (const BrokenPdu& broken : assembled.broken) {
            const uint32_t id = id_of(broken.header);
            if (broken.fault == BrokenPdu::no_header || broken.header.version != kAgentxVersion ||
                id >= sent.size())
                continue;
            Sent& pdu = sent[id];
            if ((!pdu.too_long && !pdu.spoilt) || pdu.lost) abort();
            if (pdu.too_long && broken.announced != pdu.bytes.size()) abort();
            const uint8_t type = broken.header.type;
            const bool request = type >= kAgentxGet && type <= kAgentxUndoSet;
            if (answer_in_place(broken).has_value() != request) abort();
            ++pdu.reported;
        }
    }
    for (; next < sent.size(); ++next)
        if (!excused(sent[next])) abort();
    for (const Sent& pdu : sent)
        if ((pdu.too_long || pdu.spoilt) && !pdu.lost && pdu.reported != 1) abort();
}
