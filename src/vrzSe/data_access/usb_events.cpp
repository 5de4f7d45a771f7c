#include "vrzSe/data_access/usb_events.h"

#include <algorithm>
#include <span>
#include <vector>

#include "common/files.h"
#include "common/text.h"

namespace {

using UsbDevice = vrzSeUSBPortTable_entry;
using Events = std::vector<std::string_view>;

constexpr char lastTStamp[] = "/opt/tov/tovusb-tstamp.txt";
constexpr size_t kMaxEvents = 512;
constexpr size_t kEventLength = 127;
constexpr size_t kTimeStampLength = 19;

std::string_view time_stamp(std::string_view event) {
    return event.substr(0, kTimeStampLength);
}

std::optional<int> session_of(std::string_view event) {
    constexpr int kTimeFields = 6;
    for (int field = 0; field < kTimeFields; ++field) {
        if (!parse_int(event)) return std::nullopt;
        event = after(event, ":");
    }
    return parse_int(event);
}

Events newest_first(std::string_view log) {
    const auto printable = [](char c) { return c >= ' ' && c <= '~'; };
    Events events;
    auto last = std::find_if(log.rbegin(), log.rend(), printable);
    while (last != log.rend() && events.size() < kMaxEvents) {
        const auto gap = std::find_if_not(last, log.rend(), printable);
        events.push_back(std::string_view(gap.base(), last.base()).substr(0, kEventLength));
        last = std::find_if(gap, log.rend(), printable);
    }
    return events;
}

struct Unread {
    Events events;  // oldest first
    int session;
};

// The module may have logged more within the same second after the copy was made, so the event is
// known by its whole text. If that copy caught it half written, its time has to do.
Events::const_iterator find_last_read(const Events& newest, const UsbLogPosition& position) {
    if (position.lastSession == 0) return newest.end();
    const auto same_text = std::find(newest.begin(), newest.end(), position.last_event);
    if (same_text != newest.end()) return same_text;
    return std::find_if(newest.begin(), newest.end(), [&](std::string_view event) {
        return time_stamp(event) == time_stamp(position.last_event);
    });
}

// Goes back to the event that was read last, or else to the start of the session.
Unread unread_events(const Events& newest, const UsbLogPosition& position) {
    Unread unread = {.session = position.lastSession};
    std::optional<int> numbered;  // an event without a number belongs with the next newer one
    for (const std::string_view event :
         std::span(newest.begin(), find_last_read(newest, position))) {
        if (const auto own = session_of(event)) numbered = own;
        // Stray text at the end of the log must not hide the events before it.
        if (!numbered && position.lastSession != 0) continue;
        const int session = numbered.value_or(0);
        if (unread.session != 0 && session != unread.session) break;
        unread.events.push_back(event);
        unread.session = session;
    }
    std::reverse(unread.events.begin(), unread.events.end());
    return unread;
}

// The number that the text starts with, as far as an octet can hold it.
uint8_t octet(std::string_view text) {
    return std::clamp(parse_int(text).value_or(0), 0, UINT8_MAX);
}

Condition ok_if(bool well) {
    return well ? kConditionOk : kConditionDegraded;
}

// "Error Status SD0 = (write limit, read limit, write errors, read errors)". Returns the card.
std::optional<int> take_error_status(std::string_view event, UsbDevice& usb_dev) {
    const int card = parse_int(after(event, "SD")).value_or(0);
    if ((card != 0 && card != 1) || !contains(event, "=")) return std::nullopt;
    std::string_view numbers = after(after(event, "="), "(");
    for (PerCard* value :
         {&usb_dev.vrzSeUSBPortDeviceWriteThreshold, &usb_dev.vrzSeUSBPortDeviceReadThreshold,
          &usb_dev.vrzSeUSBPortDeviceWriteErrorCount, &usb_dev.vrzSeUSBPortDeviceReadErrorCount}) {
        (*value)[card] = octet(numbers);
        numbers = after(numbers, ",");
    }
    return card;
}

// Which of the records that open a session have been seen.
struct StartupRecords {
    bool part_number = false;
    bool firmware = false;
    std::optional<bool> system_active;
    PerCard error_status{};
    std::array<std::optional<bool>, 2> card_active;

    bool complete() const {
        return part_number && firmware && error_status == PerCard{1, 1} &&
               card_active[0].has_value() && card_active[1].has_value();
    }
};

void take_startup_record(std::string_view event, StartupRecords& seen, UsbDevice& usb_dev) {
    if (contains(event, "Mudskip part number")) {
        usb_dev.vrzSeUSBPortDevicePartNumber = word(event, 3);
        seen.part_number = true;
    } else if (contains(event, "Active Fw Version")) {
        usb_dev.vrzSeUSBPortDeviceFWVersion = word(event, 3);
        seen.firmware = true;
    } else if (contains(event, "System State")) {
        usb_dev.vrzSeUSBPortDeviceFaultTolerance =
            contains(word(event, 2), "Non-redundant") ? kUsbNotRedundant : kUsbRedundant;
        seen.system_active = contains(word(event, 3), "Active");
    } else if (contains(event, "Error Status")) {
        if (const auto card = take_error_status(event, usb_dev)) seen.error_status[*card] = 1;
    } else if (contains(event, "SD0 State")) {
        seen.card_active[0] = contains(word(event, 2), "Active");
    } else if (contains(event, "SD1 State")) {
        seen.card_active[1] = contains(word(event, 2), "Active");
    }
}

void get_startup_info(const Events& events, UsbDevice& usb_dev) {
    StartupRecords seen;
    for (const std::string_view event : events) {
        take_startup_record(event, seen, usb_dev);
        if (seen.complete()) break;
    }
    const bool both_active = seen.card_active[0] == true && seen.card_active[1] == true;
    usb_dev.vrzSeUSBPortDeviceStatus = ok_if(seen.system_active.value_or(both_active));

    // Only a card that is there reports its errors.
    const PerCard present = seen.error_status;
    usb_dev.vrzSeUSBPortDevicePresent = present;
    usb_dev.vrzSeUSBPortDeviceCount = present[0] + present[1];
    usb_dev.vrzSeUSBPortDeviceFailedSlot = kNoCardSlot;
    if (present[0] == 0) usb_dev.vrzSeUSBPortDeviceFailedSlot = 1;
    if (present[1] == 0) usb_dev.vrzSeUSBPortDeviceFailedSlot = 2;
}

// "Transfer Error on [1] writes = 0 reads = 5", with the card's totals.
void take_transfer_error(std::string_view event, UsbDevice& usb_dev, const UsbReport& report) {
    const std::string_view digit = from_column(word(event, 3), 1).substr(0, 1);
    if (digit != "0" && digit != "1") return;
    const int card = digit[0] - '0';
    usb_dev.vrzSeUSBPortDeviceLastSlotWithError = card + 1;

    const auto raise = [&](PerCard& counts, uint8_t total, UsbTrap trap) {
        if (total <= counts[card]) return;
        counts[card] = total;
        report(trap, usb_dev);
    };
    const std::string_view writes = after(event, "=");
    raise(usb_dev.vrzSeUSBPortDeviceReadErrorCount, octet(after(writes, "=")), kUsbReadErrors);
    raise(usb_dev.vrzSeUSBPortDeviceWriteErrorCount, octet(writes), kUsbWriteErrors);
}

void take_event(std::string_view event, UsbDevice& usb_dev, const UsbReport& report) {
    if (contains(event, "Card Sync Failed")) {
        report(kUsbSyncFailed, usb_dev);
    } else if (contains(event, "Transfer Error")) {
        take_transfer_error(event, usb_dev, report);
    } else if (contains(event, "Redundancy lost")) {
        // The event names the card that is left: "Redundancy lost active card SD0".
        const bool first_is_left = from_column(word(event, 4), 2).starts_with('0');
        usb_dev.vrzSeUSBPortDeviceStatus = kConditionDegraded;
        usb_dev.vrzSeUSBPortDeviceFailedSlot = first_is_left ? 2 : 1;
        report(kUsbRedundancyLost, usb_dev);
    } else if (contains(event, "Redundancy regained")) {
        usb_dev.vrzSeUSBPortDeviceStatus = kConditionOk;
        usb_dev.vrzSeUSBPortDeviceFailedSlot = kNoCardSlot;
        usb_dev.vrzSeUSBPortDeviceCount = 2;
        report(kUsbRedundancyRegained, usb_dev);
    }
}

// Applies every event. Reporting starts with the first that is newer than `reported`.
void process_events(const Events& events, std::string_view reported, UsbDevice& usb_dev,
                    const UsbReport& report) {
    const UsbReport keep_quiet = [](UsbTrap, const UsbDevice&) {};
    bool news = reported.empty();
    for (const std::string_view event : events) {
        // Stray text has no time, however it sorts.
        news = news || (session_of(event) && time_stamp(event) > time_stamp(reported));
        take_event(event, usb_dev, news ? report : keep_quiet);
    }
}

}  // namespace

void get_latest_events(std::string_view log_buffer, UsbLogPosition& position, UsbDevice& usb_dev,
                       const UsbReport& report) {
    const Events newest = newest_first(log_buffer);
    const Unread unread = unread_events(newest, position);
    std::string reported;
    if (position.lastSession == 0) {
        get_startup_info(unread.events, usb_dev);
        reported = word(read_file(lastTStamp, kEventLength).value_or(""), 0);
    }
    process_events(unread.events, reported, usb_dev, report);
    position.lastSession = unread.session;

    // Without a real time stamp to take its place the last one stays, or the next read would
    // report the whole session again.
    const auto stamped = std::find_if(newest.begin(), newest.end(), session_of);
    if (stamped == newest.end()) return;
    position.last_event = *stamped;
    const std::string lastTimeStamp = cut(*stamped, kTimeStampLength + 1);
    replace_file(lastTStamp, lastTimeStamp);
}
