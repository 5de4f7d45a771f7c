// Sequences of packets from the processor, as the channel's framing takes them: PDUs alone, several
// in one packet, in pieces, too long to keep, planted inside each other, and lies. Every whole PDU
// of up to 64 KiB has to come out whole and in order, and nothing that a peer did not send as a
// PDU.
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
    bool too_long = false;  // to be skipped with one error line
    bool spoilt = false;    // followed by bytes that start no PDU, so taken for a lie
    int reported = 0;
};

class Peer {
public:
    explicit Peer(FuzzedDataProvider& input) : input_(input) {}

    void send_pdu() {
        const auto type = input_.ConsumeIntegralInRange<uint8_t>(1, kAgentxResponse);
        const bool network_order = input_.ConsumeBool();
        const size_t size = pdu_size();
        std::string pdu = contents(size);
        put_header(pdu, 0, type, network_order, static_cast<uint32_t>(sent_.size()), size - 20);

        if (size <= kMaxPacketPayload) {
            sent_.push_back({pdu});
            if (!input_.ConsumeBool() || packet_.size() + size > kMaxPacketPayload) flush();
            packet_ += pdu;
            return;
        }
        // Where the pieces start: the first may follow whole PDUs in its packet.
        std::vector<size_t> starts = {0};
        size_t shared = 0;
        if (input_.ConsumeBool() && packet_.size() + 20 <= kMaxPacketPayload) {
            const size_t least =
                std::max<size_t>(20, kLeastPiece - std::min(kLeastPiece, packet_.size()));
            shared =
                input_.ConsumeIntegralInRange<size_t>(least, kMaxPacketPayload - packet_.size());
            starts.push_back(shared);
        }
        for (size_t at = starts.back(); at < size;) {
            const size_t rest = size - at;
            at += rest <= kLeastPiece ? rest
                                      : input_.ConsumeIntegralInRange<size_t>(
                                            kLeastPiece, std::min(rest, kMaxPacketPayload));
            starts.push_back(at);
        }
        // A manager chooses much of a request: let its pieces look like PDUs of their own.
        if (input_.ConsumeBool()) {
            for (size_t i = 1; i + 1 < starts.size(); ++i) {
                if (starts[i] + 20 <= size)
                    put_header(pdu, starts[i], kAgentxGet, false, kLieId - 1,
                               static_cast<uint32_t>(starts[i + 1] - starts[i] - 20));
            }
        }
        sent_.push_back({pdu, size > kMaxAssembledPdu});
        if (shared > 0) packet_ += pdu.substr(0, shared);
        flush();
        for (size_t i = shared > 0 ? 1 : 0; i + 1 < starts.size(); ++i)
            packets_.push_back(pdu.substr(starts[i], starts[i + 1] - starts[i]));
    }

    // Bytes that start no PDU, after the whole ones of a packet.
    void send_junk() {
        if (!packet_.empty()) sent_.back().spoilt = true;
        packet_ += std::string(input_.ConsumeIntegralInRange<size_t>(1, 40), '\0');
        flush();
    }

    // A header whose length disagrees with the packets, in packets of its own; the last is short,
    // as any last piece may be.
    void send_lie() {
        flush();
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
        size_t at = 0;
        for (const size_t piece : pieces) {
            packets_.push_back(lie.substr(at, piece));
            at += piece;
        }
    }

    void flush() {
        if (!packet_.empty()) packets_.push_back(std::exchange(packet_, {}));
    }

    std::vector<Sent>& sent() { return sent_; }
    const std::vector<std::string>& packets() const { return packets_; }

private:
    size_t pdu_size() {
        switch (input_.ConsumeIntegralInRange(0, 3)) {
            case 0:
                return input_.ConsumeIntegralInRange<size_t>(20, 200);
            case 1:
                return input_.ConsumeIntegralInRange<size_t>(20, kMaxPacketPayload);
            case 2:
                return input_.ConsumeIntegralInRange<size_t>(kMaxPacketPayload, kMaxAssembledPdu);
            default:
                return input_.ConsumeIntegralInRange<size_t>(kMaxAssembledPdu - 100, 70000);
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
    std::vector<std::string> packets_;
    std::string packet_;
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

}  // namespace

void fuzz(Bytes data) {
    FuzzedDataProvider input(data.data(), data.size());
    Peer peer(input);
    while (input.remaining_bytes() > 0 && peer.packets().size() < 200) {
        switch (input.ConsumeIntegralInRange(0, 5)) {
            case 0:
                peer.send_lie();
                break;
            case 1:
                peer.send_junk();
                break;
            default:
                peer.send_pdu();
                break;
        }
    }
    peer.flush();

    static auto* assembly = new PduAssembly{};
    *assembly = {};
    std::vector<Sent>& sent = peer.sent();
    size_t next = 0;
    for (const std::string& packet : peer.packets()) {
        const Assembled assembled = assemble(*assembly, Bytes(packet));
        if (assembled.broken.size() > 2) abort();
        for (const Bytes pdu : assembled.pdus) {
            if (is_lie(pdu)) continue;
            while (next < sent.size() && (sent[next].too_long || sent[next].spoilt)) ++next;
            if (next == sent.size() || pdu.chars() != sent[next].bytes) abort();
            ++next;
        }
        for (const BrokenPdu& broken : assembled.broken) {
            const uint32_t id = id_of(broken.header);
            if (broken.announced == 0 || broken.header.version != kAgentxVersion ||
                id >= sent.size())
                continue;
            Sent& pdu = sent[id];
            if (!pdu.too_long && !pdu.spoilt) abort();
            if (pdu.too_long && broken.announced != pdu.bytes.size()) abort();
            const uint8_t type = broken.header.type;
            const bool request = type >= kAgentxGet && type <= kAgentxUndoSet;
            if (answer_in_place(broken).has_value() != request) abort();
            ++pdu.reported;
        }
    }
    for (; next < sent.size(); ++next)
        if (!sent[next].too_long && !sent[next].spoilt) abort();
    for (const Sent& pdu : sent)
        if ((pdu.too_long || pdu.spoilt) && pdu.reported != 1) abort();
}
