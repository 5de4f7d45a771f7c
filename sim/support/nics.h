// The network adapters of devices/nic.json, which are keyed by their names.
#pragma once

#include <algorithm>
#include <map>
#include <string_view>

#include "sim/support/devices.h"

namespace sim {

// Null unless there is such an adapter, with that kind of driver.
inline const Json* find_nic(const std::string& name, bool native) {
    const Json& nics = devices("nic");
    const auto nic = nics.find(name);
    return nic != nics.end() && nic->value("native", false) == native ? &*nic : nullptr;
}

// Whether the adapter has that key, with true or with a list that names the request.
inline bool lists(const Json& nic, const char* key, const char* request) {
    const Json requests = nic.value(key, Json::array());
    return requests == true || std::count(requests.begin(), requests.end(), request) > 0;
}

inline bool fails(const Json& nic, const char* request) {
    return lists(nic, "failing", request);
}

// "traffic" is the frames that pass each way, while the link is up, from one answered request for
// the counters to the next. Returns all that have passed, this request's included.
inline uint64_t frames_passed(const std::string& name, const Json& nic) {
    static std::map<std::string, uint64_t> passed;
    uint64_t& frames = passed[name];
    if (nic.value("link", Json(false)) != false) frames += nic.value("traffic", uint64_t{0});
    return frames;
}

// A count of the driver's, with the traffic that has passed since the file was written.
inline uint64_t with_traffic(std::string_view counter, uint64_t count, uint64_t frames) {
    // Both families' names for the counts that traffic moves, and the octets of one frame.
    constexpr std::pair<std::string_view, uint64_t> kMoved[] = {
        {"packetsRx", 1},        {"packetsTx", 1},        {"bytesRx", 64},  {"bytesTx", 64},
        {"rx_packets", 1},       {"tx_packets", 1},       {"rx_bytes", 64}, {"tx_bytes", 64},
        {"rx_ucast_packets", 1}, {"tx_ucast_packets", 1},
    };
    for (const auto& [name, octets] : kMoved) {
        if (name == counter) return count + frames * octets;
    }
    return count;
}

}  // namespace sim
