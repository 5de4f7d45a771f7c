// peld's end of the channel to the management processor, as far as both modes share it.
#pragma once

#include <poll.h>

#include <cstdint>
#include <vector>

#include "common/processor/agentx_stream.h"

namespace peld {

inline constexpr uint16_t kPeldService = 13;
inline constexpr size_t kMaxPdu = kMaxPacket - sizeof(pkt_agentx_head);

enum ReverseCommand : uint16_t {
    kCmdReverseHello = 0x0193,
    kCmdReverseAgentx = 0x0194,
    kCmdShutdown = 0x0195
};

struct Bmc {
    Device device;
    uint16_t service = kPeldService;

    int fd() const { return device.fd(); }
};

// Without a device when all are held.
Bmc bmc_init();

// After ENODEV, waits until the processor can be expected back.
void check_Zel_reset(int error);

// Where the failure lines of the hellos and goodbyes differ.
struct Greeting {
    const char* name;
    const char* short_reply_prefix = "";
    const char* refusal = "<errcode error";
    bool waits_out_reset = true;
};
inline constexpr Greeting kGoodbye = {.name = "SNMP_HELLO", .refusal = " returned err"};

// Each logs a failure. Only a goodbye that was written is worth waiting for an answer.
void send_hello(const Bmc& bmc, Bytes request, const char* name);
bool send_goodbye(const Bmc& bmc, Bytes request);
bool was_accepted(HelloReply reply, const Greeting& greeting);

// Sends one PDU to the processor's master agent, in packets of at most kMaxPdu bytes of it.
bool bmc_send(const Bmc& bmc, Bytes pdu);

struct Taken {
    std::vector<Bytes> pdus;  // valid until the next call
    bool lost = false;        // the stream of this connection has been given up
};

// Returns the PDUs that the packet completes, in order. Log lines and shutdown requests are dealt
// with here, and like faulty packets yield none. A PDU that is too long to keep, or whose header is
// sound and whose length is not, is dropped whole with an error line, and a request among them
// answered with genErr. Where the stream can no longer be followed, nothing more is taken.
Taken take_packet(const Bmc& bmc, Bytes packet);

struct Received {
    std::vector<std::vector<uint8_t>> pdus;
    bool hung_up = false;
    bool lost = false;  // after the PDUs: the connection has to end, and its client's with it
};

// Reads and takes one packet, given what poll() reported. A hang-up is passed on only after the
// packets that came before it. Without a packet it looks whether the PDU in hand has stalled.
Received bmc_recv(const Bmc& bmc, short revents);

// The longest that a poll of the channel may wait: less while a PDU in pieces waits for its rest.
std::chrono::milliseconds channel_wait(std::chrono::milliseconds most);

// From a new session on, the stream starts afresh.
void restart_stream();

}  // namespace peld
