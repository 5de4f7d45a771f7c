#include "peld/intake.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

#include "common/timing.h"
#include "peld/bmc.h"
#include "peld/flags.h"
#include "peld/local_socket.h"
#include "peld/log.h"
#include "peld/snmp/trap.h"

namespace peld {
namespace {

constexpr char kIntakeSocket[] = "/var/agentx/peld";

void make_pel_rev_file() {
    if (pel_rev_running()) return;
    debuglog(touch_file(pel_rev_file) ? "Successful creating [%s].\n" : "Failed to create [%s].\n",
             pel_rev_file);
}

// False when the service is to stop.
bool await_input(int fd) {
    while (keep_running()) {
        follow_trap_targets();
        pollfd input{fd, POLLIN, 0};
        if (platform::poll({&input, 1}, 1s) > 0) return true;
    }
    return false;
}

// Returns whether the client goes on.
bool proxy_tovd_trap(PduReader& client) {
    return client.receive([](Bytes pdu) {
        dump_agentx(pdu);
        send_trap_to_host(pdu);
        return true;
    });
}

// Returns the exit code.
int serve_clients() {
    const Listener listener = listen_at(kIntakeSocket);
    if (const char* call = listener.failed_call) {
        const bool opened = static_cast<bool>(listener.socket);
        debuglog("reverse_mode %s %s failed.\n", opened ? "socket" : "open", call);
        return 1;
    }
    do {
        make_pel_rev_file();
        if (!await_input(listener.socket.fd())) return 0;
        const UniqueFd client(accept(listener.socket.fd(), nullptr, nullptr));
        if (!client) return 1;
        pellog(LOG_INFO, "PELD Reverse Proxy Connected.\n");

        PduReader reader(client.fd(), PduReader::ByteOrder::little_endian, kMaxPdu);
        do {
            if (!await_input(client.fd())) return 0;
        } while (proxy_tovd_trap(reader));
        remove_file(pel_rev_file);
    } while (sleep_while_running(30s));
    return 0;
}

}  // namespace

void pel_rev_proxy_tov() {
    const pid_t child = fork();
    if (child < 0) pellog(LOG_ERR, "trap intake fork failed (errno %d) in peld\n", errno);
    if (child != 0) return;
    setsid();
    std::exit(serve_clients());
}

}  // namespace peld
