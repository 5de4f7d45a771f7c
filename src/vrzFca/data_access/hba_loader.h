// The FC-HBA API over the libraries of several vendors: one list of adapters, and handles that lead
// each call to the library that owns the adapter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vrzFca/data_access/hba_api.h"

enum class HBA_LIBRARY_STATUS { unknown, loaded, not_loaded };

struct HBA_LIBRARY_INFO {
    std::string LibraryName;
    std::string LibraryPath;
    void* hLibrary = nullptr;
    HBA_ENTRYPOINTS functionTable{};
    HBA_LIBRARY_STATUS status = HBA_LIBRARY_STATUS::unknown;
    // Of the adapter that was opened last. Every call goes there, so finish with one adapter before
    // opening the next.
    HBA_HANDLE trueVendorHandle = 0;
};

// The libraries that an hba.conf names, not yet opened.
std::vector<HBA_LIBRARY_INFO> parse_hba_conf(std::string text);

constexpr uint32_t HBA_GetVersion() {
    return 1;
}

// Frees what was loaded, and loads afresh. Fails only when there is no hba.conf; a library that
// does not load just has no adapters.
HBA_STATUS HBA_LoadLibrary();
// The answer of the last library that was asked to free itself.
HBA_STATUS HBA_FreeLibrary();
bool HBA_AnyLibraryLoaded();

// Asks the libraries anew, and so renumbers the adapters.
uint32_t HBA_GetNumberOfAdapters();
std::optional<std::string> HBA_GetAdapterName(uint32_t adapter);
// The library that owns an adapter; null for an illegal index.
const HBA_LIBRARY_INFO* HBA_GetLibraryPath(uint32_t adapter);

// The library's index in the upper half and the vendor's handle in the lower; 0 on failure.
HBA_HANDLE HBA_OpenAdapter(std::string name);

struct CheckedHandle {
    HBA_STATUS status;
    const HBA_LIBRARY_INFO* library = nullptr;  // when the status is good
};
CheckedHandle HBA_CheckLibrary(HBA_HANDLE handle);

// Calls one entry point of the library behind a handle, with the vendor's own handle in its place.
template <auto entry>
struct PassThrough;

template <class Result, class... Argument,
          Result (*HBA_ENTRYPOINTS::*entry)(HBA_HANDLE, Argument...)>
struct PassThrough<entry> {
    Result operator()(HBA_HANDLE handle, Argument... arguments) const {
        const auto [status, library] = HBA_CheckLibrary(handle);
        if (status != HBA_STATUS_OK) return static_cast<Result>(status);
        const auto function = library->functionTable.*entry;
        if (function == nullptr) return static_cast<Result>(HBA_STATUS_ERROR);
        return function(library->trueVendorHandle, arguments...);
    }
};

inline constexpr PassThrough<&HBA_ENTRYPOINTS::CloseAdapterHandler> HBA_CloseAdapter;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::GetAdapterAttributesHandler>
    HBA_GetAdapterAttributes;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::GetAdapterPortAttributesHandler>
    HBA_GetAdapterPortAttributes;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::GetPortStatisticsHandler> HBA_GetPortStatistics;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::GetDiscoveredPortAttributesHandler>
    HBA_GetDiscoveredPortAttributes;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::GetPortAttributesByWWNHandler>
    HBA_GetPortAttributesByWWN;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::SendCTPassThruHandler> HBA_SendCTPassThru;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::GetEventBufferHandler> HBA_GetEventBuffer;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::SetRNIDMgmtInfoHandler> HBA_SetRNIDMgmtInfo;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::GetRNIDMgmtInfoHandler> HBA_GetRNIDMgmtInfo;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::SendRNIDHandler> HBA_SendRNID;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::RefreshInformationHandler> HBA_RefreshInformation;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::ResetStatisticsHandler> HBA_ResetStatistics;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::GetFcpTargetMappingHandler> HBA_GetFcpTargetMapping;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::GetFcpPersistentBindingHandler>
    HBA_GetFcpPersistentBinding;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::ScsiInquiryHandler> HBA_SendScsiInquiry;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::ReportLUNsHandler> HBA_SendReportLUNs;
inline constexpr PassThrough<&HBA_ENTRYPOINTS::ReadCapacityHandler> HBA_SendReadCapacity;

inline constexpr int kNoExtension = -2;
inline constexpr int kExtensionFailed = -3;

struct TenikPCIInfo {
    int result;
    std::string statusText;
    FcPciInfo pci{};  // when the result is 0
};

// Where the library's open adapter sits. The API has no call for that, so it takes an extension.
TenikPCIInfo getTenikPCIInfo(const HBA_LIBRARY_INFO& library);
