// The processor's AgentX as one stream, cut into packets of any size from 1 to 1472 bytes with
// pauses anywhere, in sessions that may end in a fault: a header that cannot be one, a length that
// lies long and stalls, a packet that goes missing. Headers are planted inside the PDUs' payloads.
// Every honest PDU of up to 64 KiB that came before a fault has to come out once, byte for byte and
// in order; a longer one is reported once; nothing planted or after a fault ever comes out; a fault
// is reported once, and after it the next session is in step.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "common/processor/agentx_stream.h"
#include "tests/fuzz/fuzzing.h"

namespace {

constexpr size_t kMaxPiece = 1472;
constexpr uint32_t kPlantedId = 0xFFFFFFFE;
constexpr uint32_t kFaultId = 0xFFFFFFFF;
constexpr auto kLongestPause =
    std::chrono::milliseconds(kPieceTimeout) - std::chrono::milliseconds(1);

struct Sent {
    std::string bytes;
    size_t end = 0;  // in the session's stream
    bool too_long = false;
    bool came = false;
    bool withheld = false;  // dropped with the bad header that followed it in its packet
    int reported = 0;
};

// What the processor does: send a packet, or pause, or drop a packet of the stream.
struct Step {
    enum Kind { packet, pause, missing } kind;
    size_t at = 0;  // a packet, in the stream
    size_t size = 0;
    std::chrono::milliseconds length{};  // of a pause
};

struct Session {
    std::string stream;
    std::vector<Sent> pdus;
    std::optional<LostStep::Cause> fault;
    size_t fault_at = SIZE_MAX;  // in the stream: nothing that ends after it comes out
    size_t shown_by = 0;         // the bytes of a bad header that show it to be one
    std::vector<Step> steps;

    // Whether the PDU that ends where a bad header begins is dropped with it: when the packet that
    // completes it also shows the header to be bad.
    bool withholds() const {
        if (shown_by == 0 || fault_at == 0) return false;
        for (const Step& step : steps) {
            if (step.kind != Step::packet) continue;
            const bool ends_pdu = step.at < fault_at && fault_at <= step.at + step.size;
            if (ends_pdu) return fault_at + shown_by <= step.at + step.size;
        }
        return false;
    }
};

void put_header(std::string& pdu, size_t at, uint8_t type, uint8_t flags, uint32_t id,
                uint32_t payload) {
    const bool network_order = (flags & kAgentxNetworkByteOrder) != 0;
    const auto put32 = [&](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = network_order ? 24 - 8 * i : 8 * i;
            pdu[at + offset + i] = static_cast<char>(value >> shift);
        }
    };
    pdu[at] = static_cast<char>(kAgentxVersion);
    pdu[at + 1] = static_cast<char>(type);
    pdu[at + 2] = static_cast<char>(flags);
    pdu[at + 3] = 0;
    put32(12, id);
    put32(16, payload);
}

uint32_t id_of(const pdu_hdr& header) {
    const Bytes id = Bytes::of(header.packetID);
    return (header.flags & kAgentxNetworkByteOrder) != 0 ? id.be32(0) : id.le32(0);
}

class Peer {
public:
    explicit Peer(FuzzedDataProvider& input) : input_(input) {}

    Session session(uint32_t number) {
        Session session;
        std::string& stream = session.stream;
        for (int pdus = input_.ConsumeIntegralInRange(0, 40); pdus > 0; --pdus) {
            const size_t size = pdu_size();
            std::string pdu = contents(size);
            put_header(pdu, 0, input_.ConsumeIntegralInRange<uint8_t>(1, kAgentxResponse), flags(),
                       number << 16 | static_cast<uint32_t>(session.pdus.size()),
                       static_cast<uint32_t>(size - 20));
            plant(pdu);
            stream += pdu;
            session.pdus.push_back({pdu, stream.size(), size > kMaxAssembledPdu});
        }
        std::optional<size_t> missing_at;
        switch (input_.ConsumeIntegralInRange(0, 4)) {
            case 0:
                add_bad_header(session, stream);
                break;
            case 1:
                add_stalled_pdu(session, stream);
                break;
            case 2:
                if (!stream.empty()) {
                    missing_at = input_.ConsumeIntegralInRange<size_t>(0, stream.size());
                    session.fault = LostStep::packet_missing;
                    session.fault_at = *missing_at;
                }
                break;
            default:
                break;
        }
        cut(session, missing_at);
        return session;
    }

private:
    uint8_t flags() { return input_.ConsumeIntegral<uint8_t>() & 0x1F; }

    size_t pdu_size() {
        switch (input_.ConsumeIntegralInRange(0, 7)) {
            case 0:
                return input_.ConsumeIntegralInRange<size_t>(5, kMaxPiece / 4) * 4;
            case 1:
                return input_.ConsumeIntegralInRange<size_t>(kMaxPiece / 4, kMaxAssembledPdu / 4) *
                       4;
            case 2:
                return input_.ConsumeIntegralInRange<size_t>(kMaxAssembledPdu / 4 - 4,
                                                             kMaxAssembledPdu / 4 + 4) *
                       4;
            case 3:
                return input_.ConsumeIntegralInRange<size_t>(kMaxAssembledPdu / 4,
                                                             kMaxSkippedPdu / 4) *
                       4;
            default:
                return input_.ConsumeIntegralInRange<size_t>(5, 50) * 4;
        }
    }

    std::string contents(size_t size) {
        const std::string pattern =
            input_.ConsumeBytesAsString(input_.ConsumeIntegralInRange(1, 64));
        std::string bytes(size, '\0');
        for (size_t at = 0; !pattern.empty() && at < size; ++at)
            bytes[at] = pattern[at % pattern.size()];
        return bytes;
    }

    // A manager chooses much of a request: let places inside it look like PDUs of their own.
    void plant(std::string& pdu) {
        if (pdu.size() < 48 || !input_.ConsumeBool()) return;
        for (int planted = input_.ConsumeIntegralInRange(1, 8); planted > 0; --planted) {
            const size_t at = input_.ConsumeIntegralInRange<size_t>(5, (pdu.size() - 28) / 4) * 4;
            const size_t room = std::min<size_t>(pdu.size() - at, kMaxAssembledPdu) / 4 * 4;
            put_header(pdu, at, kAgentxGet, flags(), kPlantedId, static_cast<uint32_t>(room - 20));
        }
    }

    // A header that cannot be one, in one of the ways, and maybe more bytes after it.
    void add_bad_header(Session& session, std::string& stream) {
        std::string header(20, '\0');
        const uint32_t payload = input_.ConsumeIntegral<uint32_t>() & ~3U;
        put_header(header, 0, input_.ConsumeIntegralInRange<uint8_t>(1, kAgentxResponse), 0,
                   kFaultId, payload);
        LostStep::Cause cause = LostStep::no_header;
        const int way = input_.ConsumeIntegralInRange(0, 5);
        session.shown_by = way < 4 ? way + 1 : sizeof(pdu_hdr);
        switch (way) {
            case 0: {
                const auto version = input_.ConsumeIntegral<uint8_t>();
                header[0] = static_cast<char>(version == kAgentxVersion ? 0 : version);
                break;
            }
            case 1: {
                const auto type = input_.ConsumeIntegralInRange<uint8_t>(kAgentxResponse, 255);
                header[1] = static_cast<char>(type == kAgentxResponse ? 0 : type);
                break;
            }
            case 2:
                header[2] = static_cast<char>(input_.ConsumeIntegralInRange<uint8_t>(1, 7) << 5);
                break;
            case 3:
                header[3] = static_cast<char>(input_.ConsumeIntegralInRange<uint8_t>(1, 255));
                break;
            case 4:
                header[16] = static_cast<char>(header[16] | input_.ConsumeIntegralInRange(1, 3));
                cause = LostStep::odd_length;
                break;
            default:
                put_header(
                    header, 0, kAgentxGet, 0, kFaultId,
                    input_.ConsumeIntegralInRange<uint32_t>(kMaxSkippedPdu - 16, UINT32_MAX - 3) &
                        ~3U);
                cause = LostStep::beyond_skipping;
                break;
        }
        session.fault = cause;
        session.fault_at = stream.size();
        stream += header + input_.ConsumeBytesAsString(input_.ConsumeIntegralInRange(0, 3000));
    }

    // A length that lies long: less comes than it announces, and then nothing for long enough.
    void add_stalled_pdu(Session& session, std::string& stream) {
        const size_t announced = input_.ConsumeIntegralInRange<size_t>(5, kMaxSkippedPdu / 4) * 4;
        std::string pdu = contents(announced);
        put_header(pdu, 0, input_.ConsumeIntegralInRange<uint8_t>(1, kAgentxResponse), flags(),
                   kFaultId, static_cast<uint32_t>(announced - 20));
        pdu.resize(input_.ConsumeIntegralInRange<size_t>(1, std::min<size_t>(announced - 1, 5000)));
        session.fault = LostStep::stalled;
        session.fault_at = stream.size();
        stream += pdu;
    }

    // Packets of any size, with pauses anywhere that are shorter than the wait for a PDU's rest.
    void cut(Session& session, std::optional<size_t> missing_at) {
        const std::string& stream = session.stream;
        const bool quick = input_.ConsumeBool();
        for (size_t at = 0; at < stream.size();) {
            // Full packets unless the input says otherwise.
            size_t size =
                kMaxPiece - (quick ? 0 : input_.ConsumeIntegralInRange<size_t>(0, kMaxPiece - 1));
            size = std::min(size, stream.size() - at);
            if (missing_at && *missing_at >= at && *missing_at < at + size) size = *missing_at - at;
            if (missing_at && *missing_at == at) {
                session.steps.push_back({Step::missing});
                missing_at.reset();
                continue;
            }
            session.steps.push_back({Step::packet, at, size});
            at += size;
            if (!quick && input_.ConsumeIntegralInRange(0, 7) == 0) {
                const auto pause = std::chrono::milliseconds(
                    input_.ConsumeIntegralInRange<int64_t>(0, kLongestPause.count()));
                session.steps.push_back({Step::pause, 0, 0, pause});
            }
        }
        if (missing_at) session.steps.push_back({Step::missing});
        if (session.fault == LostStep::stalled) {
            const auto beyond = std::chrono::milliseconds(input_.ConsumeIntegralInRange(0, 60000));
            session.steps.push_back({Step::pause, 0, 0, kPieceTimeout + beyond});
        }
    }

    FuzzedDataProvider& input_;
};

// The reader's side, as the transport and peld use it.
class Reader {
public:
    Reader(Session& session, uint32_t number) : session_(session), number_(number) {}

    void run() {
        restart(assembly());
        for (const Step& step : session_.steps) {
            switch (step.kind) {
                case Step::packet:
                    check(assemble(assembly(), Bytes(session_.stream).sub(step.at, step.size)));
                    break;
                case Step::pause:
                    platform::sleep(step.length);
                    // With nothing to read, a PDU that waited too long has stalled.
                    if (patience(assembly()) == std::chrono::milliseconds::zero())
                        lost(give_up(assembly(), LostStep::stalled));
                    break;
                case Step::missing:
                    lost(give_up(assembly(), LostStep::packet_missing));
                    break;
            }
        }
        const bool faulted = session_.fault.has_value();
        if (losses_ != (faulted ? 1 : 0)) abort();
        if (!faulted && in_pieces(assembly())) abort();
        const bool withholds = session_.withholds();
        for (const Sent& pdu : session_.pdus) {
            const bool before_fault = pdu.end <= session_.fault_at;
            if (pdu.withheld != (withholds && !pdu.too_long && pdu.end == session_.fault_at))
                abort();
            if (pdu.too_long) {
                // Reported at its header, which may have come before the fault.
                if (pdu.reported > 1 || (before_fault && pdu.reported != 1)) abort();
            } else if (pdu.came != (before_fault && !pdu.withheld)) {
                abort();
            }
        }
    }

private:
    static PduAssembly& assembly() {
        static auto* assembly = new PduAssembly{};
        return *assembly;
    }

    void lost(const LostStep& lost) {
        ++losses_;
        if (!session_.fault || lost.cause != *session_.fault) abort();
        if (describe(lost).empty()) abort();
    }

    void check(const Assembled& assembled) {
        for (const Bytes pdu : assembled.pdus) {
            const uint32_t id = id_of(pdu.as<pdu_hdr>());
            const size_t index = id & 0xFFFF;
            if (losses_ > 0 || id >> 16 != number_ || index >= session_.pdus.size()) abort();
            Sent& sent = session_.pdus[index];
            if (sent.too_long || sent.came || pdu.chars() != sent.bytes) abort();
            // In order: every earlier one has come, or was too long.
            for (size_t earlier = next_; earlier < index; ++earlier)
                if (!session_.pdus[earlier].too_long) abort();
            next_ = index + 1;
            sent.came = true;
        }
        for (const BrokenPdu& broken : assembled.broken) {
            // A length that lies long may be too long to keep, too.
            if (id_of(broken.header) == kFaultId && session_.fault == LostStep::stalled) continue;
            const size_t index = id_of(broken.header) & 0xFFFF;
            if (broken.fault != BrokenPdu::too_long || index >= session_.pdus.size()) abort();
            Sent& sent = session_.pdus[index];
            if (!sent.too_long || broken.announced != sent.bytes.size()) abort();
            if (broken.arrived > broken.announced) abort();
            const uint8_t type = broken.header.type;
            const bool request = type >= kAgentxGet && type <= kAgentxUndoSet;
            if (answer_in_place(broken).has_value() != request) abort();
            ++sent.reported;
        }
        if (assembled.lost) {
            withhold(*assembled.lost);
            lost(*assembled.lost);
        }
    }

    // Only the PDU that ends where the bad header begins.
    void withhold(const LostStep& lost) {
        if (lost.dropped_before.version == 0) return;
        const uint32_t id = id_of(lost.dropped_before);
        const size_t index = id & 0xFFFF;
        if (id >> 16 != number_ || index >= session_.pdus.size()) abort();
        Sent& sent = session_.pdus[index];
        const bool bad_header = lost.cause == LostStep::no_header ||
                                lost.cause == LostStep::odd_length ||
                                lost.cause == LostStep::beyond_skipping;
        if (!bad_header || sent.end != session_.fault_at || sent.came || sent.too_long) abort();
        if (lost.dropped_size != sent.bytes.size()) abort();
        sent.withheld = true;
    }

    Session& session_;
    uint32_t number_;
    size_t next_ = 0;
    int losses_ = 0;
};

}  // namespace

void fuzz(Bytes data) {
    FuzzedDataProvider input(data.data(), data.size());
    Peer peer(input);
    for (uint32_t number = 1; number < 0xFFFF && input.remaining_bytes() > 0; ++number) {
        Session session = peer.session(number);
        Reader(session, number).run();
    }
}
