// Named variables in the management processor's NVRAM, which outlive reboots of the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"

// Any other status is a failure.
enum NvramStatus : uint8_t { kNvramDone = 0, kNvramNoSuchVariable = 0x88 };

struct NvramReply {
    uint8_t status;
    std::vector<uint8_t> value;  // empty when it is longer than was asked for
};

// Both return nothing when the command itself failed.
std::optional<uint8_t> OsSetEV(int fd, std::string_view name, Bytes value);
std::optional<NvramReply> OsGetEV(int fd, std::string_view name, uint16_t capacity);

// A variable that holds a little-endian number of up to four bytes.
struct NvramSetting {
    const char* name;
    uint16_t size;
    // Told when the processor answers with a failure status.
    void (*on_read_refused)(unsigned status) = nullptr;
    void (*on_write_refused)(unsigned status) = nullptr;
};

// Each opens a channel device of its own. A setting that does not exist yet is created as 0; one
// that cannot be read yields nothing, which is not the same as off.
std::optional<uint32_t> read_setting(const NvramSetting& setting);
bool write_setting(const NvramSetting& setting, uint32_t value);
