#include "common/processor/agentx_stream.h"

#include "common/text.h"
#include "platform/platform.h"

namespace {

// RFC 2741, section 6.1: flags above bit 4 are reserved, as is the byte after them.
constexpr uint8_t kReservedFlags = 0xE0;

// Whether the bytes at the start of a header can be one's: they are judged as they arrive.
std::optional<LostStep::Cause> header_fault(Bytes start) {
    const size_t size = start.size();
    const uint8_t type = start.u8(1);
    if ((size > 0 && start.u8(0) != kAgentxVersion) ||
        (size > 1 && (type < 1 || type > kAgentxResponse)) ||
        (size > 2 && (start.u8(2) & kReservedFlags) != 0) || (size > 3 && start.u8(3) != 0))
        return LostStep::no_header;
    if (size < sizeof(pdu_hdr)) return std::nullopt;
    const uint64_t announced = announced_size(start.as<pdu_hdr>());
    if (announced % 4 != 0) return LostStep::odd_length;
    if (announced > kMaxSkippedPdu) return LostStep::beyond_skipping;
    return std::nullopt;
}

// As much of the header of the PDU in hand as has arrived.
Bytes held_header(const PduAssembly& assembly) {
    return {assembly.buffers[assembly.current].data(),
            std::min<size_t>(assembly.size, sizeof(pdu_hdr))};
}

LostStep lost_at(PduAssembly& assembly, LostStep::Cause cause) {
    assembly.lost = true;
    LostStep lost{cause, {}, 0, assembly.size, {}, 0};
    lost.header_size = held_header(assembly).copy_to(lost.header.data(), lost.header.size());
    return lost;
}

// Reads one packet against the PDU in hand.
class Reader {
public:
    Reader(PduAssembly& assembly, Assembled& assembled)
        : assembly_(assembly), assembled_(assembled) {}

    void take(Bytes piece) {
        assembly_.last_byte = platform::steady_clock();
        while (!piece.empty() && !assembly_.lost) {
            const bool starts = assembly_.size == 0;
            ended_here_ = starts && emitted_last_;
            emitted_last_ = false;
            piece = starts ? start_pdu(piece) : continue_pdu(piece);
        }
    }

private:
    uint8_t* held() { return assembly_.buffers[assembly_.current].data(); }

    void lose(LostStep::Cause cause) {
        LostStep& lost = assembled_.lost.emplace(lost_at(assembly_, cause));
        if (!ended_here_) return;
        const Bytes before = assembled_.pdus.back();
        lost.dropped_before = before.as<pdu_hdr>();
        lost.dropped_size = before.size();
        assembled_.pdus.pop_back();
    }

    // A PDU that lies whole in the packet is taken where it is.
    Bytes start_pdu(Bytes piece) {
        const Bytes header = piece.sub(0, sizeof(pdu_hdr));
        if (header.size() == sizeof(pdu_hdr) && !header_fault(header)) {
            const uint64_t size = announced_size(header.as<pdu_hdr>());
            if (size <= kMaxAssembledPdu && size <= piece.size()) {
                assembled_.pdus.push_back(piece.sub(0, size));
                emitted_last_ = true;
                return piece.sub(size);
            }
        }
        return continue_pdu(piece);
    }

    // Returns what is left of the packet once the PDU in hand is done with.
    Bytes continue_pdu(Bytes piece) {
        if (assembly_.size < sizeof(pdu_hdr)) {
            const size_t had = assembly_.size;
            assembly_.size += piece.copy_to(held() + had, sizeof(pdu_hdr) - had);
            piece = piece.sub(assembly_.size - had);
            if (const auto fault = header_fault(held_header(assembly_))) {
                lose(*fault);
                return {};
            }
            if (assembly_.size < sizeof(pdu_hdr)) return {};
            assembly_.expected = announced_size(held_header(assembly_).as<pdu_hdr>());
            assembly_.skipping = assembly_.expected > kMaxAssembledPdu;
            // Known to be dropped from its start: answered at once, and followed to its end.
            if (assembly_.skipping) {
                const uint64_t arrived =
                    std::min(assembly_.expected, assembly_.size + uint64_t{piece.size()});
                assembled_.broken.push_back({held_header(assembly_).as<pdu_hdr>(),
                                             assembly_.expected, arrived, BrokenPdu::too_long});
            }
        }
        const uint64_t missing = assembly_.expected - assembly_.size;
        const Bytes rest = piece.sub(0, missing);
        if (!assembly_.skipping) rest.copy_to(held() + assembly_.size, rest.size());
        assembly_.size += rest.size();
        if (assembly_.size < assembly_.expected) return {};
        if (!assembly_.skipping) {
            assembled_.pdus.emplace_back(held(), assembly_.expected);
            assembly_.current ^= 1;
            emitted_last_ = true;
        }
        assembly_.size = 0;
        assembly_.skipping = false;
        return piece.sub(rest.size());
    }

    PduAssembly& assembly_;
    Assembled& assembled_;
    bool emitted_last_ = false;  // what the packet held up to here ended with a whole PDU
    bool ended_here_ = false;    // so the PDU in hand starts right after one, in this packet
};

unsigned long long count(uint64_t value) {
    return value;
}

}  // namespace

void restart(PduAssembly& assembly) {
    assembly.size = 0;
    assembly.skipping = false;
    assembly.lost = false;
}

Assembled assemble(PduAssembly& assembly, Bytes piece) {
    Assembled assembled;
    if (!piece.empty() && !assembly.lost) Reader(assembly, assembled).take(piece);
    return assembled;
}

bool in_pieces(const PduAssembly& assembly) {
    return assembly.size > 0 && !assembly.lost;
}

std::optional<std::chrono::milliseconds> patience(const PduAssembly& assembly) {
    if (!in_pieces(assembly)) return std::nullopt;
    const auto left = assembly.last_byte + kPieceTimeout - platform::steady_clock();
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(left),
                    std::chrono::milliseconds::zero());
}

LostStep give_up(PduAssembly& assembly, LostStep::Cause cause) {
    return lost_at(assembly, cause);
}

bool is_lost(const PduAssembly& assembly) {
    return assembly.lost;
}

std::string describe(const BrokenPdu& broken) {
    const unsigned type = broken.header.type;
    switch (broken.fault) {
        case BrokenPdu::unparsed:
            return format("Dropped an AgentX PDU of type %u and %llu bytes that does not parse\n",
                          type, count(broken.announced));
        case BrokenPdu::no_room:
            return format(
                "Dropped an AgentX PDU of type %u and %llu bytes, more than one receive "
                "takes\n",
                type, count(broken.announced));
        case BrokenPdu::too_long:
            break;
    }
    return format("Dropped an AgentX PDU of type %u that announces %llu bytes and came with %llu\n",
                  type, count(broken.announced), count(broken.arrived));
}

std::string describe(const LostStep& lost) {
    const Bytes header(lost.header.data(), lost.header_size);
    const auto pdu = header.as<pdu_hdr>();
    const unsigned type = pdu.type;
    std::string where;
    switch (lost.cause) {
        case LostStep::no_header: {
            std::string bytes;
            for (const uint8_t byte : header) bytes += format(" %02x", byte);
            where = "bytes that start no PDU:" + bytes;
            break;
        }
        case LostStep::odd_length:
            where = format("a PDU of type %u that announces %llu bytes, not a multiple of 4", type,
                           count(announced_size(pdu)));
            break;
        case LostStep::beyond_skipping:
            where = format("a PDU of type %u that announces %llu bytes, more than %llu", type,
                           count(announced_size(pdu)), count(kMaxSkippedPdu));
            break;
        case LostStep::stalled: {
            const long long seconds = kPieceTimeout.count();
            where = header.size() < sizeof(pdu_hdr)
                        ? format("%zu bytes of a PDU header, then nothing for %lld s",
                                 header.size(), seconds)
                        : format(
                              "a PDU of type %u that announces %llu bytes and came with %llu, "
                              "then nothing for %lld s",
                              type, count(announced_size(pdu)), count(lost.arrived), seconds);
            break;
        }
        case LostStep::packet_missing:
            where = "a packet that went missing";
            break;
    }
    if (lost.dropped_before.version != 0) {
        where += format(", after a PDU of type %u and %llu bytes, which is dropped with them",
                        unsigned{lost.dropped_before.type}, count(lost.dropped_size));
    }
    return "Lost the AgentX stream at " + where + "; the session ends\n";
}

std::optional<ErrorResponse> answer_in_place(const BrokenPdu& broken) {
    const pdu_hdr& header = broken.header;
    const bool request = header.type >= kAgentxGet && header.type <= kAgentxUndoSet;
    if (header.version != kAgentxVersion || !request) return std::nullopt;
    return error_response(header, kAgentxGenErr, 0);
}
