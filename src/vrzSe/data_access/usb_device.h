// Mudskip, the dual-SD boot module: two mirrored cards behind one USB device, with a second
// device that holds its event log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "mib/status.h"

// One octet for each card. The module's log calls them SD0 and SD1; as slots they are 1 and 2.
using PerCard = std::array<uint8_t, 2>;
inline constexpr int kNoCardSlot = -1;

enum UsbFaultTolerance : int { kUsbNotRedundant = 2, kUsbRedundant = 3 };

// The defaults are what is taken to hold until the log has been read.
struct vrzSeUSBPortTable_entry {
    std::string vrzSeUSBPortDeviceName;
    int32_t vrzSeUSBPortDeviceCapacity = 0;
    std::string vrzSeUSBPortDeviceManufacturer;
    std::string vrzSeUSBPortDeviceModel;
    std::string vrzSeUSBPortDeviceFWVersion;
    std::string vrzSeUSBPortDeviceSerialNumber;
    std::string vrzSeUSBPortDevicePartNumber;
    int32_t vrzSeUSBPortDeviceCount = 2;
    PerCard vrzSeUSBPortDeviceReadErrorCount{};
    PerCard vrzSeUSBPortDeviceWriteErrorCount{};
    PerCard vrzSeUSBPortDeviceReadThreshold{};
    PerCard vrzSeUSBPortDeviceWriteThreshold{};
    Condition vrzSeUSBPortDeviceStatus = kConditionOther;
    int32_t vrzSeUSBPortDeviceFailedSlot = kNoCardSlot;
    int32_t vrzSeUSBPortDeviceLastSlotWithError = kNoCardSlot;
    UsbFaultTolerance vrzSeUSBPortDeviceFaultTolerance = kUsbRedundant;
    PerCard vrzSeUSBPortDevicePresent{};
};

struct Mudskip {
    vrzSeUSBPortTable_entry usb_dev;
    std::string mudskip_LogFileDev;  // empty when none is listed
};

// Looks for the module in the storage device listing.
std::optional<Mudskip> find_mudskip(std::string storage_listing);

// Takes its model and serial number from the USB device list, if they are there.
void read_usb_identity(std::string usb_listing, vrzSeUSBPortTable_entry& usb_dev);
