// AgentX over the channel: what the agent's transport and peld have in common on the wire.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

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
