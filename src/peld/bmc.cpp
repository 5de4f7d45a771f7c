#include "peld/bmc.h"

#include <cerrno>

#include "common/timing.h"
#include "peld/log.h"
#include "peld/shutdown.h"

namespace peld {
namespace {

constexpr auto kBusyPause = 1ms;
constexpr size_t kPacketAlignment = 16;

struct pkt_agentx_resp {
    pkt_agentx_head head;
    uint8_t agentx_resp[kMaxPdu];
};
static_assert(sizeof(pkt_agentx_resp) == 4096);

// Followed by the reason.
struct pkt_0195 {
    pkt_hdr hdr;
    uint32_t action;
    uint32_t delay;  // in seconds
};
static_assert(sizeof(pkt_0195) == 16);

struct pkt_8195 {
    pkt_hdr hdr;
    uint32_t errcode;
};
static_assert(sizeof(pkt_8195) == 12);

uint16_t from_bmc_seq = 0;
// Of the connection that bmc_init opened last: the client gets whole PDUs only, so that it stays
// in step.
PduAssembly assembly{};

void take_shutdown_request(const Bmc& bmc, Bytes packet) {
    const auto request = packet.as<pkt_0195>();
    debuglog("case CHIF_SHUTDOWN: Received log packet [0x%04x].\n", request.hdr.cmdno);
    handle_shutdown_request(request.action, request.delay, packet.text(sizeof request));
    const auto seqno = static_cast<uint16_t>(request.hdr.seqno + 1);
    const pkt_8195 acknowledgement{{sizeof(pkt_8195), seqno, kCmdShutdown | kReplyBit, bmc.service},
                                   0};
    write_packet(bmc.fd(), Bytes::of(acknowledgement), kBusyPause);
}

Taken drop_packet(uint32_t error) {
    if (error != 0) pellog(LOG_ERR, "bmc_recv ERROR: errno is [0x%x]", error);
    return {};
}

void report(const LostStep& lost) {
    pellog(LOG_ERR, "bmc_recv ERROR: %s", describe(lost).c_str());
}

// A packet of the stream went missing, so where the next PDU starts is unknown.
Taken lose_packet(uint32_t error) {
    pellog(LOG_ERR, "bmc_recv ERROR: errno is [0x%x]; the session ends", error);
    give_up(assembly, LostStep::packet_missing);
    return {.lost = true};
}

Taken take_pdus(const Bmc& bmc, Bytes payload) {
    Assembled assembled = assemble(assembly, payload);
    for (const BrokenPdu& broken : assembled.broken) {
        pellog(LOG_ERR, "bmc_recv ERROR: %s", describe(broken).c_str());
        if (const auto answer = answer_in_place(broken)) bmc_send(bmc, Bytes::of(*answer));
    }
    for (const Bytes pdu : assembled.pdus) dump_agentx(pdu);
    if (assembled.lost) report(*assembled.lost);
    return {std::move(assembled.pdus), assembled.lost.has_value()};
}

}  // namespace

Bmc bmc_init() {
    Bmc bmc{hold_channel().device};
    restart(assembly);
    if (!bmc.device) pellog(LOG_ERR, "Failed: no available Qv Zel channels\n");
    platform::sleep(1ms);
    return bmc;
}

void check_Zel_reset(int error) {
    if (error != ENODEV) return;
    pellog(LOG_INFO, "Detected Zel Reset.\n");
    sleep_while_running(90s);
}

void send_hello(const Bmc& bmc, Bytes request, const char* name) {
    if (send_greeting(bmc.fd(), request) == static_cast<ssize_t>(request.size())) return;
    const int error = errno;
    pellog(LOG_ERR, "Failed: Writing QVZEL %s errno =%d\n", name, error);
    check_Zel_reset(error);
}

bool send_goodbye(const Bmc& bmc, Bytes request) {
    const ssize_t written = send_greeting(bmc.fd(), request);
    if (written == static_cast<ssize_t>(request.size())) return true;
    const int error = errno;
    pellog(LOG_ERR, "Failed: Writing SNMP_HELLO_BYE send=%zd errno =%d\n", written, error);
    check_Zel_reset(error);
    return false;
}

bool was_accepted(HelloReply reply, const Greeting& greeting) {
    switch (reply.outcome) {
        case HelloReply::accepted:
            return true;
        case HelloReply::timed_out:
            // A wait that a stop cut short is not the processor's failure.
            if (tov_running)
                pellog(LOG_ERR, "Failed: Timed out waiting for %s response\n", greeting.name);
            break;
        case HelloReply::poll_failed:
            pellog(LOG_ERR, "Failed: poll() error=%d\n", reply.detail);
            break;
        case HelloReply::read_failed:
            pellog(LOG_ERR, "Failed: read() error=%d\n", reply.detail);
            if (greeting.waits_out_reset) check_Zel_reset(reply.detail);
            break;
        case HelloReply::too_short:
            pellog(LOG_ERR, "Failed: %sread() < len %d\n", greeting.short_reply_prefix,
                   reply.detail);
            break;
        case HelloReply::refused:
            pellog(LOG_ERR, "Failed: read()%s=%d\n", greeting.refusal, reply.detail);
            break;
    }
    return false;
}

bool bmc_send(const Bmc& bmc, Bytes pdu) {
    const bool is_response = pdu.as<pdu_hdr>().type == kAgentxResponse;
    const uint16_t command = is_response ? kCmdAgentx | kReplyBit : kCmdAgentx;
    dump_agentx(pdu);
    // A longer PDU goes in as many packets as it needs, all but the last full, as the processor
    // sends its own.
    for (size_t at = 0; at == 0 || at < pdu.size(); at += kMaxPdu) {
        pkt_agentx_resp packet{};
        const size_t length = pdu.sub(at).copy_to(packet.agentx_resp, sizeof packet.agentx_resp);
        const size_t padded = (length + kPacketAlignment - 1) / kPacketAlignment * kPacketAlignment;
        const auto size = static_cast<uint16_t>(sizeof packet.head + padded);
        packet.head.hdr = {size, ++from_bmc_seq, command, bmc.service};
        packet.head.agentx_len = length;

        const Bytes bytes(&packet, size);
        dump_chif(bytes);
        if (!write_packet(bmc.fd(), bytes, kBusyPause)) return false;
    }
    return true;
}

Taken take_packet(const Bmc& bmc, Bytes packet) {
    if (packet.size() <= sizeof(pkt_agentx_head)) return {};
    dump_chif(packet);
    const auto head = packet.as<pkt_agentx_head>();
    uint32_t error = 0;
    switch (head.hdr.cmdno) {
        case kCmdLogLine:
            relay_log_line(bmc.fd(), packet, from_bmc_seq++, bmc.service, kBusyPause);
            return {};
        case kCmdShutdown:
            take_shutdown_request(bmc, packet);
            return {};
        case kCmdHello | kReplyBit:
        case kCmdReverseHello | kReplyBit:
            return drop_packet(head.errcode);
        case kCmdAgentx | kReplyBit:
        case kCmdReverseAgentx | kReplyBit:
            error = head.errcode;
            break;
        default:
            break;
    }
    // What comes after the stream was given up belongs to no PDU that can be found.
    if (is_lost(assembly)) return {.lost = true};
    if (packet.size() < head.hdr.pktsize) error = EAGAIN;
    if (error != 0) return lose_packet(error);
    return take_pdus(bmc, agentx_payload(packet));
}

Received bmc_recv(const Bmc& bmc, short revents) {
    const bool broken = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if ((revents & POLLIN) == 0) {
        // Only a channel with nothing to read stalls a PDU.
        if (patience(assembly) == std::chrono::milliseconds::zero())
            report(give_up(assembly, LostStep::stalled));
        return {.hung_up = broken, .lost = is_lost(assembly)};
    }

    PacketBuffer packet;
    errno = 0;
    const int size = qvzel_read(bmc.fd(), packet.data(), packet.size());
    if (size <= 0) {
        const bool reset = errno == ENODEV;
        debuglog("bmc_recv ERROR: qvzel_read() returns rc [%d]", size);
        return {.hung_up = broken || reset};
    }
    const Taken taken = take_packet(bmc, Bytes(packet).sub(0, size));
    Received received{.lost = taken.lost};
    for (const Bytes pdu : taken.pdus) received.pdus.emplace_back(pdu.begin(), pdu.end());
    return received;
}

std::chrono::milliseconds channel_wait(std::chrono::milliseconds most) {
    return std::min(most, patience(assembly).value_or(most));
}

void restart_stream() {
    restart(assembly);
}

}  // namespace peld
