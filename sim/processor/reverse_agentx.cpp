// Reverse mode: the processor is the sub-agent, and sends its notifications to peld.
#include <set>
#include <stdexcept>

#include "sim/processor/notify_pdu.h"
#include "sim/processor/services.h"

namespace sim {
namespace {

enum Op { kHello = 1, kGoodbye = 2, kConnect = 3 };

// Keeps the set of channels that peld has connected in reverse mode, and sends each of them every
// notification.
class ReverseAgentx : public Service {
public:
    using Service::Service;

    bool handle(Connection& channel, const Wire& packet) override {
        if (command_of(packet) != 0x0193) return false;
        const auto op = packet.le(8, 2);
        // Any request ends the channel's earlier session; only kConnect starts a new one below.
        closed(channel);
        // The list of subtrees, empty here, takes two packets.
        const int replies = op == kHello ? 2 : 1;
        for (int index = 0; index < replies; ++index) {
            // Offset 12 numbers the reply and 14 tells whether more follow: a hello gets 0 with 1,
            // then 1 with 0. The sequence number is the index too, not the request's.
            const Wire reply = Wire(4084).put_le(12, 2, index).put_le(14, 2, index + 1 < replies);
            channel.send(make_packet(0x8193, index, service_of(packet), reply));
        }
        if (op == kConnect) {
            connected_.insert(&channel);
            channel.session = service_of(packet);
        }
        return true;
    }

    void closed(Connection& channel) override {
        // The session field belongs to the connection and is open to other services, so it is
        // cleared only if this service had set it.
        if (connected_.erase(&channel) > 0) channel.session.reset();
    }

    std::vector<Verb> verbs() override {
        return {{"notify", "TRAP-OID [OID i|c|u|t|C|s|x|a|o|n VALUE]...",
                 "send a notification to peld in reverse mode",
                 [this](const auto& words) { notify(notify_pdu(words)); }}};
    }

private:
    void notify(const Wire& pdu) {
        // With the 16 bytes before the PDU this makes at most 4096. Being a runtime_error, the
        // message reaches the user in place of the usage line.
        if (pdu.size() > 4080) throw std::runtime_error("the notification is too long");
        if (connected_.empty()) throw std::runtime_error("peld is not connected in reverse mode");
        for (Connection* channel : connected_)
            channel->push(0x0194, Wire().put_le(12, 4, pdu.size()).put(16, pdu.bytes));
    }

    // Not owned: closed() removes a channel before it is destroyed. Each member has a session,
    // without which push() would throw.
    std::set<Connection*> connected_;
};

}  // namespace

std::unique_ptr<Service> make_reverse_agentx(Processor& processor) {
    return std::make_unique<ReverseAgentx>(processor);
}

}  // namespace sim
