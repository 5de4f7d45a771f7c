#include "common/processor/agentx_packets.h"

#include <arpa/inet.h>
#include <syslog.h>

#include <cerrno>

#include "common/text.h"
#include "common/timing.h"

namespace {

bool starts_header(Bytes piece) {
    return piece.u8(0) == kAgentxVersion &&
           (piece.size() < 2 || (piece.u8(1) >= 1 && piece.u8(1) <= kAgentxResponse));
}

bool looks_like_header(Bytes piece) {
    return piece.size() >= sizeof(pdu_hdr) && starts_header(piece);
}

uint64_t announced_size(const pdu_hdr& header) {
    return sizeof header + uint64_t{payload_length(header)};
}

// Reads one packet against the PDU in hand.
class Reader {
public:
    Reader(PduAssembly& assembly, Bytes packet, Assembled& assembled)
        : assembly_(assembly), full_(packet.size() >= kLeastPiece), assembled_(assembled) {}

    // Returns what is left of the packet once the PDU in hand is done with.
    Bytes continue_pdu(Bytes piece);
    void take_pdus(Bytes rest);

private:
    uint8_t* held() { return assembly_.buffers[assembly_.current].data(); }
    pdu_hdr held_header() { return Bytes(held(), sizeof(pdu_hdr)).as<pdu_hdr>(); }

    void hold(Bytes start) {
        assembly_.size = start.size();
        start.copy_to(held(), assembly_.skipping ? sizeof(pdu_hdr) : start.size());
    }
    void let_go() {
        assembly_.size = 0;
        assembly_.skipping = false;
    }
    void report(const BrokenPdu& broken) { assembled_.broken.push_back(broken); }

    // What follows cannot be framed. In a full packet the stream goes on into the next, which
    // therefore starts who knows where.
    void lose_step(Bytes rest) {
        let_go();
        if (!rest.empty()) assembled_.unread = true;
        if (full_) {
            assembled_.unread = true;
            assembly_.lost = true;
        }
    }

    // Returns whether a header is one to frame by, and reports it if not.
    bool frames(const pdu_hdr& header, uint64_t arrived) {
        if (announced_size(header) % 4 == 0) return true;
        report({header, announced_size(header), arrived, BrokenPdu::odd_length});
        return false;
    }

    // Bytes that start no PDU. A PDU just before them in the packet disagrees with it: its length
    // is wrong, so what it holds is not what the peer sent.
    void junk(Bytes rest, bool after_pdu) {
        if (after_pdu) {
            const Bytes last = assembled_.pdus.back();
            assembled_.pdus.pop_back();
            report({last.as<pdu_hdr>(), last.size(), last.size() + rest.size()});
        } else {
            report({rest.as<pdu_hdr>(), 0, rest.size()});
        }
        lose_step(rest);
    }

    PduAssembly& assembly_;
    const bool full_;
    Assembled& assembled_;
    bool completed_ = false;  // the PDU in hand came out whole
};

Bytes Reader::continue_pdu(Bytes piece) {
    // The header first, which may have been cut anywhere.
    if (assembly_.size < sizeof(pdu_hdr)) {
        const size_t missing = sizeof(pdu_hdr) - assembly_.size;
        const size_t had = assembly_.size;
        piece.sub(0, missing).copy_to(held() + had, missing);
        assembly_.size += std::min(missing, piece.size());
        const pdu_hdr header = held_header();
        if (assembly_.size < sizeof header || !looks_like_header(Bytes::of(header))) {
            report({header, 0, had + piece.size()});
            lose_step(piece.sub(missing));
            return {};
        }
        piece = piece.sub(missing);
        if (!frames(header, had + missing + piece.size())) {
            lose_step(piece);
            return {};
        }
        assembly_.skipping = announced_size(header) > kMaxAssembledPdu;
        if (assembly_.skipping)
            report({header, announced_size(header), had + missing + piece.size()});
    }
    const pdu_hdr header = held_header();
    const uint64_t expected = announced_size(header);
    const uint64_t missing = expected - assembly_.size;
    if (piece.size() >= missing) {
        if (!assembly_.skipping) {
            piece.copy_to(held() + assembly_.size, missing);
            assembled_.pdus.emplace_back(held(), expected);
            completed_ = true;
            assembly_.current ^= 1;
        }
        let_go();
        return piece.sub(missing);
    }
    if (full_) {
        if (!assembly_.skipping) piece.copy_to(held() + assembly_.size, piece.size());
        assembly_.size += piece.size();
        return {};
    }
    // The stream paused inside the PDU, so its length is wrong. The packet is either its last
    // piece, or the start of the next PDU.
    const bool starts = looks_like_header(piece);
    if (!assembly_.skipping)
        report({header, expected, assembly_.size + (starts ? 0 : piece.size())});
    let_go();
    return starts ? piece : Bytes{};
}

void Reader::take_pdus(Bytes rest) {
    for (bool after_pdu = completed_; !rest.empty(); after_pdu = true) {
        const auto header = rest.as<pdu_hdr>();
        if (rest.size() < sizeof header && full_ && starts_header(rest)) {
            hold(rest);
            return;
        }
        if (!looks_like_header(rest)) {
            junk(rest, after_pdu);
            return;
        }
        if (!frames(header, rest.size())) {
            lose_step(rest);
            return;
        }
        const uint64_t announced = announced_size(header);
        if (announced <= rest.size()) {
            assembled_.pdus.push_back(rest.sub(0, announced));
            rest = rest.sub(announced);
            continue;
        }
        assembly_.skipping = announced > kMaxAssembledPdu;
        // Known to be dropped from its start: answered at once, and framed to its end.
        if (assembly_.skipping || !full_) report({header, announced, rest.size()});
        if (full_) {
            hold(rest);
        } else {
            let_go();
        }
        return;
    }
}

}  // namespace

void restart(PduAssembly& assembly) {
    assembly.size = 0;
    assembly.skipping = false;
    assembly.lost = false;
}

uint32_t payload_length(const pdu_hdr& header) {
    const Bytes length = Bytes::of(header.payload_length);
    return (header.flags & kAgentxNetworkByteOrder) != 0 ? length.be32(0) : length.le32(0);
}

ErrorResponse error_response(const pdu_hdr& pdu, uint16_t error, uint16_t index) {
    ErrorResponse response{pdu, 0, error, index};
    response.header.type = kAgentxResponse;
    response.header.flags &= kAgentxNetworkByteOrder;
    response.header.payload_length = sizeof response - sizeof(pdu_hdr);
    if (response.header.flags != 0) {
        response.header.payload_length = htonl(response.header.payload_length);
        response.error = htons(error);
        response.index = htons(index);
    }
    return response;
}

Assembled assemble(PduAssembly& assembly, Bytes packet) {
    Assembled assembled;
    if (packet.empty()) return assembled;
    if (assembly.lost) {
        assembled.unread = true;
        assembly.lost = packet.size() >= kLeastPiece;
        return assembled;
    }
    Reader reader(assembly, packet, assembled);
    reader.take_pdus(assembly.size > 0 ? reader.continue_pdu(packet) : packet);
    return assembled;
}

std::string describe(const BrokenPdu& broken) {
    const auto count = [](uint64_t value) { return static_cast<unsigned long long>(value); };
    switch (broken.fault) {
        case BrokenPdu::no_header:
            return format("Dropped %llu bytes of AgentX that hold no whole PDU header\n",
                          count(broken.arrived));
        case BrokenPdu::odd_length:
            return format(
                "Dropped an AgentX PDU of type %u that announces %llu bytes, not a "
                "multiple of 4\n",
                broken.header.type, count(broken.announced));
        case BrokenPdu::unparsed:
            return format("Dropped an AgentX PDU of type %u and %llu bytes that does not parse\n",
                          broken.header.type, count(broken.announced));
        case BrokenPdu::disagrees:
            break;
    }
    return format("Dropped an AgentX PDU of type %u that announces %llu bytes and came with %llu\n",
                  broken.header.type, count(broken.announced), count(broken.arrived));
}

std::optional<ErrorResponse> answer_in_place(const BrokenPdu& broken) {
    const pdu_hdr& header = broken.header;
    const bool request = header.type >= kAgentxGet && header.type <= kAgentxUndoSet;
    if (broken.fault == BrokenPdu::no_header || header.version != kAgentxVersion || !request)
        return std::nullopt;
    return error_response(header, kAgentxGenErr, 0);
}

Bytes agentx_payload(Bytes packet) {
    return packet.sub(sizeof(pkt_agentx_head), packet.as<pkt_agentx_head>().agentx_len);
}

void relay_log_line(int fd, Bytes packet, uint16_t seqno, uint16_t svc,
                    std::chrono::microseconds busy_pause) {
    const std::string text = packet.text(sizeof(pkt_0095), packet.as<pkt_0095>().size);
    platform::syslog(nullptr, LOG_USER, LOG_ALERT, text);
    const pkt_8095 acknowledgement{{sizeof(pkt_8095), seqno, kCmdLogLine | kReplyBit, svc}, 0, 0};
    write_packet(fd, Bytes::of(acknowledgement), busy_pause);
}

ssize_t send_greeting(int fd, Bytes request) {
    errno = 0;
    const ssize_t written = platform::write_device(fd, request.data(), request.size());
    if (written == static_cast<ssize_t>(request.size())) platform::sleep(1ms);
    return written;
}

HelloReply await_hello_reply(int fd, const std::function<void(Bytes packet)>& serve,
                             void (*trace)(Bytes packet)) {
    constexpr int kPolls = 3;
    Deadline overdue;
    overdue.set_in(kPolls * kReplyTimeout);
    for (int polls = 0; polls < kPolls; ++polls) {
        if (!await_packet(fd, kReplyTimeout)) {
            const bool failed = errno != ETIMEDOUT && (errno != EINTR || !tov_running);
            if (failed) return {HelloReply::poll_failed, errno};
            if (!tov_running) break;
            continue;
        }
        PacketBuffer buffer;
        const int size = qvzel_read(fd, buffer.data(), buffer.size());
        if (size < 0) return {HelloReply::read_failed, errno};
        const Bytes packet(buffer.data(), size);
        const auto reply = packet.as<pkt_8093>();
        if (packet.size() >= sizeof reply && reply.hdr.cmdno != (kCmdHello | kReplyBit)) {
            serve(packet);
            // It uses up no poll, unless such packets would keep the wait from ending.
            if (!overdue.passed()) --polls;
            continue;
        }
        trace(packet);
        if (packet.size() < sizeof reply) return {HelloReply::too_short, size};
        if (reply.errcode != 0) return {HelloReply::refused, static_cast<int>(reply.errcode)};
        if (reply.hdr.seqno == 0) return {HelloReply::accepted};
    }
    return {HelloReply::timed_out};
}
