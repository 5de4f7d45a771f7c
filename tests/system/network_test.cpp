/*
 * Runs the agent against a simulated server and compares the network tables, the conditions above
 * them and the link traps with exact values. A test arranges the listings and devices, starts the
 * agent, and waits with serves or receives_traps before it compares, because the agent takes up a
 * change only after a while. Whole tables are folded into one text by columns, while cell names a
 * single value in them. The later tests change a device or a listing under the running agent and
 * follow the change into the tables, the condition and the traps. Where a trap must not come, or
 * not come twice, they let minutes pass before they look.
 */
#include "tests/support/sample_server.h"

namespace {

// The table constants stop before the entry's .1, which cell() adds and columns() skips. A
// constant that already held it would shift both.
const std::string kAdapters = enterprise("18.2.3.1");
const std::string kLogical = enterprise("18.2.2.1");
const std::string kInterfaces = ".1.3.6.1.2.1.2.2";
const std::string kAddresses = ".1.3.6.1.2.1.4.20";
const std::string kRoutes = ".1.3.6.1.2.1.4.21";
// A single object and not a table, so its OID carries the closing .0, as the conditions and the
// health array below do.
const std::string kIfNumber = ".1.3.6.1.2.1.2.1.0";
const std::string kCondition = enterprise("18.1.3.0");
const std::string kOverallCondition = enterprise("18.2.2.2.0");
const std::string kNicListing = "listings/localcli-network-nic-list.txt";
const std::string kHealth = enterprise("11.2.10.7.0");

// For a row that is named by one number: cell(kAdapters, 12, 2) is the table's OID followed by
// .1.12.2.
std::string cell(const std::string& table, int column, int row) {
    return table + ".1." + std::to_string(column) + "." + std::to_string(row);
}

// The network's byte of the host's health array, in hex.
std::string health_byte(const SampleServer& server) {
    // The size of the literal is 12, its 11 characters and the closing zero, and that zero stands
    // in for the blank after the colon. Byte 14, counted from 0, thus starts at 12 + 42 = 54 and
    // takes two characters.
    return server.get(kHealth).substr(sizeof "Hex-STRING:" + 3 * 14, 2);
}

// A line for each column: its number, its type, and its rows' values.
std::string columns(const SampleServer& server, const std::string& table) {
    std::string text;
    std::string previous;
    // Taken by copy, because the value is changed below.
    for (auto [oid, value] : server.walk(table)) {
        // Skips the table and the three characters ".1." and stops at the last dot: from .1.12.2
        // after the table it takes "12". An index of more than one number would end up in the
        // column's name.
        const std::string column = oid.substr(table.size() + 3, oid.rfind('.') - table.size() - 3);
        // An empty string is printed without its type. Left so, it would have no colon to split
        // at, and an empty cell among filled ones would begin a line of its own.
        if (value == "\"\"") value = "STRING: \"\"";
        const size_t colon = value.find(": ");
        // The heading starts with a line break, and so does the result. That is why the expected
        // texts below begin with one right after the opening parenthesis.
        const std::string heading = "\n" + column + " " + value.substr(0, colon + 1);
        // A cell with the column and type of the one before adds only a comma. If a single row had
        // another type, its heading would differ and show up as an additional line.
        text += heading != previous ? heading : ",";
        // Starts after the colon, so the blank in front of the value is kept, and drops blanks at
        // the end, which a printed hex string may have.
        text += value.substr(colon + 1, value.find_last_not_of(' ') - colon);
        previous = heading;
    }
    return text;
}

TEST(Network, ServesEveryTable) {
    SampleServer server;
    server.start_agent();
    // Each wait is for the last row of its table, adapters and logical interfaces 4 and routes 3,
    // since the comparisons below read every table once and do not try again.
    ASSERT_TRUE(server.serves(cell(kAdapters, 1, 4), "INTEGER: 4"));
    ASSERT_TRUE(server.serves(cell(kLogical, 1, 4), "INTEGER: 4"));
    ASSERT_TRUE(server.serves(cell(kRoutes, 2, 3), "INTEGER: 3"));

    // The walk shows that the group has these three objects and nothing more. The condition is 2
    // although the fourth adapter has no link: one that was never up does not count as a fault.
    EXPECT_EQ(server.walk(enterprise("18.1")), (Bindings{{enterprise("18.1.1.0"), "INTEGER: 1"},
                                                         {enterprise("18.1.2.0"), "INTEGER: 45"},
                                                         {kCondition, "INTEGER: 2"}}));
    EXPECT_EQ(server.get(kOverallCondition), "INTEGER: 2");
    EXPECT_EQ(server.get(kIfNumber), "INTEGER: 4");
    // Column 36 gives the speed in megabits and column 33 in bits per second, 1000 and 1000000000.
    // For 10000 the bits would be 10000000000, more than a Gauge32 can hold, and column 33 is 0.
    // The fourth adapter, which has no link, differs from the others in columns 11 to 14.
    EXPECT_EQ(columns(server, kAdapters), R"(
1 INTEGER: 1, 2, 3, 4
2 Hex-STRING: 01 00 00 00, 02 00 00 00, 03 00 00 00, 04 00 00 00
3 INTEGER: 255, 255, 255, 255
4 Hex-STRING: 02 51 7A 00 02 A0, 02 51 7A 00 02 A1, 02 51 7A 00 04 B0, 02 51 7A 00 04 B1
5 INTEGER: 0, 0, 1, 1
6 INTEGER: 0, 0, 0, 0
7 INTEGER: 5, 10, 5, 10
8 INTEGER: -1, -1, -1, -1
9 INTEGER: 0, 0, 0, 0
10 INTEGER: 1, 2, 1, 2
11 INTEGER: 3, 3, 3, 1
12 INTEGER: 2, 2, 2, 1
13 INTEGER: 2, 2, 2, 1
14 INTEGER: 2, 2, 2, 1
15 INTEGER: 1, 1, 1, 1
16 Counter32: 800000, 40, 600000, 0
17 Counter32: 900000, 5200, 700000, 0
18 Counter32: 35, 0, 108, 0
19 Counter32: 58, 0, 104, 0
20 Counter32: 16, 0, 21, 0
21 Counter32: 15, 0, 22, 0
22 Counter32: 0, 0, 23, 0
23 Counter32: 0, 0, 24, 0
24 Counter32: 0, 0, 25, 0
25 Counter32: 0, 0, 26, 0
26 Counter32: 0, 0, 27, 0
27 Counter32: 17, 0, 28, 0
28 Counter32: 18, 0, 29, 0
29 Counter32: 14, 0, 30, 0
30 Counter32: 13, 0, 31, 0
31 STRING: "Slot 0", "Slot 0", "Slot 1", "Slot 1"
32 STRING: "QN1000-K1", "QN1000-K1", "QN1001-K1", "QN1001-K1"
33 Gauge32: 1000000000, 1000000000, 0, 0
34 INTEGER: 8, 8, 2, 2
35 INTEGER: -1, -1, -1, -1
36 Gauge32: 1000, 1000, 10000, 0
37 Counter32: 705032704, 416000, 910000000, 0
38 Counter32: 640000000, 2560, 780000000, 0
39 STRING: "Qv Wren 100 1Gb 2-port", "Qv Wren 100 1Gb 2-port", "Qv Wren 101 10Gb 2-port", "Qv Wren 101 10Gb 2-port"
40 INTEGER: -1, -1, -1, -1
41 STRING: "20.6.41", "20.6.41", "1.12.0", "1.12.0"
42 INTEGER: -1, -1, -1, -1
43 STRING: "0000:02:00.0", "0000:02:00.1", "0000:04:00.0", "0000:04:00.1")");
    // Columns 14 and 19 repeat the two forms of the speed, again with 0 bits for the 10000 megabit
    // adapter. The first two adapters share their addresses in column 20, and the fourth, which
    // has none, says N/A. The empty strings of columns 13 and 16 show a type only because
    // columns() adds it.
    EXPECT_EQ(columns(server, kLogical), R"(
1 INTEGER: 1, 2, 3, 4
2 Hex-STRING: 01 00 00 00, 02 00 00 00, 03 00 00 00, 04 00 00 00
3 STRING: "Logical Interface for vmnic0", "Logical Interface for vmnic1", "Logical Interface for vmnic2", "Logical Interface for vmnic3"
4 INTEGER: 2, 2, 2, 2
5 INTEGER: 1, 1, 1, 1
6 INTEGER: 1, 1, 1, 0
7 Hex-STRING: 01, 02, 03, 04
8 Hex-STRING: 02 51 7A 00 02 A0, 02 51 7A 00 02 A1, 02 51 7A 00 04 B0, 02 51 7A 00 04 B1
9 INTEGER: 2, 2, 2, 2
10 INTEGER: 2, 2, 2, 1
11 INTEGER: 2, 2, 2, 1
12 Counter32: 0, 0, 0, 0
13 STRING: "", "", "", ""
14 Gauge32: 1000000000, 1000000000, 0, 0
15 INTEGER: 0, 0, 0, 0
16 STRING: "", "", "", ""
17 Timeticks: (0) 0:00:00.00, (0) 0:00:00.00, (0) 0:00:00.00, (0) 0:00:00.00
18 INTEGER: 0, 0, 0, 0
19 Gauge32: 1000, 1000, 10000, 0
20 STRING: "fe80::51:7aff:fe00:10 2001:db8::10", "fe80::51:7aff:fe00:10 2001:db8::10", "2001:db8:1::20", "N/A"
21 STRING: "vmnic0", "vmnic1", "vmnic2", "vmnic3"
22 INTEGER: 1, 1, 2, 2
23 STRING: "0000:02:00.0", "0000:02:00.1", "0000:04:00.0", "0000:04:00.1")");
    // Here a speed that does not fit is given as the highest Gauge32, 4294967295, and not as 0.
    // The packets sent in columns 17 and 18 add up to column 16 of the adapters: 797900 + 2100 =
    // 800000 and 599500 + 500 = 600000. The adapter that was never up shows 2 in both columns 7
    // and 8.
    EXPECT_EQ(columns(server, kInterfaces), R"(
1 INTEGER: 1, 2, 3, 4
2 STRING: "Qv Wren 100 1Gb 2-port", "Qv Wren 100 1Gb 2-port", "Qv Wren 101 10Gb 2-port", "Qv Wren 101 10Gb 2-port"
3 INTEGER: 6, 6, 6, 6
4 INTEGER: 1500, 1500, 9000, 1500
5 Gauge32: 1000000000, 1000000000, 4294967295, 0
6 Hex-STRING: 02 51 7A 00 02 A0, 02 51 7A 00 02 A1, 02 51 7A 00 04 B0, 02 51 7A 00 04 B1
7 INTEGER: 1, 1, 1, 2
8 INTEGER: 1, 1, 1, 2
9 Timeticks: (0) 0:00:00.00, (0) 0:00:00.00, (0) 0:00:00.00, (0) 0:00:00.00
10 Counter32: 705032704, 416000, 910000000, 0
11 Counter32: 895700, 5200, 699300, 0
12 Counter32: 300, 0, 700, 0
13 Counter32: 11, 0, 32, 0
14 Counter32: 58, 0, 104, 0
15 Counter32: 0, 0, 0, 0
16 Counter32: 640000000, 2560, 780000000, 0
17 Counter32: 797900, 40, 599500, 0
18 Counter32: 2100, 0, 500, 0
19 Counter32: 12, 0, 33, 0
20 Counter32: 35, 0, 108, 0
21 Gauge32: 0, 0, 0, 0)");
    EXPECT_EQ(columns(server, kAddresses), R"(
1 IpAddress: 192.0.2.10, 192.0.2.10, 198.51.100.20
2 INTEGER: 1, 2, 3
3 IpAddress: 255.255.255.0, 255.255.255.0, 255.255.255.128
4 INTEGER: 1, 1, 1
5 INTEGER: 1500, 1500, 9000)");
    // The rows are in the order of their destinations, with the default route first. Metrics that
    // are not used are -1, as the standard MIB has it.
    EXPECT_EQ(columns(server, kRoutes), R"(
1 IpAddress: 0.0.0.0, 192.0.2.0, 198.51.100.0
2 INTEGER: 1, 1, 3
3 INTEGER: -1, -1, -1
4 INTEGER: -1, -1, -1
5 INTEGER: -1, -1, -1
6 INTEGER: -1, -1, -1
7 IpAddress: 192.0.2.10, 192.0.2.10, 198.51.100.20
8 INTEGER: 1, 1, 1
9 INTEGER: 1, 1, 1
10 INTEGER: 0, 0, 0
11 IpAddress: 0.0.0.0, 255.255.255.0, 255.255.255.128
12 INTEGER: -1, -1, -1)");
    server.expect_gets_match_walk(kRoutes);
}

TEST(Network, APulledCableIsTrappedOnceAndSoIsItsReturn) {
    SampleServer server({.speed = 120});
    server.start_agent();
    // The agent must have seen the link up before the cable is pulled, since an adapter first seen
    // without a link raises no trap.
    ASSERT_TRUE(server.serves(cell(kAdapters, 12, 2), "INTEGER: 2"));

    server.set_device("nic", "/vmnic1/link", "false");
    ASSERT_TRUE(server.receives_traps(18012, 1));
    EXPECT_EQ(server.get(cell(kAdapters, 12, 2)), "INTEGER: 4");
    EXPECT_EQ(server.get(cell(kLogical, 11, 2)), "INTEGER: 5");
    // Column 7, the wanted state, stays 1 and column 8, the real one, becomes 2. This tells a
    // pulled cable from the adapter that was never up, which has 2 in both.
    EXPECT_EQ(server.get(cell(kInterfaces, 7, 2)), "INTEGER: 1");
    EXPECT_EQ(server.get(cell(kInterfaces, 8, 2)), "INTEGER: 2");
    // The time of the last change was 0 until now. The dot in the pattern stands for the opening
    // parenthesis, and the digit after it must not be 0.
    EXPECT_THAT(server.get(cell(kInterfaces, 9, 2)), testing::ContainsRegex("ticks: .[1-9]"));
    EXPECT_EQ(server.get(kCondition), "INTEGER: 4");
    EXPECT_EQ(server.get(kOverallCondition), "INTEGER: 4");
    // Counts bytes from 0 in an array printed as hex. As in health_byte, the size of the literal
    // includes its closing zero, which covers the blank after the colon.
    const auto from_byte = [&](const char* array, size_t position) {
        return server.get(enterprise(array)).substr(sizeof "Hex-STRING:" + 3 * position);
    };
    // Four bytes are kept for group 18, so its record starts at byte 72. The second byte is the
    // condition, 4, and the last two are the group's 1 and 45, which is hex 2D.
    EXPECT_THAT(from_byte("11.2.10.1.0", 4 * 18), testing::StartsWith("01 04 01 2D"));
    // The byte that health_byte reads follows the condition as well.
    EXPECT_THAT(from_byte("11.2.10.7.0", 14), testing::StartsWith("04"));
    // Time in which a trap that is wrongly repeated would arrive. The lists of traps are compared
    // at the end.
    server.let_minutes_pass(2);

    server.set_device("nic", "/vmnic1/link", "true");
    ASSERT_TRUE(server.receives_traps(18011, 1));
    EXPECT_EQ(server.get(kCondition), "INTEGER: 2");
    server.let_minutes_pass(2);

    // These are all the traps: the adapter that was never up has raised none.
    const auto trap = [](int status) {
        // A list with one trap in it, so comparing it with all the traps of a number also proves
        // that there was just one. The second binding is four times the status: 16 for the loss of
        // the link and 8 for its return.
        return std::vector<Bindings>{{
            {".1.3.6.1.2.1.1.5.0", "STRING: \"esx01.example.test\""},
            {enterprise("11.2.11.1.0"), "INTEGER: " + std::to_string(4 * status)},
            {cell(kAdapters, 5, 2), "INTEGER: 0"},
            {cell(kAdapters, 10, 2), "INTEGER: 2"},
            {enterprise("2.2.4.17.0"), "STRING: \"$7A51A240\""},
            {cell(kAdapters, 14, 2), "INTEGER: " + std::to_string(status)},
            {enterprise("1.2.13.1.1.5.2.1"), "STRING: \"Qv Wren 100 1Gb 2-port\""},
            {cell(kAdapters, 32, 2), "STRING: \"QN1000-K1\""},
            {kAddresses + ".1.1.192.0.2.10", "IpAddress: 192.0.2.10"},
            {cell(kLogical, 20, 2), "STRING: \"fe80::51:7aff:fe00:10 2001:db8::10\""},
        }};
    };
    // Status 4 is the one that column 12 showed while the cable was out, and 2 the one from before
    // and after.
    EXPECT_EQ(server.traps(18012), trap(4));
    EXPECT_EQ(server.traps(18011), trap(2));
}

TEST(Network, AFirstCableIsTrappedAndFromThenOnItsLoss) {
    SampleServer server({.speed = 120});
    server.start_agent();
    // Waits until the agent has taken the adapter in without a link, so that what follows is a
    // change and not its first state.
    ASSERT_TRUE(server.serves(cell(kAdapters, 12, 4), "INTEGER: 1"));

    server.set_device("nic", "/vmnic3/link", "true");
    ASSERT_TRUE(server.receives_traps(18011, 1));
    // The speed was 0 without a link and is known only now.
    EXPECT_EQ(server.get(cell(kAdapters, 36, 4)), "Gauge32: 10000");
    EXPECT_THAT(server.traps(18011)[0],
                testing::IsSupersetOf(Bindings{{kAddresses + ".1.1.0.0.0.0", "IpAddress: 0.0.0.0"},
                                               {cell(kLogical, 20, 4), "STRING: \"N/A\""}}));

    server.set_device("nic", "/vmnic3/link", "false");
    ASSERT_TRUE(server.receives_traps(18012, 1));
    // The same adapter without a link left the condition at 2 before it was first connected.
    // Having been up once, it now counts as a loss.
    EXPECT_EQ(server.get(kCondition), "INTEGER: 4");
}

TEST(Network, FailingDriversLeaveEveryAdapterItsRow) {
    SampleServer server({.speed = 120});
    // Two ways for a driver to give no answer: the first adapter's calls fail, and the fourth has
    // no device to open. The fourth is given a link all the same, so that it shows status 2 once
    // it can be asked.
    server.set_device("nic", "/vmnic0/failing", "true");
    server.set_device("nic", "/vmnic3/link", "true");
    server.remove("root/dev/vmnic3");
    server.start_agent();

    ASSERT_TRUE(server.serves(kIfNumber, "INTEGER: 4"));
    // The row number follows the listing of adapters, so an adapter whose driver is silent keeps
    // its place, with EMPTY as its description, and those after it do not move up.
    EXPECT_THAT(columns(server, kInterfaces), testing::StartsWith(R"(
1 INTEGER: 1, 2, 3, 4
2 STRING: "EMPTY", "Qv Wren 100 1Gb 2-port", "Qv Wren 101 10Gb 2-port", "EMPTY")"));
    ASSERT_TRUE(server.serves(cell(kAdapters, 1, 4), "INTEGER: 4"));
    // The line breaks on both sides make this the whole line of column 12 and keep it from
    // matching inside another one.
    EXPECT_THAT(columns(server, kAdapters), testing::HasSubstr("\n12 INTEGER: 1, 2, 2, 1\n"));
    EXPECT_EQ(server.get(kCondition), "INTEGER: 1") << "two drivers have not answered";

    // Their first answers are taken as if they had come at the start, from the link check that
    // hears them on, also while nobody reads the network's tables.
    server.set_device("nic", "/vmnic0/failing", "false");
    server.write("root/dev/vmnic3", "");
    ASSERT_TRUE(server.serves(kCondition, "INTEGER: 2"));
    // The host's health array must have followed the condition, while the adapter table has not
    // been read since the drivers answer.
    EXPECT_EQ(health_byte(server), "02");
    // A table's rows may be a minute older than the group.
    EXPECT_TRUE(eventually([&] {
        return columns(server, kAdapters).find("\n12 INTEGER: 2, 2, 2, 2\n") != std::string::npos;
    }));
    EXPECT_TRUE(server.serves(cell(kInterfaces, 2, 4), "STRING: \"Qv Wren 101 10Gb 2-port\""));
    // Both adapters went from status 1 to 2, which looks like a link coming up. Two minutes are
    // given for a trap that must not come.
    server.let_minutes_pass(2);
    EXPECT_TRUE(server.traps(18011).empty());
    EXPECT_TRUE(server.traps(18012).empty());
}

TEST(Network, ANicListingThatAnswersOnlyAfterTheStartLeavesNoTrace) {
    // The ways in which the listing can be useless at the start. None of the functions captures
    // anything, so they fit a plain function pointer, and each is handed the whole listing,
    // although only the last one needs it.
    const struct {
        const char* fault;
        void (*begin)(const SampleServer& server, const std::string& whole);
    } cases[] = {
        {"missing", [](const auto& server, const auto&) { server.remove(kNicListing); }},
        {"failing",
         [](const auto& server, const auto&) {
             server.write("listings/localcli-network-nic-list.fails", "");
         }},
        {"cut",
         [](const auto& server, const auto& whole) {
             // Half of the listing by size, wherever that falls, so it may end in the middle of a
             // row.
             server.write(kNicListing, whole.substr(0, whole.size() / 2));
         }},
    };
    for (const auto& [fault, begin] : cases) {
        SCOPED_TRACE(fault);
        // A new server for each case, so that no trap or row of an earlier one is counted. A
        // failed ASSERT leaves the whole test, though, and the remaining cases are then not run.
        SampleServer server({.speed = 120});
        // Read before the fault is set, because the first case removes the file.
        const std::string whole = server.read(kNicListing);
        begin(server, whole);
        server.start_agent();
        server.let_minutes_pass(2);
        // Two minutes without a usable listing leave the condition at 1, neither good nor failed.
        EXPECT_EQ(server.get(kCondition), "INTEGER: 1");

        server.write(kNicListing, whole);
        // Only the failing case has made this file, but the line serves all three.
        server.remove("listings/localcli-network-nic-list.fails");
        ASSERT_TRUE(server.serves(kIfNumber, "INTEGER: 4"));
        ASSERT_TRUE(server.serves(kCondition, "INTEGER: 2"));
        // A table's rows may be a minute older than the group.
        const auto shows = [&](const std::string& table, const std::string& column) {
            return eventually(
                [&] { return columns(server, table).find(column) != std::string::npos; });
        };
        // The order of the names shows that rows are numbered as they would have been with a good
        // listing from the start.
        EXPECT_TRUE(shows(kLogical, "\n21 STRING: \"vmnic0\", \"vmnic1\", \"vmnic2\", \"vmnic3\""));
        EXPECT_TRUE(shows(kAdapters, "\n12 INTEGER: 2, 2, 2, 1\n"));
        server.let_minutes_pass(2);
        // The three adapters with a link appear late and must not be taken for links that have
        // just come up.
        EXPECT_TRUE(server.traps(18011).empty());
        EXPECT_TRUE(server.traps(18012).empty());
    }
}

TEST(Network, FollowsTheListingsOfEsxi5) {
    SampleServer server({.speed = 120});
    server.replace("listings/uname-a.txt", "6.5.0", "5.0.0");
    // Without this listing the routes have to come from the older one, esxcfg-route-l.txt, which
    // is changed further down.
    server.remove("listings/localcli-network-ip-route-ipv4-list.txt");
    // Names two of the four adapters and writes the bus with three digits, 002 and 004.
    server.write(
        kNicListing,
        R"(Name    PCI Device     Driver  Link  Speed  Duplex  MAC Address         MTU  Description
------  -------------  ------  ----  -----  ------  -----------------  ----  -----------
vmnic0  0000:002:00.0  nwren   Up     1000  Full    02:51:7a:00:02:a0  1500  1 Gigabit
vmnic2  0000:004:00.0  wren10  Up    10000  Full    02:51:7a:00:04:b0  9000  10 Gigabit
)");
    server.start_agent();

    // Row 2 is now vmnic2, the second line of the listing, which its MTU of 9000 tells from
    // vmnic0.
    ASSERT_TRUE(server.serves(cell(kInterfaces, 4, 2), "INTEGER: 9000"));
    // The description is the adapter's full name and not the "1 Gigabit" of the listing, so the
    // three-digit address must still lead to the right device.
    EXPECT_EQ(server.get(cell(kInterfaces, 2, 1)), "STRING: \"Qv Wren 100 1Gb 2-port\"");
    // The default route is the last of the three here, where ServesEveryTable has it first: the
    // rows follow the listing that was used.
    ASSERT_TRUE(server.serves(cell(kRoutes, 1, 3), "IpAddress: 0.0.0.0"));
    EXPECT_THAT(columns(server, kRoutes), testing::HasSubstr("\n2 INTEGER: 1, 2, 1\n"));
    // The second address belongs to vmnic1, which the listing does not name, so its interface is
    // 0. The third belongs to vmnic2, which has become interface 2.
    EXPECT_THAT(columns(server, kAddresses), testing::HasSubstr("\n2 INTEGER: 1, 0, 2\n"));

    // A deleted route goes, and the later ones move up.
    server.replace("listings/esxcfg-route-l.txt",
                   "198.51.100.0     255.255.255.128  Local Subnet     vmk1\n", "");
    // The default route was row 3 and is row 2 now.
    ASSERT_TRUE(server.serves(cell(kRoutes, 1, 2), "IpAddress: 0.0.0.0"));
    // Counts one column only, so its size is the number of routes and no old third row can be
    // left.
    EXPECT_EQ(server.walk(kRoutes + ".1.1").size(), 2U);
}

}  // namespace
