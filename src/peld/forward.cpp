#include "peld/forward.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/instance.h"
#include "common/timing.h"
#include "peld/bmc.h"
#include "peld/local_socket.h"
#include "peld/log.h"

namespace peld {
namespace {

constexpr char kProxySocket[] = "/var/agentx/bmc";
constexpr uint16_t kFallbackService = 0;
constexpr Greeting kHello = {.name = "SNMP_HELLO"};

// AgentX that comes outside a session is left over from another client's, and is dropped.
HelloReply await_reply(const Bmc& bmc) {
    return await_hello_reply(
        bmc.fd(), [&](Bytes packet) { take_packet(bmc, packet); }, dump_chif);
}

bool do_hello_fwd(const Bmc& bmc) {
    send_hello(bmc, Bytes::of(hello_request(kOpHello, kHelloFlags, bmc.service)), kHello.name);
    if (!was_accepted(await_reply(bmc), kHello)) return false;
    restart_stream();
    return true;
}

void go_bye_fwd(const Bmc& bmc) {
    if (!send_goodbye(bmc, Bytes::of(hello_request(kOpGoodbye, kHelloFlags, bmc.service)))) return;
    was_accepted(await_reply(bmc), kGoodbye);
}

// Both return whether the proxy goes on.
bool proxy_socket(PduReader& client, const Bmc& bmc) {
    return client.receive(
        [&](Bytes pdu) { return bmc_send(bmc, pdu) && pdu.as<pdu_hdr>().type != kAgentxClose; });
}

bool proxy_bmc(const Bmc& bmc, short revents, int client) {
    const auto [pdus, hung_up, lost] = bmc_recv(bmc, revents);
    for (const std::vector<uint8_t>& pdu : pdus) {
        if (send(client, pdu.data(), pdu.size(), MSG_NOSIGNAL) < 0) {
            // The client ends, but only after what it has already sent was read and relayed.
            shutdown(client, SHUT_RD);
            break;
        }
    }
    // The client's session rode on this one: it ends now, so that its library opens and registers
    // again, as after a reset.
    if (lost) shutdown(client, SHUT_RDWR);
    return !hung_up && !lost;
}

// Returns whether a goodbye is due.
bool relay(const Bmc& bmc, int client) {
    // Nothing but the length is looked at here, so a client may use either byte order.
    PduReader reader(client, PduReader::ByteOrder::as_flagged, kMaxAssembledPdu);
    for (;;) {
        pollfd fds[] = {{client, POLLIN, 0}, {bmc.fd(), POLLIN, 0}};
        if (const int status = platform::poll(fds, channel_wait(10s)); status < 0) {
            const int error = errno;
            debuglog("peld poll failed.  return status [%d] errno [0x%x]\n", status, error);
            if (error == EINVAL) return false;
            continue;
        }
        if ((fds[0].revents == 0 || proxy_socket(reader, bmc)) &&
            proxy_bmc(bmc, fds[1].revents, client))
            continue;
        if (((fds[0].revents | fds[1].revents) & POLLHUP) != 0)
            debuglog(" poll got POLLHUP. Exit peld.\n");
        return true;
    }
}

}  // namespace

void serve_forward_client(int client) {
    Bmc bmc = bmc_init();
    if (!bmc.device) {
        pellog(LOG_INFO, "Failed bmc_init(). Exit peld.\n");
        return;
    }
    if (!do_hello_fwd(bmc)) {
        bmc.service = kFallbackService;
        if (!do_hello_fwd(bmc)) {
            pellog(LOG_INFO, " no Zel HELLO. Exit peld.\n");
            return;
        }
    }
    pellog(LOG_INFO, "BMC Proxy Connected.\n");
    if (relay(bmc, client)) go_bye_fwd(bmc);
}

int peld_forward() {
    // Before the socket is taken over: the older listener would live on, and hear nobody.
    std::optional<InstanceLock> only_listener = InstanceLock::take("peld", kTimeToStop);
    if (!only_listener) {
        pellog(LOG_ERR, "BMC Proxy is still running. Exit peld.\n");
        return 1;
    }
    Listener listener = listen_at(kProxySocket);
    if (listener.failed_call != nullptr) {
        std::perror(listener.failed_call);
        return 1;
    }
    std::signal(SIGCHLD, SIG_IGN);
    for (;;) {
        const UniqueFd client(accept(listener.socket.fd(), nullptr, nullptr));
        if (!client) return 1;
        const pid_t child = fork();
        if (child < 0) pellog(LOG_ERR, "client fork failed (errno %d) in peld\n", errno);
        if (child != 0) continue;

        setsid();
        listener.socket.reset();
        only_listener.reset();  // a client's process may outlive its listener
        serve_forward_client(client.fd());
        std::exit(1);
    }
}

}  // namespace peld
