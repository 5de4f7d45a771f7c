#include "peld/reverse.h"

#include <cerrno>

#include "common/timing.h"
#include "peld/bmc.h"
#include "peld/flags.h"
#include "peld/intake.h"
#include "peld/log.h"
#include "peld/snmp/host_config.h"
#include "peld/snmp/trap.h"

namespace peld {
namespace {

constexpr uint16_t kOpConnect = 3;
constexpr int kHelloAttempts = 3;
constexpr int kPollsPerCycle = 3;
constexpr int kSecondsPerPoll = 10;
constexpr auto kRetryPause = 10s;

struct pkt_0193 {
    pkt_hdr hdr;
    uint16_t op;
    uint16_t rsvd;
    uint32_t sessionID;
};
static_assert(sizeof(pkt_0193) == 16);

// Followed by the subtrees that the processor registers, for which peld has no use.
struct pkt_8193 {
    pkt_hdr hdr;
    uint32_t errcode;
    uint16_t idx;
    uint16_t more;
};
static_assert(sizeof(pkt_8193) == 16);
constexpr size_t kWholeReply = 4084;

// What makes a reply to one kind of request.
struct Expected {
    size_t min_size;
    uint16_t max_seqno;  // a reply with a higher one is left over from earlier
};
constexpr Expected kHelloReply = {sizeof(pkt_8193) + 1, 2};
constexpr Expected kConnectReply = {sizeof(pkt_8193), 2};
constexpr Expected kGoodbyeReply = {kWholeReply, 0};

constexpr Greeting kHello = {.name = "PEL_HELLO", .short_reply_prefix = "PEL_HELLO_REV response "};
constexpr Greeting kConnect = {.name = "PEL_HELLO_CONNECT",
                               .short_reply_prefix = "PEL_HELLO_CONNECT response ",
                               .waits_out_reset = false};

pkt_0193 request(const Bmc& bmc, uint16_t op) {
    return {{sizeof(pkt_0193), 0, kCmdReverseHello, bmc.service}, op, 0, 0};
}

// Returns whether the processor has announced its own reset. Notifications that come with the
// announcement are sent all the same.
template <class Pdus>
bool proxy_bmc_trap(const Pdus& pdus) {
    bool reset = false;
    for (const Bytes agentx : pdus)
        reset = (agentx.as<pdu_hdr>().type == kAgentxNotify && send_trap_to_host(agentx)) || reset;
    return reset;
}

// One poll for a reply, in slices so as to notice a stop. Notifications and requests that come
// first are served, not lost.
HelloReply poll_reply(const Bmc& bmc, const Expected& expected, pkt_8193& reply) {
    int seconds = 0;
    do {
        pollfd channel{bmc.fd(), POLLIN, 0};
        const int ready = platform::poll({&channel, 1}, 1s);
        if (ready < 0 && errno != EINTR) return {HelloReply::poll_failed, errno};
        if (ready <= 0) {
            ++seconds;
            continue;
        }
        PacketBuffer buffer;
        const int size = qvzel_read(bmc.fd(), buffer.data(), buffer.size());
        if (size < 0) return {HelloReply::read_failed, errno};
        const Bytes packet(buffer.data(), size);
        const auto head = packet.as<pkt_8193>();
        if (packet.size() >= sizeof head && head.hdr.cmdno != (kCmdReverseHello | kReplyBit)) {
            proxy_bmc_trap(take_packet(bmc, packet).pdus);
            continue;
        }
        dump_chif(packet);
        if (packet.size() < expected.min_size) return {HelloReply::too_short, size};
        if (head.errcode != 0) return {HelloReply::refused, static_cast<int>(head.errcode)};
        reply = head;
        return {HelloReply::accepted};
    } while (seconds < kSecondsPerPoll && keep_running());
    return {HelloReply::timed_out};
}

// Up to three polls, ended early by a current reply. Leaves the last one received in `reply`.
HelloReply await_cycle(const Bmc& bmc, const Expected& expected, pkt_8193& reply) {
    for (int polls = 1;; ++polls) {
        const HelloReply result = poll_reply(bmc, expected, reply);
        const bool stale =
            result.outcome == HelloReply::accepted && reply.hdr.seqno > expected.max_seqno;
        const bool try_again = stale || result.outcome == HelloReply::timed_out;
        if (!try_again || polls == kPollsPerCycle || !keep_running()) return result;
    }
}

// A request whose answer may take several packets.
bool greet(const Bmc& bmc, uint16_t op, const Greeting& greeting, const Expected& expected) {
    send_hello(bmc, Bytes::of(request(bmc, op)), greeting.name);
    pkt_8193 reply{};
    while (keep_running() && was_accepted(await_cycle(bmc, expected, reply), greeting)) {
        if (reply.more == 0) return true;
    }
    return false;
}

bool do_hello_rev(const Bmc& bmc) {
    for (int attempt = 1; !greet(bmc, kOpHello, kHello, kHelloReply); ++attempt) {
        if (attempt == kHelloAttempts || !sleep_while_running(kRetryPause)) return false;
    }
    return true;
}

void go_bye_rev(Bmc& bmc) {
    if (send_goodbye(bmc, Bytes::of(request(bmc, kOpGoodbye)))) {
        pkt_8193 reply{};
        was_accepted(await_cycle(bmc, kGoodbyeReply, reply), kGoodbye);
    }
    bmc.device.reset();
}

enum class Ending { stopped, hung_up, reset_announced };

Ending relay(const Bmc& bmc) {
    while (keep_running()) {
        follow_trap_targets();
        pollfd channel{bmc.fd(), POLLIN, 0};
        const int ready = platform::poll({&channel, 1}, channel_wait(1s));
        const Received received = bmc_recv(bmc, ready > 0 ? channel.revents : 0);
        // The notifications that came before the loss or the announcement are sent all the same.
        if (proxy_bmc_trap(received.pdus)) return Ending::reset_announced;
        // A stream that cannot be followed is begun again, in a new session.
        if (received.hung_up || received.lost) return Ending::hung_up;
    }
    return Ending::stopped;
}

// One connection, and the pause that is due after it. On a stop the device may be left open.
void run_connection(Bmc& bmc) {
    if (bmc.device && do_hello_rev(bmc)) {
        // Notifications may come even if this goes unanswered.
        greet(bmc, kOpConnect, kConnect, kConnectReply);
        if (!keep_running()) return;
        pellog(LOG_INFO, "BMC Reverse Proxy Connected.\n");
        const Ending ending = relay(bmc);
        if (ending == Ending::stopped) return;
        go_bye_rev(bmc);
        if (ending == Ending::hung_up) return;
    }
    if (!keep_running()) return;
    bmc.device.reset();
    sleep_while_running(kRetryPause);
}

}  // namespace

int peld_reverse() {
    stop_when_file_exists(stop_pel_rev);
    get_host_ipaddress();
    pel_rev_proxy_tov();

    Bmc bmc;
    while (keep_running()) {
        bmc = bmc_init();
        run_connection(bmc);
    }
    pellog(LOG_INFO, "PEL Reverse Proxy Service shutting down...\n");
    if (bmc.device) go_bye_rev(bmc);
    return 0;
}

}  // namespace peld
