#include "common/agentx_packets.h"

#include <syslog.h>

#include <cerrno>

#include "common/timing.h"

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

HelloReply await_hello_reply(int fd, void (*trace)(Bytes packet)) {
    for (int polls = 0; polls < 3; ++polls) {
        pollfd channel{fd, POLLIN, 0};
        const int ready = platform::poll({&channel, 1}, 10s);
        if (ready < 0 && (errno != EINTR || !tov_running)) return {HelloReply::poll_failed, errno};
        if (ready <= 0) continue;

        pkt_8093 reply{};
        const int size = qvzel_read(fd, &reply, sizeof reply);
        if (size < 0) return {HelloReply::read_failed, errno};
        if (trace != nullptr) trace(Bytes::of(reply).sub(0, size));
        if (size < static_cast<int>(sizeof reply)) return {HelloReply::too_short, size};
        // Another command is left over from the session, and has no error code in this place.
        if (reply.hdr.cmdno != (kCmdHello | kReplyBit)) continue;
        if (reply.errcode != 0) return {HelloReply::refused, static_cast<int>(reply.errcode)};
        if (reply.hdr.seqno == 0) return {HelloReply::accepted};
    }
    return {HelloReply::timed_out};
}
