#include "common/processor/channel.h"

#include <fcntl.h>

#include <cerrno>

#include "common/text.h"
#include "common/timing.h"

namespace {

constexpr unsigned long kReadPacketRequest = 256;
constexpr uint16_t kShortExchangeSeqno = 0xDEAD;

Device open_channel(int index) {
    return open_device(channel_path(index), O_RDWR | O_EXCL);
}

}  // namespace

std::string channel_path(int index) {
    return format("%s%d", kChannelStem, index);
}

Device openMP() {
    for (int index = 0; index < kChannelCount; ++index) {
        if (Device device = open_channel(index)) return device;
    }
    return Device();
}

HeldChannel hold_channel() {
    for (int index = kChannelCount - 1; index >= 0; --index) {
        if (Device device = open_channel(index)) return {std::move(device), index};
    }
    return HeldChannel{Device()};
}

bool await_packet(int fd, std::chrono::milliseconds timeout) {
    pollfd channel{fd, POLLIN, 0};
    const int ready = platform::poll({&channel, 1}, timeout);
    if (ready == 0) errno = ETIMEDOUT;
    return ready > 0;
}

int qvzel_read(int fd, void* buffer, size_t len) {
    PacketBuffer packet{};
    const int result = platform::ioctl(fd, kReadPacketRequest, packet.data());
    Bytes(packet).copy_to(buffer, len);
    return std::min<int>(result, kMaxPacket);
}

bool write_packet(int fd, Bytes packet, std::chrono::microseconds busy_pause) {
    // A channel that stays busy is as good as a reply that does not come.
    const auto give_up = platform::steady_clock() + kReplyTimeout;
    for (;;) {
        const ssize_t written = platform::write_device(fd, packet.data(), packet.size());
        if (written == static_cast<ssize_t>(packet.size())) return true;
        if (written >= 0) errno = ECOMM;
        if (errno != EBUSY || !keep_running()) return false;
        if (platform::steady_clock() >= give_up) return false;
        platform::sleep(busy_pause);
    }
}

int getResponse(int fd, uint16_t cmd, void* inBuf, size_t inSz, void* outBuf, size_t outSz,
                int* resp_len) {
    if (cmd != kOwnHeader) {
        const pkt_hdr header{static_cast<uint16_t>(inSz), kShortExchangeSeqno, cmd, 0};
        Bytes::of(header).copy_to(inBuf, inSz);
    }
    if (platform::write_device(fd, inBuf, inSz) != static_cast<ssize_t>(inSz)) return -1;
    platform::sleep(100us);
    if (!await_packet(fd, kReplyTimeout)) return -1;
    const int size = qvzel_read(fd, outBuf, outSz);
    if (size < 0) return -1;
    if (resp_len != nullptr) *resp_len = static_cast<int>(std::min<size_t>(size, outSz));
    return 0;
}
