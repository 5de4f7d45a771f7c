// The records and entry points of the FC-HBA API, version 1, as a vendor's library sees them.
// A library may fill a text field to its last byte, so none may be read as a C string.
#pragma once

#include <array>
#include <cstdint>

using HBA_HANDLE = uint32_t;  // 0 is a failed open
using HBA_STATUS = uint32_t;

inline constexpr HBA_STATUS HBA_STATUS_OK = 0;
inline constexpr HBA_STATUS HBA_STATUS_ERROR = 1;
inline constexpr HBA_STATUS HBA_STATUS_ERROR_INVALID_HANDLE = 3;

enum PortState : uint32_t {
    kPortUnknown = 1,
    kPortOnline = 2,
    kPortOffline = 3,
    kPortBypassed = 4,
    kPortDiagnostics = 5,
    kPortLinkDown = 6,
    kPortError = 7,
    kPortLoopback = 8,
};

using HBA_WWN = std::array<uint8_t, 8>;
using HBA_FC4TYPES = std::array<uint8_t, 32>;

struct HBA_ADAPTERATTRIBUTES {
    char Manufacturer[64];
    char SerialNumber[64];
    char Model[256];
    char ModelDescription[256];
    HBA_WWN NodeWWN;
    char NodeSymbolicName[256];
    char HardwareVersion[256];
    char DriverVersion[256];
    char OptionROMVersion[256];
    char FirmwareVersion[256];
    uint32_t VendorSpecificID;
    uint32_t NumberOfPorts;
    char DriverName[256];
};
static_assert(sizeof(HBA_ADAPTERATTRIBUTES) == 2192);

struct HBA_PORTATTRIBUTES {
    HBA_WWN NodeWWN;
    HBA_WWN PortWWN;
    uint32_t PortFcId;
    uint32_t PortType;
    uint32_t PortState;
    uint32_t PortSupportedClassofService;
    HBA_FC4TYPES PortSupportedFc4Types;
    HBA_FC4TYPES PortActiveFc4Types;
    char PortSymbolicName[256];
    char OSDeviceName[256];
    uint32_t PortSupportedSpeed;
    uint32_t PortSpeed;
    uint32_t PortMaxFrameSize;
    HBA_WWN FabricName;
    uint32_t NumberofDiscoveredPorts;
};
static_assert(sizeof(HBA_PORTATTRIBUTES) == 632);

// The statistics are these counters, in this order.
inline constexpr std::array kPortCounterNames = {
    "secondsSinceLastReset",
    "txFrames",
    "txWords",
    "rxFrames",
    "rxWords",
    "LIPCount",
    "NOSCount",
    "errorFrames",
    "dumpedFrames",
    "linkFailureCount",
    "lossOfSyncCount",
    "lossOfSignalCount",
    "primitiveSeqProtocolErrCount",
    "invalidTxWordCount",
    "invalidCRCCount",
};
inline constexpr uint64_t kUnsupportedCounter = UINT64_MAX;
using HBA_PORTSTATISTICS = std::array<uint64_t, kPortCounterNames.size()>;
static_assert(sizeof(HBA_PORTSTATISTICS) == 120);

struct HBA_MGMTINFO {
    HBA_WWN wwn;
    uint32_t unitType;
    uint32_t portId;
    uint32_t attachedNodes;
    uint16_t ipVersion;
    uint16_t udpPort;
    std::array<uint8_t, 16> ipAddress;
    uint16_t reserved;
    uint16_t discoveryFlags;
};
static_assert(sizeof(HBA_MGMTINFO) == 44);

// Only ever passed on by address.
struct HBA_FCPTARGETMAPPING;
struct HBA_FCPBINDING;
struct HBA_EVENTINFO;

// A library may leave any of them null.
struct HBA_ENTRYPOINTS {
    // A call about one open adapter.
    template <class... Argument>
    using Call = HBA_STATUS (*)(HBA_HANDLE, Argument...);

    uint32_t (*GetVersionHandler)();
    HBA_STATUS (*LoadLibraryHandler)();
    HBA_STATUS (*FreeLibraryHandler)();
    uint32_t (*GetNumberOfAdaptersHandler)();
    HBA_STATUS (*GetAdapterNameHandler)(uint32_t, char*);
    HBA_HANDLE (*OpenAdapterHandler)(char*);
    void (*CloseAdapterHandler)(HBA_HANDLE);
    Call<HBA_ADAPTERATTRIBUTES*> GetAdapterAttributesHandler;
    Call<uint32_t, HBA_PORTATTRIBUTES*> GetAdapterPortAttributesHandler;
    Call<uint32_t, HBA_PORTSTATISTICS*> GetPortStatisticsHandler;
    Call<uint32_t, uint32_t, HBA_PORTATTRIBUTES*> GetDiscoveredPortAttributesHandler;
    Call<HBA_WWN, HBA_PORTATTRIBUTES*> GetPortAttributesByWWNHandler;
    Call<void*, uint32_t, void*, uint32_t> SendCTPassThruHandler;
    void (*RefreshInformationHandler)(HBA_HANDLE);
    void (*ResetStatisticsHandler)(HBA_HANDLE, uint32_t);
    Call<HBA_FCPTARGETMAPPING*> GetFcpTargetMappingHandler;
    Call<HBA_FCPBINDING*> GetFcpPersistentBindingHandler;
    Call<HBA_EVENTINFO*, uint32_t*> GetEventBufferHandler;
    Call<HBA_MGMTINFO> SetRNIDMgmtInfoHandler;
    Call<HBA_MGMTINFO*> GetRNIDMgmtInfoHandler;
    Call<HBA_WWN, uint32_t, void*, uint32_t*> SendRNIDHandler;
    Call<HBA_WWN, uint64_t, uint8_t, uint32_t, void*, uint32_t, void*, uint32_t> ScsiInquiryHandler;
    Call<HBA_WWN, void*, uint32_t, void*, uint32_t> ReportLUNsHandler;
    Call<HBA_WWN, uint64_t, void*, uint32_t, void*, uint32_t> ReadCapacityHandler;
};
static_assert(sizeof(HBA_ENTRYPOINTS) == 24 * sizeof(void*));

// What the vendor extension adds to the adapter's attributes.
struct FcPciInfo {
    uint32_t SubsystemID;
    uint8_t BusID;
    uint8_t DevFuncID;  // device << 3 | function
    uint8_t DomainID;
    uint8_t padding;

    int device() const { return DevFuncID >> 3; }
    int function() const { return DevFuncID & 7; }
};

struct VRZFC_ADAPTERATTRIBUTES {
    HBA_ADAPTERATTRIBUTES attributes;
    FcPciInfo pci;
};
static_assert(sizeof(VRZFC_ADAPTERATTRIBUTES) == 2200);
