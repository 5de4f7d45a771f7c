// The Fibre Channel group, from the vendor's library to the manager.
#include <csignal>

#include "tests/support/sample_server.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The tests expect 1 while no port is known, 2 when the ports are well, 3 after a lost link and 4
// with a port in error.
const std::string kCondition = enterprise("16.1.3.0");
// A cell's name is this entry, the column and the port's number, so kPorts + ".4.2" is column 4,
// the status, of the second port.
const std::string kPorts = enterprise("16.2.7.1.1");
constexpr int kStatusTrap = 16028;
constexpr sim::ServerOptions kFast = {.speed = 150};

TEST(FibreChannel, ServesBothPortsOfTheAdapter) {
    SampleServer server;
    const pid_t agent = server.start_agent();
    // Until the platform's list of adapters has come, no port is vouched for.
    ASSERT_TRUE(server.serves(kCondition, "INTEGER: 2"));

    // Position i holds column i + 1: the status, column 4, is at [3], and the port's own name,
    // column 12, is at [11].
    const Words second_port = {
        "INTEGER: 2",
        "INTEGER: 3",
        "INTEGER: 6",
        "INTEGER: 2",
        "INTEGER: 2",
        "STRING: \"20007a5100000a01\"",
        "\"\"",
        "INTEGER: 2",
        "\"\"",
        "STRING: \"HRN0C3001\"",
        "STRING: \"Slot 3\"",
        "STRING: \"10007a5100000a02\"",
        "STRING: \"8.4.2\"",
        "STRING: \"3.21 EFI 6.08\"",
        "STRING: \"0000:08:00.0\"",
    };
    // Both ports sit on one adapter, so their rows differ only in the port number and in column
    // 12.
    Words first_port = second_port;
    first_port[0] = "INTEGER: 1";
    first_port[11] = "STRING: \"10007a5100000a01\"";
    Bindings expected = {{enterprise("16.1.1.0"), "INTEGER: 1"},
                         {enterprise("16.1.2.0"), "INTEGER: 34"},
                         {kCondition, "INTEGER: 2"}};
    // A walk gives both ports for one column before it goes on to the next, so the rows are
    // interleaved: i = 3 adds .4.1 and then .4.2.
    for (size_t i = 0; i < first_port.size(); ++i) {
        const std::string column = kPorts + "." + std::to_string(i + 1);
        expected.emplace_back(column + ".1", first_port[i]);
        expected.emplace_back(column + ".2", second_port[i]);
    }
    EXPECT_EQ(server.walk(enterprise("16")), expected);
    server.expect_gets_match_walk(enterprise("16"));

    EXPECT_THAT(server.processes("tov-main"), ElementsAre(agent));
    kill(agent, SIGTERM);
    // SIGTERM must lead to an orderly end with code 0, not to death by the signal.
    EXPECT_EQ(server.wait_for_exit(agent), 0);
}

TEST(FibreChannel, ALostLinkGivesOneTrapAndItsReturnAnother) {
    SampleServer server(kFast);
    server.start_agent();
    server.set_device("fc", "/adapters/0/ports/1/state", "6");
    ASSERT_TRUE(server.receives_traps(kStatusTrap, 1));
    // Polls go on while the link stays down. Only the change may be reported, so the count must
    // still be one afterwards.
    server.let_minutes_pass(3);

    const auto traps = server.traps(kStatusTrap);
    ASSERT_EQ(traps.size(), 1U);
    // The host's name is matched by its key alone, as its value does not matter here. The 12 after
    // it is severity 3 shifted left by two bits. The matcher also fixes the order of the columns,
    // which is not ascending.
    EXPECT_THAT(traps[0], ElementsAre(testing::Key(".1.3.6.1.2.1.1.5.0"),
                                      Binding(enterprise("11.2.11.1.0"), "INTEGER: 12"),
                                      Binding(kPorts + ".11.2", "STRING: \"Slot 3\""),
                                      Binding(kPorts + ".1.2", "INTEGER: 2"),
                                      Binding(kPorts + ".4.2", "INTEGER: 7"),
                                      Binding(kPorts + ".3.2", "INTEGER: 6"),
                                      Binding(kPorts + ".10.2", "STRING: \"HRN0C3001\""),
                                      Binding(kPorts + ".6.2", "STRING: \"20007a5100000a01\""),
                                      Binding(kPorts + ".12.2", "STRING: \"10007a5100000a02\"")));
    EXPECT_EQ(server.get(kCondition), "INTEGER: 3");

    server.set_device("fc", "/adapters/0/ports/1/state", "2");
    ASSERT_TRUE(server.receives_traps(kStatusTrap, 2));
    // The second trap's fifth binding is the status: after the host's name, the severity and
    // columns 11 and 1 comes column 4, as in the list above.
    EXPECT_EQ(server.traps(kStatusTrap)[1][4].second, "INTEGER: 2");
    EXPECT_EQ(server.get(kCondition), "INTEGER: 2");
}

TEST(FibreChannel, ALinkThatOnlyThePlatformSeesDownIsReported) {
    SampleServer server(kFast);
    server.start_agent();
    // The library goes on calling this port well. The platform's word alone must turn its status
    // to 7, the same value as for a lost link, and leave the other port at 2.
    server.replace("listings/localcli-storage-core-adapter-list.txt", "heronfc  link-up",
                   "heronfc  link-down");
    ASSERT_TRUE(server.receives_traps(kStatusTrap, 1));
    EXPECT_EQ(server.get(kPorts + ".4.1"), "INTEGER: 7");
    EXPECT_EQ(server.get(kPorts + ".4.2"), "INTEGER: 2");
}

TEST(FibreChannel, AFailureAtStartShowsAtOnceAndSendsNoTrap) {
    SampleServer server({.speed = 1});
    // Set before the start, so the error is part of the first reading and there is no change to
    // report.
    server.set_device("fc", "/adapters/0/ports/0/state", "7");
    server.start_agent();
    EXPECT_EQ(server.get(kCondition), "INTEGER: 4");
    // The standard cold start trap is awaited first. Its arrival shows that traps do get through,
    // so the empty list below means something.
    EXPECT_TRUE(eventually([&] { return !server.traps(".1.3.6.1.6.3.1.1.5.1").empty(); }));
    EXPECT_THAT(server.traps(kStatusTrap), IsEmpty());
}

// The conditions read before the first row appears: the table is never emptied, so it was empty.
Words conditions_before_any_row(const SampleServer& server) {
    Words before;
    EXPECT_TRUE(eventually([&] {
        // The condition is read before the table. Read the other way round, a row could appear
        // between the two, and a condition that already reflects it would be kept as one from
        // before.
        const std::string condition = server.get(kCondition);
        if (!server.walk(kPorts).empty()) return true;
        before.push_back(condition);
        return false;
    }));
    return before;
}

// With the first port in error at start: no trap for that, and the first is for a later fault.
void expect_rows_as_after_a_start(const SampleServer& server) {
    EXPECT_TRUE(server.serves(kPorts + ".4.2", "INTEGER: 2"));
    EXPECT_EQ(server.get(kPorts + ".4.1"), "INTEGER: 3");
    EXPECT_EQ(server.get(kCondition), "INTEGER: 4");
    server.set_device("fc", "/adapters/0/ports/1/state", "6");
    ASSERT_TRUE(server.receives_traps(kStatusTrap, 1));
    // The first status trap of all is about port 2, which proves that port 1's error at the start
    // sent none.
    EXPECT_EQ(server.traps(kStatusTrap)[0][4], Binding(kPorts + ".4.2", "INTEGER: 7"));
}

TEST(FibreChannel, WithSoftwareFcoeTheRowsAppearLater) {
    SampleServer server;
    // The presence of this entry is what marks the host as using software FCoE. The rows may then
    // come late, but the error in port 1 must still count as one from the start.
    server.write("root/vmfs/devices/bnx2fc", "");
    server.set_device("fc", "/adapters/0/ports/0/state", "7");
    server.start_agent();
    EXPECT_THAT(conditions_before_any_row(server), testing::Each("INTEGER: 1"));
    EXPECT_TRUE(server.serves(kPorts + ".4.2", "INTEGER: 2"));
    EXPECT_EQ(server.get(kCondition), "INTEGER: 4");
    EXPECT_EQ(server.processes("tov-main").size(), 1U);
    EXPECT_THAT(server.traps(kStatusTrap), IsEmpty());
}

TEST(FibreChannel, ALibraryThatFailsAtStartIsLoadedOnceItWorks) {
    SampleServer server(kFast);
    server.write("root/opt/diri/libtext.so", "no shared object");
    // Three ways to fail: a file that does not exist, a file that is no shared object, and a real
    // library whose loading fails. The first two stay broken, and must not keep the third from
    // being tried again.
    server.write("root/opt/diri/hba.conf",
                 "missing /usr/lib/vendor/libgone.so\n"
                 "unloadable /opt/diri/libtext.so\n"
                 "failing /usr/lib/vendor/libheronhba.so\n");
    server.set_device("fc", "/failing", "\"load\"");
    server.set_device("fc", "/adapters/0/ports/0/state", "7");
    server.start_agent();
    EXPECT_THAT(server.walk(kPorts), IsEmpty());
    // No library has answered: nothing is known to be ok.
    EXPECT_EQ(server.get(kCondition), "INTEGER: 1");
    // Another group is still served, so the failing libraries do not hold up the rest of the
    // agent.
    EXPECT_THAT(server.walk(enterprise("1.2.13.2.1.1")), testing::Not(IsEmpty()));

    // Then rows and traps come as after a start with the library working.
    server.set_device("fc", "/failing", "\"\"");
    EXPECT_THAT(conditions_before_any_row(server), testing::Each("INTEGER: 1"));
    ASSERT_NO_FATAL_FAILURE(expect_rows_as_after_a_start(server));
}

TEST(FibreChannel, AnAdapterSilentAtStartIsSeenAsIfAtStartOnceItAnswers) {
    SampleServer server(kFast);
    server.set_device("fc", "/adapters/0/failing", "\"open\"");
    server.set_device("fc", "/adapters/0/ports/0/state", "7");
    server.start_agent();
    // Unlike a library that fails to load, a silent adapter does have its rows, with the status at
    // 0 until it answers.
    EXPECT_EQ(server.get(kPorts + ".4.1"), "INTEGER: 0");

    server.set_device("fc", "/adapters/0/failing", "\"\"");
    ASSERT_NO_FATAL_FAILURE(expect_rows_as_after_a_start(server));
}

}  // namespace
