#include "common/processor/nvram.h"

#include <cstddef>

#include "common/processor/channel.h"
#include "common/processor/ipmi.h"
#include "common/timing.h"

namespace {

constexpr uint8_t kOemNetFn = 0x36;
constexpr uint8_t kNvramAccess = 0x02;
constexpr int kReadAttempts = 3;

enum SubType : uint8_t { kGet = 4, kSet = 5 };

// Followed by the name, a NUL and, for a set, the value.
struct [[gnu::packed]] NVRAM_ACCESS_REQUEST {
    uint8_t ucSubType;
    uint16_t usSize;
};
static_assert(sizeof(NVRAM_ACCESS_REQUEST) == 3);

// Followed, for a get, by the value.
struct NVRAM_ACCESS_RESPONSE {
    uint8_t ucSubType;
    uint8_t ucStatus;
    uint16_t usSize;
};
static_assert(sizeof(NVRAM_ACCESS_RESPONSE) == 4);

// The response, which reaches at least to its status.
std::optional<std::vector<uint8_t>> OsExecuteOEMNVRAMAccessCommand(int fd,
                                                                   NVRAM_ACCESS_REQUEST head,
                                                                   std::string_view name,
                                                                   Bytes value) {
    std::vector<uint8_t> request(Bytes::of(head).begin(), Bytes::of(head).end());
    append(request, name);
    request.push_back('\0');
    append(request, value);
    const auto reply = OsKcsExecCmd_CHIF(fd, {kOemNetFn, kNvramAccess, request});
    if (!reply || reply->completion_code != 0 ||
        reply->data.size() <= offsetof(NVRAM_ACCESS_RESPONSE, ucStatus)) {
        return std::nullopt;
    }
    return reply->data;
}

std::optional<NvramReply> get_with_retries(const NvramSetting& setting) {
    const Device device = openMP();
    if (!device) return std::nullopt;
    for (int attempt = 1;; ++attempt) {
        auto reply = OsGetEV(device.fd(), setting.name, setting.size);
        if (reply || attempt == kReadAttempts) return reply;
        platform::sleep(1s);
    }
}

}  // namespace

std::optional<uint8_t> OsSetEV(int fd, std::string_view name, Bytes value) {
    const auto response = OsExecuteOEMNVRAMAccessCommand(
        fd, {kSet, static_cast<uint16_t>(value.size())}, name, value);
    if (!response) return std::nullopt;
    return Bytes(*response).as<NVRAM_ACCESS_RESPONSE>().ucStatus;
}

std::optional<NvramReply> OsGetEV(int fd, std::string_view name, uint16_t capacity) {
    const auto response = OsExecuteOEMNVRAMAccessCommand(fd, {kGet, capacity}, name, {});
    if (!response) return std::nullopt;
    const auto head = Bytes(*response).as<NVRAM_ACCESS_RESPONSE>();
    if (head.ucStatus != kNvramDone || head.usSize > capacity) return NvramReply{head.ucStatus};
    if (response->size() < sizeof head + head.usSize) return std::nullopt;
    const Bytes value = Bytes(*response).sub(sizeof head, head.usSize);
    return NvramReply{kNvramDone, {value.begin(), value.end()}};
}

std::optional<uint32_t> read_setting(const NvramSetting& setting) {
    const auto reply = get_with_retries(setting);
    if (!reply) return std::nullopt;
    if (reply->status == kNvramNoSuchVariable) {
        write_setting(setting, 0);
        return 0;
    }
    if (reply->status != kNvramDone && setting.on_read_refused != nullptr) {
        setting.on_read_refused(reply->status);
    }
    if (reply->value.empty()) return std::nullopt;
    return Bytes(reply->value).le32(0);
}

bool write_setting(const NvramSetting& setting, uint32_t value) {
    const Device device = openMP();
    if (!device) return false;
    const auto status = OsSetEV(device.fd(), setting.name, Bytes::of(value).sub(0, setting.size));
    if (!status) return false;
    if (*status != kNvramDone && setting.on_write_refused != nullptr)
        setting.on_write_refused(*status);
    return *status == kNvramDone;
}
