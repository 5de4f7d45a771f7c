/*
 * Checks how the USB card module is found in a storage listing and how its event log becomes traps
 * and a table row. The detection tests feed whole and cut listings to the search and watch the
 * files it leaves on the sample host. The log tests build a log in memory, pass copies of it to
 * the reader and compare the traps. Position and row carry over from one copy to the next, while a
 * stamp file on the host outlives a simulated restart. Many tests cut the copy at each possible
 * byte, because the module may be writing while the log is copied.
 */
#include "common/text.h"
#include "common/timing.h"
#include "platform/platform.h"
#include "tests/support/sample_host.h"
#include "vrzSe/data_access/usb_events.h"
#include "vrzSe/vrzSeUSBPortTable.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;
using namespace std::string_literals;

namespace {

constexpr char kStampFile[] = "root/opt/tov/tovusb-tstamp.txt";

// Builds the listing entry of one device. The boot flag comes last, so an entry cut at its end
// loses that flag first.
std::string block(const char* path, const char* vendor, const char* model, const char* boots) {
    return format(
        "   Display Name: Local USB\n   Has Settable Display Name: false\n   Size: 7\n\n\n"
        "   Devfs Path: %s\n   Vendor: %s\n   Model: %s\n   Is Boot USB Device: %s\n\n",
        path, vendor, model, boots);
}

TEST(UsbDetection, Listings) {
    const std::string cards = block("cards", "QV", "Twin 8GB FlashMD", "true");
    const std::string idle_cards = block("cards", "QV", "Twin 8GB FlashMD", "false");
    const std::string log = block("log", "QV", "Twin 8GB FlashMD", "false");
    const std::string stick = block("stick", "Other", "Twin 8GB FlashMD", "true");
    // The boot flag may stand on the cards' own entry or on an earlier one, but a flag that comes
    // only after the cards and their log is too late. In the fourth case, 95 of the 100 characters
    // reach the end of the path line, so the vendor is missing and the log stays unnamed although
    // its path is there.
    const std::pair<std::string, const char*> cases[] = {
        {cards + stick + log, "cards,log"},
        {stick + idle_cards + log, "cards,log"},
        {"   Display Name: a block that was cut\n" + cards + log, "cards,log"},
        {cards + log.substr(0, 100), "cards,"},
        {idle_cards + log + stick, "none"},
        {block("cards", "QV", "Single", "true"), "none"},
        {cards.substr(0, cards.find("Is Boot")), "none"},
    };
    for (const auto& [listing, expected] : cases) {
        const auto found = find_mudskip(listing);
        // Only its log can tell, and a module without one stays unknown.
        if (found) {
            EXPECT_EQ(found->usb_dev.vrzSeUSBPortDeviceStatus, kConditionOther);
        }
        EXPECT_EQ(found ? found->usb_dev.vrzSeUSBPortDeviceName + "," + found->mudskip_LogFileDev
                        : "none",
                  expected)
            << listing;
    }
}

TEST(UsbDetection, IsRepeatedAndAFailedCopyDoesNotStopTheNext) {
    SampleHost host;
    netsnmp_arch_usb_init();
    // No listing exists yet, so startup has no log device to record.
    EXPECT_FALSE(host.exists("root/tmp/tov-usbdevname.txt"));

    host.write("root/tmp/tov-usb1.txt",
               host.read("listings/localcli-storage-core-device-list.txt"));
    host.write("root/tmp/tovusb.done", "");
    check_usb_device_events();
    EXPECT_EQ(host.read("root/tmp/tov-usbdevname.txt"), "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1");
    // The check consumes the marker, so one finished listing is not handled twice.
    EXPECT_FALSE(host.exists("root/tmp/tovusb.done"));

    host.remove("root/tmp/tov-usb1.txt");
    host.remove("root/tmp/tov-usbdevname.txt");
    // With both files gone, only a check that makes the listing anew after the wait can bring the
    // device name back.
    platform::sleep(60s);
    check_usb_device_events();
    EXPECT_EQ(host.read("root/tmp/tov-usbdevname.txt"), "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1");
}

TEST(UsbDetection, AListingThatEndsBeforeTheLogIsMadeAgain) {
    SampleHost host;
    const std::string listing = host.read("listings/localcli-storage-core-device-list.txt");
    // The colon and line end match the heading of the log's entry. Cutting there keeps the entry
    // of the cards and drops that of the log.
    const std::string log_device = "mpx.vmhba32:C0:T0:L1:\n";
    const std::string before_the_log = listing.substr(0, listing.find(log_device));
    // Without the module, nothing tells a cut listing from a server that has none.
    host.write("root/tmp/tov-usb1.txt", listing.substr(0, listing.find("mpx.")));
    // The listing is kept when no module is in it and removed when the module is there without its
    // log. Removing it is what lets a later attempt make a new one.
    netsnmp_arch_usb_init();
    EXPECT_TRUE(host.exists("root/tmp/tov-usb1.txt"));
    host.write("root/tmp/tov-usb1.txt", before_the_log);
    netsnmp_arch_usb_init();
    EXPECT_FALSE(host.exists("root/tmp/tov-usb1.txt"));
    host.write("root/tmp/tov-usb1.txt", listing);
    netsnmp_arch_usb_init();
    EXPECT_TRUE(host.exists("root/tmp/tov-usb1.txt"));
    EXPECT_EQ(host.read("root/tmp/tov-usbdevname.txt"), "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1");
}

// Holds a growing log together with the state that the reader keeps between copies. A test appends
// events, reads, and may restart in between; the log and the host's files survive that restart.
class UsbLog : public testing::Test {
protected:
    // Each event is a second later than the last.
    void add(const std::string& text, int session = 7) {
        // The time is counted within the hour from 10:00:00, so the first event is at 10:00:01 and
        // the 61st at 10:01:01. Lowering the counter by one gives two events the same time.
        ++seconds;
        log += format("2016:03:02:10:%02d:%02d:%d:", seconds / 60, seconds % 60, session);
        // The zero byte ends the event. Without it the reader has to take the event as still being
        // written.
        log += text + '\0';
    }
    // Writes what opens a session: the overall state, then the counters of both cards, then the
    // state of each card.
    void start_session(int session, const std::string& state = "Redundant Active") {
        for (const std::string& text :
             {"System State " + state, "Error Status SD0 = (15, 20, 0, 0)"s,
              "Error Status SD1 = (16, 21, 0, 0)"s, "SD0 State Active"s, "SD1 State Active"s}) {
            add(text, session);
        }
    }
    std::vector<int> read(std::string copy) {
        // Each copy has the same size, and the part the log has not reached is filled with 0xFF.
        // The argument is taken by value so that the log itself is not padded.
        copy.resize(65536, '\xFF');
        std::vector<int> traps;
        // Position and row are members, so a second read() reports just what is new since the
        // first, until restart() clears both.
        get_latest_events(copy, position, device,
                          [&](UsbTrap trap, const auto&) { traps.push_back(trap); });
        return traps;
    }
    std::vector<int> read() { return read(log); }
    // Forgets what the agent holds in memory but leaves the stamp file, the one record of what was
    // already reported.
    void restart() {
        position = {};
        device = {};
    }

    SampleHost host;
    // This initializer reads from the host, which must therefore be declared before it.
    std::string log = host.read("root/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1");
    int seconds = 0;
    UsbLogPosition position;
    vrzSeUSBPortTable_entry device;
};

TEST_F(UsbLog, ARestartAppliesTheWholeSessionAndReportsOnlyTheNews) {
    // The stray text has no zero byte at its end, so it runs straight into the next event, which
    // must still be recognised.
    log += "stray text\n";
    add("Redundancy lost active card SD0");
    EXPECT_THAT(read(), ElementsAre(1012));
    EXPECT_THAT(host.read(kStampFile), StartsWith("2016:03:02:10:00:01:\n"));

    // As an older version leaves the file.
    host.write(kStampFile, "2016:03:02:10:00:01:");
    restart();
    add("Card Sync Failed");
    // The loss of the card is not reported again, but it is applied again: the fresh row is
    // degraded and names slot 2, since SD0 is the card still active.
    EXPECT_THAT(read(), ElementsAre(1014));
    EXPECT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionDegraded);
    EXPECT_EQ(device.vrzSeUSBPortDeviceFailedSlot, 2);
}

TEST_F(UsbLog, EachEventIsReportedOnceAcrossRestartsWhateverItsTime) {
    read();
    // The module's clock runs ahead, and then goes back.
    log += "2099:01:01:00:00:00:7:Card Sync Failed"s + '\0';
    add("Transfer Error on [1] writes = 2 reads = 5");
    const std::string back = "2000:01:01:00:00:00:7:Card Sync Failed"s + '\0';
    log += back;
    // The traps follow the order in the log, not the times, which jump from 2099 to 2016 and on to
    // 2000.
    EXPECT_THAT(read(), ElementsAre(1014, 1010, 1011, 1014));
    restart();
    EXPECT_THAT(read(), IsEmpty());
    EXPECT_THAT(device.vrzSeUSBPortDeviceReadErrorCount, ElementsAre(0, 5));

    // The same event again, in the same second.
    log += back;
    restart();
    EXPECT_THAT(read(), ElementsAre(1014));
    restart();
    EXPECT_THAT(read(), IsEmpty());

    // One that the last copy before a restart caught half written.
    const std::string sync = "2016:03:02:11:00:00:7:Card Sync Failed"s;
    // The copy lacks the last three letters and the zero byte. Nothing may be reported, and the
    // stamp may not move past the event, or the whole one would be missed after the restart.
    EXPECT_THAT(read(log + sync.substr(0, sync.size() - 3)), IsEmpty());
    log += sync + '\0';
    restart();
    EXPECT_THAT(read(), ElementsAre(1014));

    // A session that began since is news, whatever its time.
    log += "2000:01:01:00:00:00:8:System State Redundant Active"s + '\0';
    log += "2000:01:01:00:00:01:8:Card Sync Failed"s + '\0';
    restart();
    EXPECT_THAT(read(), ElementsAre(1014));
}

// What the row shows of the cards.
std::string cards(const vrzSeUSBPortTable_entry& device) {
    const auto pair = [](const PerCard& values) { return format("%d/%d", values[0], values[1]); };
    return format(
        "%d %d %d %d %d %s %s %s %s %s %s %s", device.vrzSeUSBPortDeviceStatus,
        device.vrzSeUSBPortDeviceCount, device.vrzSeUSBPortDeviceFailedSlot,
        device.vrzSeUSBPortDeviceLastSlotWithError, device.vrzSeUSBPortDeviceFaultTolerance,
        pair(device.vrzSeUSBPortDevicePresent).c_str(),
        pair(device.vrzSeUSBPortDeviceReadErrorCount).c_str(),
        pair(device.vrzSeUSBPortDeviceWriteErrorCount).c_str(),
        pair(device.vrzSeUSBPortDeviceReadThreshold).c_str(),
        pair(device.vrzSeUSBPortDeviceWriteThreshold).c_str(),
        device.vrzSeUSBPortDevicePartNumber.c_str(), device.vrzSeUSBPortDeviceFWVersion.c_str());
}

// As when the module's log could not be copied, or only in part, when the agent started.
TEST_F(UsbLog, WhereverTheFirstCopyStopsShortTheRowEndsAsAfterAWholeOne) {
    add("Transfer Error on [1] writes = 2 reads = 5");
    add("Card Sync Failed");
    const std::vector<int> traps = read();
    const std::string whole = cards(device);
    const std::string stamp = host.read(kStampFile);
    for (size_t size = 0; size < log.size(); ++size) {
        restart();
        // Without a stamp the agent has no memory of earlier reports, as on its first run.
        host.remove(kStampFile);
        std::vector<int> seen = read(log.substr(0, size));
        // The whole log follows the short copy at once, and the traps of both count together.
        for (const int trap : read()) seen.push_back(trap);
        // A copy that ends between two sessions sees the older as the current one, and its loss.
        auto next = seen.begin();
        // The expected traps must appear in seen in the same order, though others may stand
        // between them. Each search starts behind the last match, so two equal traps need two
        // separate reports.
        for (const int trap : traps) {
            next = std::find(next, seen.end(), trap);
            ASSERT_NE(next++, seen.end()) << trap << " at " << size;
        }
        ASSERT_EQ(cards(device), whole) << size;
        ASSERT_EQ(host.read(kStampFile), stamp) << size;
    }
}

TEST_F(UsbLog, ABlankOrGarbledCopyRepeatsAndHidesNothing) {
    EXPECT_THAT(read(""), IsEmpty());
    // With no session to judge by, the row is degraded until a readable copy arrives.
    EXPECT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionDegraded);
    add("Card Sync Failed");
    EXPECT_THAT(read(), ElementsAre(1014));
    EXPECT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionOk);
    // -1 means that no slot has failed.
    EXPECT_EQ(device.vrzSeUSBPortDeviceFailedSlot, -1);

    const std::string stamp = host.read(kStampFile);
    // An unusable copy must not move the stamp or the position; the good copy after it would
    // otherwise repeat old events.
    for (const char* copy : {"", "noise"}) {
        EXPECT_THAT(read(copy), IsEmpty());
        EXPECT_EQ(host.read(kStampFile), stamp);
        EXPECT_THAT(read(), IsEmpty());
    }
    add("Redundancy lost active card SD1");
    // Garbage behind the last complete event does not keep that event from being reported.
    EXPECT_THAT(read(log + "noise"), ElementsAre(1012));
}

TEST_F(UsbLog, ACopyMadeBetweenTwoEventsOfOneSecondLosesNeither) {
    add("Card Sync Failed");
    EXPECT_THAT(read(), ElementsAre(1014));
    // add() raises the counter first, so this gives the next event the same second as the one
    // before.
    --seconds;
    add("Redundancy lost active card SD0");
    EXPECT_THAT(read(), ElementsAre(1012));
    EXPECT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionDegraded);
}

TEST_F(UsbLog, WhereverACopyCatchesTheModuleWritingEachEventIsReportedOnce) {
    read();
    size_t written = log.size();
    add("Redundancy lost active card SD0");
    add("Redundancy regained");
    // The number has two digits, so one of the copies below ends after its first digit and must
    // not be taken for session 1.
    start_session(12);
    add("Transfer Error on [1] writes = 2 reads = 1", 12);
    add("Card Sync Failed", 12);
    add("Redundancy lost active card SD0", 12);
    std::vector<int> traps;
    // Each copy is one byte longer than the last, up to the whole log, so the reader meets every
    // stage of a half written event.
    while (++written <= log.size()) {
        for (const int trap : read(log.substr(0, written))) traps.push_back(trap);
    }
    EXPECT_THAT(traps, ElementsAre(1012, 1013, 1010, 1011, 1014, 1012));
    EXPECT_EQ(device.vrzSeUSBPortDeviceFailedSlot, 2);
    EXPECT_EQ(device.vrzSeUSBPortDeviceCount, 2);

    // And wherever a later copy stops short, it is no news.
    const std::string stamp = host.read(kStampFile);
    // These copies shrink back to nothing and grow again. Events that drop out and return are old,
    // and the row and the stamp stay as they were.
    for (size_t size = 0; size <= log.size(); ++size) {
        ASSERT_THAT(read(log.substr(0, size)), IsEmpty()) << size;
        ASSERT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionDegraded) << size;
        ASSERT_EQ(host.read(kStampFile), stamp) << size;
    }
}

TEST_F(UsbLog, NewSessionsAreFollowed) {
    read();
    add("Card Sync Failed");
    start_session(8);
    add("Redundancy lost active card SD1", 8);
    start_session(9);
    // One copy brings the rest of session 7, all of session 8 and the start of session 9. The
    // traps of the earlier sessions are still sent, while the status is that of the newest.
    EXPECT_THAT(read(), ElementsAre(1014, 1012));
    EXPECT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionOk);

    // The loss of a card is reported once, whether or not it has an event.
    start_session(10, "Non-redundant Degraded");
    add("Redundancy lost active card SD1", 10);
    // The state line and the event tell of the same loss, so there is one trap. Below, the state
    // line alone is enough for one.
    EXPECT_THAT(read(), ElementsAre(1012));
    start_session(11);
    start_session(12, "Non-redundant Degraded");
    EXPECT_THAT(read(), ElementsAre(1012));

    // A log that has begun anew, with an earlier time and number and no verdict yet.
    log.clear();
    seconds = 0;
    add("Card Sync Failed", 1);
    EXPECT_THAT(read(), ElementsAre(1014));
    EXPECT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionDegraded);
}

TEST_F(UsbLog, ALossStandsWhenItsEventHasLeftTheLog) {
    const std::string start = log;
    add("Redundancy lost active card SD1");
    read();
    // Drops the event but does not turn back the counter, so the next one is still later than the
    // loss.
    log = start;
    add("Card Sync Failed");
    EXPECT_THAT(read(), ElementsAre(1014));
    // Nothing in the log tells of the loss any more, but no restart came between, so the row still
    // knows it.
    EXPECT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionDegraded);
}

TEST_F(UsbLog, CountsOnlyRiseAndStopAt255) {
    read();
    // 1010 goes with reads and 1011 with writes, and each is sent when its count rises. The huge
    // number is held at 255, which is above 200 and sends 1010; 300 is then held at 255 as well,
    // which is no rise. Lower or negative values change nothing.
    const std::pair<const char*, std::vector<int>> steps[] = {
        {"[1] writes = 1 reads = 3", {}},
        {"[1] writes = 2 reads = 200", {1010, 1011}},
        {"[1] writes = -1 reads = 199", {}},
        {"[1] writes = 2 reads = 99999999999", {1010}},
        {"[1] writes = 2 reads = 300", {}},
        {"[2] writes = 9 reads = 9", {}},
        {"", {}},
    };
    for (const auto& [text, traps] : steps) {
        add(std::string("Transfer Error on ") + text);
        EXPECT_EQ(read(), traps) << text;
    }
    // Index 1 in the log is the second card, reported as slot 2. Index 2 has no card and leaves no
    // trace here.
    EXPECT_THAT(device.vrzSeUSBPortDeviceReadErrorCount, ElementsAre(0, 255));
    EXPECT_THAT(device.vrzSeUSBPortDeviceWriteErrorCount, ElementsAre(0, 2));
    EXPECT_EQ(device.vrzSeUSBPortDeviceLastSlotWithError, 2);
}

TEST_F(UsbLog, ANewSessionWithOneCard) {
    read();
    // SD7 is not a card of the module, and the line for SD1 has no values, so neither makes a card
    // present.
    for (const char* text :
         {"System State Non-redundant Degraded", "Error Status SD0 = (1, 2, 3, 400)",
          "Error Status SD7 = (9, 9, 9, 9)", "Error Status SD1"}) {
        add(text, 8);
    }
    EXPECT_THAT(read(), ElementsAre(1012));
    EXPECT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionDegraded);
    EXPECT_EQ(device.vrzSeUSBPortDeviceFaultTolerance, 2);
    EXPECT_EQ(device.vrzSeUSBPortDeviceCount, 1);
    EXPECT_EQ(device.vrzSeUSBPortDeviceFailedSlot, 2);
    EXPECT_THAT(device.vrzSeUSBPortDevicePresent, ElementsAre(1, 0));
    // The fourth value of the status line is the read error count, and 400 is held at 255.
    EXPECT_THAT(device.vrzSeUSBPortDeviceReadErrorCount, ElementsAre(255, 0));
}

// Session 8 has no line on the overall state, so the verdict has to come from the states of the
// two cards.
TEST_F(UsbLog, WithoutASystemStateBothCardsMustBeActive) {
    add("SD0 State Active", 8);
    add("SD1 State Failed", 8);
    read();
    EXPECT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionDegraded);

    restart();
    // The later state of SD1 replaces the failed one earlier in the same session.
    add("SD1 State Active", 8);
    read();
    EXPECT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionOk);
}

TEST_F(UsbLog, ALongSessionIsReadWholeAndALongEventCut) {
    add("Card Sync Failed");
    // The known text stands behind 2000 other characters, beyond the point where the event is cut,
    // so it sends no second trap.
    add(std::string(2000, 'x') + "Card Sync Failed");
    // These 600 events put a long stretch between the session's opening lines and the end of the
    // log. The status and card count below need those lines, so reading only the tail would not
    // do.
    for (int i = 0; i < 600; ++i) add("Some remark");
    EXPECT_THAT(read(), ElementsAre(1014));
    EXPECT_EQ(device.vrzSeUSBPortDeviceStatus, kConditionOk);
    EXPECT_EQ(device.vrzSeUSBPortDeviceCount, 2);
}

}  // namespace
