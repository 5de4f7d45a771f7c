#include "peld/local_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <cinttypes>

#include "peld/bmc.h"
#include "peld/log.h"

namespace peld {

Listener listen_at(const char* path) {
    constexpr int kBacklog = 5;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {std::move(fd), "socket"};
    remove_file(path);
    if (platform::bind_socket(fd.fd(), path) != 0) return {std::move(fd), "bind"};
    if (listen(fd.fd(), kBacklog) != 0) return {std::move(fd), "listen"};
    return {std::move(fd)};
}

uint64_t PduReader::size_of(Bytes pdu) const {
    const auto header = pdu.as<pdu_hdr>();
    const bool swapped =
        order_ == ByteOrder::as_flagged && (header.flags & kAgentxNetworkByteOrder) != 0;
    const uint64_t payload =
        swapped ? __builtin_bswap32(header.payload_length) : header.payload_length;
    return sizeof header + payload;
}

bool PduReader::receive(const std::function<bool(Bytes pdu)>& take) {
    uint8_t buffer[kMaxPdu];
    const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
    if (count <= 0) return count < 0 && errno == EINTR;
    append(pending_, Bytes(buffer, count));

    Bytes rest(pending_);
    while (rest.size() >= sizeof(pdu_hdr)) {
        const uint64_t size = size_of(rest);
        if (size > longest_) {
            pellog(LOG_ERR,
                   "Failed: AgentX PDU of %" PRIu64 " bytes exceeds %zu. Closing the client.\n",
                   size, longest_);
            return false;
        }
        if (size > rest.size()) break;
        if (!take(rest.sub(0, size))) return false;
        rest = rest.sub(size);
    }
    pending_.erase(pending_.begin(), pending_.end() - static_cast<ptrdiff_t>(rest.size()));
    return true;
}

}  // namespace peld
