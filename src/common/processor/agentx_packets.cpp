/*
 * Builds, reads and answers the packets that carry AgentX and log lines over the channel. The
 * hello exchange takes two calls: send_greeting() writes the request, then await_hello_reply()
 * polls for its answer and hands packets of other commands to `serve`.
 */
#include "common/processor/agentx_packets.h"

#include <arpa/inet.h>
#include <syslog.h>

#include <cerrno>

#include "common/text.h"
#include "common/timing.h"

// The bytes 00 00 00 08 mean 8 with the flag set; 08 00 00 00 mean 8 without it.
uint32_t payload_length(const pdu_hdr& header) {
    const Bytes length = Bytes::of(header.payload_length);
    return (header.flags & kAgentxNetworkByteOrder) != 0 ? length.be32(0) : length.le32(0);
}

ErrorResponse error_response(const pdu_hdr& pdu, uint16_t error, uint16_t index) {
    // The copied ids stay as they arrived, since the response keeps the byte order of the request.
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
    // A short write need not set errno; clearing it keeps an old value from being taken for the
    // cause.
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
            // A timeout, or a signal while the program is to go on, only uses up one poll.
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
        // A packet too short for this test falls through and ends the wait as too_short.
        if (packet.size() >= sizeof reply && reply.hdr.cmdno != (kCmdHello | kReplyBit)) {
            serve(packet);
            // It uses up no poll, unless such packets would keep the wait from ending.
            if (!overdue.passed()) --polls;
            continue;
        }
        trace(packet);
        if (packet.size() < sizeof reply) return {HelloReply::too_short, size};
        if (reply.errcode != 0) return {HelloReply::refused, static_cast<int>(reply.errcode)};
        // hello_request() sends sequence number 0, so an answer with another one is stale and the
        // wait goes on.
        if (reply.hdr.seqno == 0) return {HelloReply::accepted};
    }
    return {HelloReply::timed_out};
}
