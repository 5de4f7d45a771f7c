#include "transports/snmpQVZELDomain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "common/processor/agentx_stream.h"
#include "common/text.h"
#include "common/timing.h"

// The library's own reading of an AgentX PDU; its header is not installed.
extern "C" int agentx_parse(netsnmp_session* session, netsnmp_pdu* pdu, u_char* data, size_t len);

namespace {

constexpr oid netsnmp_snmpQVZELDomain[] = {1, 3, 6, 1, 2, 1, 100, 1, 48960};
constexpr char kDebugToken[] = "domain:zel";
constexpr int kMaxPayload = 1472;
constexpr auto kBusyPause = 100us;
constexpr uint16_t kService = 0;
constexpr long kAgentxVersion1 = 193;

// Allocated with calloc, because the library frees it with the transport.
struct netsnmp_zel_data {
    uint16_t from_zel_seq;
    uint16_t to_zel_seq;
    int idx;
    // The channel device. The library waits on the transport's socket, which is this one except
    // while the library has to come back without a packet: then it is the read end of `ready`.
    int device;
    // A pipe that holds a byte, so that it always reads as ready.
    std::array<int, 2> ready;
    // The request whose answer the library is blocked on; version 0 when there is none.
    pdu_hdr awaited;
    // The session ends once what came before is handed over: the stream was given up, or an answer
    // that the library waits for was dropped.
    bool ending;
    // The session has ended, and the library is being told.
    bool ended;
    // The library is handed whole PDUs only: one that it took in part would put it out of step.
    PduAssembly received;
    // Whole PDUs, in order, for which the library had no room in its last receive: they are handed
    // over before the next packet is read.
    std::array<uint8_t, kMaxAssembledPdu + kMaxPacket> waiting;
    size_t waiting_from;
    size_t waiting_to;
};

struct pkt_0094 {
    pkt_agentx_head head;
    uint8_t agentx_req[kMaxPayload];
};
static_assert(sizeof(pkt_0094) == 1488);

netsnmp_zel_data& data_of(netsnmp_transport* transport) {
    return *static_cast<netsnmp_zel_data*>(transport->data);
}

int fail_with(int error) {
    errno = error;
    return -1;
}

void dump(const char* title, Bytes packet) {
    const int error = errno;
    DEBUGMSGTL((kDebugToken, "%s\n", title));
    DEBUGMSGHEX((kDebugToken, packet.data(), packet.size()));
    DEBUGMSG((kDebugToken, "\n"));
    errno = error;
}

// The processor needs this long to come back, and the whole sub-agent waits with it.
void check_Zel_reset(int errcode) {
    if (errcode != ENODEV) return;
    snmp_log(LOG_INFO, "tov-snmp detected Zel reset.\n");
    sleep_while_running(90s);
}

// Where the failure lines of hello and goodbye differ.
struct Greeting {
    const char* function;
    const char* name;
    const char* refusal;
};
constexpr Greeting kHello = {"do_hello", "SNMP_HELLO_HELLO", "<errcode error"};
constexpr Greeting kGoodbye = {"go_bye", "SNMP_HELLO_BYE", " returned err"};

void take_log_line(int fd, netsnmp_zel_data& data, Bytes packet) {
    relay_log_line(fd, packet.sub(0, sizeof(pkt_0094)), ++data.from_zel_seq, kService, kBusyPause);
}

bool await_reply(int fd, netsnmp_zel_data& data, const Greeting& greeting) {
    const auto serve = [&](Bytes packet) {
        dump("Recv Packet", packet);
        if (packet.as<pkt_hdr>().cmdno == kCmdLogLine) take_log_line(fd, data, packet);
    };
    const auto [outcome, detail] =
        await_hello_reply(fd, serve, [](Bytes packet) { dump("Response Packet", packet); });
    switch (outcome) {
        case HelloReply::accepted:
            return true;
        case HelloReply::timed_out:
            snmp_log(LOG_ERR, "Failed: Timed outwaiting for %s response\n", greeting.name);
            break;
        case HelloReply::poll_failed:
            snmp_log(LOG_ERR, "Failed: poll() error=%d\n", detail);
            break;
        case HelloReply::read_failed:
            snmp_log(LOG_ERR, "Failed: %s() read() error=%d\n", greeting.function, detail);
            check_Zel_reset(detail);
            break;
        case HelloReply::too_short:
            snmp_log(LOG_ERR, "Failed: %s() read() < len %d\n", greeting.function, detail);
            break;
        case HelloReply::refused:
            snmp_log(LOG_ERR, "Failed: %s() read()%s=%d\n", greeting.function, greeting.refusal,
                     detail);
            break;
    }
    return false;
}

ssize_t send_request(int fd, HelloOp op) {
    const pkt_0093 request = hello_request(op, kHelloFlags, kService);
    dump("Request Packet", Bytes::of(request));
    return send_greeting(fd, Bytes::of(request));
}

bool do_hello(int fd, netsnmp_zel_data& data) {
    if (send_request(fd, kOpHello) == sizeof(pkt_0093)) {
        return await_reply(fd, data, kHello);
    }
    const int error = errno;
    snmp_log(LOG_ERR, "Failed: Writing ZEL SNMP_HELLO_HELLO errno =%d\n", error);
    check_Zel_reset(error);
    return false;
}

void go_bye(int fd, netsnmp_zel_data& data) {
    const ssize_t written = send_request(fd, kOpGoodbye);
    if (written == sizeof(pkt_0093)) {
        await_reply(fd, data, kGoodbye);
        return;
    }
    const int error = errno;
    snmp_log(LOG_ERR, "Failed: Writing SNMP_HELLO_BYE send=%d errno =%d\n",
             static_cast<int>(written), error);
    check_Zel_reset(error);
}

int send_pdu(netsnmp_transport* transport, Bytes pdu) {
    netsnmp_zel_data& data = data_of(transport);
    const auto header = pdu.as<pdu_hdr>();
    const bool is_response = header.type == kAgentxResponse;
    const auto size = static_cast<uint16_t>(sizeof(pkt_agentx_head) + pdu.size());
    const uint16_t command = is_response ? kCmdAgentx | kReplyBit : kCmdAgentx;
    data.to_zel_seq = 0;

    pkt_0094 packet{};
    packet.head.hdr = {size, ++data.from_zel_seq, command, kService};
    packet.head.agentx_len = pdu.copy_to(packet.agentx_req, sizeof packet.agentx_req);
    const Bytes bytes(&packet, size);
    dump("Send Packet", bytes);
    if (!write_packet(data.device, bytes, kBusyPause)) return -1;
    if (!is_response && header.type != kAgentxNotify) data.awaited = header;
    return size;
}

int netsnmp_zel_send(netsnmp_transport* transport, const void* bytes, int size, void** /*opaque*/,
                     int* /*opaque_length*/) {
    if (bytes == nullptr || size <= 0) return fail_with(EFAULT);
    if (transport == nullptr || transport->sock < 0) return -1;
    if (data_of(transport).ended) return fail_with(ENOTCONN);
    const Bytes pdu(bytes, size);
    if (size <= kMaxPayload) return send_pdu(transport, pdu);
    // A master that gets no answer at all drops the sub-agent, and every table with it.
    const auto header = pdu.as<pdu_hdr>();
    if (header.type == kAgentxResponse) {
        send_pdu(transport, Bytes::of(error_response(header, SNMP_ERR_TOOBIG, 1)));
    }
    return fail_with(EMSGSIZE);
}

// Without the flag the library takes a result of 0 for the end of the session.
int nothing_to_deliver(netsnmp_transport* transport) {
    transport->flags |= NETSNMP_TRANSPORT_FLAG_EMPTY_PKT;
    return 0;
}

bool nothing_delivered(const netsnmp_transport* transport, int result) {
    return result == 0 && (transport->flags & NETSNMP_TRANSPORT_FLAG_EMPTY_PKT) != 0;
}

// The answer that the library waits for is dropped, so the session ends: the library would wait
// in vain, and a request that fails may leave a table unregistered.
void drop(netsnmp_transport* transport, const BrokenPdu& broken) {
    snmp_log(LOG_ERR, "snmpZELDomain: %s", describe(broken).c_str());
    if (const auto answer = answer_in_place(broken)) send_pdu(transport, Bytes::of(*answer));
    netsnmp_zel_data& data = data_of(transport);
    const pdu_hdr& awaited = data.awaited;
    if (awaited.version != 0 && broken.header.type == kAgentxResponse &&
        broken.header.packetID == awaited.packetID)
        data.ending = true;
}

// The library drops a PDU that it cannot read without a word, and a request that goes unanswered
// costs the session. So each is read here first, the library's way.
bool parses(Bytes pdu) {
    static netsnmp_session session = [] {
        netsnmp_session agentx{};
        agentx.version = kAgentxVersion1;
        return agentx;
    }();
    netsnmp_pdu* parsed = SNMP_MALLOC_TYPEDEF(netsnmp_pdu);
    if (parsed == nullptr) return true;  // the library will say so itself
    const int result = agentx_parse(&session, parsed, const_cast<u_char*>(pdu.data()), pdu.size());
    snmp_free_pdu(parsed);
    return result == SNMPERR_SUCCESS;
}

// The PDUs that one receive hands the library: whole ones, in order, as many as it has room for.
// The rest wait in the transport.
class Delivery {
public:
    Delivery(netsnmp_transport* transport, void* buffer, int capacity)
        : transport_(transport),
          data_(data_of(transport)),
          buffer_(static_cast<uint8_t*>(buffer)),
          capacity_(static_cast<size_t>(std::max(capacity, 0))) {}

    // Each PDU of a packet, as the reader gave it.
    void take(Bytes pdu) {
        if (!parses(pdu)) {
            drop(transport_, {pdu.as<pdu_hdr>(), pdu.size(), pdu.size(), BrokenPdu::unparsed});
        } else if (data_.waiting_to == 0 && pdu.size() <= capacity_ - delivered_) {
            hand(pdu);
        } else if (pdu.size() <= data_.waiting.size() - data_.waiting_to) {
            data_.waiting_to += pdu.copy_to(data_.waiting.data() + data_.waiting_to, pdu.size());
        } else {
            drop(transport_, {pdu.as<pdu_hdr>(), pdu.size(), pdu.size(), BrokenPdu::no_room});
        }
    }

    // What waits from an earlier receive.
    void take_waiting() {
        size_t& from = data_.waiting_from;
        while (from < data_.waiting_to) {
            const Bytes pdu = Bytes(data_.waiting).sub(from, data_.waiting_to - from);
            const size_t size = announced_size(pdu.as<pdu_hdr>());
            if (size > capacity_ - delivered_ && delivered_ > 0) break;
            if (size > capacity_) {
                drop(transport_, {pdu.as<pdu_hdr>(), size, size, BrokenPdu::no_room});
            } else {
                hand(pdu.sub(0, size));
            }
            from += size;
        }
        if (from == data_.waiting_to) from = data_.waiting_to = 0;
    }

    int size() const { return static_cast<int>(delivered_); }

private:
    void hand(Bytes pdu) {
        delivered_ += pdu.copy_to(buffer_ + delivered_, pdu.size());
        const auto header = pdu.as<pdu_hdr>();
        if (header.type == kAgentxResponse && header.packetID == data_.awaited.packetID)
            data_.awaited = {};
    }

    netsnmp_transport* transport_;
    netsnmp_zel_data& data_;
    uint8_t* buffer_;
    size_t capacity_;
    size_t delivered_ = 0;
};

int deliver(netsnmp_transport* transport, Bytes packet, void* buffer, int capacity) {
    const auto head = packet.as<pkt_agentx_head>();
    if (head.hdr.pktsize > packet.size()) {
        snmp_log(LOG_ERR,
                 "snmpZELDomain: Unexpected rcv pktsz [%d] greater than bytes read [%d]...\n",
                 head.hdr.pktsize, static_cast<int>(packet.size()));
        return fail_with(EAGAIN);
    }
    netsnmp_zel_data& data = data_of(transport);
    data.to_zel_seq = head.hdr.seqno;
    if ((head.hdr.cmdno & kReplyBit) != 0 && head.errcode != 0) {
        agentx_payload(packet).copy_to(buffer, std::max(capacity, 0));
        return fail_with(static_cast<int>(head.errcode));
    }
    const Assembled assembled = assemble(data.received, agentx_payload(packet));
    Delivery delivery(transport, buffer, capacity);
    for (const Bytes pdu : assembled.pdus) delivery.take(pdu);
    for (const BrokenPdu& broken : assembled.broken) drop(transport, broken);
    if (assembled.lost) {
        snmp_log(LOG_ERR, "snmpZELDomain: %s", describe(*assembled.lost).c_str());
        data.ending = true;
    }
    return delivery.size() > 0 ? delivery.size() : nothing_to_deliver(transport);
}

int receive_packet(netsnmp_transport* transport, void* buffer, int capacity) {
    netsnmp_zel_data& data = data_of(transport);
    PacketBuffer area;
    const int size = qvzel_read(data.device, area.data(), area.size());
    if (size <= 0) return errno == EAGAIN ? nothing_to_deliver(transport) : size;

    const Bytes packet(area.data(), size);
    dump("Recv Packet", packet);
    const uint16_t command = packet.as<pkt_hdr>().cmdno;
    switch (command) {
        case kCmdLogLine:
            take_log_line(data.device, data, packet);
            errno = 0;
            return nothing_to_deliver(transport);
        case kCmdHello | kReplyBit:
            errno = static_cast<int>(packet.as<pkt_8093>().errcode);
            return errno == 0 ? 0 : -1;
        case kCmdAgentx:
        case kCmdAgentx | kReplyBit:
            return deliver(transport, packet, buffer, capacity);
        default:
            snmp_log(LOG_ERR, "snmpZELDomain: Unexpected pkt recvd (cmd = 0x%04x)\n", command);
            return fail_with(EAGAIN);
    }
}

// Returns what the library is handed, 0 with the flag when nothing, or the end of the session.
int receive(netsnmp_transport* transport, void* buffer, int capacity) {
    netsnmp_zel_data& data = data_of(transport);
    for (;;) {
        if (data.waiting_to > 0) {
            Delivery delivery(transport, buffer, capacity);
            delivery.take_waiting();
            if (delivery.size() > 0) return delivery.size();
            continue;
        }
        if (data.ending) return fail_with(EPROTO);
        // Nothing else can come before the rest of a PDU that has begun, so it is awaited here, and
        // with it whatever the library waits for. Only a channel with nothing to read stalls it.
        if (const auto left = patience(data.received); left && !await_packet(data.device, *left)) {
            if (errno != ETIMEDOUT) return nothing_to_deliver(transport);  // a signal
            const LostStep lost = give_up(data.received, LostStep::stalled);
            snmp_log(LOG_ERR, "snmpZELDomain: %s", describe(lost).c_str());
            data.ending = true;
            continue;
        }
        transport->flags &= ~NETSNMP_TRANSPORT_FLAG_EMPTY_PKT;
        const int size = receive_packet(transport, buffer, capacity);
        const bool more_due = in_pieces(data.received) || data.waiting_to > 0 || data.ending;
        if (!nothing_delivered(transport, size) || !more_due) return size;
    }
}

// The library must not learn of a session's end while it is blocked on an answer: in the middle of
// registering, it would free the callback that it is running. So that request is made to fail,
// later ones are refused, and the news comes with the next receive.
int end_session(netsnmp_zel_data& data, void* buffer, int capacity, int result) {
    constexpr uint16_t kNotOpen = 257;
    data.ended = true;
    if (data.awaited.version == 0) return result;
    const ErrorResponse refusal = error_response(data.awaited, kNotOpen, 0);
    data.awaited = {};
    return static_cast<int>(Bytes::of(refusal).copy_to(buffer, std::max(capacity, 0)));
}

// The library waits on the socket before each receive. While something is due that no packet may
// announce (PDUs that it had no room for, the rest of a PDU in pieces, the end of the session), the
// socket is one that is always ready, so that the library comes back at once.
void watch(netsnmp_transport* transport) {
    const netsnmp_zel_data& data = data_of(transport);
    const bool due = data.waiting_to > 0 || in_pieces(data.received) || data.ending || data.ended;
    transport->sock = due ? data.ready[0] : data.device;
}

int netsnmp_zel_recv(netsnmp_transport* transport, void* buffer, int capacity, void** /*opaque*/,
                     int* /*opaque_length*/) {
    errno = 0;
    if (transport == nullptr || transport->sock < 0) return -1;
    netsnmp_zel_data& data = data_of(transport);
    if (data.ended) return fail_with(ENOTCONN);

    transport->flags &= ~NETSNMP_TRANSPORT_FLAG_EMPTY_PKT;
    int size = receive(transport, buffer, capacity);
    if (size <= 0 && !nothing_delivered(transport, size)) {
        const int error = errno;
        size = end_session(data, buffer, capacity, size);
        errno = error;
    }
    watch(transport);
    return size;
}

// A pipe that holds a byte, and so always reads as ready.
bool make_ready(std::array<int, 2>& ends) {
    if (pipe(ends.data()) != 0) return false;
    for (const int end : ends) fcntl(end, F_SETFD, FD_CLOEXEC);
    constexpr char kByte = 0;
    if (write(ends[1], &kByte, 1) == 1) return true;
    for (int& end : ends) close(std::exchange(end, -1));
    return false;
}

int netsnmp_zel_close(netsnmp_transport* transport) {
    if (transport->sock < 0) return -1;
    transport->sock = -1;
    netsnmp_zel_data& data = data_of(transport);
    for (int& end : data.ready) close(std::exchange(end, -1));
    const Device device(std::exchange(data.device, -1));
    go_bye(device.fd(), data);
    return 0;
}

int netsnmp_zel_accept(netsnmp_transport* /*transport*/) {
    return 0;
}

char* netsnmp_zel_fmtaddr(netsnmp_transport* transport, const void* /*address*/, int /*length*/) {
    if (transport == nullptr || transport->data == nullptr) return strdup("QVZEL");
    return strdup(format("QVZEL:%s%d", kChannelStem, data_of(transport).idx).c_str());
}

}  // namespace

netsnmp_transport* netsnmp_zel_transport() {
    // An attempt that outlasts the reconnect interval is followed by the next without the library
    // ever returning to the main loop.
    if (!tov_running) return nullptr;

    std::unique_ptr<netsnmp_transport, decltype(&netsnmp_transport_free)> transport(
        SNMP_MALLOC_TYPEDEF(netsnmp_transport), netsnmp_transport_free);
    if (!transport) {
        snmp_log(LOG_ERR, "snmpZELDomain: malloc netsnmp_transport failed");
        return nullptr;
    }
    transport->data = SNMP_MALLOC_TYPEDEF(netsnmp_zel_data);
    if (transport->data == nullptr) {
        snmp_log(LOG_ERR, "snmpZELDomain: malloc netsnmp_zel_data failed");
        return nullptr;
    }

    auto [device, index] = hold_channel();
    if (!device) {
        snmp_log(LOG_ERR, "Failed: no available Zel devicess\n");
        return nullptr;
    }
    snmp_log(LOG_INFO, "tov-snmp: Opened Zel %s, fd = [%d].\n", channel_path(index).c_str(),
             device.fd());
    netsnmp_zel_data& data = data_of(transport.get());
    if (!do_hello(device.fd(), data)) {
        go_bye(device.fd(), data);
        return nullptr;
    }

    if (!make_ready(data.ready)) {
        snmp_log(LOG_ERR, "snmpZELDomain: pipe failed (errno %d)\n", errno);
        go_bye(device.fd(), data);
        return nullptr;
    }

    // The library skips the subtrees that it takes to be registered, and a new session has none.
    register_mib_detach();

    data.idx = index;
    data.device = device.release();
    transport->data_length = sizeof(netsnmp_zel_data);
    transport->sock = data.device;
    transport->domain = netsnmp_snmpQVZELDomain;
    transport->domain_length = std::size(netsnmp_snmpQVZELDomain);
    transport->flags = NETSNMP_TRANSPORT_FLAG_STREAM;
    transport->msgMaxSize = kMaxPayload;
    transport->f_recv = netsnmp_zel_recv;
    transport->f_send = netsnmp_zel_send;
    transport->f_close = netsnmp_zel_close;
    transport->f_accept = netsnmp_zel_accept;
    transport->f_fmtaddr = netsnmp_zel_fmtaddr;
    return transport.release();
}

int netsnmp_qvzel_ctor() {
    static netsnmp_tdomain domain;
    domain.name = netsnmp_snmpQVZELDomain;
    domain.name_length = std::size(netsnmp_snmpQVZELDomain);
    // The library frees the list at shutdown.
    domain.prefix = static_cast<const char**>(std::calloc(2, sizeof(const char*)));
    if (domain.prefix == nullptr) return 0;
    domain.prefix[0] = "qvzel";
    domain.f_create_from_tspec = [](netsnmp_tdomain_spec*) { return netsnmp_zel_transport(); };
    domain.f_create_from_ostring = [](const void*, size_t, int) { return netsnmp_zel_transport(); };
    return netsnmp_tdomain_register(&domain);
}
