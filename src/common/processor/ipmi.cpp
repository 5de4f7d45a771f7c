#include "common/processor/ipmi.h"

#include "common/processor/channel.h"

namespace {

constexpr uint16_t kIpmiService = 1;
constexpr uint16_t kLastSeqno = 64;
constexpr size_t kMaxMessage = 512;
constexpr int kLunBits = 2;

struct IPMIHDR {
    uint8_t NetFN_LUN;
    uint8_t Command;
};

// A request goes on with its data, a reply with the completion code and then its data.
struct MessageHead {
    pkt_hdr hdr;
    IPMIHDR ipmi;
};
static_assert(sizeof(MessageHead) == 10);

uint16_t msg_seqno = 0;

std::optional<IpmiReply> reply_to(const KCS_REQPKT& request, Bytes message) {
    const auto head = message.as<MessageHead>();
    const Bytes body = message.sub(sizeof head);
    if (body.empty() || head.hdr.seqno != msg_seqno ||
        head.ipmi.NetFN_LUN >> kLunBits != request.ucNetFN + 1 ||
        head.ipmi.Command != request.ucCommand) {
        return std::nullopt;
    }
    return IpmiReply{body.u8(0), {body.begin() + 1, body.end()}};
}

}  // namespace

std::optional<IpmiReply> OsKcsExecCmd_CHIF(int fd, const KCS_REQPKT& request) {
    const size_t size = sizeof(MessageHead) + request.data.size();
    if (size > kMaxMessage) return std::nullopt;
    msg_seqno = msg_seqno % kLastSeqno + 1;
    const MessageHead head{{static_cast<uint16_t>(size), msg_seqno, 0, kIpmiService},
                           {static_cast<uint8_t>(request.ucNetFN << kLunBits), request.ucCommand}};
    std::array<uint8_t, kMaxMessage> message{};
    Bytes::of(head).copy_to(message.data(), sizeof head);
    request.data.copy_to(message.data() + sizeof head, request.data.size());

    for (int attempt = 0; attempt < 2; ++attempt) {
        std::array<uint8_t, kMaxMessage> reply{};
        int length = 0;
        if (getResponse(fd, kOwnHeader, message.data(), size, reply.data(), reply.size(),
                        &length) == 0) {
            return reply_to(request, Bytes(reply).sub(0, length));
        }
    }
    return std::nullopt;
}
