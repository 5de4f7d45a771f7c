// The records that the feeder writes: their codes and the fixed part of each.
#pragma once

#include <cstdint>

enum BB_TOV_Codes : uint8_t {
    BB_CODE_TOV_OS_BOOT = 1,
    BB_CODE_TOV_OS_SHUTDOWN = 2,
    BB_CODE_TOV_OS_INFORMATION = 3,
    BB_CODE_TOV_HOST_NAME = 4,
    BB_CODE_TOV_DRIVER = 5,
    BB_CODE_TOV_SERVICE = 6,
    BB_CODE_TOV_SOFTWARE = 7,
    BB_CODE_TOV_OS_CRASH = 8,
    BB_CODE_TOV_OS_EVENT = 9,
    BB_CODE_TOV_DEVICE_EVENT = 10,
    BB_CODE_TOV_OS_USAGE = 11,
    BB_CODE_TOV_MEMORY_USAGE = 12,
    BB_CODE_TOV_PROCESSOR_USAGE = 13,
    BB_CODE_TOV_NIC_INFO = 14,
    BB_CODE_TOV_NIC_LINK = 15,
    BB_CODE_TOV_DRIVER_CHANGE = 16,
    BB_CODE_TOV_SERVICE_CHANGE = 17,
    BB_CODE_TOV_SOFTWARE_CHANGE = 18,
    BB_CODE_TOV_OS_UPDATE = 19,
    BB_CODE_TOV_OS_UPDATE_CHANGE = 20,
    BB_CODE_TOV_OS_LOGICAL_DISK = 21,
    BB_CODE_TOV_VOLUME_USAGE = 22,
};

enum BB_TOV_OsType : uint8_t { BB_TOV_OsType_VMware = 5 };
enum BB_TOV_OsVendor : uint8_t { BB_TOV_OsVendor_VMware = 5 };

// The fixed part of a driver, service or software record is a word of these flags.
enum BB_TOV_DriverFlags : uint16_t { BB_TOV_Driver_First = 1, BB_TOV_Driver_Last = 2 };
enum BB_TOV_SoftwareFlags : uint16_t { BB_TOV_Software_First = 1, BB_TOV_Software_Last = 2 };

struct BB_TOV_OsInfoData {
    BB_TOV_OsType Type;
    BB_TOV_OsVendor Vendor;
    uint16_t Bits;
    uint16_t Version[4];  // major, minor, build, patch
    uint16_t ServicePack;
};
static_assert(sizeof(BB_TOV_OsInfoData) == 14);

struct BB_TOV_OsUsageData {
    uint32_t ProcessCount;
    uint32_t ThreadCount;
    uint32_t LoadAverage[3];  // over 1, 5 and 15 minutes, in hundredths
};
static_assert(sizeof(BB_TOV_OsUsageData) == 20);

// In MB.
struct BB_TOV_MemoryUsageData {
    uint64_t PhysicalSize;  // in use
    uint64_t PhysicalFree;
    uint64_t KernelSize;
    uint64_t NonKernelSize;
};
static_assert(sizeof(BB_TOV_MemoryUsageData) == 32);

// One for each processor, in hundredths of a percent.
struct BB_TOV_ProcessorUsageData {
    uint32_t PCPU_Used;
    uint32_t PCPU_Util;
};
static_assert(sizeof(BB_TOV_ProcessorUsageData) == 8);

struct [[gnu::packed]] BB_TOV_OSVolume {
    uint16_t Index;
    uint64_t MaxCapacity;
};
static_assert(sizeof(BB_TOV_OSVolume) == 10);

struct BB_TOV_Volume_Utilization {
    uint8_t Utilization;  // percent
    char VolumeIdentifier[64];
};
static_assert(sizeof(BB_TOV_Volume_Utilization) == 65);
