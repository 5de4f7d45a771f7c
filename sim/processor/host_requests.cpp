// What the processor asks of the host, whatever the kind of session: to log a line, to go down.
#include <stdexcept>

#include "sim/processor/services.h"

namespace sim {
namespace {

// Turns operator verbs into packets pushed to connected programs, and fails the verb when no
// session could take one. Event lines go to every channel with a session, while power requests go
// to those of service 13. Nothing waits for a reply: the handler just accepts the two reply
// commands, which are the pushed ones with 0x8000 added.
constexpr uint16_t kPeldService = 13;
enum Action { kPowerOff = 0, kReboot = 1, kAbort = 2 };

class HostRequests : public Service {
public:
    using Service::Service;

    bool handle(Connection& /*channel*/, const Wire& packet) override {
        return command_of(packet) == 0x8095 || command_of(packet) == 0x8195;
    }

    std::vector<Verb> verbs() override {
        return {
            {"event", "TEXT", "send a line of the processor's event log",
             [this](const auto& words) { send_event(words.at(0)); }},
            {"reboot", "SECONDS REASON", "ask peld to reboot the host",
             [this](const auto& words) { request(kReboot, std::stoul(words.at(0)), words.at(1)); }},
            {"poweroff", "SECONDS REASON", "ask peld to power the host off",
             [this](const auto& words) {
                 request(kPowerOff, std::stoul(words.at(0)), words.at(1));
             }},
            {"abort", "REASON", "call off a reboot or power-off",
             [this](const auto& words) { request(kAbort, 0, words.at(0)); }},
        };
    }

private:
    void send_event(const std::string& text) {
        // The text goes without a terminator, its length in the two bytes at offset 8.
        const Wire line = Wire().put_le(8, 2, text.size()).put(16, text);
        if (!push(0x0095, line, std::nullopt)) throw std::runtime_error("no program is connected");
    }

    void request(Action action, uint32_t delay, const std::string& reason) {
        // The reason ends in a zero byte instead of carrying a length. A reboot in 30 seconds puts
        // 1 at offset 8, 30 at 12 and the text at 16.
        const Wire contents =
            Wire().put_le(8, 4, action).put_le(12, 4, delay).put(16, reason + '\0');
        if (!push(0x0195, contents, kPeldService))
            throw std::runtime_error("peld is not connected");
    }

    // To every session, or to those of one service. Returns whether there was any.
    bool push(uint16_t command, const Wire& contents, std::optional<uint16_t> service) {
        bool sent = false;
        for (Connection* channel : processor.channels()) {
            // Channels without a session are skipped even when no service is named.
            if (!channel->session || (service && channel->session != service)) continue;
            channel->push(command, contents);
            // Set once a packet has been handed to a channel; it says nothing of whether the
            // program acted on it.
            sent = true;
        }
        return sent;
    }
};

}  // namespace

std::unique_ptr<Service> make_host_requests(Processor& processor) {
    return std::make_unique<HostRequests>(processor);
}

}  // namespace sim
