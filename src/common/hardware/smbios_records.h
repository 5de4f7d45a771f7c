// The SMBIOS structures that the programs know, decoded. Texts hold printable characters only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/bytes.h"

struct SMBIOS_HEADER {
    uint8_t byType;
    uint8_t byLength;
    uint16_t wHandle;
};
static_assert(sizeof(SMBIOS_HEADER) == 4);

// One structure of the table. A field beyond its length reads as 0.
struct SmbiosStructure {
    Bytes fields;   // the formatted area, header included
    Bytes strings;  // the string set

    SMBIOS_HEADER header() const { return fields.as<SMBIOS_HEADER>(); }
    // The string whose number stands at `offset`, cut to `length` characters.
    std::string string_at(size_t offset, size_t length) const;
};

// String `number` of a structure, counted from 1; "Undefined" when there is none.
std::string _toString(const SmbiosStructure& structure, int number);

struct SMBIOS_BIOS_INFORMATION {
    SMBIOS_HEADER header;
    std::string vendor;
    std::string version;
    std::string releaseDate;
    uint32_t address;
    uint16_t romSize;
    std::array<uint8_t, 8> characteristics;
    uint8_t extCharacteristics1;
    uint8_t extCharacteristics2;
};

struct SMBIOS_SYSTEM_INFORMATION {
    SMBIOS_HEADER header;
    std::string manufacturer;
    std::string productName;
    std::string version;
    std::string serialNumber;
    std::string systemUUID;
    uint8_t wakeupType;
    std::string skuNumber;
    std::string family;
};

struct SMBIOS_SYSTEMSLOT {
    SMBIOS_HEADER header;
    std::string slotDesignation;
    uint8_t slotType;
    uint8_t dataBusWidth;
    uint8_t currentUsage;
    uint8_t slotLength;
    uint16_t slotID;
    uint8_t characteristics1;
    uint8_t characteristics2;
    uint16_t segmentGroupNum;
    uint8_t busNum;
    uint8_t devFuncNum;

    uint8_t device() const { return devFuncNum >> 3; }
    uint8_t function() const { return devFuncNum & 7; }
};

struct SMBIOS_ONBOARD_DEVICES_EX_INFORMATION {
    SMBIOS_HEADER header;
    std::string byReference;
    uint8_t byDeviceType;
    uint8_t byDevTypeInstance;
    uint16_t wSegment;
    uint8_t byBusNumber;
    uint8_t byDeviceNumber;
    uint8_t byFunctionNumber;
};

struct VZSMBIOS_SERV_SYS_ID {
    SMBIOS_HEADER header;
    std::string serverSystemIdStr;
};

// Ties a slot or onboard device (devHandle) to its names.
struct VZSMBIOS_DEVICE_COR {
    SMBIOS_HEADER header;
    uint16_t devHandle;
    uint16_t smbusHandle;
    uint16_t pciVendor;
    uint16_t pciDevice;
    uint16_t pciSubVen;
    uint16_t pciSubDev;
    uint8_t pciClass;
    uint8_t pciSubClass;
    uint16_t parentHandle;
    uint16_t flags;
    uint8_t devType;
    uint8_t devLoc;
    uint8_t devInst;
    uint8_t devSubInst;
    uint8_t bay;
    uint8_t enc;
    std::string uefiPath;
    std::string uefiName;
    std::string Name;
    std::string uefiLoc;
    uint16_t map2dev;
};

struct VZSMBIOS_VRZ_RACK_INFO {
    SMBIOS_HEADER header;
    std::string rackName;
    std::string enclosureName;
    std::string enclosureModel;
    uint8_t enclosureBayNumber;
    uint8_t totalEnclosureBays;
    uint8_t usedEnclosureBays;
    std::string enclosureSerialNumber;
};

struct SMBIOS_NIC_PORT_MAP_INFO {
    struct Port {
        uint8_t mezzPortNumber : 2;
        uint8_t reserved1 : 2;
        uint8_t connection : 4;
        uint8_t portOffsetFromSVBBay : 5;
        uint8_t reserved2 : 2;
        uint8_t bayWidth : 1;
    };
    struct Connector {
        std::array<Port, 8> PortMap;
    };
    static_assert(sizeof(Connector) == 16);

    SMBIOS_HEADER header;
    uint8_t byGbxTableVersion;
    uint8_t byIOBays;
    std::array<Connector, 4> GbxConnectorEntry;
};

// The firmware package of a device correlation record (devHandle).
struct VZSMBIOS_FW_INV {
    SMBIOS_HEADER header;
    uint16_t devHandle;
    uint32_t fwPackageVer;
    std::string fwPackageVerStr;
};
