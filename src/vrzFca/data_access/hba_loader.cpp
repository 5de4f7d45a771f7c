#include "vrzFca/data_access/hba_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <utility>

#include "common/bytes.h"
#include "common/files.h"
#include "common/snmp.h"
#include "common/text.h"

namespace {

constexpr const char* kConfigurationFiles[] = {
    "/opt/diri/hba.conf",
    "/opt/qvn/qvn-fc/qvn-hba.conf",
    "/opt/qv/qv-fc/qv-hba.conf",
};
constexpr char kPathCharacters[] =
    "-./_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr size_t kMaxLibraries = 32;
constexpr size_t kMaxAdapters = 64;
constexpr size_t kMaxPath = 255;

struct HBA_ADAPTER_INFO {
    std::string name;
    uint32_t libraryindex;
};

// Filled before any library is opened and not resized afterwards: a library may keep the address
// of its entry points.
std::vector<HBA_LIBRARY_INFO> librarytable;
std::vector<HBA_ADAPTER_INFO> adaptertable;

std::optional<HBA_LIBRARY_INFO> parse_line(std::string_view line) {
    const size_t separator = line.find(contains(line, "\t") ? '\t' : ' ');
    const size_t path_start = line.find_first_not_of(" \t", separator);
    if (line.starts_with('#') || separator == 0 || path_start == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view path = line.substr(path_start);
    path = path.substr(0, path.find_first_not_of(kPathCharacters));
    // Cut short, it would name some other file.
    if (path.size() > kMaxPath) return std::nullopt;
    return HBA_LIBRARY_INFO{cut(line.substr(0, separator), 63), std::string(path)};
}

template <class Function>
Function* find_function(const HBA_LIBRARY_INFO& library, const char* name) {
    return reinterpret_cast<Function*>(dlsym(library.hLibrary, name));
}

HBA_LIBRARY_STATUS load(HBA_LIBRARY_INFO& library) {
    using enum HBA_LIBRARY_STATUS;
    // To dlopen, an empty name means this program.
    if (library.LibraryPath.empty()) return unknown;
    library.hLibrary = dlopen(platform::local_path(library.LibraryPath).c_str(), RTLD_LAZY);
    if (library.hLibrary == nullptr) return unknown;

    const auto register_library =
        find_function<HBA_STATUS(HBA_ENTRYPOINTS*)>(library, "HBA_RegisterLibrary");
    if (register_library == nullptr) return unknown;
    HBA_ENTRYPOINTS& entries = library.functionTable;
    if (register_library(&entries) != HBA_STATUS_OK) return not_loaded;

    if (entries.GetVersionHandler == nullptr) return unknown;
    if (entries.GetVersionHandler() == 0) return not_loaded;
    if (entries.LoadLibraryHandler == nullptr) return unknown;
    return entries.LoadLibraryHandler() == HBA_STATUS_OK ? loaded : not_loaded;
}

void list_adapters(uint32_t libraryindex) {
    const HBA_LIBRARY_INFO& library = librarytable[libraryindex];
    const HBA_ENTRYPOINTS& entries = library.functionTable;
    if (library.status != HBA_LIBRARY_STATUS::loaded ||
        entries.GetNumberOfAdaptersHandler == nullptr || entries.GetAdapterNameHandler == nullptr) {
        return;
    }
    const uint32_t count = entries.GetNumberOfAdaptersHandler();
    for (uint32_t i = 0; i < count && adaptertable.size() < kMaxAdapters; ++i) {
        char name[256] = {};
        entries.GetAdapterNameHandler(i, name);
        adaptertable.push_back({Bytes::of(name).text(), libraryindex});
    }
}

}  // namespace

std::vector<HBA_LIBRARY_INFO> parse_hba_conf(std::string text) {
    std::vector<HBA_LIBRARY_INFO> libraries;
    Lines lines(std::move(text));
    while (!lines.at_end() && libraries.size() < kMaxLibraries) {
        if (auto library = parse_line(lines.next_or_empty())) {
            libraries.push_back(std::move(*library));
        }
    }
    return libraries;
}

HBA_STATUS HBA_LoadLibrary() {
    // The table is about to be refilled, and no library may keep an address in the old one.
    HBA_FreeLibrary();
    for (const char* file : kConfigurationFiles) {
        auto text = read_file(file);
        if (!text) continue;
        librarytable = parse_hba_conf(std::move(*text));
        for (auto& library : librarytable) {
            library.status = load(library);
            DEBUGMSGTL(("fcahc:init", "library %s, %s: %s\n", library.LibraryName.c_str(),
                        library.LibraryPath.c_str(),
                        library.status == HBA_LIBRARY_STATUS::loaded ? "loaded" : "not loaded"));
        }
        return HBA_STATUS_OK;
    }
    return HBA_STATUS_ERROR;
}

HBA_STATUS HBA_FreeLibrary() {
    HBA_STATUS result = HBA_STATUS_OK;
    for (auto& library : librarytable) {
        const auto free_library = library.functionTable.FreeLibraryHandler;
        if (library.status == HBA_LIBRARY_STATUS::loaded && free_library != nullptr) {
            result = free_library();
        }
        // One that did not start is open all the same.
        if (library.hLibrary != nullptr) dlclose(std::exchange(library.hLibrary, nullptr));
        library.status = HBA_LIBRARY_STATUS::not_loaded;
    }
    adaptertable.clear();
    return result;
}

bool HBA_AnyLibraryLoaded() {
    return std::any_of(librarytable.begin(), librarytable.end(), [](const auto& library) {
        return library.status == HBA_LIBRARY_STATUS::loaded;
    });
}

uint32_t HBA_GetNumberOfAdapters() {
    adaptertable.clear();
    for (uint32_t i = 0; i < librarytable.size(); ++i) list_adapters(i);
    return adaptertable.size();
}

std::optional<std::string> HBA_GetAdapterName(uint32_t adapter) {
    if (adapter >= adaptertable.size()) return std::nullopt;
    return adaptertable[adapter].name;
}

const HBA_LIBRARY_INFO* HBA_GetLibraryPath(uint32_t adapter) {
    if (adapter >= adaptertable.size()) return nullptr;
    return &librarytable[adaptertable[adapter].libraryindex];
}

HBA_HANDLE HBA_OpenAdapter(std::string name) {
    const auto adapter = std::find_if(adaptertable.begin(), adaptertable.end(),
                                      [&](const auto& known) { return known.name == name; });
    if (adapter == adaptertable.end()) return 0;
    HBA_LIBRARY_INFO& library = librarytable[adapter->libraryindex];
    const auto open_adapter = library.functionTable.OpenAdapterHandler;
    const HBA_HANDLE opened = open_adapter != nullptr ? open_adapter(name.data()) : 0;
    if (opened == 0) return 0;
    library.trueVendorHandle = opened;
    // A vendor handle such as 0x10000 from the first library must not look like a failure.
    return std::max<HBA_HANDLE>(adapter->libraryindex << 16 | (opened & 0xFFFF), 1);
}

CheckedHandle HBA_CheckLibrary(HBA_HANDLE handle) {
    const size_t index = handle >> 16;
    if (index >= kMaxLibraries) return {HBA_STATUS_ERROR_INVALID_HANDLE};
    if (index >= librarytable.size() || librarytable[index].status != HBA_LIBRARY_STATUS::loaded) {
        return {HBA_STATUS_ERROR};
    }
    return {HBA_STATUS_OK, &librarytable[index]};
}

TenikPCIInfo getTenikPCIInfo(const HBA_LIBRARY_INFO& library) {
    const auto extension = find_function<HBA_STATUS(HBA_HANDLE, VRZFC_ADAPTERATTRIBUTES*)>(
        library, "VRZFC_GetAdapterAttributes2");
    if (extension == nullptr) {
        return {kNoExtension, "unable to dlsym for VRZFC_GetAdapterAttributes2"};
    }
    VRZFC_ADAPTERATTRIBUTES record{};
    if (const HBA_STATUS status = extension(library.trueVendorHandle, &record)) {
        return {kExtensionFailed,
                format("fail to read adapter attribs, adapterHandle 0x%x, retStatus 0x%x",
                       library.trueVendorHandle, status)};
    }
    return {0, "pass", record.pci};
}
