// The event log of the dual-SD boot module. An event is a run of printable characters, such as
// "2016:03:01:14:05:09:7:Card Sync Failed": a time stamp, the number of the module's session
// (one for each time that it starts), and a text.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "vrzSe/data_access/usb_device.h"

enum UsbTrap {
    kUsbReadErrors = 1010,
    kUsbWriteErrors = 1011,
    kUsbRedundancyLost = 1012,
    kUsbRedundancyRegained = 1013,
    kUsbSyncFailed = 1014,
};

// Is given the module's values as the event has left them.
using UsbReport = std::function<void(UsbTrap, const vrzSeUSBPortTable_entry&)>;

// How far the log has been read.
struct UsbLogPosition {
    // Those of the last copy that brought news; none before the first read. The newest alone would
    // not tell a copy that stops short from a new log.
    std::multiset<std::string, std::less<>> events;
    std::string stamp;  // what a file keeps across restarts: where the last copy ended
};

// Applies to `usb_dev` what a copy of the log holds beyond `position`, and reports what is news.
void get_latest_events(std::string_view log_buffer, UsbLogPosition& position,
                       vrzSeUSBPortTable_entry& usb_dev, const UsbReport& report);
