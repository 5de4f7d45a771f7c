// IPMI requests to the management processor, over the channel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"

struct KCS_REQPKT {
    uint8_t ucNetFN;
    uint8_t ucCommand;
    Bytes data;  // at most 502 bytes
};

struct IpmiReply {
    uint8_t completion_code;
    std::vector<uint8_t> data;
};

// Nothing when the exchange failed twice, or when what came back is not this request's reply.
std::optional<IpmiReply> OsKcsExecCmd_CHIF(int fd, const KCS_REQPKT& request);
