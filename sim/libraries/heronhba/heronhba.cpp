// A vendor's FC-HBA library for the adapters in devices/fc.json. The file, an adapter and a port
// can each name one of their calls as "failing".
#include <cstring>

#include "sim/support/devices.h"
#include "sim/support/server_files.h"
#include "sim/support/wire.h"

namespace {

using sim::Json;
using sim::Wire;

constexpr uint32_t kOk = 0;
constexpr uint32_t kError = 1;
// Wider than 16 bits, as a vendor's handles may be.
constexpr uint32_t kFirstHandle = 0x50000;

// An adapter is open to one user at a time, so a handle that is never closed shows.
uint32_t open_handle = 0;

struct Refusal {};

const Json& unless_failing(const Json& part, const char* call) {
    if (part.value("failing", "") == call) throw Refusal();
    return part;
}

const Json& element(const Json& list, uint32_t index) {
    if (index >= list.size()) throw Refusal();
    return list.at(index);
}

const Json& adapters() {
    return sim::devices("fc").at("adapters");
}

const Json& open_adapter(uint32_t handle) {
    if (handle != open_handle) throw Refusal();
    return element(adapters(), handle - kFirstHandle);
}

const Json& port_of(uint32_t handle, uint32_t port) {
    return element(open_adapter(handle).at("ports"), port);
}

uint64_t hex(const Json& text) {
    return std::stoull(text.get<std::string>(), nullptr, 16);
}

// No exception may reach the caller.
template <class Work>
uint32_t status_of(const Work& work) {
    try {
        work();
        return kOk;
    } catch (const Refusal&) {
    } catch (const std::exception& error) {
        sim::log_line("tovsim", std::string("devices/fc.json: ") + error.what());
    }
    return kError;
}

uint32_t library_status(const char* call) {
    return status_of([&] { unless_failing(sim::devices("fc"), call); });
}

// A text as long as its field is left without a terminator.
Wire adapter_record(const Json& adapter) {
    return Wire(2192)
        .put_text(0, 64, "Sample Vendor")
        .put_text(64, 64, adapter.at("serial"))
        .put_text(128, 256, adapter.at("model"))
        .put_be(640, 8, hex(adapter.at("wwn")))
        .put_text(904, 256, "B1")
        .put_text(1160, 256, "2.1.7")
        .put_text(1416, 256, adapter.at("option_rom"))
        .put_text(1672, 256, adapter.at("firmware"))
        .put_le(1932, 4, adapter.value("port_count", adapter.at("ports").size()))
        .put_text(1936, 256, adapter.at("driver"));
}

uint32_t get_version() {
    return library_status("version") == kOk ? 1 : 0;
}

uint32_t load_library() {
    return library_status("load");
}

uint32_t free_library() {
    return library_status("free");
}

uint32_t get_number_of_adapters() {
    uint32_t count = 0;
    status_of([&] { count = adapters().size(); });
    return count;
}

uint32_t get_adapter_name(uint32_t index, char* name) {
    return status_of(
        [&] { Wire().put_text(0, 256, element(adapters(), index).at("name")).copy_to(name, 256); });
}

uint32_t open_by_name(const char* name) {
    if (open_handle != 0) return 0;
    status_of([&] {
        uint32_t index = 0;
        while (element(adapters(), index).at("name") != name) ++index;
        unless_failing(element(adapters(), index), "open");
        open_handle = kFirstHandle + index;
    });
    return open_handle;
}

void close_adapter(uint32_t handle) {
    if (handle == open_handle) open_handle = 0;
}

uint32_t get_adapter_attributes(uint32_t handle, void* record) {
    return status_of([&] {
        adapter_record(unless_failing(open_adapter(handle), "attributes")).copy_to(record, 2192);
    });
}

uint32_t get_port_attributes(uint32_t handle, uint32_t index, void* record) {
    return status_of([&] {
        const Json& port = unless_failing(port_of(handle, index), "attributes");
        Wire(632)
            .put_be(8, 8, hex(port.at("wwn")))
            .put_le(16, 4, 0x010100 + index)
            .put_le(24, 4, port.at("state"))
            .put_le(616, 4, 2048)
            .copy_to(record, 632);
    });
}

// Counts nothing but the frames sent, and those only where the port has "tx_frames".
uint32_t get_port_statistics(uint32_t handle, uint32_t index, void* record) {
    return status_of([&] {
        const Json& port = unless_failing(port_of(handle, index), "statistics");
        Wire(std::string(120, '\xFF'))
            .put_le(8, 8, port.value("tx_frames", int64_t{-1}))
            .copy_to(record, 120);
    });
}

}  // namespace

// The first ten of the 24 entry points; the others stay null.
extern "C" uint32_t HBA_RegisterLibrary(void* table) {
    const auto entry = [](auto* function) { return reinterpret_cast<void*>(function); };
    void* const entries[24] = {
        entry(get_version),         entry(load_library),
        entry(free_library),        entry(get_number_of_adapters),
        entry(get_adapter_name),    entry(open_by_name),
        entry(close_adapter),       entry(get_adapter_attributes),
        entry(get_port_attributes), entry(get_port_statistics),
    };
    std::memcpy(table, entries, sizeof entries);
    return library_status("register");
}

extern "C" uint32_t VRZFC_GetAdapterAttributes2(uint32_t handle, void* record) {
    return status_of([&] {
        const Json& adapter = unless_failing(open_adapter(handle), "pci");
        const Json& pci = adapter.at("pci");
        adapter_record(adapter)
            .put_le(2192, 4, hex(pci.at("board")))
            .put_u8(2196, pci.at("bus"))
            .put_u8(2197, pci.at("device").get<int>() << 3 | pci.at("function").get<int>())
            .put_le(2198, 2, pci.at("domain"))
            .copy_to(record, 2200);
    });
}
