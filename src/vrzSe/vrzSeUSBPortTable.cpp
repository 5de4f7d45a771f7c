#include "vrzSe/vrzSeUSBPortTable.h"

#include "common/files.h"
#include "common/host/ipc_files.h"
#include "mib/table.h"
#include "mib/trap.h"
#include "vrzSe/data_access/usb_events.h"

namespace {

using Row = vrzSeUSBPortTable_entry;

constexpr char usbdevices[] = "/vmfs/devices/usbdevices";
constexpr size_t kLogSize = 65536;
constexpr auto kRefreshInterval = 60s;

// What is the same for every such module.
constexpr int vrzSeUSBPortIndex = 1;
constexpr int vrzSeUSBPortType = 2;
constexpr char vrzSeUSBPortHwLocation[] = "";
constexpr int vrzSeUSBPortStatus = 3;
constexpr int vrzSeUSBPortDeviceFeature = 1;

std::optional<Mudskip> mudskip;
UsbLogPosition log_position;
Deadline trapRefreshUsb;

mib::Oid table_oid() {
    return mib::enterprise({1, 2, 15, 1});
}

std::vector<mib::Object<Row>> columns() {
    return {
        mib::integer(1, vrzSeUSBPortIndex),
        mib::integer(2, vrzSeUSBPortType),
        mib::octets(3, vrzSeUSBPortHwLocation),
        mib::integer(4, vrzSeUSBPortStatus),
        mib::octets(5, &Row::vrzSeUSBPortDeviceName),
        mib::integer(6, &Row::vrzSeUSBPortDeviceCapacity),
        mib::octets(7, &Row::vrzSeUSBPortDeviceManufacturer),
        mib::octets(8, &Row::vrzSeUSBPortDeviceModel),
        mib::octets(9, &Row::vrzSeUSBPortDeviceFWVersion),
        mib::octets(10, &Row::vrzSeUSBPortDeviceSerialNumber),
        mib::octets(11, &Row::vrzSeUSBPortDevicePartNumber),
        mib::integer(12, &Row::vrzSeUSBPortDeviceCount),
        mib::octets(13, &Row::vrzSeUSBPortDeviceReadErrorCount),
        mib::octets(14, &Row::vrzSeUSBPortDeviceWriteErrorCount),
        mib::octets(15, &Row::vrzSeUSBPortDeviceReadThreshold),
        mib::octets(16, &Row::vrzSeUSBPortDeviceWriteThreshold),
        mib::integer(17, &Row::vrzSeUSBPortDeviceStatus),
        mib::integer(18, vrzSeUSBPortDeviceFeature),
        mib::integer(19, &Row::vrzSeUSBPortDeviceFailedSlot),
        mib::integer(20, &Row::vrzSeUSBPortDeviceLastSlotWithError),
        mib::integer(21, &Row::vrzSeUSBPortDeviceFaultTolerance),
        mib::octets(22, &Row::vrzSeUSBPortDevicePresent),
    };
}

void SendUSBTrap(UsbTrap trap, const Row& usb_dev) {
    const auto all = columns();
    std::vector<mib::Variable> variables;
    const auto add = [&](std::initializer_list<oid> numbers) {
        for (const oid number : numbers) {
            variables.push_back({mib::cell(table_oid(), number, vrzSeUSBPortIndex),
                                 all.at(number - 1).read(usb_dev)});
        }
    };
    add({1, 5, 8, 9, 10, 11});                       // which module it is
    if (trap == kUsbReadErrors) add({13, 15, 20});   // counts, limits and the card
    if (trap == kUsbWriteErrors) add({14, 16, 20});  // likewise
    if (trap == kUsbRedundancyLost) add({19});       // the failed card
    mib::send_trap(trap, usb_dev.vrzSeUSBPortDeviceStatus, variables);
}

// The collector copies no log without this file, which anyone may have removed.
void writeUsbDevName(const Mudskip& found) {
    if (read_file(ipc::kUsbLogDeviceName) == found.mudskip_LogFileDev) return;
    replace_file(ipc::kUsbLogDeviceName, found.mudskip_LogFileDev);
}

void read_Mudskip_error_log() {
    netsnmp_arch_usb_init();
    if (!mudskip || !file_exists(ipc::kUsbLogFlag)) return;
    if (const auto copy = read_file(ipc::kUsbLog, kLogSize)) {
        get_latest_events(*copy, log_position, mudskip->usb_dev, SendUSBTrap);
    }
    remove_file(ipc::kUsbLog);
    // Also when the copy has failed: while the flag stands, the collector makes no other.
    remove_file(ipc::kUsbLogFlag);
}

int netsnmp_arch_usbport_container_load(mib::Container<Row>& container) {
    if (!mudskip) return 0;
    read_Mudskip_error_log();
    container.createEntry(vrzSeUSBPortIndex) = mudskip->usb_dev;
    return 0;
}

}  // namespace

void netsnmp_arch_usb_init() {
    if (!mudskip || mudskip->mudskip_LogFileDev.empty()) {
        auto found = find_mudskip(read_file(ipc::kUsbDevices).value_or(""));
        if (found && (!mudskip || !found->mudskip_LogFileDev.empty())) mudskip = std::move(found);
        // A listing that was cut short may name the module's cards but not its log, without which
        // nothing can be heard of the module: the collector is asked for another. A server with no
        // module at all is not listed again and again.
        if (mudskip && mudskip->mudskip_LogFileDev.empty()) remove_file(ipc::kUsbDevices);
    }
    if (!mudskip) return;
    if (mudskip->usb_dev.vrzSeUSBPortDeviceModel.empty()) {
        read_usb_identity(read_file(usbdevices).value_or(""), mudskip->usb_dev);
    }
    writeUsbDevName(*mudskip);
}

void init_vrzSeUSBPortTable() {
    mib::register_table<Row>({
        .name = "vrzSeUSBPortTable",
        .container_name = "vrzSeUSBPortTable container",
        .oid = table_oid(),
        .cache = {kRefreshInterval, mib::Cache::rebuilt},
        .load = netsnmp_arch_usbport_container_load,
        .columns = columns(),
    });
}

int check_usb_device_events() {
    if (trapRefreshUsb.renew_if_passed(kRefreshInterval)) read_Mudskip_error_log();
    return 0;
}
