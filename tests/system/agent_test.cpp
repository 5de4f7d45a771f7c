// tovhelper as a whole: its processes, its connection, and the PCI tables as the first thing
// served.
#include "tests/support/sample_server.h"

#include <csignal>

using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

const std::string kSlots = enterprise("1.2.13.1.1");
const std::string kFunctions = enterprise("1.2.13.2.1");
const std::string kFirstNicName = kSlots + ".5.2.0.0.0";
const std::string kFirstNicValue = "STRING: \"Qv Wren 100 1Gb 2-port\"";

TEST(Agent, ServesThePciTablesAndAnnouncesItself) {
    SampleServer server;
    server.start_agent();

    const Bindings expected = {
        {kFirstNicName, kFirstNicValue},
        {kSlots + ".5.1.0.0.0", "STRING: \"Zel System Support (Zel 4)\""},
        {kSlots + ".5.0.31.2.0", "STRING: \"M9 6-port SATA Controller\""},
        {kSlots + ".4.8.0.0.3", "STRING: \"7B040400\""},
        {kSlots + ".5.8.0.0.3", "STRING: \"Qv Heron 200 16Gb FC Adapter\""},
        {kSlots + ".6.8.0.0.3", "INTEGER: 11"},
        {kSlots + ".7.8.0.0.3", "No Such Object available on this agent at this OID"},
        {kSlots + ".8.8.0.0.3", "INTEGER: 2"},
        {kSlots + ".9.8.0.0.3", "INTEGER: 6"},
        {kSlots + ".12.8.0.0.3", "INTEGER: -1"},
        {kSlots + ".4.9.0.0.4", "Hex-STRING: FF FF FF FF FF FF FF FF"},
        {kSlots + ".5.9.0.0.4", "STRING: \"(Empty)\""},
        {kSlots + ".5.128.0.0.5", "STRING: \"(No PCI Bus Controller)\""},
        {kFunctions + ".4.0.31.2", "Hex-STRING: 01 06 01"},
        {kFunctions + ".5.0.31.2", "STRING: \"SATA Contrller\""},
        {kFunctions + ".6.4.0.1", "INTEGER: 20737"},
        {kFunctions + ".7.4.0.1", "INTEGER: 31313"},
        {kFunctions + ".1.0.0.0", "No Such Instance currently exists at this OID"},
    };
    for (const auto& [oid, value] : expected) EXPECT_EQ(server.get(oid), value) << oid;
    EXPECT_EQ(server.walk(kSlots).size(), 11 * 12U);
    EXPECT_EQ(server.walk(kFunctions).size(), 14 * 10U);
    server.expect_gets_match_walk(enterprise("1.2.13"));
    EXPECT_TRUE(eventually([&] { return server.traps(".1.3.6.1.6.3.1.1.5.1").size() == 1; }));
}

TEST(Agent, ComesBackAfterAProcessorReset) {
    SampleServer server;
    server.start_agent();
    for (size_t resets = 1; resets <= 2; ++resets) {
        ASSERT_EQ(server.tovsim("reset").exit_code, 0);
        ASSERT_TRUE(
            eventually([&] { return server.count("log/output", "detected Zel reset") == resets; }));
        ASSERT_TRUE(server.serves(kFirstNicName, kFirstNicValue));
    }
}

TEST(Agent, StaysConnectedThroughOversizeAndBrokenPdusAndAnEventLine) {
    SampleServer server;
    server.start_agent();
    EXPECT_THAT(server.snmp("snmpget", Words(40, kFirstNicName)).err, HasSubstr("tooBig"));
    // A request of 70 objects takes some 3,660 bytes, here in one packet; the other two lie
    // about their length. Each is answered, and so is the next.
    const std::pair<const char*, size_t> mangled[] = {{"whole", 70}, {"short", 1}, {"long", 1}};
    for (const auto& [how, objects] : mangled) {
        ASSERT_EQ(server.tovsim("mangle", {how}).exit_code, 0);
        EXPECT_THAT(server.snmp("snmpget", Words(objects, kFirstNicName)).err,
                    testing::ContainsRegex("tooBig|genError"))
            << how;
        EXPECT_EQ(server.get(kFirstNicName), kFirstNicValue) << how;
    }
    EXPECT_EQ(server.count("log/output", "Dropped an AgentX PDU"), 2U);
    ASSERT_EQ(server.tovsim("event", {"fan 3 at 100%s"}).exit_code, 0);
    EXPECT_EQ(server.get(kFirstNicName), kFirstNicValue);
    EXPECT_THAT(server.read("log/syslog"), testing::ContainsRegex("alert .*: fan 3 at 100%s"));
    EXPECT_EQ(server.count("log/output", "Opened Zel"), 1U);
}

// 128 OIDs of 128 sub-identifiers take some 67 KB of AgentX, which the master cuts into 46
// packets. Their sub-identifiers make each piece that starts with one a row of empty Gets: none is
// taken for a request, and the next request is answered on its first try.
TEST(Agent, SkipsARequestTooLongToKeepAndAnswersTheNext) {
    SampleServer server;
    server.start_agent();
    std::string oid = kFirstNicName;
    while (std::count(oid.begin(), oid.end(), '.') + 5 <= 128) oid += ".1281.0.0.0.0";
    while (std::count(oid.begin(), oid.end(), '.') < 128) oid += ".0";
    Words request = {"-Cf"};
    for (int i = 0; i < 128; ++i) request.push_back(oid);
    // The master's error answer repeats the request's objects, and so is too big itself.
    EXPECT_THAT(server.snmp("snmpgetnext", request).err, HasSubstr("tooBig"));
    EXPECT_EQ(server.get(kFirstNicName), kFirstNicValue);
    EXPECT_EQ(server.count("log/output", "Dropped an AgentX PDU of type 6 that announces"), 1U);
    EXPECT_EQ(server.count("log/output", "Dropped"), 1U);

    // Two whole PDUs in one packet, a request and whatever the master sends next: both are taken.
    ASSERT_EQ(server.tovsim("mangle", {"pair"}).exit_code, 0);
    EXPECT_EQ(server.get(kFirstNicName), kFirstNicValue);
    EXPECT_EQ(server.count("log/output", "Dropped"), 1U);
    EXPECT_EQ(server.count("log/output", "Opened Zel"), 1U);
}

TEST(Agent, RetriesWhileEveryDeviceIsHeld) {
    SampleServer server;
    std::vector<int> held;
    for (int index = 0; index < 16; ++index) {
        held.push_back(sim::open_channel(sim::kChannelStem + std::to_string(index)));
        ASSERT_GE(held.back(), 0);
    }
    server.start_agent();
    ASSERT_TRUE(eventually(
        [&] { return server.count("log/output", "Failed: no available Zel devicess") >= 2; }));
    for (const int fd : held) close(fd);
    EXPECT_TRUE(server.serves(kFirstNicName, kFirstNicValue));
}

TEST(Agent, DaemonisesAndEachProcessStopsOnItsOwnSignal) {
    SampleServer server;
    const Outcome start = server.run({"tovhelper"});
    EXPECT_EQ(start.exit_code, 0);
    EXPECT_EQ(start.out + start.err, "");
    ASSERT_TRUE(server.serves(kFirstNicName, kFirstNicValue));
    EXPECT_THAT(server.read("log/syslog"), HasSubstr("tov ver 650.40.2.7-3 is running..."));

    for (const char* name : {"tov-dc", "tov-main", "tov-kiv"}) {
        ASSERT_TRUE(eventually([&] { return server.processes(name).size() == 1; })) << name;
        const pid_t process = server.processes(name).at(0);
        kill(process, SIGTERM);
        EXPECT_EQ(server.wait_for_exit(process), 0) << name;
    }
    EXPECT_THAT(server.read("log/syslog"), HasSubstr("tovhelper has shutdown."));
    EXPECT_FALSE(server.exists("root/tmp/tov-distro.txt"));
    EXPECT_THAT(server.get(kFirstNicName), StartsWith("No Such Object"));
}

TEST(Agent, ANewStartWaitsForTheOldAgentAndLeavesARunningOneAlone) {
    // An agent's goodbye to a silent processor takes some 80 s of the 180 s that a new start waits,
    // both on the server's clock; the slower clock leaves the old agent's own work room to finish
    // on a loaded machine.
    const SampleServer server{{.speed = 20}};
    server.start_agent();
    // Also when the processor has fallen silent, and answers neither the agent's goodbye nor the
    // new one's hello.
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "answering");
        const std::string answering = silent ? "nothing" : "all";
        ASSERT_EQ(server.tovsim("answer", {answering}).exit_code, 0);
        const auto old = server.terminate({"tov-main", "tov-dc", "tov-kiv"});
        server.start_agent();
        for (const pid_t process : old) EXPECT_EQ(server.wait_for_exit(process), 0);
        ASSERT_EQ(server.tovsim("answer", {"all"}).exit_code, 0);
        EXPECT_TRUE(server.serves(kFirstNicName, kFirstNicValue));
    }
    EXPECT_EQ(server.count("log/syslog", "is still running"), 0U);
    server.let_minutes_pass(1);

    // The lock does not live in /tmp.
    for (const auto& file : sim::fs::directory_iterator(server.path("root/tmp"))) {
        sim::fs::remove(file);
    }
    server.write("root/tmp/tov-mine.txt", "");
    EXPECT_EQ(server.run({"tovhelper"}).exit_code, 1);
    EXPECT_EQ(server.count("log/syslog", "is still running"), 1U);
    EXPECT_TRUE(server.exists("root/tmp/tov-mine.txt"));
    EXPECT_EQ(server.get(kFirstNicName), kFirstNicValue);
}

TEST(Agent, OneCollectorAndOneFeederWorkAndOneOfEachStandsBy) {
    SampleServer server;
    const auto feeders_begun = [&] { return server.count("log/syslog", "Logger is running"); };
    const auto are_there = [&](size_t count) {
        return eventually([&] {
            return server.processes("tov-dc").size() == count &&
                   server.processes("tov-kiv").size() == count;
        });
    };
    server.start_agent();
    ASSERT_TRUE(eventually([&] { return feeders_begun() == 1; }) && are_there(1));
    const pid_t workers[] = {server.processes("tov-dc").at(0), server.processes("tov-kiv").at(0)};

    for (int restart = 0; restart < 2; ++restart) {
        server.terminate({"tov-main"});
        server.start_agent();
    }
    ASSERT_TRUE(are_there(2));
    EXPECT_EQ(feeders_begun(), 1U);
    // Each collector that begins asks for the version, as does each start.
    EXPECT_EQ(server.count("log/commands", "grep Version:"), 3 + 1U);

    for (const pid_t worker : workers) kill(worker, SIGKILL);
    EXPECT_TRUE(eventually([&] { return feeders_begun() == 2; }));
    server.let_minutes_pass(1);
}

TEST(Agent, StopsWhileTheProcessorIsSilentAndACommandHangs) {
    SampleServer server;
    server.hang("df-u");
    server.start_agent();
    ASSERT_TRUE(eventually([&] { return server.count("log/commands", "df -u") > 0; }));
    ASSERT_EQ(server.tovsim("answer", {"nothing"}).exit_code, 0);
    ASSERT_EQ(server.tovsim("reset").exit_code, 0);
    ASSERT_TRUE(eventually([&] { return server.count("log/output", "Opened Zel") > 2; }));

    for (const pid_t process : server.terminate({"tov-main", "tov-dc", "tov-kiv"})) {
        // The children become the test's own once the sub-agent is gone.
        EXPECT_EQ(server.wait_for_exit(process), 0);
    }
    EXPECT_TRUE(eventually([&] { return server.processes("cat").empty(); }));
}

TEST(Agent, RegistersEverythingAfterASessionThatBrokeInMidRegistration) {
    SampleServer server;
    // Sanitizers do not see into net-snmp; this makes its use of freed memory a crash.
    setenv("MALLOC_PERTURB_", "165", 1);
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    server.start_agent();
    ASSERT_EQ(server.tovsim("garble", {"30"}).exit_code, 0);
    ASSERT_EQ(server.tovsim("reset").exit_code, 0);
    ASSERT_TRUE(eventually([&] { return server.count("log/output", "subagent connected") == 3; }));
    // The first module to register, and the last.
    EXPECT_TRUE(server.serves(enterprise("18.1.3.0"), "INTEGER: 2"));
    EXPECT_TRUE(server.serves(".1.3.6.1.2.1.47.1.1.1.1.7.1", "STRING: \"smbios\""));
}

TEST(Agent, DownLeavesNoProcessBehind) {
    SampleServer server;
    ASSERT_EQ(server.run({"tovhelper"}).exit_code, 0);
    ASSERT_TRUE(server.serves(kFirstNicName, kFirstNicValue));
    const pid_t agent = server.processes("tov-main").at(0);
    const pid_t processor = sim::setting("processor", 0);
    ASSERT_EQ(server.tovsim("down").exit_code, 0);
    EXPECT_EQ(server.wait_for_exit(agent), 128 + SIGKILL);
    EXPECT_EQ(server.wait_for_exit(processor), 128 + SIGKILL);
    EXPECT_THAT(sim::members(), IsEmpty());
}

TEST(Agent, Options) {
    SampleServer server;
    const Outcome unknown = server.run({"tovhelper", "-O"});
    EXPECT_EQ(unknown.exit_code, 0);
    EXPECT_EQ(unknown.err, "unknown option O\n");
    EXPECT_THAT(unknown.out, StartsWith("usage: tovhelper [-D<tokens>] [-f] [-L]\n"));

    const Outcome interval = server.run({"tovhelper", "-I5"});
    EXPECT_EQ(interval.out, unknown.out);
    EXPECT_EQ(interval.err, "");

    EXPECT_EQ(server.run({"tovhelper", "-I", "2", "-L", "-S", "-O"}).exit_code, 0);
    EXPECT_TRUE(sim::fs::is_empty(server.path("root/tmp")));

    server.remove("root/opt/tov/pcilist.txt");
    const Words ignoring = {
        "env", "--ignore-signal=CHLD", TOVSIM, "run", server.path(), "tovhelper", "-S"};
    EXPECT_EQ(server.execute(ignoring).exit_code, 0);

    server.start({"tovhelper", "-f", "-Ddomain:zel"});
    EXPECT_TRUE(eventually([&] { return server.count("log/output", "Recv Packet") > 0; }));
}

TEST(Agent, RefusesAnotherGeneration) {
    SampleServer server({.generation = 5});
    EXPECT_EQ(server.run({"tovhelper", "-S"}).exit_code, 1);
    EXPECT_EQ(server.run({"tovhelper"}).exit_code, 1);
    EXPECT_THAT(server.read("log/syslog"), HasSubstr("Server not supported."));
}

}  // namespace
