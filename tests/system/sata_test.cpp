/*
 * Runs the agent on a sample server and checks the SATA group as a management station reads it:
 * the walked tables, the traps numbered 14004 and the group's condition. Each test builds its own
 * server, changes listings or device nodes, and then waits for the agent to take them in before it
 * reads or counts. That wait matters because the agent fills its tables only some time after its
 * start.
 */
#include "tests/support/sample_server.h"

namespace {

const std::string kCondition = enterprise("14.1.3.0");
const std::string kHddNode = "/vmfs/devices/disks/t10.ATA_____TERN2000HD_____TRN0A1001";
const std::string kSsdNode = "/vmfs/devices/disks/t10.ATA_____PIPIT480_SSD___PPT0B2002";
const std::string kPaths = "listings/localcli-storage-core-path-list.txt";

// The row index is the controller, here 1, and then the disk: disk(2, 6) ends in 14.2.4.1.1.6.1.2,
// column 6 of the second disk.
std::string disk(int number, int column) {
    return enterprise("14.2.4.1.1." + std::to_string(column) + ".1." + std::to_string(number));
}

std::string text(const std::string& value) {
    return "STRING: \"" + value + '"';
}

// Drops the OIDs, so a comparison rests on the values and their order alone.
Words values(const Bindings& bindings) {
    Words found;
    for (const auto& binding : bindings) found.push_back(binding.second);
    return found;
}

TEST(Sata, ServesTheControllerAndItsDisks) {
    SampleServer server;
    server.start_agent();
    ASSERT_TRUE(server.serves(disk(2, 6), "INTEGER: 2"));

    EXPECT_EQ(values(server.walk(enterprise("14.1"))),
              (Words{"INTEGER: 1", "INTEGER: 9", "INTEGER: 2"}));
    // An empty string is served as a bare pair of quotes without the STRING: prefix, so text("")
    // would not match it.
    EXPECT_EQ(
        values(server.walk(enterprise("14.2.3.1"))),
        (Words{"INTEGER: 1", "INTEGER: 2", text("M9 6-port SATA Controller"), "\"\"", "INTEGER: 0",
               "INTEGER: 2", "INTEGER: 2", "\"\"", text("Slot 0"), text("0000:00:1f.2")}));

    // One pair for each column, in column order: the hard disk's value, then the SSD's. The
    // position gives the column number, so a pair put in or left out shifts all that follow.
    const std::pair<std::string, std::string> columns[] = {
        {"INTEGER: 1", "INTEGER: 1"},
        {"INTEGER: 1", "INTEGER: 2"},
        {text("TERN2000HD"), text("PIPIT480 SSD")},
        {text("TH04R2B1"), text("PS12R7C3")},
        {text("TRN0A1001"), text("PPT0B2002")},
        {"INTEGER: 2", "INTEGER: 2"},
        {"INTEGER: 2", "INTEGER: 2"},
        {"INTEGER: 1907729", "INTEGER: 457862"},
        {"INTEGER: 1", "INTEGER: 1"},
        {"INTEGER: 1", "INTEGER: 1"},
        {"INTEGER: 4", "INTEGER: 4"},
        {"INTEGER: 5", "INTEGER: 6"},
        {"INTEGER: 1", "INTEGER: 1"},
        {"INTEGER: 1", "INTEGER: 1"},
        {text(kHddNode), text(kSsdNode)},
        {"INTEGER: 3", "INTEGER: 3"},
        {"INTEGER: 3", "INTEGER: 3"},
        {"INTEGER: 2", "INTEGER: 3"},
        {"INTEGER: 1", "INTEGER: 2"},
        {"Counter32: 4294967295", "Counter32: 1000"},
        {"Gauge32: 4294967295", "Gauge32: 5"},
        {"Counter32: 4294967295", "Counter32: 19000"},
        {"Gauge32: 34", "Gauge32: 29"},
        {"Gauge32: 60", "Gauge32: 70"},
        {"Gauge32: 60", "Gauge32: 70"},
        {"Gauge32: 0", "Gauge32: 0"},
    };
    // A walk goes column by column and through both rows within each, hence the interleaving. Only
    // the first call increments the column; the second reuses it.
    Bindings expected;
    int column = 0;
    for (const auto& [hdd, ssd] : columns) {
        expected.emplace_back(disk(1, ++column), hdd);
        expected.emplace_back(disk(2, column), ssd);
    }
    EXPECT_EQ(server.walk(enterprise("14.2.4.1")), expected);
    server.expect_gets_match_walk(enterprise("14"));
}

TEST(Sata, APathGoingDeadIsTrappedOnceAndSoIsItsReturn) {
    SampleServer server({.speed = 120});
    server.start_agent();
    // The disk must have been seen healthy first, since a fault that precedes the first sight of a
    // device sends no trap.
    ASSERT_TRUE(server.serves(disk(1, 6), "INTEGER: 2"));

    server.replace(kPaths, "State: active", "State: dead");
    ASSERT_TRUE(server.receives_traps(14004, 1));
    // A dead disk stops answering, and is still known by its serial number.
    server.remove("root" + kHddNode);
    // Leaves time for further polls, so that a trap repeated while the path stays dead would raise
    // the count checked below above one.
    server.let_minutes_pass(3);
    EXPECT_EQ(server.get(disk(1, 5)), text("TRN0A1001"));
    EXPECT_EQ(server.get(disk(1, 7)), "INTEGER: 4");
    EXPECT_EQ(server.get(kCondition), "INTEGER: 4");

    const auto traps = server.traps(14004);
    ASSERT_EQ(traps.size(), 1U);
    // The first binding is left out of the comparison. The flags carry the condition from bit 2
    // upwards: 16 >> 2 is 4, the same as the disk's status in column 6.
    EXPECT_EQ(Bindings(traps[0].begin() + 1, traps[0].end()),
              (Bindings{{enterprise("11.2.11.1.0"), "INTEGER: 16"},
                        {disk(1, 1), "INTEGER: 1"},
                        {disk(1, 2), "INTEGER: 1"},
                        {disk(1, 3), text("TERN2000HD")},
                        {disk(1, 4), text("TH04R2B1")},
                        {disk(1, 5), text("TRN0A1001")},
                        {disk(1, 6), "INTEGER: 4"},
                        {disk(1, 11), "INTEGER: 4"},
                        {disk(1, 12), "INTEGER: 5"}}));

    server.write("root" + kHddNode, "");
    server.replace(kPaths, "State: dead", "State: active");
    // The count runs from the start, so two means one trap for the failure and one for the return.
    ASSERT_TRUE(server.receives_traps(14004, 2));
    EXPECT_EQ(server.get(kCondition), "INTEGER: 2");
}

TEST(Sata, UntilTheFirstDeliveryTheGroupIsNeitherOkNorFailed) {
    SampleServer server;
    server.replace(kPaths, "State: active", "State: dead");
    server.start_agent();
    Words before;
    // The condition is read before the table. If the walk then finds no rows, the condition surely
    // dates from before the first delivery; if it finds some, the delivery may have come between
    // the two reads, and the value is dropped.
    ASSERT_TRUE(eventually([&] {
        const std::string condition = server.get(kCondition);
        if (!server.walk(enterprise("14.2.4")).empty()) return true;
        before.push_back(condition);  // the table is never emptied, so it was empty then
        return false;
    }));
    EXPECT_THAT(before, testing::Each("INTEGER: 1"));
    EXPECT_EQ(server.get(kCondition), "INTEGER: 4");
}

TEST(Sata, TheWorkAroundNeverRunsTheListingsThatItForbids) {
    SampleServer server({.speed = 120});
    server.replace("listings/localcli-system-version-get.txt", "6.5.0", "6.0.0");
    server.replace("listings/localcli-system-version-get.txt", "Update: 1", "Update: 0");
    // Holds the same device listing that the command would give, so the agent can find the disks
    // without running it.
    server.write("root/tmp/tov-sata-dev.txt",
                 server.read("listings/localcli-storage-core-device-list.txt"));
    server.start_agent();

    // Waiting for a serial number proves that the agent has found the disks; without it, the zero
    // counts below could merely mean that nothing had run yet.
    ASSERT_TRUE(server.serves(disk(2, 5), text("PPT0B2002")));
    server.let_minutes_pass(3);
    // With no path listing run, nothing tells the state of the disk's path, so its status stays 1
    // where the first test reads 2, while column 24 has its usual 70.
    EXPECT_EQ(server.get(disk(2, 6)), "INTEGER: 1");
    EXPECT_EQ(server.get(disk(2, 24)), "Gauge32: 70");
    EXPECT_EQ(server.count("log/commands", "core device list"), 0U);
    EXPECT_EQ(server.count("log/commands", "core path list"), 0U);
    EXPECT_FALSE(server.exists("root/tmp/tov-sata-dev.txt"));
    EXPECT_FALSE(server.exists("root/opt/tov/tov-no-ide.done"));
}

}  // namespace
