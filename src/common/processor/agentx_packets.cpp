#include "common/processor/agentx_packets.h"

#include <arpa/inet.h>
#include <syslog.h>

#include <cerrno>

#include "common/text.h"
#include "common/timing.h"

namespace {

bool looks_like_header(Bytes piece) {
    const auto header = piece.as<pdu_hdr>();
    return piece.size() >= sizeof header && header.version == kAgentxVersion && header.type >= 1 &&
           header.type <= kAgentxResponse;
}

uint64_t announced_size(const pdu_hdr& header) {
    return sizeof header + uint64_t{payload_length(header)};
}

// Reads a packet that continues no PDU. A PDU that is followed by bytes that start none disagrees
// with its packet: its length is wrong, and it is dropped with them.
void take_pdus(PduAssembly& assembly, Bytes packet, Assembled& assembled) {
    for (Bytes rest = packet; !rest.empty();) {
        const auto header = rest.as<pdu_hdr>();
        if (!looks_like_header(rest)) {
            assembled.broken.push_back({header, 0, rest.size()});
            return;
        }
        const uint64_t announced = announced_size(header);
        if (announced <= rest.size()) {
            const Bytes after = rest.sub(announced);
            if (after.empty() || looks_like_header(after)) {
                assembled.pdus.push_back(rest.sub(0, announced));
                rest = after;
                continue;
            }
        }
        const BrokenPdu broken{header, announced, rest.size()};
        if (announced <= rest.size() || packet.size() < kLeastPiece) {
            assembled.broken.push_back(broken);
            return;
        }
        assembly.expected = announced;
        assembly.size = rest.size();
        assembly.skipping = announced > kMaxAssembledPdu;
        rest.copy_to(assembly.pdu.data(), assembly.skipping ? sizeof header : rest.size());
        // Known to be dropped from its start: answered at once, and framed to its end.
        if (assembly.skipping) assembled.broken.push_back(broken);
        return;
    }
}

// Returns whether the packet was a piece of the PDU in the assembly. One that is not breaks it.
bool continue_pdu(PduAssembly& assembly, Bytes piece, Assembled& assembled) {
    const uint64_t gathered = assembly.size + piece.size();
    const bool continues = gathered < assembly.expected && piece.size() >= kLeastPiece;
    if (gathered == assembly.expected || continues) {
        if (!assembly.skipping) piece.copy_to(assembly.pdu.data() + assembly.size, piece.size());
        assembly.size = gathered;
        if (continues) return true;
        assembly.expected = 0;
        if (!assembly.skipping) assembled.pdus.push_back(Bytes(assembly.pdu.data(), gathered));
        return true;
    }
    // The piece does not fit: either it starts the next PDU, or it is the broken one's last.
    const bool starts = looks_like_header(piece);
    const BrokenPdu broken{Bytes(assembly.pdu).as<pdu_hdr>(), assembly.expected,
                           starts ? assembly.size : gathered};
    if (!assembly.skipping) assembled.broken.push_back(broken);
    assembly.expected = 0;
    return !starts;
}

}  // namespace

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
    if (assembly.expected == 0 || !continue_pdu(assembly, packet, assembled))
        take_pdus(assembly, packet, assembled);
    return assembled;
}

std::string describe(const BrokenPdu& broken) {
    if (broken.announced == 0)
        return format("Dropped %llu bytes of AgentX that hold no whole PDU header\n",
                      static_cast<unsigned long long>(broken.arrived));
    return format("Dropped an AgentX PDU of type %u that announces %llu bytes and came with %llu\n",
                  broken.header.type, static_cast<unsigned long long>(broken.announced),
                  static_cast<unsigned long long>(broken.arrived));
}

std::optional<ErrorResponse> answer_in_place(const BrokenPdu& broken) {
    const pdu_hdr& header = broken.header;
    const bool request = header.type >= kAgentxGet && header.type <= kAgentxUndoSet;
    if (broken.announced == 0 || header.version != kAgentxVersion || !request) return std::nullopt;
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
