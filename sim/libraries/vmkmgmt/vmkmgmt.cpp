// The kernel-management library, with the NVMe driver and the disks of devices/nvme.json behind it.
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <optional>

#include "sim/support/devices.h"
#include "sim/support/server_files.h"
#include "sim/support/wire.h"

namespace {

using sim::Json;
using sim::Wire;

constexpr char kDriverInterface[] = "nvmeMgmt";
constexpr char kAdapterPrefix[] = "nvmeMgmt-";
constexpr int kZeroCelsius = 273;
enum NvmeStatus { kInvalidField = 2, kInternalError = 6 };

// An open interface: an adapter's, or without one the driver's.
struct Interface {
    std::string adapter;
};

// A signature's callbacks, each as "id(type:size,type:size)".
std::string declared_callbacks(const Wire& signature) {
    constexpr size_t kPointer = sizeof(void*);
    constexpr size_t kFlags = 2 * kPointer;
    constexpr size_t kSize = kPointer == 8 ? 64 : 52;
    const auto* first = reinterpret_cast<const char*>(signature.le(72, kPointer));
    std::string text;
    for (size_t i = 0; i < signature.le(68, 4); ++i) {
        const Wire callback(first + i * kSize, kSize);
        if (callback.le(0, 4) != 1 || callback.u8(kFlags) != 1) return "";  // kernel, synchronous
        text += std::to_string(callback.le(kSize - 8, 8)) + "(";
        for (size_t p = 0; p < callback.u8(kFlags + 1); ++p) {
            text += (p > 0 ? "," : "") + std::to_string(callback.le(kFlags + 20 + 4 * p, 4)) + ":" +
                    std::to_string(callback.le(kFlags + 4 + 4 * p, 4));
        }
        text += ")";
    }
    return text;
}

bool fails(const Json& disk, const char* step) {
    const Json failing = disk.value("failing", Json::array());
    return std::find(failing.begin(), failing.end(), step) != failing.end();
}

std::optional<Interface> find_interface(const Wire& signature) {
    const Json& disks = sim::devices("nvme");
    // The driver is not loaded on a server without such disks.
    if (disks.empty() || signature.le(0, 4) != 0x1000000 || signature.text(36, 32) != "VMware") {
        return std::nullopt;
    }
    const std::string name = signature.text(4, 32);
    const std::string callbacks = declared_callbacks(signature);
    if (name == kDriverInterface && callbacks == "16(1:4,1:5120)") return Interface{};
    if (callbacks != "16(0:4,1:208)17(0:4,2:120)") return std::nullopt;
    for (const auto& [adapter, disk] : disks.items()) {
        if (name == kAdapterPrefix + adapter && !fails(disk, "open")) return Interface{adapter};
    }
    return std::nullopt;
}

// Counts every adapter, also those for which the array has no room.
int list_adapters(void* count, void* array) {
    Wire list;
    for (const auto& [adapter, disk] : sim::devices("nvme").items()) {
        if (fails(disk, "list")) continue;
        Wire record(80);
        record.put_text(0, 32, adapter).put_text(32, 32, kAdapterPrefix + adapter);
        list.bytes += record.put_le(64, 8, disk.value("status", uint64_t{1})).bytes;
    }
    Wire().put_le(0, 4, list.size() / 80).copy_to(count, 4);
    list.copy_to(array, 5120);
    return 0;
}

Wire controller_identity(const Json& disk) {
    return Wire(4096)
        .put_text(4, 20, disk.value("serial", ""), ' ')
        .put_text(24, 40, disk.value("model", ""), ' ')
        .put_text(64, 8, disk.value("firmware", ""), ' ');
}

// Offers two block formats, 512 bytes and the disk's own, and uses the second.
Wire namespace_identity(const Json& disk) {
    return Wire(4096)
        .put_le(0, 8, disk.value("blocks", uint64_t{0}))
        .put_u8(25, 1)
        .put_u8(26, 1)
        .put_u8(130, 9)
        .put_u8(134, std::countr_zero(disk.value("block_size", 512U)));
}

Wire health_page(const Json& disk) {
    return Wire(512)
        .put_u8(0, disk.value("critical_warning", 0))
        .put_le(1, 2, disk.value("temperature", 0) + kZeroCelsius)
        .put_u8(5, disk.value("percent_used", 0))
        .put_le(128, 8, disk.value("power_on_hours", uint64_t{0}));
}

struct Answer {
    const char* step;
    Wire data;
    int result = 0;
};

std::optional<Answer> answer(const Json& disk, const Wire& io) {
    const auto is = [&](uint8_t opcode, uint32_t namespace_id, uint32_t dword10) {
        return io.u8(0) == opcode && io.le(4, 4) == namespace_id && io.le(40, 4) == dword10;
    };
    if (is(0x06, 0, 1)) return Answer{"identify", controller_identity(disk)};
    if (is(0x06, 1, 0)) return Answer{"namespace", namespace_identity(disk)};
    if (is(0x02, 0xFFFFFFFF, 0x007F0002)) return Answer{"health", health_page(disk)};
    if (is(0x0A, 0, 4)) return Answer{"threshold", {}, disk.value("threshold", 0) + kZeroCelsius};
    return std::nullopt;
}

int pass_through(const Json& disk, const void* command, void* record) {
    Wire io(record, 120);
    if (Wire(command, 4).le(0, 4) != 1 || io.u8(81) != 1 || io.le(96, 8) == 0) return EINVAL;
    const auto reply = answer(disk, io);
    if (!reply || reply->data.size() != io.le(88, 4)) {
        io.put_le(84, 4, kInvalidField);
    } else if (fails(disk, reply->step)) {
        io.put_le(84, 4, kInternalError);
    } else {
        reply->data.copy_to(reinterpret_cast<void*>(io.le(104, 8)), reply->data.size());
        io.put_le(64, 4, reply->result);
    }
    io.copy_to(record, io.size());
    return 0;
}

// A mistake in devices/ fails the call.
template <class Call>
int checked(const Call& call) {
    try {
        return call();
    } catch (const std::exception& error) {
        sim::log_line("tovsim", std::string("nvme: ") + error.what());
        return EIO;
    }
}

}  // namespace

extern "C" int vmk_MgmtUserInit(const void* signature, uint64_t /*cookie*/, void** handle) {
    return checked([&] {
        const auto interface = find_interface(Wire(signature, 72 + sizeof(void*)));
        if (!interface) return ENOENT;
        *handle = new Interface(*interface);
        return 0;
    });
}

extern "C" int vmk_MgmtUserCallbackInvokeInt(void* handle, uint64_t instance, uint32_t callback,
                                             uint32_t parameters, ...) {
    if (instance != 0 || parameters != 2) return EINVAL;
    va_list arguments;
    va_start(arguments, parameters);
    void* first = va_arg(arguments, void*);
    void* second = va_arg(arguments, void*);
    va_end(arguments);

    const std::string& adapter = static_cast<Interface*>(handle)->adapter;
    if (callback != (adapter.empty() ? 16 : 17)) return EINVAL;
    return checked([&] {
        return adapter.empty() ? list_adapters(first, second)
                               : pass_through(sim::devices("nvme").at(adapter), first, second);
    });
}

extern "C" int vmk_MgmtUserDestroy(void* handle) {
    delete static_cast<Interface*>(handle);
    return 0;
}
