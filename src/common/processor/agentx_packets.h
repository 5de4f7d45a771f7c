// AgentX over the channel: what the agent's transport and peld have in common on the wire.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/processor/channel.h"

enum ChannelCommand : uint16_t {
    kCmdHello = 0x0093,
    kCmdAgentx = 0x0094,
    kCmdLogLine = 0x0095,
};

enum HelloOp : uint16_t { kOpHello = 1, kOpGoodbye = 2 };
inline constexpr uint16_t kHelloFlags = 4;

struct pkt_0093 {
    pkt_hdr hdr;
    uint16_t op;
    uint16_t flags;
};
static_assert(sizeof(pkt_0093) == 12);

struct pkt_8093 {
    pkt_hdr hdr;
    uint32_t errcode;
};
static_assert(sizeof(pkt_8093) == 12);

// Precedes the AgentX bytes, in both directions.
struct pkt_agentx_head {
    pkt_hdr hdr;
    uint32_t errcode;
    uint32_t agentx_len;
};
static_assert(sizeof(pkt_agentx_head) == 16);

// Precedes the text of a line from the processor's event log.
struct pkt_0095 {
    pkt_hdr hdr;
    uint16_t size;
    uint16_t code;
    uint32_t flags;
};
static_assert(sizeof(pkt_0095) == 16);

struct pkt_8095 {
    pkt_hdr hdr;
    uint32_t errcode;
    uint32_t eventno;
};
static_assert(sizeof(pkt_8095) == 16);

// The header of an AgentX PDU (RFC 2741, section 6.1).
struct pdu_hdr {
    uint8_t version;
    uint8_t type;
    uint8_t flags;
    uint8_t reserved;
    uint32_t sessionID;
    uint32_t transactionID;
    uint32_t packetID;
    uint32_t payload_length;
};
static_assert(sizeof(pdu_hdr) == 20);

enum AgentxType : uint8_t {
    kAgentxClose = 2,
    kAgentxGet = 5,
    kAgentxUndoSet = 10,
    kAgentxNotify = 12,
    kAgentxResponse = 18
};
inline constexpr uint8_t kAgentxVersion = 1;
inline constexpr uint8_t kAgentxNetworkByteOrder = 0x10;  // in `flags`
inline constexpr uint16_t kAgentxGenErr = 5;

// Read in the byte order that the header's flag names.
uint32_t payload_length(const pdu_hdr& header);

// An AgentX Response without variables (RFC 2741, section 6.2.16).
struct ErrorResponse {
    pdu_hdr header;
    uint32_t sysUpTime;
    uint16_t error;
    uint16_t index;
};
static_assert(sizeof(ErrorResponse) == 28);

// Takes its ids and its byte order from `pdu`.
ErrorResponse error_response(const pdu_hdr& pdu, uint16_t error, uint16_t index);

// The longest PDU taken from the processor. A manager can ask for more: a sub-identifier takes four
// bytes here against one or two in SNMP, so one GetNext of some 17 KB announces over 67 KB.
inline constexpr size_t kMaxAssembledPdu = 0x10000;
// The processor's AgentX is one stream, cut into packets: a packet may begin with the rest of a
// PDU, hold whole PDUs, and end with any part of the next one, its header included. A packet that
// ends inside a PDU holds at least this many bytes; a shorter one ends where the stream paused,
// between two PDUs, so the PDU after it starts the next packet.
inline constexpr size_t kLeastPiece = 1472;

// The PDU whose pieces are being gathered. Zeroed, it waits for the start of one.
struct PduAssembly {
    // Two, so that a PDU completed in one stays whole while the next one begins in the other.
    std::array<std::array<uint8_t, kMaxAssembledPdu>, 2> buffers;
    uint8_t current;
    uint64_t size;  // of the PDU in hand, its header included; 0 when there is none
    // Too long to keep, and reported already: its pieces are only counted, so that none of them
    // is taken for a PDU.
    bool skipping;
    // A length was found wrong, so where the next PDU starts is unknown: everything is dropped up
    // to the end of a short packet, where the stream paused.
    bool lost;
};

// Waits for the start of a PDU, as at the start of a session.
void restart(PduAssembly& assembly);

// A PDU whose length disagrees with the packets that carried it, or that is too long to keep.
struct BrokenPdu {
    enum Fault { disagrees, no_header, odd_length, unparsed };
    pdu_hdr header;      // zero-filled where it did not arrive
    uint64_t announced;  // 0 when the header did not arrive whole
    uint64_t arrived;
    Fault fault = announced == 0 ? no_header : disagrees;
};

struct Assembled {
    // Whole PDUs, in order, in the packet or in the assembly.
    std::vector<Bytes> pdus;
    // Dropped whole on the way, so that the stream stays in step.
    std::vector<BrokenPdu> broken;
    // Bytes after a PDU of a wrong length were dropped unread: an answer may have been among them.
    bool unread = false;
};

// Takes the AgentX bytes of one packet. What it returns stays valid until the next call.
Assembled assemble(PduAssembly& assembly, Bytes piece);

// The error line for a dropped PDU.
std::string describe(const BrokenPdu& broken);

// For a dropped request, the answer that keeps the session: a master that hears nothing gives the
// sub-agent up.
std::optional<ErrorResponse> answer_in_place(const BrokenPdu& broken);

// The AgentX bytes of a received packet: as many as it announces, but no more than arrived.
Bytes agentx_payload(Bytes packet);

// Passes a received event-log line on to syslog and acknowledges it.
void relay_log_line(int fd, Bytes packet, uint16_t seqno, uint16_t svc,
                    std::chrono::microseconds busy_pause);

inline pkt_0093 hello_request(HelloOp op, uint16_t flags, uint16_t svc) {
    return {{sizeof(pkt_0093), 0, kCmdHello, svc}, op, flags};
}

// Writes a hello or goodbye, once. Returns the result of the write, with its errno.
ssize_t send_greeting(int fd, Bytes request);

struct HelloReply {
    enum Outcome { accepted, timed_out, poll_failed, read_failed, too_short, refused } outcome;
    int detail = 0;  // errno, the length read, or the processor's error code
};

// Waits up to three times 10 s for the answer to a hello_request, passing over stale answers. Any
// other packet that comes first goes to `serve`.
HelloReply await_hello_reply(int fd, const std::function<void(Bytes packet)>& serve,
                             void (*trace)(Bytes packet));
