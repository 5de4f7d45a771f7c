// The NIC management library, for the adapters of devices/nic.json that have a native driver.
//
//   "link"           true, false, or the very text that the library is to give
//   "driver", "firmware", "mac", "speed", "full_duplex"
//   "statistics"     by the names of the library's record
//   "traffic"        frames each way between two answers for the statistics, while the link is up
//   "failing"        the commands that fail: "properties", "driver", "statistics"; true for all
#include "sim/support/nics.h"
#include "sim/support/server_files.h"
#include "sim/support/wire.h"

namespace sim {
namespace {

enum Command { kProperties = 1, kStatistics = 6, kDriverInfo = 10 };
enum Result { kDone = 0, kFailed = 1, kTooLittleRoom = 2 };

constexpr const char* kCounts[] = {
    "packetsRx",       "packetsTx",       "bytesRx",         "bytesTx",
    "droppedRx",       "droppedTx",       "multicastPktsRx", "broadcastPktsRx",
    "multicastPktsTx", "broadcastPktsTx", "errorsRx",        "rxLengthErrors",
    "rxCrcErrors",     "rxFrameErrors",   "errorsTx",        "txCarrierErrors"};

Result give(const Wire& answer, void* record) {
    answer.copy_to(record, answer.size());
    return kDone;
}

// A list is a count and a pointer. Returns whether the caller's had room.
bool fill_list(Wire& record, size_t at, const std::vector<std::string>& entries) {
    const bool fits = record.le(at, 4) >= entries.size();
    record.put_le(at, 4, entries.size());
    if (!fits) return false;
    Wire texts;
    for (const auto& entry : entries) texts.put_text(texts.size(), 64, entry);
    give(texts, reinterpret_cast<void*>(record.le(at + sizeof(void*), sizeof(void*))));
    return true;
}

Result properties(const Json& nic, void* record) {
    constexpr size_t kLists = 776;
    constexpr size_t kList = 2 * sizeof(void*);
    Wire answer(record, kLists + 3 * kList);
    bool fits = fill_list(answer, kLists, {"TP"});
    fits &= fill_list(answer, kLists + kList, {"100baseT/Half", "100baseT/Full", "1000baseT/Full"});
    fits &= fill_list(answer, kLists + 2 * kList, {"Magic packet", "Link change"});
    if (fits) {
        const Json& link = nic.at("link");
        const bool up = link != false;
        answer.put_text(0, 256,
                        link.is_string() ? link.get<std::string>()
                        : up             ? "Up"
                                         : "Down")
            .put_text(256, 256, up && nic.value("full_duplex", true) ? "Full" : "Half")
            .put_text(512, 256, nic.value("mac", ""))
            .put_le(768, 8, up ? nic.value("speed", int64_t{-1}) : 0);
    }
    give(answer, record);
    return fits ? kDone : kTooLittleRoom;
}

Result driver_info(const Json& nic, void* record) {
    return give(Wire()
                    .put_text(0, 128, nic.value("driver", ""))
                    .put_text(128, 128, nic.value("firmware", ""))
                    .put_text(256, 128, "1.0"),
                record);
}

Result statistics(const std::string& adapter, const Json& nic, void* record) {
    const Json counts = nic.value("statistics", Json::object());
    const uint64_t frames = frames_passed(adapter, nic);
    Wire answer;
    for (const char* name : kCounts) {
        answer.put_le(answer.size(), 8, with_traffic(name, counts.value(name, 0ULL), frames));
    }
    return give(answer, record);
}

Result answer(int command, const std::string& adapter, const Json& nic, void* record) {
    if (command == kProperties && !fails(nic, "properties")) return properties(nic, record);
    if (command == kDriverInfo && !fails(nic, "driver")) return driver_info(nic, record);
    if (command == kStatistics && !fails(nic, "statistics")) {
        return statistics(adapter, nic, record);
    }
    return kFailed;
}

}  // namespace
}  // namespace sim

extern "C" int NicMgmtCall(int command, const char* name, void* record) {
    try {
        const sim::Json* nic = sim::find_nic(name, /*native=*/true);
        return nic != nullptr ? sim::answer(command, name, *nic, record) : sim::kFailed;
    } catch (const std::exception& error) {
        sim::log_line("tovsim", std::string(name) + ": " + error.what());  // a mistake in devices/
        return sim::kFailed;
    }
}
