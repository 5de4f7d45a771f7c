#include "vrzSe/data_access/usb_device.h"

#include <algorithm>
#include <vector>

#include "common/text.h"

namespace {

constexpr size_t kTextLength = 255;

// A USB device's block of the storage device listing.
struct UsbDisk {
    int size = 0;
    std::string path;
    std::string vendor;
    std::string model;
    std::optional<bool> boots;
};

std::string word_after(std::string_view line, std::string_view label) {
    return cut(word(after(line, label), 0), kTextLength);
}

// The lines that follow a block's display name, by position.
UsbDisk read_usb_disk(Lines& lines) {
    UsbDisk disk;
    lines.skip(1);
    disk.size = parse_int(after(lines.next_or_empty(), "Size:")).value_or(0);
    lines.skip(2);
    disk.path = word_after(lines.next_or_empty(), "Devfs Path:");
    disk.vendor = word_after(lines.next_or_empty(), "Vendor:");
    disk.model = cut(after(lines.next_or_empty(), "Model"), kTextLength);
    return disk;
}

// Blocks differ in length from release to release, so their ends are not found by counting.
std::vector<UsbDisk> usb_disks(Lines lines) {
    std::vector<UsbDisk> disks;
    while (const auto line = lines.next()) {
        if (contains(*line, "Display") && contains(*line, "USB")) {
            disks.push_back(read_usb_disk(lines));
        } else if (contains(*line, "Boot") && !disks.empty() && !disks.back().boots) {
            disks.back().boots = contains(word_after(*line, "Boot USB Device:"), "true");
        }
    }
    return disks;
}

bool is_boot_device(const UsbDisk& disk) {
    return disk.boots.value_or(false);
}

bool is_mudskip(const UsbDisk& disk) {
    return contains(disk.vendor, "QV") &&
           (contains(disk.model, "Twin 8GB FlashMD") || contains(disk.model, "Twin 32GB FlashM"));
}

}  // namespace

void read_usb_identity(std::string usb_listing, vrzSeUSBPortTable_entry& usb_dev) {
    Lines lines(std::move(usb_listing));
    while (const auto line = lines.next_containing("Vendor")) {
        if (!contains(word_after(*line, "Vendor="), "7a54") ||
            !contains(word_after(*line, "ProdID="), "6d30")) {
            continue;
        }
        const std::string manufacturer = word_after(lines.next_or_empty(), "Manufacturer=");
        const std::string product = cut(after(lines.next_or_empty(), "Product="), 127);
        usb_dev.vrzSeUSBPortDeviceModel =
            cut(format("%s %s", manufacturer.c_str(), product.c_str()), kTextLength);
        usb_dev.vrzSeUSBPortDeviceSerialNumber = word_after(lines.next_or_empty(), "SerialNumber=");
        return;
    }
}

std::optional<Mudskip> find_mudskip(std::string storage_listing) {
    // The module is the USB boot device or comes after it; its second device is the log.
    const std::vector<UsbDisk> disks = usb_disks(Lines(std::move(storage_listing)));
    const auto boot_device = std::find_if(disks.begin(), disks.end(), is_boot_device);
    const auto cards = std::find_if(boot_device, disks.end(), is_mudskip);
    if (cards == disks.end()) return std::nullopt;
    const auto log = std::find_if(cards + 1, disks.end(), is_mudskip);

    return Mudskip{
        .usb_dev = {.vrzSeUSBPortDeviceName = cards->path,
                    .vrzSeUSBPortDeviceCapacity = cards->size,
                    .vrzSeUSBPortDeviceManufacturer = cards->vendor},
        .mudskip_LogFileDev = log != disks.end() ? log->path : "",
    };
}
