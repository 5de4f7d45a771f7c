#include "vrzSe/data_access/usb_events.h"

#include <algorithm>
#include <span>
#include <vector>

#include "common/files.h"
#include "common/text.h"

namespace {

using UsbDevice = vrzSeUSBPortTable_entry;
using Events = std::span<const std::string_view>;  // oldest first

constexpr char lastTStamp[] = "/opt/tov/tovusb-tstamp.txt";
constexpr size_t kEventLength = 127;
constexpr size_t kTimeStampLength = 19;
constexpr size_t kStampFileSize = 512;

std::string_view time_stamp(std::string_view event) {
    return event.substr(0, kTimeStampLength);
}

// Nothing for stray text, or while the number lacks its colon and may still grow.
std::optional<int> session_of(std::string_view event) {
    constexpr int kFields = 7;
    std::optional<int> number;
    for (int field = 0; field < kFields; ++field) {
        number = parse_int(event);
        if (!number || !contains(event, ":")) return std::nullopt;
        event = after(event, ":");
    }
    return number;
}

bool is_loss(std::string_view event) {
    return contains(event, "Redundancy lost");
}

// Whether the event stops short of the word that decides its meaning.
bool half_written(std::string_view event) {
    if (is_loss(event)) return word(event, 4).size() < std::string_view("SD0").size();
    if (contains(event, "Transfer Error")) return !parse_int(after(after(event, "="), "="));
    const std::string_view state = word(event, contains(event, "System State") ? 3 : 2);
    return contains(event, " State") && std::string_view("Activ").starts_with(state);
}

bool is_piece_of_one_read(std::string_view event, const UsbLogPosition& position) {
    const auto next = position.events.lower_bound(event);
    return next != position.events.end() && *next != event && next->starts_with(event);
}

// The copy's events, up to the last one that has a time and is whole.
std::vector<std::string_view> split_events(std::string_view log, const UsbLogPosition& position) {
    const auto printable = [](char c) { return c >= ' ' && c <= '~'; };
    std::vector<std::string_view> events;
    bool line_ended = true;
    for (const auto* first = std::find_if(log.begin(), log.end(), printable); first != log.end();) {
        const auto* gap = std::find_if_not(first, log.end(), printable);
        events.push_back(std::string_view(first, gap).substr(0, kEventLength));
        line_ended = gap != log.end() && (*gap == '\n' || *gap == '\r');
        first = std::find_if(gap, log.end(), printable);
    }
    if (!line_ended &&
        (half_written(events.back()) || is_piece_of_one_read(events.back(), position))) {
        events.pop_back();
    }
    while (!events.empty() && !session_of(events.back())) events.pop_back();
    return events;
}

// An event without a number belongs with the next newer one.
std::vector<Events> split_sessions(Events events) {
    std::vector<Events> sessions;
    std::optional<int> current;
    size_t first = 0;
    size_t end = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const auto session = session_of(events[i]);
        if (!session) continue;
        if (current && session != current) {
            sessions.push_back(events.subspan(first, end - first));
            first = end;
        }
        current = session;
        end = i + 1;
    }
    if (current) sessions.push_back(events.subspan(first));
    return sessions;
}

// Where the news begins. Events are known by their whole text, since several may share a second
// and the module's clock may go back; one that has grown since the last copy is thus read again.
size_t count_read(Events events, UsbLogPosition position) {
    size_t count = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const auto known = position.events.find(events[i]);
        if (known == position.events.end()) continue;
        position.events.erase(known);
        count = i + 1;
    }
    return count;
}

// The number that the text starts with, as far as an octet can hold it.
uint8_t octet(std::string_view text) {
    return std::clamp(parse_int(text).value_or(0), 0, UINT8_MAX);
}

Condition ok_if(bool well) {
    return well ? kConditionOk : kConditionDegraded;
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

// "Error Status SD0 = (write limit, read limit, write errors, read errors)". Only a card's first
// counts: a later one would hide the rise of the errors before it.
void take_error_status(std::string_view event, StartupRecords& seen, UsbDevice& usb_dev) {
    const int card = parse_int(after(event, "SD")).value_or(0);
    if ((card != 0 && card != 1) || !contains(event, "=") || seen.error_status[card] != 0) return;
    seen.error_status[card] = 1;
    std::string_view numbers = after(after(event, "="), "(");
    for (PerCard* value :
         {&usb_dev.vrzSeUSBPortDeviceWriteThreshold, &usb_dev.vrzSeUSBPortDeviceReadThreshold,
          &usb_dev.vrzSeUSBPortDeviceWriteErrorCount, &usb_dev.vrzSeUSBPortDeviceReadErrorCount}) {
        (*value)[card] = octet(numbers);
        numbers = after(numbers, ",");
    }
}

// Returns false for any other event.
bool take_startup_record(std::string_view event, StartupRecords& seen, UsbDevice& usb_dev) {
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
        take_error_status(event, seen, usb_dev);
    } else if (contains(event, "SD0 State")) {
        seen.card_active[0] = contains(word(event, 2), "Active");
    } else if (contains(event, "SD1 State")) {
        seen.card_active[1] = contains(word(event, 2), "Active");
    } else {
        return false;
    }
    return true;
}

void set_cards(PerCard present, UsbDevice& usb_dev) {
    usb_dev.vrzSeUSBPortDevicePresent = present;
    usb_dev.vrzSeUSBPortDeviceCount = present[0] + present[1];
    usb_dev.vrzSeUSBPortDeviceFailedSlot = kNoCardSlot;
    usb_dev.vrzSeUSBPortDeviceLastSlotWithError = kNoCardSlot;
    for (const int card : {0, 1}) {
        if (present[card] != 0) continue;
        usb_dev.vrzSeUSBPortDeviceFailedSlot = card + 1;
        // Or the errors of the next card in that slot would have to pass these to be reported.
        usb_dev.vrzSeUSBPortDeviceReadErrorCount[card] = 0;
        usb_dev.vrzSeUSBPortDeviceWriteErrorCount[card] = 0;
    }
}

// What the session's records do not tell yet stays as it was. Returns the number of events up to
// the last record taken.
size_t get_startup_info(Events session, UsbDevice& usb_dev) {
    StartupRecords seen;
    size_t taken = 0;
    for (size_t i = 0; i < session.size() && !seen.complete(); ++i) {
        if (take_startup_record(session[i], seen, usb_dev)) taken = i + 1;
    }
    const auto& [first, second] = seen.card_active;
    if (seen.system_active.has_value() || first.has_value() || second.has_value()) {
        usb_dev.vrzSeUSBPortDeviceStatus =
            ok_if(seen.system_active.value_or(first == true && second == true));
    }
    // Only a card that is there reports its errors.
    if (seen.error_status != PerCard{}) set_cards(seen.error_status, usb_dev);
    return taken;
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
    } else if (is_loss(event)) {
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

void keep_quiet(UsbTrap /*trap*/, const UsbDevice& /*usb_dev*/) {}

// Applies every event, and reports those after the first `known`.
void process_events(Events events, size_t known, UsbDevice& usb_dev, const UsbReport& report) {
    for (size_t i = 0; i < events.size(); ++i) {
        take_event(events[i], usb_dev, i < known ? keep_quiet : report);
    }
}

// The file's first line is the time of the newest event, which is all that older versions kept.
// The module's clock may run ahead or go back, so the next lines name the event itself, and how
// many times the copy held it.
std::string stamp_of(const std::vector<std::string_view>& events) {
    const std::string newest(events.back());
    return format("%s\n%s\n%zu\n", cut(newest, kTimeStampLength + 1).c_str(), newest.c_str(),
                  static_cast<size_t>(std::count(events.begin(), events.end(), newest)));
}

// The number of the session's events up to the first that is later than the time. Stray text has
// no time.
size_t count_until(Events session, std::string_view time) {
    const auto later = std::find_if(session.begin(), session.end(), [&](std::string_view event) {
        return session_of(event) && time_stamp(event) > time_stamp(time);
    });
    return later - session.begin();
}

// How many of the session's events the run before this one has reported.
size_t count_reported(Events session) {
    Lines stamp(read_file(lastTStamp, kStampFileSize).value_or(""));
    const std::string_view time = word(stamp.next_or_empty(), 0);
    const std::string_view newest = stamp.next_or_empty();
    if (newest.empty() || session.empty()) return count_until(session, time);  // an older file

    const int64_t times = std::max<int64_t>(parse_int64(stamp.next_or_empty()).value_or(1), 1);
    int64_t seen = 0;
    size_t reported = 0;
    for (size_t i = 0; i < session.size() && seen < times; ++i) {
        if (session[i] != newest) continue;
        ++seen;
        reported = i + 1;
    }
    if (seen > 0) return reported;
    // One that a copy caught half written is read again, as while running.
    const auto grown = std::find_if(session.begin(), session.end(), [&](std::string_view event) {
        return event.starts_with(newest);
    });
    if (grown != session.end()) return grown - session.begin();
    // A session that began since is news whatever its time; for the same one, its time is all
    // that is left to go by.
    return session_of(newest) == session_of(session.back()) ? count_until(session, time) : 0;
}

// The first read. A log that tells nothing of the cards does not make them ok.
void begin_with(Events session, UsbDevice& usb_dev, const UsbReport& report) {
    usb_dev.vrzSeUSBPortDeviceStatus = kConditionDegraded;
    set_cards({}, usb_dev);
    get_startup_info(session, usb_dev);
    process_events(session, count_reported(session), usb_dev, report);
}

// Goes on after the `read` events of a session, which are none when it is a new one.
void follow(Events session, size_t read, UsbDevice& usb_dev, const UsbReport& report) {
    const Events unread = session.subspan(read);
    // The start-up records may come in several copies, and what was read applies on top of them.
    if (UsbDevice started = usb_dev; get_startup_info(session, started) > read) {
        process_events(session.first(read), read, started, keep_quiet);
        const bool worse = started.vrzSeUSBPortDeviceStatus > usb_dev.vrzSeUSBPortDeviceStatus;
        usb_dev = started;
        // A card that was lost between two sessions has no event of its own.
        if (worse && std::none_of(unread.begin(), unread.end(), is_loss)) {
            report(kUsbRedundancyLost, usb_dev);
        }
    }
    process_events(unread, 0, usb_dev, report);
}

}  // namespace

void get_latest_events(std::string_view log_buffer, UsbLogPosition& position, UsbDevice& usb_dev,
                       const UsbReport& report) {
    const std::vector<std::string_view> events = split_events(log_buffer, position);
    const std::vector<Events> sessions = split_sessions(events);
    const Events newest = sessions.empty() ? Events() : sessions.back();
    const size_t read = count_read(events, position);
    if (position.events.empty()) {
        begin_with(newest, usb_dev, report);
    } else if (read == 0) {
        // Of a log that has begun anew, as at the first read, older sessions are history.
        follow(newest, 0, usb_dev, report);
    } else {
        size_t skipped = read;
        for (const Events session : sessions) {
            if (skipped < session.size()) follow(session, skipped, usb_dev, report);
            skipped -= std::min(skipped, session.size());
        }
    }
    if (read < events.size()) {
        position = {.stamp = stamp_of(events)};
        for (const std::string_view event : events) {
            if (session_of(event)) position.events.emplace(event);
        }
    }
    if (!position.events.empty()) replace_file(lastTStamp, position.stamp);
}
