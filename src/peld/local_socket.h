// The UNIX stream sockets on which local programs send AgentX PDUs to peld.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/bytes.h"
#include "common/files.h"

namespace peld {

struct Listener {
    UniqueFd socket;
    const char* failed_call = nullptr;  // with its errno
};

// Takes the path over from whoever had it.
Listener listen_at(const char* path);

// Cuts what a client sends into PDUs, however it is spread over reads.
class PduReader {
public:
    enum class ByteOrder { little_endian, as_flagged };

    PduReader(int fd, ByteOrder order, size_t longest)
        : fd_(fd), order_(order), longest_(longest) {}

    // Reads once and hands over each PDU that is complete. Returns whether the client goes on: not
    // at the end of its input, after a PDU longer than `longest`, or once `take` has returned
    // false.
    bool receive(const std::function<bool(Bytes pdu)>& take);

private:
    uint64_t size_of(Bytes pdu) const;

    int fd_;
    ByteOrder order_;
    size_t longest_;
    std::vector<uint8_t> pending_;
};

}  // namespace peld
