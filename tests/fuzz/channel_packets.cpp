// Packets from the processor, as the agent's transport takes them: as a hello reply and in a
// session.
#include <sys/socket.h>

#include "common/processor/agentx_packets.h"
#include "tests/fuzz/fuzzing.h"
#include "transports/snmpQVZELDomain.h"

namespace {

struct Session {
    netsnmp_transport* transport;
    int processor;
};

Session open_session() {
    const auto node = sim::in_root(channel_path(15));
    sim::fs::create_directories(node.parent_path());
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (sim::bind_at(listener, node) != 0 || listen(listener, 1) != 0) abort();
    Session session{};
    sim::when_idle([&] {
        session.processor = accept(listener, nullptr, nullptr);
        const pkt_8093 accepted{{sizeof accepted, 0, kCmdHello | kReplyBit, 0}, 0};
        send(session.processor, &accepted, sizeof accepted, 0);
    });
    session.transport = netsnmp_zel_transport();
    return session;
}

}  // namespace

void fuzz(Bytes input) {
    static const Session session = open_session();
    if (input.empty()) return;

    send(session.processor, input.data(), input.size(), 0);
    std::vector<uint8_t> buffer(input.u8(3) * 8 + 1);
    const int size = session.transport->f_recv(session.transport, buffer.data(), buffer.size(),
                                               nullptr, nullptr);
    if (size > static_cast<int>(std::min(buffer.size(), input.size()))) abort();
    recv(session.processor, buffer.data(), buffer.size(), MSG_DONTWAIT);  // any acknowledgement

    send(session.processor, input.data(), input.size(), 0);
    await_hello_reply(
        session.transport->sock, [](Bytes) {}, [](Bytes) {});
}
