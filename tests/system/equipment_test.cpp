// The NVMe disks and the dual-SD boot module.
#include <csignal>

#include "tests/support/sample_server.h"
#include "tests/support/spell.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A cell's name is this entry, then a column, then the disk's index: kDisks + ".8.11.0.0" is
// column 8 of disk 11.0.0, the one that the tests below alter as vmhba4.
const std::string kDisks = enterprise("1.2.23.1.1");
// A single value rather than a table, hence the final .0. The tests expect 1 while nothing is
// known of the disks, 2 when they are well and 3 when one of them is bad.
const std::string kOverall = enterprise("1.2.23.2.2.0");
const std::string kPort = enterprise("1.2.15.1.1");

// Spells a number the way the server's answers and traps show it, type first, so that expected
// values can be compared as plain text.
std::string integer(int number) {
    return "INTEGER: " + std::to_string(number);
}

std::string text(const std::string& value) {
    return "STRING: \"" + value + "\"";
}

using Cells = std::vector<std::pair<int, std::string>>;

// Names each cell entry.column.index and keeps the order given: row(kPort, "1", {{9,
// text("1.10.4")}}) yields one binding named kPort + ".9.1". List the cells in the order expected,
// because the equality checks below compare sequences.
Bindings row(const std::string& entry, const std::string& index, const Cells& cells) {
    Bindings bindings;
    for (const auto& [column, value] : cells) {
        bindings.emplace_back(entry + "." + std::to_string(column) + "." + index, value);
    }
    return bindings;
}

// What follows the host's name in each trap of that number.
std::vector<Bindings> traps(const SampleServer& server, int number) {
    std::vector<Bindings> all = server.traps(number);
    // The list is this function's own copy, so the server's record stays whole. Each trap must
    // hold at least one binding for the erase to be valid.
    for (Bindings& trap : all) trap.erase(trap.begin());
    return all;
}

Bindings with_severity(int severity, Bindings variables) {
    // The severity is expected shifted left by two bits, so 2 becomes 8 and 3 becomes 12. It
    // stands ahead of the table's cells.
    variables.insert(variables.begin(), {enterprise("11.2.11.1.0"), integer(severity << 2)});
    return variables;
}

// The expected order is severity, columns 1 to 3, the cells given, then column 11. So disk_trap(3,
// {{8, integer(3)}}) reads 12, 11, 0, 0, 3 and "Box 1 Bay 1". Columns 1 to 3 repeat the three
// parts of the index 11.0.0.
Bindings disk_trap(int severity, Cells cells) {
    cells.insert(cells.begin(), {{1, integer(11)}, {2, integer(0)}, {3, integer(0)}});
    cells.emplace_back(11, text("Box 1 Bay 1"));
    return with_severity(severity, row(kDisks, "11.0.0", cells));
}

// The six columns that identify the module come first, and whatever an event adds follows them.
// Without cells, the trap must carry the severity and these six alone.
Bindings port_trap(int severity, Cells cells = {}) {
    cells.insert(cells.begin(), {{1, integer(1)},
                                 {5, text("/vmfs/devices/disks/mpx.vmhba32:C0:T0:L0")},
                                 {8, text("Qv Twin SD Module")},
                                 {9, text("1.10.4")},
                                 {10, text("MSK0D4001")},
                                 {11, text("MSK-2032")}});
    return with_severity(severity, row(kPort, "1", cells));
}

TEST(Equipment, ServesTheDisksAndTheBootModule) {
    SampleServer server;
    server.start_agent();

    const Bindings disks = server.walk(kDisks);
    // Two disks with 15 columns each. The exact count rules out stray cells, which the superset
    // match below would let through.
    EXPECT_EQ(disks.size(), 2 * 15U);
    // A walk goes column by column, so the cells of disks 11 and 12 alternate and neither row is
    // one unbroken run. That is why this match ignores order.
    EXPECT_THAT(disks, testing::IsSupersetOf(row(kDisks, "12.0.0",
                                                 {{1, integer(12)},
                                                  {2, integer(0)},
                                                  {3, integer(0)},
                                                  {4, text("SWIFT1600N U.2")},
                                                  {5, text("N104    ")},
                                                  {6, text("SWF0C3002-B")},
                                                  {7, "Gauge32: 1526185"},
                                                  {8, integer(2)},
                                                  {9, integer(35)},
                                                  {10, integer(75)},
                                                  {11, text("Bay 2e")},
                                                  {12, text("vmhba5")},
                                                  {13, integer(2)},
                                                  {14, "Counter32: 17520"},
                                                  {15, "Gauge32: 12"}})));
    EXPECT_EQ(server.get(kDisks + ".7.11.0.0"), "Gauge32: 763097");
    EXPECT_EQ(server.get(kOverall), integer(2));

    // With one row in the table, the walk's order is the row's own order, so the whole table is
    // compared at once. Columns 17, 19 and 20 are among those that the later tests see change.
    EXPECT_EQ(server.walk(kPort), row(kPort, "1",
                                      {{1, integer(1)},
                                       {2, integer(2)},
                                       {3, "\"\""},
                                       {4, integer(3)},
                                       {5, text("/vmfs/devices/disks/mpx.vmhba32:C0:T0:L0")},
                                       {6, integer(30436)},
                                       {7, text("QV")},
                                       {8, text("Qv Twin SD Module")},
                                       {9, text("1.10.4")},
                                       {10, text("MSK0D4001")},
                                       {11, text("MSK-2032")},
                                       {12, integer(2)},
                                       {13, "Hex-STRING: 00 03"},
                                       {14, "Hex-STRING: 00 01"},
                                       {15, "Hex-STRING: 14 15"},
                                       {16, "Hex-STRING: 0F 10"},
                                       {17, integer(2)},
                                       {18, integer(1)},
                                       {19, integer(-1)},
                                       {20, integer(-1)},
                                       {21, integer(3)},
                                       {22, "Hex-STRING: 01 01"}}));
    server.expect_gets_match_walk(enterprise("1.2.23"));
    server.expect_gets_match_walk(kPort);
}

TEST(Equipment, AServerWithNeither) {
    SampleServer server;
    server.remove("devices/nvme.json");
    // The boot module is found through this listing: without it the port table has no row at all,
    // whereas the disks keep their overall value even when their table is empty.
    server.remove("listings/localcli-storage-core-device-list.txt");
    server.start_agent();
    // Without a driver that answers, nothing is known of the disks.
    EXPECT_THAT(server.walk(enterprise("1.2.23")), ElementsAre(Binding{kOverall, integer(1)}));
    EXPECT_THAT(server.walk(kPort), IsEmpty());
}

TEST(Equipment, ADiskThatIsBadFromTheStartIsReportedAtOnce) {
    // At a speed of 1, against 120 in the tests that wait for polls, the trap has to come out of
    // the start itself.
    SampleServer server({.speed = 1});
    server.set_device("nvme", "/vmhba4/status", "0");
    // A bad status must be enough even while "open" fails. In the next test the same failure
    // without a bad status leaves kOverall at 1 and sends no trap.
    server.set_device("nvme", "/vmhba4/failing", R"(["open"])");
    server.start_agent();
    EXPECT_EQ(server.get(kOverall), integer(3));
    ASSERT_TRUE(server.receives_traps(1017, 1));
    EXPECT_THAT(traps(server, 1017), ElementsAre(disk_trap(3, {{8, integer(3)}})));
}

// What is not heard at the start is tried again at each poll, and then comes as it would have.
TEST(Equipment, AHotDiskIsReportedWhenItFirstAnswers) {
    // The empty entry is the plain case, in which all answers come at once. "library" takes the
    // whole device file away, and the other three are names of steps that are made to fail.
    for (const char* silent : {"", "open", "health", "list", "library"}) {
        SCOPED_TRACE(silent);
        // A new server for each case, so that the trap counts start again from zero.
        SampleServer server({.speed = 120});
        server.set_device("nvme", "/vmhba4/temperature", "78");
        // Taken after the temperature is set and before a failure is, so writing it back later
        // both ends the silence and shows a disk that is already at 78.
        const std::string hot = server.read("devices/nvme.json");
        // One side has to be a std::string, since comparing two char pointers would compare
        // addresses rather than letters.
        if (silent == std::string("library")) {
            server.remove("devices/nvme.json");
        } else if (*silent != '\0') {
            server.set_device("nvme", "/vmhba4/failing", std::string(R"([")") + silent + R"("])");
        }
        server.start_agent();
        if (*silent != '\0') {
            // Several polls go by without an answer. Meanwhile the disk may be called neither well
            // (2) nor bad (3), and no trap may leave.
            server.let_minutes_pass(3);
            EXPECT_EQ(server.get(kOverall), integer(1));
            EXPECT_THAT(server.get(kDisks + ".8.11.0.0"),
                        testing::Not(testing::AnyOf(integer(2), integer(3))));
            EXPECT_THAT(server.traps(1017), IsEmpty());
            server.write("devices/nvme.json", hot);
        }
        // One hot disk gives two traps: 1017 for its state in column 8, and 1015 for the
        // temperature, with 78 in column 9 against the limit of 70 in column 10.
        ASSERT_TRUE(server.receives_traps(1017, 1));
        ASSERT_TRUE(server.receives_traps(1015, 1));
        EXPECT_EQ(server.get(kOverall), integer(3));
        EXPECT_EQ(server.get(kDisks + ".4.11.0.0"), text("SWIFT800N"));
        EXPECT_THAT(traps(server, 1017), ElementsAre(disk_trap(3, {{8, integer(3)}})));
        EXPECT_THAT(traps(server, 1015),
                    ElementsAre(disk_trap(3, {{9, integer(78)}, {10, integer(70)}})));
    }
}

TEST(Equipment, ADiskHeatsUpCoolsDownAndWearsOut) {
    SampleServer server({.speed = 120});
    // Exactly at the limit of 70, which does not yet count as hot: the only 1015 trap expected
    // below carries 71.
    server.set_device("nvme", "/vmhba4/temperature", "70");
    server.start_agent();
    // Sets one value, waits for the trap that it must cause and only then reads the overall state,
    // so the reading belongs to the new value. The count is the total since the start, not the
    // number added, which is why 1018 is awaited first with 1 and then with 2.
    const auto change = [&](const std::string& key, const char* value, int trap, size_t count) {
        server.set_device("nvme", "/vmhba4/" + key, value);
        EXPECT_TRUE(server.receives_traps(trap, count));
        return server.get(kOverall);
    };
    EXPECT_EQ(change("temperature", "71", 1015, 1), integer(3));
    EXPECT_EQ(change("temperature", "70", 1016, 1), integer(2));
    // At 95 percent a warning of severity 2 goes out and the disk still counts as well. At 100 the
    // severity is 3 and the overall state turns bad.
    EXPECT_EQ(change("percent_used", "95", 1018, 1), integer(2));
    EXPECT_EQ(change("percent_used", "100", 1018, 2), integer(3));
    // Once a disk is known, a failing step must not wipe out what was learned: the state stays 3,
    // and the exact lists below allow no further trap.
    for (const char* failing : {R"(["list"])", R"(["open"])"}) {
        server.set_device("nvme", "/vmhba4/failing", failing);
        server.let_minutes_pass(3);
        EXPECT_EQ(server.get(kOverall), integer(3)) << failing;
    }

    const Bindings degraded = disk_trap(3, {{8, integer(3)}});
    EXPECT_THAT(traps(server, 1015),
                ElementsAre(disk_trap(3, {{9, integer(71)}, {10, integer(70)}})));
    EXPECT_THAT(traps(server, 1016),
                ElementsAre(disk_trap(2, {{9, integer(70)}, {10, integer(70)}})));
    // Column 8 follows heat and wear. The change to 71 degrades the disk, 70 restores it and 100
    // percent used degrades it again, while 95 percent adds nothing here.
    EXPECT_THAT(traps(server, 1017),
                ElementsAre(degraded, disk_trap(2, {{8, integer(2)}}), degraded));
    EXPECT_THAT(traps(server, 1018),
                ElementsAre(disk_trap(2, {{13, integer(4)}}), disk_trap(3, {{13, integer(6)}})));
}

TEST(Equipment, TheBootModuleLosesAndRegainsRedundancyAcrossARestart) {
    SampleServer server({.speed = 120});
    const auto log = [&](const char* events) {
        server.write(kBootModuleLog, server.read(kBootModuleLog) + events);
    };
    const pid_t agent = server.start_agent();
    // The module must have been found before the lines are added, so that they arrive as new
    // events in a log already being followed.
    ASSERT_TRUE(server.serves(kPort + ".9.1", text("1.10.4")));
    // The module's clock runs ahead for one event.
    log("2016:03:02:10:00:00:7:Transfer Error on [1] writes = 2 reads = 5\n"
        "2099:01:01:00:00:00:7:Redundancy lost active card SD1\n"
        "2016:03:02:10:00:02:7:Card Sync Failed\n");
    // This trap belongs to the last line, whose date lies before the 2099 one. Lines must
    // therefore count by being new in the log, not by having a later date.
    ASSERT_TRUE(server.receives_traps(1014, 1));
    EXPECT_TRUE(server.serves(kPort + ".17.1", integer(3)));
    // Time for further polls over the same lines. A line reported twice would break the exact
    // lists at the end.
    server.let_minutes_pass(3);

    // SIGKILL cannot be caught, so no process gets a chance to save or tidy up anything before the
    // restart.
    for (const pid_t process : sim::members()) {
        if (sim::read_text("/proc/" + std::to_string(process) + "/comm").starts_with("tov-")) {
            kill(process, SIGKILL);
        }
    }
    server.wait_for_exit(agent);
    server.start_agent();
    // After the restart the lost card is known again, yet the single 1012 trap expected below
    // shows that the old line is not reported a second time.
    EXPECT_TRUE(server.serves(kPort + ".19.1", integer(1)));
    log("2016:03:02:11:00:00:7:Redundancy regained\n");
    ASSERT_TRUE(server.receives_traps(1013, 1));
    EXPECT_TRUE(server.serves(kPort + ".17.1", integer(2)));

    // The one Transfer Error line gives two traps. Its reads = 5 for [1] shows as the second byte
    // of column 13 in trap 1010, and its writes = 2 as the second byte of column 14 in trap 1011.
    EXPECT_THAT(traps(server, 1010),
                ElementsAre(port_trap(
                    2, {{13, "Hex-STRING: 00 05"}, {15, "Hex-STRING: 14 15"}, {20, integer(2)}})));
    EXPECT_THAT(traps(server, 1011),
                ElementsAre(port_trap(
                    2, {{14, "Hex-STRING: 00 02"}, {16, "Hex-STRING: 0F 10"}, {20, integer(2)}})));
    EXPECT_THAT(traps(server, 1012), ElementsAre(port_trap(3, {{19, integer(1)}})));
    EXPECT_THAT(traps(server, 1013), ElementsAre(port_trap(2)));
    EXPECT_THAT(traps(server, 1014), ElementsAre(port_trap(3)));
}

// A later release prints its listings as 6.x does.
TEST(Equipment, ALaterReleaseServesTheEntityTablesAndWritesTheirFile) {
    SampleServer server;
    server.replace("listings/uname-a.txt", " 6.5.0 ", " 7.0.3 ");
    // The listing is XML, so the entity has to be decoded: the value served below is pub&lic.
    server.replace("listings/localcli-formatter=xml-system-snmp-get.txt", "<string>public</string>",
                   "<string>pub&amp;lic</string>");
    server.start_agent();
    EXPECT_TRUE(server.serves(".1.3.6.1.2.1.47.1.1.1.1.7.1", text("smbios")));
    EXPECT_TRUE(server.serves(".1.3.6.1.2.1.47.1.2.1.1.4.1", text("pub&lic")));
    const std::string file = "root/etc/config/ent_mib/tov.xml";
    // The file appears some time after the start, so its existence is awaited before it is read.
    ASSERT_TRUE(eventually([&] { return server.exists(file); }));
    EXPECT_THAT(server.read(file), testing::HasSubstr("<TDomain>1.3.6.1.2.1.100.1.1</TDomain>"));
}

TEST(Equipment, TheBootModuleAndTheOsNameAreFoundAfterAStartWithoutListings) {
    SampleServer server({.speed = 120});
    const std::string os_name = enterprise("11.2.2.1.0");
    // A listing fails for as long as a file of its name ending in .fails exists. The one for dd is
    // kept out of this list because it is removed later, as a step of its own.
    const Words failing = {"listings/localcli-storage-core-device-list.fails",
                           "listings/localcli-system-version-get.fails"};
    for (const auto& file : failing) server.write(file, "");
    server.write("listings/dd.fails", "");
    server.write(kBootModuleLog, server.read(kBootModuleLog) +
                                     "2016:03:02:10:00:00:7:Redundancy lost active card SD1\n");
    server.start_agent();
    EXPECT_THAT(server.walk(kPort), IsEmpty());
    EXPECT_EQ(server.get(os_name), "\"\"");

    for (const auto& file : failing) server.remove(file);
    EXPECT_TRUE(eventually([&] { return server.get(os_name).starts_with("STRING: \"VMware"); }));
    // The walk is made for its effect and its result is dropped by the comma. A second dd in the
    // command log proves that the module's log was tried again and not given up after one failure.
    ASSERT_TRUE(
        eventually([&] { return server.walk(kPort), server.count("log/commands", "dd if") > 1; }));
    // The module is found but its log still cannot be read, so redundancy is neither 2 (whole) nor
    // 3 (lost).
    EXPECT_EQ(server.get(kPort + ".17.1"), integer(1));

    server.remove("listings/dd.fails");
    // The event was logged before the agent started, and still gives its trap as soon as the log
    // can be read.
    EXPECT_TRUE(server.receives_traps(1012, 1));
    EXPECT_TRUE(server.serves(kPort + ".17.1", integer(3)));
}

}  // namespace
