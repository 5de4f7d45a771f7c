// The processor's own network settings, from devices/processor-network.json.
#include <arpa/inet.h>

#include "sim/processor/services.h"
#include "sim/support/devices.h"

namespace sim {
namespace {

// In network order; all zero when the text is no address.
Wire address_of(int family, const Json& text) {
    // Sixteen bytes hold either family; an IPv4 address fills the first four.
    Wire address(16);
    if (text.is_string()) inet_pton(family, text.get<std::string>().c_str(), address.bytes.data());
    return address;
}

Wire ipv4_settings(const Json& ipv4) {
    return Wire(276).put_le(32, 4, address_of(AF_INET, ipv4).be(0, 4));
}

Wire ipv6_settings(const Json& addresses) {
    constexpr uint8_t kIpv6On = 1;
    constexpr uint8_t kIpv4On = 2;
    const size_t count = addresses.is_array() ? addresses.size() : 0;
    Wire reply(512);
    reply.put_le(12, 4, kIpv4On | (count > 0 ? kIpv6On : 0));
    // All twelve slots are written, 20 bytes each from offset 20, so the last starts at 240.
    // Addresses past the twelfth are left out.
    for (size_t slot = 0; slot < 12; ++slot) {
        const size_t at = 20 + 20 * slot;
        const bool usable = slot < count && addresses[slot].is_string();
        if (usable) reply.put(at, address_of(AF_INET6, addresses[slot]).bytes).put_u8(at + 16, 64);
        // Unused slots are marked with 1, since a zeroed one would read as usable.
        reply.put_u8(at + 18, usable ? 0 : 1);
    }
    return reply;
}

class NetworkSettings : public Service {
public:
    using Service::Service;

    bool handle(Connection& channel, const Wire& packet) override {
        const uint16_t command = command_of(packet);
        if (service_of(packet) != 0 || (command != 0x0032 && command != 0x0120)) return false;
        const Json& settings = devices("processor-network");
        // A missing setting becomes null, which still gives a full reply: a zero IPv4 address, or
        // twelve unused slots.
        const Wire reply = command == 0x0032 ? ipv4_settings(settings.value("ipv4", Json()))
                                             : ipv6_settings(settings.value("ipv6", Json()));
        channel.send(make_packet(command | 0x8000, seqno_of(packet), 0, reply));
        return true;
    }
};

}  // namespace

std::unique_ptr<Service> make_network_settings(Processor& processor) {
    return std::make_unique<NetworkSettings>(processor);
}

}  // namespace sim
