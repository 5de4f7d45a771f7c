// AgentX over the channel: each channel that says hello gets a connection to the real snmpd.
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "sim/processor/services.h"
#include "sim/support/server_files.h"

namespace sim {
namespace {

constexpr size_t kMaxPayload = 1472;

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
        return {{"garble", "N",
                 "give the master's Nth PDU in the next session an impossible length",
                 [this](const auto& arguments) { garble_next_ = std::stoi(arguments.at(0)); }}};
    }

private:
    struct Session {
        Connection* master;
        int until_garbled;
        Wire pending;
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

    void from_master(Connection& channel, const Wire& data) {
        auto& [master, until_garbled, pending] = sessions_.at(&channel);
        pending.bytes += data.bytes;
        for (;;) {
            const bool network_order = (pending.u8(2) & 0x10) != 0;
            const size_t size = 20 + (network_order ? pending.be(16, 4) : pending.le(16, 4));
            if (pending.size() < size) return;
            if (until_garbled > 0 && --until_garbled == 0) pending.put_le(16, 4, 0xF0F0F0F0);
            const uint16_t command = pending.u8(1) == 18 ? 0x8094 : 0x0094;
            for (size_t at = 0; at < size; at += kMaxPayload) {
                const std::string piece = pending.sub(at, std::min(kMaxPayload, size - at));
                channel.push(command, Wire().put_le(12, 4, piece.size()).put(16, piece));
            }
            pending.bytes.erase(0, size);
        }
    }

    std::map<Connection*, Session> sessions_;
    int garble_next_ = 0;
};

}  // namespace

std::unique_ptr<Service> make_agentx_bridge(Processor& processor) {
    return std::make_unique<AgentxBridge>(processor);
}

}  // namespace sim
