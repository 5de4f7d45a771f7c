#include "transports/snmpQVZELDomain.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "common/processor/agentx_packets.h"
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
    // The request whose answer the library is blocked on; version 0 when there is none.
    pdu_hdr awaited;
    // The session has ended, but the library has not been told yet.
    bool lost;
    // The library is handed whole PDUs only: one that it took in part would put it out of step.
    PduAssembly received;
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
    if (!write_packet(transport->sock, bytes, kBusyPause)) return -1;
    if (!is_response && header.type != kAgentxNotify) data.awaited = header;
    return size;
}

int netsnmp_zel_send(netsnmp_transport* transport, const void* bytes, int size, void** /*opaque*/,
                     int* /*opaque_length*/) {
    if (bytes == nullptr || size <= 0) return fail_with(EFAULT);
    if (transport == nullptr || transport->sock < 0) return -1;
    if (data_of(transport).lost) return fail_with(ENOTCONN);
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

// Returns whether the session has to end: the library would wait in vain for the answer that was
// dropped, and a request that fails may leave a table unregistered.
bool drop(netsnmp_transport* transport, const BrokenPdu& broken) {
    snmp_log(LOG_ERR, "snmpZELDomain: %s", describe(broken).c_str());
    if (const auto answer = answer_in_place(broken)) send_pdu(transport, Bytes::of(*answer));
    const pdu_hdr& awaited = data_of(transport).awaited;
    return awaited.version != 0 && broken.header.type == kAgentxResponse &&
           broken.header.packetID == awaited.packetID;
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

int deliver(netsnmp_transport* transport, Bytes packet, void* buffer, int capacity) {
    const auto head = packet.as<pkt_agentx_head>();
    if (head.hdr.pktsize > packet.size()) {
        snmp_log(LOG_ERR,
                 "snmpZELDomain: Unexpected rcv pktsz [%d] greater than bytes read [%d]...\n",
                 head.hdr.pktsize, static_cast<int>(packet.size()));
        return fail_with(EAGAIN);
    }
    data_of(transport).to_zel_seq = head.hdr.seqno;
    if ((head.hdr.cmdno & kReplyBit) != 0 && head.errcode != 0) {
        agentx_payload(packet).copy_to(buffer, std::max(capacity, 0));
        return fail_with(static_cast<int>(head.errcode));
    }
    netsnmp_zel_data& data = data_of(transport);
    Assembled assembled = assemble(data.received, agentx_payload(packet));
    // The library reads a stream: PDUs that come together are handed over together.
    size_t delivered = 0;
    for (const Bytes pdu : assembled.pdus) {
        const auto header = pdu.as<pdu_hdr>();
        if (pdu.size() > static_cast<size_t>(std::max(capacity, 0)) - delivered) {
            assembled.broken.push_back({header, pdu.size(), pdu.size()});
            continue;
        }
        if (!parses(pdu)) {
            assembled.broken.push_back({header, pdu.size(), pdu.size(), BrokenPdu::unparsed});
            continue;
        }
        delivered += pdu.copy_to(static_cast<uint8_t*>(buffer) + delivered, pdu.size());
        if (header.type == kAgentxResponse && header.packetID == data.awaited.packetID)
            data.awaited = {};
    }
    // The answer that the library waits for may have been among bytes dropped unread.
    bool ends = assembled.unread && data.awaited.version != 0;
    for (const BrokenPdu& broken : assembled.broken) ends = drop(transport, broken) || ends;
    if (ends) return fail_with(EPROTO);
    if (delivered == 0) return nothing_to_deliver(transport);
    return static_cast<int>(delivered);
}

int receive_packet(netsnmp_transport* transport, void* buffer, int capacity) {
    PacketBuffer area;
    const int size = qvzel_read(transport->sock, area.data(), area.size());
    if (size <= 0) return errno == EAGAIN ? nothing_to_deliver(transport) : size;

    const Bytes packet(area.data(), size);
    dump("Recv Packet", packet);
    const uint16_t command = packet.as<pkt_hdr>().cmdno;
    switch (command) {
        case kCmdLogLine:
            take_log_line(transport->sock, data_of(transport), packet);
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

// The library must not learn of a session's end while it is blocked on an answer: in the middle of
// registering, it would free the callback that it is running. So that request is made to fail,
// later ones are refused, and the news waits for the main loop's next read or ping.
int netsnmp_zel_recv(netsnmp_transport* transport, void* buffer, int capacity, void** /*opaque*/,
                     int* /*opaque_length*/) {
    constexpr uint16_t kNotOpen = 257;
    errno = 0;
    if (transport == nullptr || transport->sock < 0) return -1;
    netsnmp_zel_data& data = data_of(transport);
    if (data.lost) return fail_with(ENOTCONN);

    transport->flags &= ~NETSNMP_TRANSPORT_FLAG_EMPTY_PKT;
    const int size = receive_packet(transport, buffer, capacity);
    if (size > 0) return size;
    const bool goes_on = (transport->flags & NETSNMP_TRANSPORT_FLAG_EMPTY_PKT) != 0;
    if (goes_on || data.awaited.version == 0) return size;
    data.lost = true;
    const ErrorResponse refusal = error_response(data.awaited, kNotOpen, 0);
    return static_cast<int>(Bytes::of(refusal).copy_to(buffer, capacity));
}

int netsnmp_zel_close(netsnmp_transport* transport) {
    if (transport->sock < 0) return -1;
    const Device device(std::exchange(transport->sock, -1));
    go_bye(device.fd(), data_of(transport));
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

    // The library skips the subtrees that it takes to be registered, and a new session has none.
    register_mib_detach();

    data.idx = index;
    transport->data_length = sizeof(netsnmp_zel_data);
    transport->sock = device.release();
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
