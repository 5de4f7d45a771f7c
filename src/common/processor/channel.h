// The packet channel to the management processor.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/files.h"

inline constexpr char kChannelStem[] = "/vmfs/devices/char/vmkdriver/qvzel-d0ccb";
inline constexpr int kChannelCount = 16;
inline constexpr size_t kMaxPacket = 4096;

inline constexpr std::chrono::seconds kReplyTimeout{10};

// Set in the command code of every reply.
inline constexpr uint16_t kReplyBit = 0x8000;
// Tells getResponse that the caller has filled in the header.
inline constexpr uint16_t kOwnHeader = 0x00FF;

struct pkt_hdr {
    uint16_t pktsize;
    uint16_t seqno;
    uint16_t cmdno;
    uint16_t svc;
};
static_assert(sizeof(pkt_hdr) == 8);

using PacketBuffer = std::array<uint8_t, kMaxPacket>;

std::string channel_path(int index);

// A device for one short exchange, searched from 0 upwards; none when all are held.
Device openMP();
inline void closeMP(Device& device) {
    device.reset();
}

// A device to keep, searched from the top so that it does not get in the way of short exchanges.
struct HeldChannel {
    Device device;
    int index = -1;
};
HeldChannel hold_channel();

// Whether a read would now return at once. A signal ends the wait early, with errno EINTR.
bool await_packet(int fd, std::chrono::milliseconds timeout);

// Reads one packet and keeps `len` bytes of it, zero-filled where the packet is shorter or the read
// failed. Returns the size of the packet, or -1.
int qvzel_read(int fd, void* buffer, size_t len);

// Writes one packet, again and again while the channel is busy and the process is to run.
// Returns whether all of it was written; after a short write errno is ECOMM.
bool write_packet(int fd, Bytes packet, std::chrono::microseconds busy_pause);

// One request and its reply, which the caller has to judge. `inBuf` starts with room for the
// header. Returns 0, or -1 also after kReplyTimeout; `resp_len` receives the number of bytes kept.
int getResponse(int fd, uint16_t cmd, void* inBuf, size_t inSz, void* outBuf, size_t outSz,
                int* resp_len = nullptr);
