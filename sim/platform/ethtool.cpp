// Ethtool and interface requests, for the adapters of devices/nic.json that have a legacy driver.
//
//   "link", "driver", "firmware", "bus", "mac", "current_mac", "speed", "full_duplex", "autoneg"
//   "statistics"     pairs of a name and a count, in the driver's order
//   "traffic"        frames each way between two answers for the statistics, while the link is up
//   "failing"        the requests that fail with EIO: "driver", "link", "settings", "mac",
//                    "names", "statistics"; true for all
//   "unsupported"    likewise, with EOPNOTSUPP
//   "declining"      likewise, with a positive result and no errno, as some drivers decline
#include <sstream>

#include "sim/platform/drivers.h"
#include "sim/support/nics.h"
#include "sim/support/wire.h"

namespace sim {
namespace {

enum Ioctl : unsigned long { kHardwareAddress = 0x8927, kEthtool = 0x8946, kInterfaceMap = 0x8970 };

constexpr size_t kNameLength = 16;
constexpr uint32_t kUnknownSpeed = 0xFFFFFFFF;

Json statistics_of(const Json& nic) {
    return nic.value("statistics", Json::array());
}

std::string mac_bytes(const std::string& text) {
    std::istringstream numbers(text);
    std::string bytes;
    for (int byte = 0; numbers >> std::hex >> byte; numbers.ignore()) {
        bytes += static_cast<char>(byte);
    }
    bytes.resize(6);
    return bytes;
}

Wire settings(const std::string& /*name*/, const Json& nic) {
    const uint32_t speed = nic.at("link") ? nic.value("speed", kUnknownSpeed) : kUnknownSpeed;
    return Wire(44)
        .put_le(12, 2, speed)
        .put_u8(14, nic.value("full_duplex", true))
        .put_u8(18, nic.value("autoneg", false))
        .put_le(28, 2, speed >> 16);
}

Wire driver_info(const std::string& /*name*/, const Json& nic) {
    return Wire(196)
        .put_text(4, 32, nic.value("driver", ""))
        .put_text(36, 32, "1.0")
        .put_text(68, 32, nic.value("firmware", ""))
        .put_text(100, 32, nic.value("bus", ""))
        .put_le(180, 4, statistics_of(nic).size());
}

Wire link_state(const std::string& /*name*/, const Json& nic) {
    return Wire().put_le(4, 4, nic.at("link").get<bool>());
}

// Like a kernel, these two give all that the driver has, whatever room the caller made.
Wire statistic_names(const std::string& /*name*/, const Json& nic) {
    Wire answer = Wire().put_le(4, 4, 1).put_le(8, 4, statistics_of(nic).size());
    for (const Json& pair : statistics_of(nic)) answer.put_text(answer.size(), 32, pair.at(0));
    return answer;
}

Wire statistic_values(const std::string& name, const Json& nic) {
    const uint64_t frames = frames_passed(name, nic);
    Wire answer = Wire().put_le(4, 4, statistics_of(nic).size());
    for (const Json& pair : statistics_of(nic)) {
        answer.put_le(answer.size(), 8,
                      with_traffic(pair.at(0).get<std::string>(), pair.at(1), frames));
    }
    return answer;
}

Wire permanent_address(const std::string& /*name*/, const Json& nic) {
    return Wire().put_le(4, 4, 6).put(8, mac_bytes(nic.value("mac", "")));
}

struct Request {
    uint32_t code;
    const char* name;
    Wire (*answer)(const std::string& name, const Json& nic);
};
constexpr Request kRequests[] = {
    {0x01, "settings", settings},
    {0x03, "driver", driver_info},
    {0x0A, "link", link_state},
    {0x1B, "names", statistic_names},
    {0x1D, "statistics", statistic_values},
    {0x20, "mac", permanent_address},
};

int give(const Wire& answer, void* record) {
    answer.copy_to(record, answer.size());
    return 0;
}

int ethtool(const std::string& name, const Json& nic, void* record) {
    const uint64_t code = Wire(record, 4).le(0, 4);
    for (const Request& request : kRequests) {
        if (request.code != code || lists(nic, "unsupported", request.name)) continue;
        if (fails(nic, request.name)) return fail_with(EIO);
        if (lists(nic, "declining", request.name)) return 1;
        return give(request.answer(name, nic).put_le(0, 4, code), record);
    }
    return fail_with(EOPNOTSUPP);
}

std::optional<int> nic_ioctl(const std::string& node, unsigned long code, void* argument) {
    if (code != kEthtool && code != kHardwareAddress && code != kInterfaceMap) return std::nullopt;
    Wire request(argument, kNameLength + sizeof(void*));
    const std::string name = request.text(0, kNameLength);
    const Json* nic = find_nic(name, /*native=*/false);
    if (nic == nullptr || (node != "/dev/" + name && node != kSocketNode)) return fail_with(ENODEV);

    if (code == kEthtool) {
        return ethtool(name, *nic, reinterpret_cast<void*>(request.le(kNameLength, sizeof(void*))));
    }
    if (code == kHardwareAddress) {
        const std::string mac = nic->value("current_mac", nic->value("mac", ""));
        return give(request.put_le(kNameLength, 2, 1).put(kNameLength + 2, mac_bytes(mac)),
                    argument);
    }
    // The start and end of memory, the I/O base, the interrupt and the DMA channel.
    request.put_le(kNameLength, sizeof(long), 0x70000000)
        .put_le(kNameLength + 2 * sizeof(long), 4, 0x2000);
    return give(request, argument);
}

const bool registered = add_driver(nic_ioctl);

}  // namespace
}  // namespace sim
