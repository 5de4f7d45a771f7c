// AgentX over the channel: each channel that says hello gets a connection to the real snmpd.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>

#include "sim/processor/services.h"
#include "sim/support/server_files.h"

namespace sim {
namespace {

constexpr size_t kMaxPayload = 1472;
constexpr size_t kMaxPacketPayload = 4080;

// What becomes of the master's next request (for `whole`: the next that takes several packets), on
// whichever session it comes.
enum class Mangling { none, whole, short_length, long_length, pair, stream };
const std::map<std::string, Mangling> kManglings = {
    {"whole", Mangling::whole}, {"short", Mangling::short_length}, {"long", Mangling::long_length},
    {"pair", Mangling::pair},   {"stream", Mangling::stream},
};
// In stream mode a packet goes out when it is full, or when the master has been quiet this long.
constexpr auto kQuiet = std::chrono::milliseconds(1);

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
                    session->second.master->send(Wire(packet.sub(16, packet.le(12, 4))));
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
            {"mangle", "whole|short|long|pair|stream",
             "send the master's next long request in one packet, or its next request with "
             "a length 4 bytes short of its packets, or of 65520, or its next request in one "
             "packet with the PDU that follows it; or from now on relay all it sends as one "
             "stream, cut into full packets",
             [this](const auto& arguments) {
                 const Mangling mangling = kManglings.at(arguments.at(0));
                 if (mangling == Mangling::stream) {
                     streaming_ = true;
                 } else {
                     mangle_next_ = mangling;
                 }
             }}};
    }

private:
    struct Session {
        Connection* master;
        int until_garbled;
        Wire pending;
        std::string held;    // a request that waits for the next PDU, to share its packet
        std::string stream;  // in stream mode, what has not filled a packet yet
        uint64_t arrivals;   // in stream mode, of data from the master: the last one flushes
    };

    bool open(Connection& channel, uint16_t service) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect_to(fd, server_directory() / "agentx") != 0) {
            close(fd);
            return false;
        }
        Connection& master = processor.adopt(fd);
        sessions_[&channel] = {&master, std::exchange(garble_next_, 0)};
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

    // Out of stream mode, one packet.
    void emit(Connection& channel, uint16_t command, const std::string& bytes) {
        if (!streaming_) {
            channel.push(command, Wire().put_le(12, 4, bytes.size()).put(16, bytes));
            return;
        }
        Session& session = sessions_.at(&channel);
        session.stream += bytes;
        for (; session.stream.size() >= kMaxPayload; session.stream.erase(0, kMaxPayload))
            push_stream(channel, session.stream.substr(0, kMaxPayload));
    }

    void push_stream(Connection& channel, const std::string& bytes) {
        channel.push(0x0094, Wire().put_le(12, 4, bytes.size()).put(16, bytes));
    }

    // The rest of the stream goes out once the master has sent nothing more for a while.
    void flush_when_quiet(Connection& channel) {
        const uint64_t arrival = ++sessions_.at(&channel).arrivals;
        processor.after(kQuiet, [this, &channel, arrival] {
            const auto session = sessions_.find(&channel);
            if (session == sessions_.end() || session->second.arrivals != arrival) return;
            if (!session->second.stream.empty())
                push_stream(channel, std::exchange(session->second.stream, {}));
        });
    }

    void from_master(Connection& channel, const Wire& data) {
        take_from_master(channel, data);
        if (streaming_ && sessions_.count(&channel) != 0) flush_when_quiet(channel);
    }

    void take_from_master(Connection& channel, const Wire& data) {
        auto& [master, until_garbled, pending, held, stream, arrivals] = sessions_.at(&channel);
        pending.bytes += data.bytes;
        for (;;) {
            const bool network_order = (pending.u8(2) & 0x10) != 0;
            const size_t size = 20 + (network_order ? pending.be(16, 4) : pending.le(16, 4));
            if (pending.size() < size) return;
            if (until_garbled > 0 && --until_garbled == 0) pending.put_le(16, 4, 0xF0F0F0F0);
            // Requests only: a response that the sub-agent waits for would end its session.
            const bool request = pending.u8(1) != 18;
            const bool mangled = request && (mangle_next_ != Mangling::whole || size > kMaxPayload);
            const Mangling mangling =
                mangled ? std::exchange(mangle_next_, Mangling::none) : Mangling::none;
            // Through a reference of its own: clang 14 captures no structured binding.
            const auto put_length = [&wire = pending, network_order](uint32_t length) {
                network_order ? wire.put_be(16, 4, length) : wire.put_le(16, 4, length);
            };
            if (mangling == Mangling::short_length) put_length(size - 20 - 4);
            if (mangling == Mangling::long_length) put_length(65520);
            if (mangling == Mangling::pair && size <= kMaxPayload) {
                held = pending.sub(0, size);
                pending.bytes.erase(0, size);
                continue;
            }
            if (!held.empty()) {
                const std::string first = std::exchange(held, {});
                if (first.size() + size <= kMaxPacketPayload) {
                    emit(channel, 0x0094, first + pending.sub(0, size));
                    pending.bytes.erase(0, size);
                    continue;
                }
                emit(channel, 0x0094, first);
            }
            const size_t most = mangling == Mangling::whole
                                    ? std::clamp(size, kMaxPayload, kMaxPacketPayload)
                                    : kMaxPayload;
            const uint16_t command = request ? 0x0094 : 0x8094;
            for (size_t at = 0; at < size; at += most) {
                emit(channel, command, pending.sub(at, std::min(most, size - at)));
            }
            pending.bytes.erase(0, size);
        }
    }

    std::map<Connection*, Session> sessions_;
    int garble_next_ = 0;
    Mangling mangle_next_ = Mangling::none;
    bool streaming_ = false;
};

}  // namespace

std::unique_ptr<Service> make_agentx_bridge(Processor& processor) {
    return std::make_unique<AgentxBridge>(processor);
}

}  // namespace sim
