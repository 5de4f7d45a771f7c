#include "common/processor/processor_address.h"

#include <cstddef>

#include "common/processor/channel.h"
#include "common/text.h"

namespace {

struct pkt_8032 {
    static constexpr uint16_t kCommand = 0x0032;
    pkt_hdr header;
    uint32_t errcode;
    uint32_t rsvd;
    uint32_t option_bits;
    char resv[3];
    char nic_condition;
    uint16_t mtu;
    uint8_t mac_addr[6];
    uint8_t ip_addr[4];  // last octet first
    uint8_t subnet_mask[4];
    uint8_t gateway_ip[4];
    uint8_t dns_ip[4];
    char host_name_qzb[50];
    char prod_name_nic[50];
    char domain_name_qzb[128];
};
static_assert(sizeof(pkt_8032) == 276 && offsetof(pkt_8032, ip_addr) == 32);

struct v6addr {
    static constexpr uint8_t kUsable = 0;
    std::array<uint8_t, 16> addr;
    uint8_t prefix;
    uint8_t source;
    uint8_t state;
    uint8_t reserved;
};
static_assert(sizeof(v6addr) == 20);

struct pkt_8120 {
    static constexpr uint16_t kCommand = 0x0120;
    static constexpr uint32_t kIpv6On = 1;
    pkt_hdr header;
    uint32_t errcode;
    uint32_t ipv6_options;
    uint32_t dhcp_options;
    v6addr address[12];
    uint32_t reserved1[5];
    v6addr dns[3];
    v6addr gateway;
    v6addr route1_dest, route1_gate;
    v6addr route2_dest, route2_gate;
    v6addr route3_dest, route3_gate;
    uint32_t reserved2[8];
};
static_assert(sizeof(pkt_8120) == 512);

template <class Reply>
std::optional<Reply> query() {
    const Device device = openMP();
    pkt_hdr request{};
    Reply reply{};
    if (!device || getResponse(device.fd(), Reply::kCommand, &request, sizeof request, &reply,
                               sizeof reply) != 0) {
        return std::nullopt;
    }
    return reply;
}

}  // namespace

std::optional<std::string> get_Zel_IPv4() {
    const auto reply = query<pkt_8032>();
    if (!reply) return std::nullopt;
    const auto& octets = reply->ip_addr;
    return format("%d.%d.%d.%d", octets[3], octets[2], octets[1], octets[0]);
}

std::optional<std::string> get_Zel_IPv6() {
    const auto reply = query<pkt_8120>();
    if (!reply) return std::nullopt;
    if (reply->errcode != 0 || (reply->ipv6_options & pkt_8120::kIpv6On) == 0) return "";
    for (const v6addr& address : reply->address) {
        if (address.state == v6addr::kUsable) return ipv6_text(address.addr);
    }
    return "";
}

std::string ipv6_text(const std::array<uint8_t, 16>& address) {
    std::string text;
    for (size_t at = 0; at < address.size(); at += 2) {
        const uint16_t group = Bytes(address).be16(at);
        const bool in_gap = text.ends_with("::");
        if (group == 0 && !contains(text, "::")) {
            text += "::";
        } else if (group != 0 || !in_gap) {
            text += format("%s%04x", text.empty() || in_gap ? "" : ":", group);
        }
    }
    return text;
}
