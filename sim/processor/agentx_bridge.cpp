// AgentX over the channel: each channel that says hello gets a connection to the real snmpd.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include "sim/processor/services.h"
#include "sim/support/server_files.h"

namespace sim {
namespace {

constexpr size_t kMaxPayload = 1472;
constexpr size_t kMaxPacketPayload = 4080;

// What becomes of the master's next request (for `whole`: the next that takes several packets), on
// whichever session it comes.
enum class Mangling { none, whole, short_length, long_length, junk, pair };
const std::map<std::string, Mangling> kManglings = {
    {"whole", Mangling::whole}, {"short", Mangling::short_length}, {"long", Mangling::long_length},
    {"junk", Mangling::junk},   {"pair", Mangling::pair},
};
constexpr uint32_t kLongLength = 65520;
// In stream mode a packet goes out when it is full, or when nothing has been added for this long.
constexpr auto kQuiet = std::chrono::milliseconds(1);
// Each of the master's PDUs goes into the stream in two pieces, this far apart: so a packet goes
// out in the middle of it.
constexpr auto kPause = std::chrono::milliseconds(2);

class AgentxBridge : public Service {
public:
    using Service::Service;

    bool handle(Connection& channel, const Wire& packet) override {
        switch (command_of(packet)) {
            case 0x0093: {
                closed(channel);
                const bool goodbye = packet.le(8, 2) == 2;
                const bool accepted = goodbye || open(channel, service_of(packet));
                channel.send(make_packet(0x8093, 0, service_of(packet),
                                         Wire().put_le(8, 4, accepted ? 0 : 1)));
                return true;
            }
            case 0x0094:
            case 0x8094:
                if (const auto session = sessions_.find(&channel); session != sessions_.end()) {
                    const Wire agentx(packet.sub(16, packet.le(12, 4)));
                    check_answers(session->second, agentx);
                    session->second.master->send(agentx);
                }
                return true;
            default:
                return false;
        }
    }

    void closed(Connection& channel) override {
        const auto session = sessions_.find(&channel);
        if (session == sessions_.end()) return;
        session->second.master->on_close = nullptr;
        session->second.master->close();
        sessions_.erase(session);
        channel.session.reset();
    }

    std::vector<Verb> verbs() override {
        return {
            {"garble", "N", "give the master's Nth PDU in the next session an impossible length",
             [this](const auto& arguments) { garble_next_ = std::stoi(arguments.at(0)); }},
            {"mangle", "whole|short|long [LENGTH]|junk|pair|stream [SIZE]",
             "send the master's next long request in one packet; or its next request with a "
             "length 4 bytes short of its packets, or of LENGTH (65520), or with a header that "
             "cannot be one; or the last packet of its next request with the PDU that follows "
             "it; or from now on relay all it sends as one stream, in packets of at most SIZE "
             "bytes (1472) and cut anywhere",
             [this](const auto& arguments) { mangle(arguments); }}};
    }

private:
    // What goes into the stream: a piece of one of the master's PDUs, or a pause.
    struct Piece {
        std::string bytes;  // empty for a pause
        bool starts_pdu = false;
        bool response = false;
    };

    struct Session {
        Connection* master;
        int until_garbled;
        uint64_t number;  // so that a timer of an earlier session on the channel does nothing
        Wire pending;
        std::set<uint32_t> asked;  // the packet IDs of the master's requests not yet answered
        Wire answers;              // what the program sends, until its PDUs are whole
        std::string
            held;  // a request's last piece, which waits to share a packet with the next PDU
        // In stream mode:
        std::deque<Piece> backlog;  // what has yet to go into the stream, in order
        bool pausing = false;
        std::string stream;  // what has not filled a packet yet
        uint64_t sent = 0;   // of the stream, in packets
        std::deque<std::pair<uint64_t, bool>>
            starts;                // of PDUs not yet sent, and whether a Response
        bool in_response = false;  // what the next packet begins with
        uint64_t additions = 0;    // to the stream: the last one flushes what is left of it
    };

    static uint32_t packet_id(const Wire& pdu) {
        return (pdu.u8(2) & 0x10) != 0 ? pdu.be(12, 4) : pdu.le(12, 4);
    }
    static uint64_t size_of(const Wire& pdu) {
        return 20 + ((pdu.u8(2) & 0x10) != 0 ? pdu.be(16, 4) : pdu.le(16, 4));
    }

    // A program answers only what the master asked: anything else was taken from the bytes of
    // another PDU.
    void check_answers(Session& session, const Wire& agentx) {
        session.answers.bytes += agentx.bytes;
        while (session.answers.size() >= 20) {
            const uint64_t size = size_of(session.answers);
            if (size > 0x100000) {
                log_line("tovsim", "agentx: a program sent no PDU, at bytes of " +
                                       std::to_string(session.answers.size()));
                session.answers = {};
                return;
            }
            if (session.answers.size() < size) return;
            const Wire pdu(session.answers.sub(0, size));
            session.answers.bytes.erase(0, size);
            if (pdu.u8(1) == 18 && session.asked.erase(packet_id(pdu)) == 0) {
                log_line("tovsim", "agentx: an answer to no request of the master, packet ID " +
                                       std::to_string(packet_id(pdu)));
            }
        }
    }

    void mangle(const std::vector<std::string>& arguments) {
        const std::string& how = arguments.at(0);
        if (how == "stream") {
            const long size =
                arguments.size() > 1 ? std::stol(arguments[1]) : static_cast<long>(kMaxPayload);
            if (size < 1 || static_cast<size_t>(size) > kMaxPacketPayload)
                throw std::invalid_argument(arguments[1]);
            packet_size_ = static_cast<size_t>(size);
            streaming_ = true;
            return;
        }
        mangle_next_ = kManglings.at(how);
        long_length_ = how == "long" && arguments.size() > 1
                           ? static_cast<uint32_t>(std::stoul(arguments[1]))
                           : kLongLength;
    }

    bool open(Connection& channel, uint16_t service) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect_to(fd, server_directory() / "agentx") != 0) {
            close(fd);
            return false;
        }
        Connection& master = processor.adopt(fd);
        sessions_[&channel] = {&master, std::exchange(garble_next_, 0), ++opened_};
        channel.session = service;
        master.on_data = [this, &channel](const Wire& data) { from_master(channel, data); };
        // A goodbye reply out of turn tells the sub-agent that its session is over.
        master.on_close = [this, &channel, service] {
            sessions_.erase(&channel);
            channel.session.reset();
            channel.send(make_packet(0x8093, 1, service, Wire(12)));
        };
        return true;
    }

    void emit(Connection& channel, uint16_t command, const std::string& bytes) {
        channel.push(command, Wire().put_le(12, 4, bytes.size()).put(16, bytes));
    }

    // Into the stream in two pieces, cut at a place that varies, with a pause between them.
    void stream_pdu(Connection& channel, const std::string& pdu, bool response) {
        Session& session = sessions_.at(&channel);
        const size_t cut = pdu.size() < 2 ? pdu.size() : 1 + cuts_() % (pdu.size() - 1);
        session.backlog.push_back({pdu.substr(0, cut), true, response});
        session.backlog.push_back({});
        session.backlog.push_back({pdu.substr(cut), false, response});
        pump(channel);
    }

    void pump(Connection& channel) {
        Session& session = sessions_.at(&channel);
        while (!session.backlog.empty() && !session.pausing) {
            Piece piece = std::move(session.backlog.front());
            session.backlog.pop_front();
            if (piece.bytes.empty()) {
                session.pausing = true;
                processor.after(kPause, [this, &channel, number = session.number] {
                    const auto later = sessions_.find(&channel);
                    if (later == sessions_.end() || later->second.number != number) return;
                    later->second.pausing = false;
                    pump(channel);
                });
                return;
            }
            if (piece.starts_pdu)
                session.starts.emplace_back(session.sent + session.stream.size(), piece.response);
            session.stream += piece.bytes;
            while (session.stream.size() >= packet_size_) push_stream(channel, packet_size_);
            flush_when_quiet(channel);
        }
    }

    // A packet carries 0x8094 when it begins with a Response, as the processor's own packets do.
    void push_stream(Connection& channel, size_t size) {
        Session& session = sessions_.at(&channel);
        for (; !session.starts.empty() && session.starts.front().first <= session.sent;
             session.starts.pop_front())
            session.in_response = session.starts.front().second;
        emit(channel, session.in_response ? 0x8094 : 0x0094, session.stream.substr(0, size));
        session.stream.erase(0, size);
        session.sent += size;
    }

    // Whatever the stream holds goes out once nothing more has been added for a while.
    void flush_when_quiet(Connection& channel) {
        Session& current = sessions_.at(&channel);
        const uint64_t addition = ++current.additions;
        processor.after(kQuiet, [this, &channel, number = current.number, addition] {
            const auto session = sessions_.find(&channel);
            if (session == sessions_.end() || session->second.number != number ||
                session->second.additions != addition)
                return;
            if (!session->second.stream.empty())
                push_stream(channel, session->second.stream.size());
        });
    }

    void from_master(Connection& channel, const Wire& data) {
        Session& session = sessions_.at(&channel);
        session.pending.bytes += data.bytes;
        for (;;) {
            Wire& pending = session.pending;
            const bool network_order = (pending.u8(2) & 0x10) != 0;
            const size_t size = 20 + (network_order ? pending.be(16, 4) : pending.le(16, 4));
            if (pending.size() < size) return;
            take_pdu(channel, Wire(pending.sub(0, size)), network_order);
            // The session may have ended on the way.
            if (sessions_.count(&channel) == 0) return;
            sessions_.at(&channel).pending.bytes.erase(0, size);
        }
    }

    void take_pdu(Connection& channel, Wire pdu, bool network_order) {
        Session& session = sessions_.at(&channel);
        const size_t size = pdu.size();
        if (session.until_garbled > 0 && --session.until_garbled == 0)
            pdu.put_le(16, 4, 0xF0F0F0F0);
        // Requests only: a response that the sub-agent waits for would end its session.
        const bool request = pdu.u8(1) != 18;
        if (request) session.asked.insert(packet_id(pdu));
        const bool mangled = request && (mangle_next_ != Mangling::whole || size > kMaxPayload);
        const Mangling mangling =
            mangled ? std::exchange(mangle_next_, Mangling::none) : Mangling::none;
        const auto put_length = [&pdu, network_order](uint32_t length) {
            network_order ? pdu.put_be(16, 4, length) : pdu.put_le(16, 4, length);
        };
        if (mangling == Mangling::short_length) put_length(size - 20 - 4);
        if (mangling == Mangling::long_length) put_length(long_length_);
        if (mangling == Mangling::junk) pdu.put(0, "JUNK");
        if (streaming_) {
            stream_pdu(channel, pdu.bytes, !request);
            return;
        }
        if (!session.held.empty()) {
            const std::string last = std::exchange(session.held, {});
            if (last.size() + size <= kMaxPacketPayload) {
                emit(channel, 0x0094, last + pdu.bytes);
                return;
            }
            emit(channel, 0x0094, last);
        }
        const size_t most = mangling == Mangling::whole
                                ? std::clamp(size, kMaxPayload, kMaxPacketPayload)
                                : kMaxPayload;
        const uint16_t command = request ? 0x0094 : 0x8094;
        for (size_t at = 0; at < size; at += most) {
            const std::string piece = pdu.sub(at, std::min(most, size - at));
            // The last piece waits for the next PDU, to share its packet.
            if (mangling == Mangling::pair && at + most >= size) {
                session.held = piece;
                return;
            }
            emit(channel, command, piece);
        }
    }

    std::map<Connection*, Session> sessions_;
    int garble_next_ = 0;
    Mangling mangle_next_ = Mangling::none;
    uint32_t long_length_ = kLongLength;
    uint64_t opened_ = 0;
    bool streaming_ = false;
    size_t packet_size_ = kMaxPayload;
    // Where each PDU is cut: it varies, and the same run cuts the same way.
    std::minstd_rand cuts_;
};

}  // namespace

std::unique_ptr<Service> make_agentx_bridge(Processor& processor) {
    return std::make_unique<AgentxBridge>(processor);
}

}  // namespace sim
