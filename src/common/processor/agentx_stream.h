// The processor's AgentX, read as the stream that it is: the one reader of the agent's transport
// and of both of peld's channels.
//
// The processor relays the master's bytes in packets of any size, cut anywhere: nothing on the
// channel tells where a PDU ends but the length in its header. So the reader goes by lengths
// alone. A PDU is whole once as many bytes have come as it announces, over however many packets and
// pauses; no packet boundary and no packet size ends one. Where the stream can no longer be
// followed, its position is lost for good: the session has to end, and the next one starts in step.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/processor/agentx_packets.h"

// The longest PDU kept. A manager can ask for more: a sub-identifier takes four bytes here against
// one or two in SNMP, so one GetNext of some 17 KB announces over 67 KB.
inline constexpr size_t kMaxAssembledPdu = 0x10000;
// A longer one is skipped by its length, up to this; a header that announces more is none.
inline constexpr uint64_t kMaxSkippedPdu = 0x100000;
// How long a PDU that has begun may wait for its next byte. The master gives a request up within
// seconds, so a PDU still unfinished after this had a length that lied.
inline constexpr std::chrono::seconds kPieceTimeout{5};

// A PDU dropped whole, with its header sound: the stream stays in step.
struct BrokenPdu {
    enum Fault {
        too_long,  // more than kMaxAssembledPdu; reported at its header, and skipped to its end
        unparsed,  // the library cannot read it
        no_room,   // more than the library takes in one receive
    };
    pdu_hdr header;
    uint64_t announced;
    uint64_t arrived;  // too long: of it, as far as the packet that completed its header
    Fault fault = too_long;
};

// Where the stream can no longer be followed: nothing after this place is taken.
struct LostStep {
    enum Cause {
        no_header,        // the version, type, flags or reserved byte cannot be a header's
        odd_length,       // a payload length that is no multiple of 4
        beyond_skipping,  // a PDU longer than kMaxSkippedPdu
        stalled,          // a PDU in hand got no byte for kPieceTimeout
        packet_missing,   // the caller saw a packet of the stream dropped
    };
    Cause cause;
    std::array<uint8_t, sizeof(pdu_hdr)> header;  // as far as it arrived, zero-filled
    size_t header_size;
    uint64_t arrived;  // of the PDU in hand, its header included
    // A PDU that ended where a header that cannot be one begins, in the same packet: its length is
    // the likeliest to have been wrong, so it is dropped with them. Version 0 when there was none.
    pdu_hdr dropped_before;
    uint64_t dropped_size;
};

struct Assembled {
    // Whole PDUs, in order, in the packet or in the assembly. Valid until the next call.
    std::vector<Bytes> pdus;
    // Dropped whole on the way.
    std::vector<BrokenPdu> broken;
    // Set where the reader stopped; everything above came before it.
    std::optional<LostStep> lost;
};

// The reader of one session's stream. Zeroed, it waits for the start of one; an aggregate, so that
// it can live in memory that C allocates.
struct PduAssembly {
    // Two, so that a PDU completed in one stays whole while the next one begins in the other.
    std::array<std::array<uint8_t, kMaxAssembledPdu>, 2> buffers;
    uint8_t current;
    uint64_t size;      // of the PDU in hand so far, its header included; 0 when there is none
    uint64_t expected;  // its announced size, once its header is whole
    bool skipping;      // too long to keep, and reported: its bytes are only counted
    bool lost;
    std::chrono::steady_clock::time_point last_byte;  // of the PDU in hand
};

// At the start of a session.
void restart(PduAssembly& assembly);

// Takes the AgentX bytes of one packet.
Assembled assemble(PduAssembly& assembly, Bytes piece);

// Whether a PDU has begun and not ended: its rest is due before anything else can come.
bool in_pieces(const PduAssembly& assembly);

// How much longer the PDU in hand may wait for its next byte: none when there is no such PDU, 0
// once it has waited kPieceTimeout. The caller decides that it stalled only when the channel has
// nothing to read, so that a wait of its own never counts against the processor.
std::optional<std::chrono::milliseconds> patience(const PduAssembly& assembly);

// Gives the stream up for a reason that the caller found: a stalled PDU, a missing packet.
LostStep give_up(PduAssembly& assembly, LostStep::Cause cause);

bool is_lost(const PduAssembly& assembly);

// The error lines, without the caller's prefix.
std::string describe(const BrokenPdu& broken);
std::string describe(const LostStep& lost);

// For a dropped request, the answer that keeps the session: a master that hears nothing gives the
// sub-agent up.
std::optional<ErrorResponse> answer_in_place(const BrokenPdu& broken);

// The size that a sound header announces.
inline uint64_t announced_size(const pdu_hdr& header) {
    return sizeof header + uint64_t{payload_length(header)};
}
