/*
 * Drives the Fibre Channel table loader against a simulated host. A test edits the device's JSON
 * and the host's files, calls vrzFca_init, loads the table, and checks the port statuses and the
 * conditions drawn from them. Two sources feed a status: the state that the library reports, and
 * the platform's listing. What was learned is carried from load to load, so the order of set,
 * collect and load within a test matters. A test that starts over calls vrzFca_deinit before the
 * next vrzFca_init.
 */
#include "vrzFca/data_access/fc_rows.h"

#include <regex>

#include "common/hardware/pci.h"
#include "common/hardware/smbios.h"
#include "common/timing.h"
#include "mib/status.h"
#include "platform/platform.h"
#include "tests/support/sample_host.h"
#include "vrzFca/data_access/fc_adapters.h"

using testing::ElementsAre;

namespace {

using Row = vrzFcaHostCntlrTable_entry;

// Announces a new listing. The load that reads the listing removes this file, and without it a
// listing on disk is ignored.
const std::string kFlag = "root/tmp/tovfc.done";

class FcRows : public testing::Test {
protected:
    // The platform's list has come, and lists no adapter.
    FcRows() {
        SmBiosInit(false);
        PCIinit();
        collect("");
    }

    void set(const std::string& pointer, const std::string& json) {
        host.set_device("fc", "/adapters/" + pointer, json);
    }

    // Ports count from 0 here and rows from 1, so set_state(0, ...) shows in rows.find(1).
    void set_state(int port, int state) {
        set("0/ports/" + std::to_string(port) + "/state", std::to_string(state));
    }

    // Its one port is in state 3, which reads as status 5, so load() gives it as "b1=5".
    void add_second_adapter() {
        set("1", R"({"name": "heron-1", "model": "X", "serial": "S2", "wwn": "20000000000000b0",
                     "firmware": "1.0", "option_rom": "", "driver": "heronfc",
                     "pci": {"domain": 1, "bus": 171, "device": 17, "function": 5, "board": "1"},
                     "ports": [{"wwn": "10000000000000b1", "state": 3}]})");
    }

    // The flag goes last, so that it never announces a listing that is not there yet. An empty
    // listing still counts as one that has come.
    void collect(const std::string& listing) {
        host.write("root/tmp/tov-fc.txt", listing);
        host.write(kFlag, "");
    }

    // Loads the table, and gives each row as the end of its port name and its status: "01=2".
    std::vector<std::string> load() {
        netsnmp_arch_fcahc_container_load(rows);
        std::vector<std::string> found;
        // A port name has 16 hex digits, and text(14) leaves the last two. An adapter without a
        // known port has an empty name and gives "=0".
        rows.for_each([&](const mib::Index&, const Row& row) {
            found.push_back(Bytes(row.vrzFcaHostCntlrWorldWidePortName).text(14) + "=" +
                            std::to_string(row.vrzFcaHostCntlrStatus));
        });
        return found;
    }

    SampleHost host;
    // One container serves all loads of a test, so a row that moves, doubles or vanishes between
    // loads shows up.
    mib::Container<Row> rows;
};

TEST_F(FcRows, PortStatesGiveStatusAndCondition) {
    vrzFca_init();
    // Each case is the library's state, then the row's status and condition. The online case comes
    // first, so the port has been up before state 6 is tried; a port that was down from the start
    // would read 1 instead of 7.
    const int cases[][3] = {{2, 2, 2}, {1, 1, 1}, {3, 5, 3}, {4, 5, 3}, {5, 5, 3},
                            {6, 7, 3}, {7, 3, 4}, {8, 0, 4}, {0, 0, 4}, {-1, 0, 4}};
    for (const auto& [state, status, condition] : cases) {
        set_state(0, state);
        load();
        EXPECT_EQ(rows.find(1)->vrzFcaHostCntlrStatus, status) << state;
        EXPECT_EQ(rows.find(1)->vrzFcaHostCntlrCondition, condition) << state;
        // The second port stays healthy at 2, so the group shows the worse of the two: a condition
        // of 4 gives 4, but a condition of 1 still gives 2.
        EXPECT_EQ(mib::kFcGroup.condition(), std::max(condition, 2)) << state;
        EXPECT_EQ(vrzHostMibHealthStatusArray[13], std::max(condition, 2)) << state;
    }
}

TEST_F(FcRows, APortThatWasDownAtStartIsNoFaultUntilItHasBeenUp) {
    set_state(1, kPortLinkDown);
    vrzFca_init();
    EXPECT_THAT(load(), ElementsAre("01=2", "02=1"));
    // Loading again must not turn the link that was down at first sight into a fault. Only the
    // pass through online below makes the next link-down a 7.
    EXPECT_THAT(load(), ElementsAre("01=2", "02=1"));
    set_state(1, kPortOnline);
    EXPECT_THAT(load(), ElementsAre("01=2", "02=2"));
    set_state(1, kPortLinkDown);
    EXPECT_THAT(load(), ElementsAre("01=2", "02=7"));
}

TEST_F(FcRows, ThePlatformsListCorrectsTheLibrary) {
    vrzFca_init();
    load();
    const std::string up = "vmhba3 heronfc link-up fc.2:10007a5100000a02 (0000:08:00.1)\n";
    const std::string down = "vmhba3 heronfc link-down fc.2:10007a5100000a02\n";
    // Each case is the library's state for the second port, the listing, and the row expected. The
    // first line for a port decides, so down + up gives 7 and up + down gives 2. A link-up fills
    // in for state 0 but cannot lift state 6, and a link-down does not hide the error of state 7,
    // which stays 3.
    const std::tuple<int, std::string, const char*> cases[] = {
        {2, down + up, "02=7"},
        {2, up + down, "02=2"},
        {0, up, "02=2"},
        {9, down, "02=7"},
        {6, up, "02=7"},
        {7, down, "02=3"},
        {2, "vmhba3 xheronfc2 link-n/a fc.2:10007a5100000a02", "02=7"},
        {2, "vmhba3 heronfc link-up fc.2:7a5100000a02 (0000:08:00.1)", "02=2"},
        {2, "vmhba3 otherfc link-down fc.2:10007a5100000a02", "02=2"},
        {2, "vmhba3 heronfc link-down 10007a5100000a02", "02=2"},
        {2, "vmhba3 heronfc link-down fc.2:\nvmhba3\n", "02=2"},
    };
    for (const auto& [state, listing, expected] : cases) {
        set_state(1, state);
        collect(listing);
        EXPECT_THAT(load(), ElementsAre("01=2", expected)) << listing;
        // With the flag gone, the second load has no new listing and must repeat the status from
        // what the first one remembered.
        EXPECT_FALSE(host.exists(kFlag));
        EXPECT_THAT(load(), ElementsAre("01=2", expected)) << "until the next list: " << listing;
    }

    collect(down);
    // The listing on disk now says link-down, but the row keeps the 2 of the last case.
    host.remove(kFlag);
    EXPECT_THAT(load(), ElementsAre("01=2", "02=2")) << "a list counts only with its flag";
}

TEST_F(FcRows, AListWithoutAWholeLineForAPortIsNoNews) {
    vrzFca_init();
    load();
    const std::string listing =
        "vmhba2 heronfc link-up fc.2:10007a5100000a01 (0000:08:00.0)\n"
        "vmhba3 heronfc link-down fc.2:10007a5100000a02 (0000:08:00.1)\n";
    // Runs from the whole listing down to length 0, after which --length wraps to SIZE_MAX and
    // ends the loop. The first pass sets the 7, and no shorter listing may take it back.
    for (size_t length = listing.size(); length != SIZE_MAX; --length) {
        // The added newline makes a cut line end like a whole one, so the loader cannot tell by a
        // missing line end.
        collect(listing.substr(0, length) + "\n");
        ASSERT_THAT(load(), ElementsAre("01=2", "02=7")) << length;
    }
    collect(listing);
    // Leaves the flag without its listing, which must also change nothing.
    host.remove("root/tmp/tov-fc.txt");
    EXPECT_THAT(load(), ElementsAre("01=2", "02=7"));

    // A word for the link, though, does not outlast the library's word against it.
    set_state(1, 0);
    collect("vmhba3 heronfc link-up fc.2:10007a5100000a02\n");
    EXPECT_THAT(load(), ElementsAre("01=2", "02=2"));
    set_state(1, kPortLinkDown);
    // The result is not checked, but the load is needed: here the library's link-down cancels the
    // listing's link-up, so that state 0 afterwards reads 0 and not 2.
    load();
    set_state(1, 0);
    EXPECT_THAT(load(), ElementsAre("01=2", "02=0"));
}

TEST_F(FcRows, ADeadLinkStaysDeadAcrossALoadThatTheAdapterMissed) {
    vrzFca_init();
    load();
    // The adapter answers in the first pass and cannot be opened in the second, while the same
    // listing arrives in both. The library's own state stays online throughout, so the 7 rests on
    // the listing alone.
    for (const char* failing : {R"("")", R"("open")"}) {
        set("0/failing", failing);
        collect("vmhba3 heronfc link-down fc.2:10007a5100000a02\n");
        EXPECT_THAT(load(), ElementsAre("01=2", "02=7"));
    }
    set("0/failing", R"("")");
    EXPECT_THAT(load(), ElementsAre("01=2", "02=7"));
}

TEST_F(FcRows, NoPortReadsOkUntilThePlatformsListHasCome) {
    // Takes back the flag that the fixture wrote, so that no listing has come yet.
    host.remove(kFlag);
    set_state(1, kPortError);
    vrzFca_init();
    // The library alone shows a fault, but cannot vouch for a link.
    EXPECT_THAT(load(), ElementsAre("01=1", "02=3"));
    EXPECT_EQ(mib::kFcGroup.condition(), kConditionFailed);
    set_state(1, kPortOnline);
    EXPECT_THAT(load(), ElementsAre("01=1", "02=1"));
    EXPECT_EQ(mib::kFcGroup.condition(), kConditionOther);
    EXPECT_EQ(vrzHostMibHealthStatusArray[13], kConditionOther);

    // Names only the first port, yet the second moves from 1 to 2 as well: once a listing has
    // come, the library's online is believed for a port that it leaves out.
    collect("vmhba2 heronfc link-down fc.2:10007a5100000a01\n");
    EXPECT_THAT(load(), ElementsAre("01=7", "02=2"));
    EXPECT_EQ(mib::kFcGroup.condition(), kConditionDegraded);
    // A list that fails later takes nothing back.
    host.remove("root/tmp/tov-fc.txt");
    host.write(kFlag, "");
    EXPECT_THAT(load(), ElementsAre("01=7", "02=2"));
    EXPECT_EQ(vrzHostMibHealthStatusArray[13], kConditionDegraded);
}

TEST_F(FcRows, APortThatAnswersLateEndsAsIfItHadAnsweredAtStart) {
    const std::string healthy = host.read("devices/fc.json");
    const std::string down = "vmhba2 heronfc link-down fc.2:10007a5100000a01\n";
    const std::pair<const char*, const char*> silences[] = {
        {"0/failing", "\"\""},  // every source answering
        {"0/failing", "\"open\""},
        {"0/ports/0/failing", "\"attributes\""},
    };
    // The listing is either read while the port is still silent, and must be remembered for it, or
    // arrives with the first load that the port answers. Both must end alike.
    for (const bool list_comes_with_the_answer : {false, true}) {
        for (const auto& [pointer, value] : silences) {
            SCOPED_TRACE(std::string(pointer) + value + (list_comes_with_the_answer ? " +" : ""));
            host.write("devices/fc.json", healthy);
            set(pointer, value);
            vrzFca_init();
            load();
            if (!list_comes_with_the_answer) {
                collect(down);
                load();
            }
            // Restoring the whole device file ends the silence, whichever pointer caused it.
            host.write("devices/fc.json", healthy);
            if (list_comes_with_the_answer) collect(down);
            EXPECT_THAT(load(), ElementsAre("01=7", "02=2"));
            EXPECT_EQ(rows.find(1)->vrzFcaHostCntlrCondition, kConditionDegraded);
            EXPECT_EQ(mib::kFcGroup.condition(), kConditionDegraded);
            // Forgets the ports and rows, so that the next combination is a true first start.
            vrzFca_deinit();
            rows.clear();
        }
    }
}

TEST_F(FcRows, PortsKeepTheirRowsWhateverAnEarlierAdapterDoes) {
    add_second_adapter();
    set_state(1, kPortError);
    vrzFca_init();
    const auto expected = ElementsAre("01=2", "02=3", "b1=5");
    ASSERT_THAT(load(), expected);
    // The JSON gives the address in decimal and the row shows it in hex: bus 171 is ab and device
    // 17 is 11.
    EXPECT_EQ(rows.find(3)->vrzFcaHostCntlrPciLocation, "0001:ab:11.5");

    const std::string healthy = host.read("devices/fc.json");
    // The first adapter fails to open, loses its attributes, loses those of one port, reports
    // fewer ports, and gains a third. None of these may add, drop or shift a row, above all not
    // the second adapter's row 3.
    const std::pair<const char*, const char*> faults[] = {
        {"0/failing", "\"open\""},
        {"0/failing", "\"attributes\""},
        {"0/ports/1/failing", "\"attributes\""},
        {"0/port_count", "1"},
        {"0/ports/2", R"({"wwn": "10007a5100000a03", "state": 2})"},
    };
    for (const auto& [pointer, value] : faults) {
        // Restores the device first, so that the faults do not add up.
        host.write("devices/fc.json", healthy);
        set(pointer, value);
        EXPECT_THAT(load(), expected) << pointer << value;
    }
    set("0/failing", "\"attributes\"");
    set("1/ports/0/state", "2");
    // The first adapter's silence must not hold back news from the second, whose port goes from 5
    // to 2.
    EXPECT_THAT(load(), ElementsAre("01=2", "02=3", "b1=2"));
}

TEST_F(FcRows, AnAdapterThatIsSilentAtStartHasOneFailedRowUntilItAnswers) {
    set_state(0, kPortLinkDown);
    set_state(1, kPortError);
    add_second_adapter();
    set("0/failing", "\"open\"");
    vrzFca_init();
    // The silent adapter holds one row with no port name and status 0, and the second adapter
    // follows in row 2.
    EXPECT_THAT(load(), ElementsAre("=0", "b1=5"));
    EXPECT_EQ(mib::kFcGroup.condition(), kConditionFailed);
    set("0/failing", "\"\"");
    // The first port takes over the placeholder row, and the second goes to the end, so that b1
    // keeps row 2. The first port reads 1 because its link was down when first seen.
    EXPECT_THAT(load(), ElementsAre("01=1", "b1=5", "02=3"));
    EXPECT_EQ(mib::kFcGroup.condition(), kConditionFailed);
}

TEST_F(FcRows, GarbledAttributesStayWithinBounds) {
    set("0/serial", '"' + std::string(64, 'S') + '"');
    set("0/option_rom", '"' + std::string(256, 'R') + '"');
    // More ports than the table holds is no answer, and invents no rows.
    set("0/port_count", "257");
    vrzFca_init();
    for (const char* count : {"257", "100000", "4294967295"}) {
        set("0/port_count", count);
        EXPECT_THAT(load(), ElementsAre("=0")) << count;
    }
    set("0/port_count", "2");
    EXPECT_THAT(load(), ElementsAre("01=2", "02=2"));
    // A serial number of 64 characters is kept whole, while an option ROM version of 256 is cut to
    // 63.
    EXPECT_EQ(rows.find(1)->vrzFcaHostCntlrSerialNumber, std::string(64, 'S'));
    EXPECT_EQ(rows.find(1)->vrzFcaHostCntlrOptionRomVersion, std::string(63, 'R'));

    set("0/port_count", "100000");
    set_state(1, kPortError);
    // An impossible port count voids the adapter's whole answer, so the second port's new error is
    // not taken up and its row stays.
    EXPECT_THAT(load(), ElementsAre("01=2", "02=2"));
}

TEST_F(FcRows, LibrariesAreLoadedAgainUntilOneListsAnAdapter) {
    const std::string conf = "root/opt/diri/hba.conf";
    const std::string listed = host.read(conf);
    set_state(1, kPortError);
    // An empty value marks the case that removes the configuration; the others name the library
    // call that fails.
    const std::pair<std::string, std::string> faults[] = {
        {"no hba.conf", ""}, {"/failing", "\"load\""}, {"/failing", "\"register\""}};
    for (const auto& [fault, value] : faults) {
        SCOPED_TRACE(fault);
        mib::kFcGroup.announce();
        rows.clear();
        if (value.empty()) host.remove(conf);
        if (!value.empty()) host.set_device("fc", fault, value);
        vrzFca_init();
        EXPECT_THAT(load(), testing::IsEmpty());
        EXPECT_THAT(load(), testing::IsEmpty());
        EXPECT_EQ(mib::kFcGroup.condition(), kConditionOther);

        // Mends either fault without another vrzFca_init, so the load itself has to try the
        // libraries again.
        host.write(conf, listed);
        host.set_device("fc", "/failing", "\"\"");
        EXPECT_THAT(load(), ElementsAre("01=2", "02=3"));
        EXPECT_EQ(mib::kFcGroup.condition(), kConditionFailed);
        vrzFca_deinit();
    }
}

// Without an adapter listed, the bus tells a host without Fibre Channel from an adapter unheard.
TEST_F(FcRows, WithNoAdapterListedTheBusDecides) {
    const std::string listing = "listings/localcli-hardware-pci-list.txt";
    const std::string whole = host.read(listing);
    // Cuts out the whole block of a function with class 0x0c04: its heading, the indented lines
    // around the class, and the blank line after it.
    const std::string no_fc = std::regex_replace(
        whole, std::regex("[^\n]+\n(   [^\n]*\n)*   Device Class: 0x0c04\n(   [^\n]*\n)*\n"), "");
    // Had the pattern matched nothing, the "none" case would be the same as the first.
    ASSERT_LT(no_fc.size(), whole.size());
    // The last listing ends just before the class line. A function whose class cannot be read
    // might be Fibre Channel, so the condition must be other and not ok.
    const std::tuple<const char*, std::string, int> cases[] = {
        {"an FC function", whole, kConditionOther},
        {"none", no_fc, kConditionOk},
        {"no listing", "", kConditionOther},
        {"a listing cut before the FC function's class",
         whole.substr(0, whole.rfind('\n', whole.find("Device Class: 0x0c04")) + 1),
         kConditionOther},
    };
    host.set_device("fc", "/adapters", "[]");
    for (const auto& [bus, pci, condition] : cases) {
        host.remove("root/opt/tov/pcilist.txt");
        host.write(listing, pci);
        // The PCI data is dropped and read again, so that each case is judged by its own listing.
        PCI_deInit();
        PCIinit();
        mib::kFcGroup.announce();
        vrzFca_init();
        EXPECT_THAT(load(), testing::IsEmpty()) << bus;
        EXPECT_EQ(mib::kFcGroup.condition(), condition) << bus;
        EXPECT_EQ(vrzHostMibHealthStatusArray[13], condition) << bus;
        vrzFca_deinit();
    }
    PCI_deInit();
}

TEST_F(FcRows, ThePciAddressIsAskedForUntilItIsKnown) {
    // Loads first, then reads row 2, the second port of the adapter whose PCI address is withheld.
    const auto identity = [&] {
        load();
        const Row& row = *rows.find(2);
        return std::tuple(row.vrzFcaHostCntlrSlot, row.vrzFcaHostCntlrModel,
                          row.vrzFcaHostCntlrPciLocation, row.vrzFcaHostCntlrFirmwareVersion);
    };
    set("0/failing", "\"pci\"");
    vrzFca_init();
    EXPECT_THAT(identity(), testing::FieldsAre(0, 18, "0000:00:00.0", "8.04.02 (build 17)"));
    set("0/failing", "\"\"");
    // Once the address is known, slot and model are filled in too, and the firmware version
    // changes from "8.04.02 (build 17)" to the short "8.4.2".
    EXPECT_THAT(identity(), testing::FieldsAre(3, 6, "0000:08:00.0", "8.4.2"));
}

TEST_F(FcRows, ACounterThatIsNotReportedKeepsItsValue) {
    set("0/ports/0/tx_frames", "41");
    vrzFca_init();
    updateFcHbaTable();
    set("0/ports/0/tx_frames", "-1");
    // The count of -1 stands for no report, so the 41 of the earlier update remains instead of a
    // huge unsigned number.
    EXPECT_EQ(updateFcHbaTable().at(0).ports.at(0).counters[1], 41U);
}

TEST_F(FcRows, SoftwareFcoeDelaysTheCountByTwoMinutes) {
    host.write("root/vmfs/devices/bnx2fc", "");
    mib::kFcGroup.announce();
    EXPECT_TRUE(vrzFca_init());
    collect("");
    // One second short of the delay, the load gives no rows and leaves the flag in place, so the
    // listing is not lost.
    platform::sleep(119s);
    EXPECT_THAT(load(), testing::IsEmpty());
    EXPECT_TRUE(host.exists(kFlag));
    EXPECT_EQ(mib::kFcGroup.condition(), kConditionOther);

    // Added during the wait and still found, since the adapters are counted only once the 120
    // seconds are over.
    add_second_adapter();
    platform::sleep(1s);
    EXPECT_THAT(load(), ElementsAre("01=2", "02=2", "b1=5"));
    EXPECT_EQ(mib::kFcGroup.condition(), kConditionDegraded);
    // A further load must not count the adapters again and double the rows.
    EXPECT_EQ(load().size(), 3U);
}

// A port whose calls fail keeps its ok for two polls and reads other from the third, and so does
// the group; the first answer after brings both back. A link that is down stays down through
// silence.
TEST_F(FcRows, APortThatStopsAnsweringIsUnheardFromItsThirdSilentPoll) {
    vrzFca_init();
    // Sleeps just past the poll interval, so that each load asks the ports anew and counts as one
    // poll.
    const auto poll = [&] {
        platform::sleep(kFcPollInterval + 1s);
        return load();
    };
    ASSERT_THAT(load(), ElementsAre("01=2", "02=2"));
    set_state(1, kPortLinkDown);
    ASSERT_THAT(poll(), ElementsAre("01=2", "02=7"));
    const struct {
        const char* pointer;
        const char* value;
        bool second_port_answers;
    } silences[] = {
        {"0/failing", "\"open\"", false},
        {"0/failing", "\"attributes\"", false},
        {"0/ports/0/failing", "\"attributes\"", true},
    };
    // In each round the first port is silent and goes 2, 2, 1 over three polls, while the second,
    // already down, stays at 7.
    for (const auto& [pointer, value, second_port_answers] : silences) {
        SCOPED_TRACE(std::string(pointer) + value);
        set(pointer, value);
        EXPECT_THAT(poll(), ElementsAre("01=2", "02=7"));
        EXPECT_THAT(poll(), ElementsAre("01=2", "02=7"));
        EXPECT_THAT(poll(), ElementsAre("01=1", "02=7"));
        EXPECT_EQ(mib::kFcGroup.condition(), kConditionDegraded);
        set_state(1, kPortOnline);
        // Silence tells nothing new, good or bad; an answer does.
        EXPECT_THAT(poll(), ElementsAre("01=1", second_port_answers ? "02=2" : "02=7"));
        // With the second port back up, the unheard first port leaves the group at other. If the
        // second is silent too, its remembered 7 keeps the group degraded.
        EXPECT_EQ(mib::kFcGroup.condition(),
                  second_port_answers ? kConditionOther : kConditionDegraded);
        set(pointer, "\"\"");
        EXPECT_THAT(poll(), ElementsAre("01=2", "02=2"));
        EXPECT_EQ(mib::kFcGroup.condition(), kConditionOk);
        // Puts the second port back to down, the state in which the next round starts.
        set_state(1, kPortLinkDown);
        ASSERT_THAT(poll(), ElementsAre("01=2", "02=7"));
    }
}

}  // namespace
