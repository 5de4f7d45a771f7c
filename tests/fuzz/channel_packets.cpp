// Packets from the processor, as the agent's transport takes them: as a hello reply and in a
// session, which a packet may end; the next session then begins.
#include <sys/socket.h>

#include <fcntl.h>

#include "common/processor/agentx_packets.h"
#include "tests/fuzz/fuzzing.h"
#include "transports/snmpQVZELDomain.h"

namespace {

int listen_at(int index) {
    const auto node = sim::in_root(channel_path(index));
    sim::fs::create_directories(node.parent_path());
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (sim::bind_at(listener, node) != 0 || listen(listener, 1) != 0) abort();
    return listener;
}

class Processor {
public:
    // A transport on device 15, and device 14 for hello replies alone.
    Processor() : sessions_(listen_at(15)), greeter_(listen_at(14)) {
        greeting_ = platform::open_device(channel_path(14), O_RDWR);
        greeted_ = accept(greeter_, nullptr, nullptr);
        if (greeting_ < 0 || greeted_ < 0) abort();
        open();
    }

    // Sends the packet to the transport, for one receive of the library.
    void receive(Bytes input) {
        send(session_, input.data(), input.size(), 0);
        std::vector<uint8_t> buffer(input.u8(3) * 8 + 1);
        const int size =
            transport_->f_recv(transport_, buffer.data(), buffer.size(), nullptr, nullptr);
        if (size > static_cast<int>(buffer.size())) abort();
        drain(session_);
        const bool goes_on =
            size > 0 || (size == 0 && (transport_->flags & NETSNMP_TRANSPORT_FLAG_EMPTY_PKT) != 0);
        if (!goes_on) {
            close();
            open();
        }
    }

    void greet(Bytes input) {
        send(greeted_, input.data(), input.size(), 0);
        await_hello_reply(
            greeting_, [](Bytes) {}, [](Bytes) {});
        drain(greeted_);
    }

private:
    static void drain(int fd) {
        uint8_t any[kMaxPacket];
        while (recv(fd, any, sizeof any, MSG_DONTWAIT) > 0) continue;
    }

    void open() {
        sim::when_idle([&] {
            session_ = accept(sessions_, nullptr, nullptr);
            const pkt_8093 accepted{{sizeof accepted, 0, kCmdHello | kReplyBit, 0}, 0};
            send(session_, &accepted, sizeof accepted, 0);
        });
        transport_ = netsnmp_zel_transport();
        if (transport_ == nullptr) abort();
        drain(session_);
    }

    // As the library does it: the goodbye goes unanswered.
    void close() {
        transport_->f_close(transport_);
        netsnmp_transport_free(transport_);
        ::close(session_);
    }

    int sessions_;
    int greeter_;
    int greeted_ = -1;
    int greeting_ = -1;
    int session_ = -1;
    netsnmp_transport* transport_ = nullptr;
};

}  // namespace

void fuzz(Bytes input) {
    static auto* processor = new Processor;
    if (input.empty()) return;
    processor->receive(input);
    processor->greet(input);
}
