// peld as a whole: against the stand-in processor, and against one that the test plays itself.
#include <sys/socket.h>
#include <sys/stat.h>

#include <csignal>
#include <map>

#include "sim/processor/notify_pdu.h"
#include "sim/processor/processor.h"
#include "tests/support/fake_channel.h"
#include "tests/support/sample_server.h"
#include "tests/system/stream_faults.h"

using sim::make_packet;
using sim::Wire;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {

// Its presence does not prove that the service runs, nor its absence that it does not: the file
// stays behind when the service is terminated, and it is gone for a while after a local client.
constexpr char kRunningFlag[] = "root/opt/tov/pel_rev.text";
constexpr char kSnmpXml[] = "root/etc/vmware/snmp.xml";
// Forward mode gives a client up after two unanswered hellos, so a busy machine needs time.
constexpr int kForwardSpeed = 10;
// Printed by -R, and by -E as well. When the mode was already on, -E prints a line about that
// first, which is why some tests put a line in front of this.
const std::string kStarted =
    "PEL Reverse Mode is Enabled.\nStarting PEL Reverse Proxy Service...\n";

// trap_oid(7) is enterprise 0.7, the form in which a notification names an enterprise-specific
// trap.
std::string trap_oid(int number) {
    return enterprise("0." + std::to_string(number));
}

// The text under which the trap log shows it. The closing parenthesis matters to the counts: "(1)"
// does not match inside "(11)".
std::string trap_line(int number) {
    return "Enterprise Specific Trap (" + std::to_string(number) + ")";
}

// An AgentX PDU of `size` bytes in all, which must be at least the 20 of the header. Byte 0 is the
// version, 1, byte 1 the type, and the flags are 0, which means little endian. The length at 16
// leaves the header out: pdu(5, 24) announces 4. What is not set stays 'p', so the payload has no
// meaning, and only its passage can be compared.
Wire pdu(uint8_t type, size_t size) {
    return Wire(std::string(size, 'p')).put_le(0, 4, type << 8 | 1).put_le(16, 4, size - 20);
}

// Offsets count from the start of the packet, and make_packet fills the first 8 bytes. The length
// of the contents goes to 12 and the contents to 16. A field of the PDU thus lies 16 further on in
// the packet, its length at 32, and tests use that to overwrite it.
Wire agentx_packet(uint16_t command, const Wire& contents) {
    return make_packet(command, 9, 13,
                       Wire().put_le(12, 4, contents.size()).put(16, contents.bytes));
}

// A local program's end of one of peld's sockets. It connects when made and hangs up when
// destroyed, so its scope decides how long peld has a client.
class Client {
public:
    explicit Client(const sim::fs::path& path) {
        // Tried again until it succeeds, because peld may not listen yet. The descriptor is there
        // already, since members are initialised before this body runs.
        EXPECT_TRUE(eventually([&] { return sim::connect_to(fd_, path) == 0; }));
    }
    // A copy would close the same descriptor a second time.
    Client(const Client&) = delete;
    ~Client() { close(fd_); }

    // When peld has hung up, MSG_NOSIGNAL makes this an error instead of a SIGPIPE that would end
    // the test program. The result is not looked at, because some tests go on sending until peld
    // gives up.
    void send(const std::string& bytes) const {
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Less when peld has closed the connection.
    std::string receive(size_t size) const {
        // Waits for all the bytes or for the end of the connection. An error counts as 0 bytes, so
        // an empty result to receive(1) means that peld has hung up. There is no time limit here:
        // if peld neither sends nor closes, the test stands still.
        std::string bytes(size, '\0');
        bytes.resize(std::max<ssize_t>(0, recv(fd_, bytes.data(), size, MSG_WAITALL)));
        return bytes;
    }

private:
    int fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
};

// The sample server with what the tests of peld share: starting either mode, waiting for a log,
// asking the simulator to act, and starting real sub-agents.
class PeldServer : public SampleServer {
public:
    explicit PeldServer(int speed = 100) : SampleServer({.generation = 5, .speed = speed}) {}

    // Waits for at least that many, counted from the start of the server and not from this call. A
    // second connection is therefore waited for with 2, and a test that wants an exact number asks
    // count() afterwards.
    [[nodiscard]] bool shows(const std::string& log, const std::string& text,
                             size_t times = 1) const {
        return eventually([&] { return count("log/" + log, text) >= times; });
    }
    // Meant for the first start on a server: after a restart, the line of the earlier connection
    // would satisfy the wait at once. The flag is waited for separately, as it is not tied to the
    // connection.
    void start_reverse(const char* option = "-R") const {
        EXPECT_EQ(run({"peld", option}).out, kStarted);
        EXPECT_TRUE(shows("syslog", "BMC Reverse Proxy Connected."));
        EXPECT_TRUE(eventually([&] { return exists(kRunningFlag); }));
    }
    // The command that stops the service may return before its processes are gone, so they are
    // waited for.
    [[nodiscard]] bool reverse_service_ends() const {
        return eventually([&] { return processes("peld_rev").empty(); });
    }
    void ask(const std::string& verb, const Words& arguments = {}) const {
        EXPECT_EQ(tovsim(verb, arguments).err, "");
    }
    // A real sub-agent that serves one number at that OID.
    pid_t start_sub_agent(const std::string& oid, const std::string& value) const {
        // The value also names the configuration file, so two sub-agents on one server need
        // different values, or the second would overwrite the file of the first.
        return start_sub_agent_with(value, "override " + oid + " integer " + value + "\n");
    }
    pid_t start_sub_agent_with(const std::string& name, const std::string& overrides) const {
        const std::string config = "run/sub-agent-" + name + ".conf";
        write(config, overrides);
        // snmpd runs as an AgentX sub-agent, with this configuration alone and just the override
        // module. It is started in the socket's directory and reaches the socket through
        // /proc/self/cwd, so the address stays short however deep the server's root lies. The path
        // of a Unix socket is limited to about a hundred bytes.
        return spawn({"env", "-C", path("root/var/agentx"), "/usr/sbin/snmpd", "-f", "-X", "-x",
                      "unix:/proc/self/cwd/bmc", "-C", "-c", path(config), "-r", "-Le", "-m", "",
                      "-M", "/dev/null", "-I", "override"});
    }
    // Without an option peld goes into forward mode and prints nothing. The socket is the sign
    // that clients can connect; the processor hears from peld only when one does.
    void start_forward() const {
        EXPECT_EQ(run({"peld"}).out, "");
        EXPECT_TRUE(eventually([&] { return exists("root/var/agentx/bmc"); }));
    }

    // Used in both modes and needs a session that is already connected. The assertions inside
    // leave only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void expect_host_requests_served() const {
        // The %s is part of the message and must reach the log as it is, which the first pattern
        // below checks.
        ask("event", {"fan 3 at 100%s"});
        // Delays that do not fit a signed number are waited for all the same.
        ask("reboot", {"4294967295", "an update"});
        ask("poweroff", {"3000000000", "heat"});
        ASSERT_TRUE(shows("syslog", "Shutdown timer started.", 2));
        // Counted while both timers run, as the measure for their end.
        const size_t with_timers = sim::members().size();
        ask("abort", {"heat"});
        ASSERT_TRUE(shows("syslog", "Terminating Shutdown timer", 2));
        // One abort ends both timers, the one for the reboot too, although it gives the reason of
        // the other.
        EXPECT_TRUE(eventually([&] { return sim::members().size() <= with_timers - 2; }));
        // Neither timer may have run out on its way to being ended.
        EXPECT_EQ(count("log/syslog", "The host is being"), 0U);

        // A delay of 0 is carried out at once. That no reboot has been run by then shows that the
        // aborted one stayed aborted.
        ask("poweroff", {"0", "a leak"});
        ASSERT_TRUE(shows("commands", "poweroff"));
        EXPECT_EQ(count("log/commands", "reboot"), 0U);
        // A short delay that is left alone, so that one timer does run to its end.
        ask("reboot", {"12", "a test"});
        ASSERT_TRUE(shows("commands", "reboot"));
        for (const std::string line :
             {"fan 3 at 100%s", "System will reboot in 4294967295 seconds due to an update.",
              "System will shutdown in 3000000000 seconds due to heat.",
              "System will reboot in 12 seconds due to a test.",
              "The host is being shutdown due to a leak.",
              "The host is being rebooted due to a test."}) {
            // The lines are used as patterns, in which a dot matches any character. What matters
            // is the level, alert, and the name peld in front of them.
            EXPECT_THAT(read("log/syslog"), ContainsRegex("alert peld.[0-9]+.: " + line));
        }
    }
};

TEST(PeldCommands, EnableShowAndDisable) {
    PeldServer server;
    const std::string off =
        "PEL Reverse Mode is Disabled.\nPEL Reverse Proxy Service is not running.\n";
    // Started with SIGCHLD ignored, it still sees the commands that it runs end.
    EXPECT_EQ(
        server.execute({"env", "--ignore-signal=CHLD", TOVSIM, "run", server.path(), "peld", "-C"})
            .out,
        off);
    // Even the command that only shows the state leaves the variable in the NVRAM.
    EXPECT_THAT(server.read("devices/nvram.json"), HasSubstr("VZHVM6"));

    // Another user's link to a file of root's is no debug marker. Only root can make one.
    const auto marker = server.path("root/tmp/peld.text");
    sim::fs::create_directories(marker.parent_path());
    sim::fs::create_symlink(server.path(kSnmpXml), marker);
    // lchown changes the owner of the link and not of the file it points to. It works only for
    // root, so for other users the check below is left out.
    const bool other_users_link = lchown(marker.c_str(), geteuid() + 1, getegid() + 1) == 0;
    server.start_reverse("-E");
    if (other_users_link) {
        EXPECT_EQ(server.count("log/syslog", "snmpEnabled() start"), 0U);
    }
    // The reset comes while the service runs, and -C must still report both the mode and the
    // service.
    server.ask("reset");
    const Outcome shown = server.run({"peld", "-C"});
    EXPECT_EQ(shown.out, "PEL Reverse Mode is Enabled.\nPEL Reverse Proxy Service is running.\n");
    // With the mode on and the service running, -C exits with 1, not 0.
    EXPECT_EQ(shown.exit_code, 1);
    EXPECT_EQ(
        server.run({"peld", "-E"}).out,
        "PEL Reverse Mode is already enabled.\nPEL Reverse Proxy Service is already running.\n");

    EXPECT_EQ(server.run({"peld", "-D"}).out,
              "Stopping PEL Reverse Proxy Service...\nDisabling PEL Reverse Mode...\n");
    // -C would still find the service running if it were asked before the processes have gone.
    EXPECT_TRUE(server.reverse_service_ends());
    EXPECT_EQ(server.run({"peld", "-C"}).out, off);
    EXPECT_EQ(server.run({"peld", "-D"}).out,
              "PEL Reverse Proxy Service is Not Running.\nPEL Reverse Mode is already disabled.\n");

    // Sets the variable from outside, without starting a service. The next -E then finds the mode
    // on and has only the service to start.
    server.set_device("nvram", "/variables/VZHVM6", "[1]");
    EXPECT_EQ(server.run({"peld", "-E"}).out, "PEL Reverse Mode is already enabled.\n" + kStarted);
    EXPECT_TRUE(server.shows("syslog", "BMC Reverse Proxy Connected.", 2));
}

// A service is running while one of its processes lives, whatever the flag file says.
TEST(PeldCommands, KnowWhetherTheServiceLivesAndStartOneAtATime) {
    PeldServer server;
    const std::string stopped =
        "PEL Reverse Mode is Enabled.\nPEL Reverse Proxy Service is not running.\n";
    // Sends one trap and waits until it is logged. Whether it was logged twice is checked at the
    // end.
    const auto relays_once = [&](int number) {
        server.ask("notify", {trap_oid(number)});
        EXPECT_TRUE(server.shows("traps", trap_line(number)));
    };
    server.start_reverse("-E");
    // Ends the processes without the -D command, so the mode stays on and the flag file is left.
    server.terminate({"peld_rev"});
    ASSERT_TRUE(server.reverse_service_ends());
    EXPECT_TRUE(server.exists(kRunningFlag));  // left for outside readers
    // The flag file is there and no process lives: the answer must follow the processes.
    EXPECT_EQ(server.run({"peld", "-C"}).out, stopped);
    EXPECT_EQ(server.run({"peld", "-E"}).out, "PEL Reverse Mode is already enabled.\n" + kStarted);
    EXPECT_TRUE(server.shows("syslog", "BMC Reverse Proxy Connected.", 2));

    // While the flag is down after a local client, and while the old service is still stopping.
    Client(server.path("root/var/agentx/peld")).send("");
    ASSERT_TRUE(eventually([&] { return !server.exists(kRunningFlag); }));
    // The opposite case: the flag file is gone while the service lives, and -E must not start a
    // second one.
    EXPECT_EQ(
        server.run({"peld", "-E"}).out,
        "PEL Reverse Mode is already enabled.\nPEL Reverse Proxy Service is already running.\n");
    // No wait between the two commands, so -R comes while the old processes may still be stopping.
    // It must start a new service and not take the old one for it.
    server.run({"peld", "-D"});
    EXPECT_EQ(server.run({"peld", "-R"}).out, kStarted);
    EXPECT_TRUE(server.shows("syslog", "BMC Reverse Proxy Connected.", 3));
    relays_once(1);
    relays_once(2);
    // Two services side by side would each relay the trap. It is counted after the second trap has
    // come through, so a double of the first has had time to show.
    EXPECT_EQ(server.count("log/traps", trap_line(1)), 1U);
    // One service is two processes; a second service would make them four.
    EXPECT_EQ(server.processes("peld_rev").size(), 2U);
}

TEST(PeldCommands, SayWhyTheyCannot) {
    PeldServer server;
    // Compares the end of the output, as other lines may come before the reason. The exit code is
    // 0 even when the command could not do its work.
    const auto expect = [&](const char* option, const std::string& ending) {
        const Outcome outcome = server.run({"peld", option});
        EXPECT_THAT(outcome.out, testing::EndsWith(ending + "\n")) << option;
        EXPECT_EQ(outcome.exit_code, 0) << option;
    };
    // The NVRAM answers with an error from here on, so the mode can be neither cleared nor set.
    server.set_device("nvram", "/status", "129");
    expect("-D", "Failed to disable PEL Reverse Mode.  Please try again later.");
    expect("-E", "Failed to enable PEL Reverse Mode.  Please try again later.");

    // The failing NVRAM stays as it is, so -E has two reasons now and must give the one about
    // SNMP.
    server.replace(kSnmpXml, "<enable>true", "<enable>false");
    for (const char* option : {"-E", "-R"})
        expect(option, "ESXi Host SNMP disabled. Cannot enable and run PEL Reverse Proxy.");

    // Both earlier faults still stand, and the lack of a processor must be reported before either
    // of them.
    server.write("root/opt/tov/pcilist.txt", "no processor\n");
    for (const char* option : {"-C", "-D", "-E"})
        expect(option, "PEL is not supported on this system.");
    // None of the refused commands may have begun to set up the sockets.
    EXPECT_FALSE(server.exists("root/var/agentx"));
}

TEST(PeldReverse, SendsAVersion1TrapToTheFirstThreeTargets) {
    PeldServer server;
    // Four targets, of which the last must get nothing. The first has a port of its own, the
    // second none, and the communities a to d are there to show that they are not used.
    server.replace(kSnmpXml, "127.0.0.1@162 public",
                   "127.0.0.1@1162 a;127.0.0.2 b;127.0.0.3@162 c;127.0.0.4@162 d");
    server.start_reverse();
    // After the trap's OID the arguments come in threes: OID, letter of the type, value. The
    // values are chosen for what a version 1 trap can carry and for what must be left out.
    server.ask("notify", {trap_oid(7),
                          "1.2.1",
                          "c",
                          "4294967295",
                          "1.2.2",
                          "C",
                          "5",
                          "1.2.3",
                          "x",
                          "020000AB01",
                          "1.2.4",
                          "n",
                          "",
                          "1.3.6.1.6.3.18.1.4.0",
                          "s",
                          "secret",
                          "1.2.5",
                          "a",
                          "192.0.2.7",
                          "1.2.6",
                          "t",
                          "12345",
                          "1.2.7",
                          "o",
                          enterprise("9"),
                          "1.2.8",
                          "u",
                          "7"});
    // The variables 1.2.2 and 1.2.4 and the community object are absent here, so they were dropped
    // without the rest. The counter 4294967295 arrives as an integer, where the same 32 bits mean
    // -1, and 12345 hundredths of a second are 2 minutes and 3.45 seconds. The line is expected
    // three times, once for each target.
    ASSERT_TRUE(
        server.shows("traps",
                     "\t.1.2.1 = INTEGER: -1\t.1.2.3 = Hex-STRING: 02 00 00 AB 01 "
                     "\t.1.2.5 = IpAddress: 192.0.2.7\t.1.2.6 = Timeticks: (12345) 0:02:03.45"
                     "\t.1.2.7 = OID: .1.3.6.1.4.1.48960.9\t.1.2.8 = INTEGER: 7\n",
                     3));
    for (const std::string target : {"1", "2", "3"}) {
        // The community is the same for all three and not the one written beside the target. The
        // sender is the server's own address.
        EXPECT_THAT(server.read("log/traps"),
                    ContainsRegex(
                        "192.0.2.10[^\n]*->.127.0.0." + target +
                        "[^\n]*SNMP v1, community vormel\n"
                        "\t.1.3.6.1.4.1.48960 Enterprise Specific Trap .7. Uptime: 0:00:42.00\n"));
    }
    // Neither the fourth target nor a community may appear in the log.
    EXPECT_THAT(server.read("log/syslog"), Not(ContainsRegex("127.0.0.4|vormel| b")));
    EXPECT_THAT(server.read("log/syslog"), HasSubstr("to dest [127.0.0.2] ..."));

    // Too long for a message: dropped, and said once, not once per target.
    server.ask("notify", {trap_oid(8), "1.2.9", "s", std::string(2000, 'x')});
    // Sent after the one that is too long, as a marker: when this one has reached all three
    // targets, the other would have been there too.
    server.ask("notify", {trap_oid(9)});
    ASSERT_TRUE(server.shows("traps", trap_line(9), 3));
    EXPECT_EQ(server.count("log/traps", trap_line(8)), 0U);
    EXPECT_THAT(server.read("log/syslog"),
                ContainsRegex("err peld_rev.[0-9]+.: peld_rev: trap .[0-9.]+8. cannot be encoded"));
    EXPECT_EQ(server.count("log/syslog", "cannot be encoded"), 1U);
}

// Its name server is silent, then answers, then gives another address.
TEST(PeldReverse, FollowsANamedTargetWithoutWaitingForIt) {
    PeldServer server;
    server.replace(kSnmpXml, "127.0.0.1@162 public", "late.example@162 a;127.0.0.1@162 b");
    // A pipe in place of the hosts file: whoever opens it to read waits until somebody writes, so
    // looking up the name does not return.
    ASSERT_EQ(mkfifo(server.path("root/etc/hosts").c_str(), 0600), 0);
    server.start_reverse();
    int number = 0;
    // Each attempt sends a new trap, because an address is seen only in where a trap goes. It ends
    // when one has gone to that address.
    const auto reaches = [&](const std::string& address) {
        return eventually([&] {
            server.ask("notify", {trap_oid(++number)});
            return server.count("log/traps", "->[" + address + "]") > 0;
        });
    };
    // The second target gets its trap while the name of the first is still being looked up.
    server.ask("notify", {trap_oid(++number)});
    ASSERT_TRUE(server.shows("traps", trap_line(number)));
    // Host requests must not wait for the name either.
    server.ask("reboot", {"0", "a test"});
    EXPECT_TRUE(server.shows("commands", "reboot"));
    // The log writes the OID without its leading dot, which substr(1) takes off.
    EXPECT_TRUE(server.shows("syslog", "Failed: cannot send trap [" + trap_oid(1).substr(1) +
                                           "] to dest [late.example]"));

    server.write("root/etc/hosts", "127.0.0.3 late.example\n");
    EXPECT_TRUE(reaches("127.0.0.3"));
    // The name has been resolved once by now, so this passes only if it is looked up again while
    // the service runs.
    server.write("root/etc/hosts", "127.0.0.2 late.example\n");
    EXPECT_TRUE(reaches("127.0.0.2"));
}

TEST(PeldReverse, RelaysABurstFromTheLocalSocketInOrderEvenAfterGarbage) {
    PeldServer server;
    // Replaces the community that the traps carry. It has to be set before the service starts,
    // which inherits it.
    setenv("PELD_COMMUNITY", "other", 1);
    // The failing target is put first, so each trap must get past it to reach the other.
    server.replace(kSnmpXml, "<targets>", "<targets>255.255.255.255@162;");  // sending fails
    server.start_reverse();
    const auto socket = server.path("root/var/agentx/peld");
    // A whole PDU and then bytes that announce an impossible length. This client is given up, and
    // the next one must find the service working.
    Client(socket).send(pdu(12, 60).bytes + std::string(100, '\xFF'));
    ASSERT_TRUE(server.shows("syslog", "exceeds 4080"));

    // All 200 PDUs go out as one string, so the reads at the other end need not stop where a PDU
    // ends.
    std::string burst;
    for (int number = 1; number <= 200; ++number)
        burst += sim::notify_pdu({trap_oid(number)}).bytes;
    Client(socket).send(burst);
    ASSERT_TRUE(server.shows("traps", "community other", 200));
    ASSERT_TRUE(server.shows("traps", trap_line(200)));
    // Read once, after the last trap has arrived, so that all positions come from the same text.
    const std::string traps = server.read("log/traps");
    for (int number = 1; number < 200; ++number)
        EXPECT_LT(traps.find(trap_line(number)), traps.find(trap_line(number + 1)));
}

TEST(PeldReverse, ReconnectsAfterAResetAndAfterItsAnnouncement) {
    PeldServer server;
    server.start_reverse();
    server.ask("reset");
    // The first connection is that of start_reverse, the second the one after the reset, and the
    // third below follows the trap 6061.
    ASSERT_TRUE(server.shows("syslog", "BMC Reverse Proxy Connected.", 2));
    server.ask("notify", {trap_oid(6061)});
    ASSERT_TRUE(server.shows("syslog", "BMC Reverse Proxy Connected.", 3));
    server.ask("notify", {trap_oid(8)});
    // The trap that announces the reset is relayed like others, and the connection is renewed
    // besides.
    EXPECT_TRUE(server.shows("traps", trap_line(6061)));
    EXPECT_TRUE(server.shows("traps", trap_line(8)));
    // There were two renewals but just one such line.
    EXPECT_EQ(server.count("log/syslog", "Detected Zel Reset."), 1U);
}

TEST(PeldReverse, ServesHostRequests) {
    PeldServer server;
    server.start_reverse();
    ASSERT_NO_FATAL_FAILURE(server.expect_host_requests_served());

    // Replaces the command with one that fails, so that its result has to be reported.
    server.write("root/sbin/poweroff", "exit 3\n");
    sim::fs::permissions(server.path("root/sbin/poweroff"), sim::fs::perms::owner_exec,
                         sim::fs::perm_options::add);
    server.ask("poweroff", {"0", "a fault"});
    // The status is logged as wait() gives it, with the exit code in the second byte: 3 * 256 =
    // 768.
    EXPECT_TRUE(server.shows("syslog", "Failed: [poweroff] returned status [768]"));
}

// The timer outlives its service, and the abort reaches a new one.
TEST(PeldReverse, AbortsTheTimerOfAnEarlierService) {
    PeldServer server;
    server.start_reverse();
    server.ask("reboot", {"1000", "an update"});
    ASSERT_TRUE(server.shows("syslog", "Shutdown timer started."));
    // Stops the service but not the timer that it started.
    server.run({"peld", "-D"});
    EXPECT_EQ(server.run({"peld", "-R"}).out, kStarted);
    ASSERT_TRUE(server.shows("syslog", "BMC Reverse Proxy Connected.", 2));
    // The new service has not started the timer and must find it by itself.
    server.ask("abort", {"an update"});
    EXPECT_TRUE(server.shows("syslog", "Terminating Shutdown timer"));
    // The abort must have stopped the timer before it did anything, so there is neither a command
    // nor an announcement.
    EXPECT_EQ(server.count("log/commands", "reboot"), 0U);
    EXPECT_EQ(server.count("log/syslog", "The host is being"), 0U);
}

TEST(PeldReverse, KeepsToTheWireAndOutlastsAFaultyProcessor) {
    PeldServer server(10);
    // The test answers in place of the processor from here on. Each packet that peld sends has to
    // be received in turn, or a later comparison would meet it instead.
    FakeChannel processor(15);
    // The operation stands at offset 8: 1 is the hello, 2 the goodbye, and 3 the request that
    // follows an accepted hello.
    const auto request = [](int op) {
        return make_packet(0x0193, 0, 13, Wire(16).put_le(8, 2, op)).bytes;
    };
    const auto notify = [](int number) {
        return agentx_packet(0x0194, sim::notify_pdu({trap_oid(number)}));
    };
    // start_reverse would wait here for a connection that comes about only through the answers
    // below.
    server.run({"peld", "-R"});

    EXPECT_EQ(processor.receive()->bytes, request(1));
    // The 5 at offset 8 is an error, so the hello is refused and sent again from the beginning.
    processor.send(make_packet(0x8193, 0, 13, Wire(4084).put_le(8, 4, 5)));
    EXPECT_EQ(processor.receive()->bytes, request(1));
    // A 0 there accepts the hello, and peld goes on to its next request.
    processor.send(make_packet(0x8193, 1, 13, Wire(17)));
    EXPECT_EQ(processor.receive()->bytes, request(3));
    processor.send(notify(1));  // overtakes the reply
    processor.send(make_packet(0x8193, 0, 13, Wire(16)));

    // Packets of 1 and 16 bytes are passed over without an answer and leave the session as it is.
    // Those of 17 and more in the list below end it.
    for (const size_t size : {1, 16}) processor.send(Wire(std::string(size, '\xFF')));
    // Each leaves the stream where no PDU can be found: the session ends after the notifications
    // that came before, and a new one begins.
    const auto lying = [&](int number, uint32_t length) {
        // The packet claims the highest length for its contents, and the PDU inside, whose length
        // field is at 32, claims `length`.
        return notify(number).put_le(12, 4, ~0U).put_le(32, 4, length);
    };
    // Each fault goes with the text that peld must log for it. In the last, 65500 and the 20 of
    // the header make the 65520 announced, and the byte put at 1471 makes the contents 1472 long.
    const std::pair<Wire, const char*> faults[] = {
        // Packets that went missing from the middle of the stream: they claim more than came.
        {Wire(std::string(17, '\xFF')), "errno is [0xb]; the session ends"},
        {Wire(std::string(4096, '\xFF')), "errno is [0xb]; the session ends"},
        {notify(2).put_le(4, 2, 0x8194).put_le(8, 4, 7), "errno is [0x7]; the session ends"},
        {lying(3, ~0U), "not a multiple of 4; the session ends"},
        // What follows the length that lies short is no PDU, and the PDU is dropped with it.
        {lying(4, notify(4).le(32, 4) - 4), "which is dropped with them; the session ends"},
        // A full first piece, and then its rest never comes.
        {lying(5, 65500).put(16 + 1471, std::string(1, '\0')),
         "announces 65520 bytes and came with 1472, then nothing for 5 s"},
    };
    // The traps that prove a new session are numbered from 11, apart from 1 to 5, which the faults
    // use.
    int number = 10;
    // Two faults log the same text, so the number expected of a line rises each time it comes up
    // and is not always 1.
    std::map<std::string, size_t> lines;
    for (const auto& [fault, line] : faults) {
        processor.send(fault);
        // After a fault peld says goodbye, closes the channel once that is answered, and opens a
        // new one with a hello. An empty receive() is the closed channel.
        EXPECT_EQ(processor.receive()->bytes, request(2)) << line;
        processor.send(make_packet(0x8193, 0, 13, Wire(4084)));
        EXPECT_FALSE(processor.receive()) << line;
        EXPECT_EQ(processor.receive()->bytes, request(1)) << line;
        processor.send(make_packet(0x8193, 1, 13, Wire(17)));
        EXPECT_EQ(processor.receive()->bytes, request(3)) << line;
        processor.send(make_packet(0x8193, 0, 13, Wire(16)));
        // A trap over the new channel shows that nothing of the broken stream is left in front of
        // it.
        processor.send(notify(++number));
        EXPECT_TRUE(server.shows("traps", trap_line(number))) << line;
        EXPECT_EQ(server.count("log/syslog", line), ++lines[line]) << line;
    }
    // Claims 9999 bytes of text and brings nine. It is acknowledged all the same.
    processor.send(make_packet(0x0095, 5, 13, Wire().put_le(8, 2, 9999).put(16, "cut short")));
    EXPECT_EQ(processor.receive()->bytes, make_packet(0x8095, 0, 13, Wire(16)).bytes);
    // Both bits are set at offset 8, and peld reboots. The reply carries the number of the request
    // plus one, 42 for 41.
    processor.send(make_packet(0x0195, 41, 13, Wire().put_le(8, 4, 3).put(16, "both bits")));
    EXPECT_EQ(processor.receive()->bytes, make_packet(0x8195, 42, 13, Wire(12)).bytes);
    EXPECT_TRUE(server.shows("commands", "reboot"));
    // The notification that overtook the reply was kept and relayed once.
    EXPECT_EQ(server.count("log/traps", trap_line(1)), 1U);
    for (const int dropped : {2, 3, 4, 5})
        EXPECT_EQ(server.count("log/traps", trap_line(dropped)), 0U);
    EXPECT_THAT(server.read("log/syslog"), HasSubstr("Failed: read()<errcode error=5"));
    // The totals show that no fault was reported twice and that the short packets caused no
    // report: six faults, and seven connections with the first.
    EXPECT_EQ(server.count("log/syslog", "; the session ends"), std::size(faults));
    EXPECT_EQ(server.count("log/syslog", "bmc_recv ERROR"), std::size(faults));
    EXPECT_EQ(server.count("log/syslog", "BMC Reverse Proxy Connected."), 1 + std::size(faults));
}

// In real time, so that no wait ends by itself.
TEST(PeldReverse, StopsInTheMiddleOfItsHello) {
    PeldServer server(1);
    FakeChannel processor(15);
    server.run({"peld", "-R"});
    // The hello is received and left without an answer, so peld is waiting for one when it is told
    // to stop.
    ASSERT_EQ(processor.receive()->le(8, 2), 1U);
    // The flag is up before the hello is answered, so it does not mean that the service is
    // connected.
    ASSERT_TRUE(eventually([&] { return server.exists(kRunningFlag); }));
    server.run({"peld", "-D"});
    // The goodbye is sent even though the hello was never accepted.
    EXPECT_EQ(processor.receive()->le(8, 2), 2U);
    EXPECT_TRUE(server.reverse_service_ends());
    // The wait must have been ended by the command and not by its own time limit.
    EXPECT_THAT(server.read("log/syslog"), Not(HasSubstr("Timed out")));
}

// In real time, so that the pause after a client outlasts the command.
TEST(PeldReverse, StopsWhileTheRunningFlagIsDownAfterAClient) {
    PeldServer server(1);
    server.start_reverse();
    // The client lives for this statement only. Connecting and hanging up is enough to take the
    // flag down.
    Client(server.path("root/var/agentx/peld")).send("");
    ASSERT_TRUE(eventually([&] { return !server.exists(kRunningFlag); }));
    server.run({"peld", "-D"});
    EXPECT_TRUE(server.reverse_service_ends());
}

TEST(PeldForward, ServesTwoRealSubAgentsAtOnceEvenAfterGarbage) {
    PeldServer server(kForwardSpeed);
    server.start_forward();
    // The second start says nothing on its output and gives its reason in the system log. One
    // process must be left.
    EXPECT_EQ(server.run({"peld"}).out, "");
    EXPECT_TRUE(server.shows("syslog", "BMC Proxy is still running. Exit peld."));
    EXPECT_TRUE(eventually([&] { return server.processes("peld").size() == 1; }));
    {
        // In a block of its own, so that this client is gone before the sub-agents connect.
        const Client garbage(server.path("root/var/agentx/bmc"));
        garbage.send(std::string(100, '\xFF'));
        EXPECT_EQ(garbage.receive(1), "");
    }
    const Bindings both = {{enterprise("99.1.0"), "INTEGER: 11"},
                           {enterprise("99.2.0"), "INTEGER: 22"}};
    // Its process id is kept, because this one is killed later.
    const pid_t first = server.start_sub_agent(both[0].first, "11");
    server.start_sub_agent(both[1].first, "22");
    for (const auto& [oid, value] : both) ASSERT_TRUE(server.serves(oid, value));
    EXPECT_EQ(server.walk(enterprise("99")), both);
    // A long request in one packet is relayed, and so is the next.
    server.ask("mangle", {"whole"});
    // The same object is asked 100 times in one request to make the request long.
    EXPECT_EQ(server.snmp("snmpget", Words(100, both[0].first)).err, "");
    EXPECT_EQ(server.get(both[0].first), both[0].second);
    EXPECT_EQ(server.count("log/syslog", "bmc_recv ERROR"), 0U);

    // The kill leaves the sub-agent no chance to close its session. Two processes stay, the one
    // that listens and the one for the other client, and the objects of the killed one must leave
    // the walk.
    kill(first, SIGKILL);
    EXPECT_TRUE(eventually([&] { return server.processes("peld").size() == 2; }));
    EXPECT_EQ(server.walk(enterprise("99")), Bindings{both[1]});
}

// The master's AgentX relayed as one stream and cut anywhere, down to a byte: the walks give the
// same rows as before, every request is answered, and the client's session stays.
TEST(PeldForward, RelaysAStreamCutAnywhere) {
    PeldServer server(kForwardSpeed);
    server.start_forward();
    const Binding served = {enterprise("99.1.0"), "INTEGER: 11"};
    server.start_sub_agent(served.first, "11");
    ASSERT_TRUE(server.serves(served.first, served.second));
    // Taken before the stream is cut, as the measure for the walks below.
    const Bindings walked = server.walk(".1.3.6.1");
    const Outcome bulk = server.snmp("snmpbulkwalk", {".1.3.6.1"});
    // A walk of a few rows would say little about a stream, so it must be a long one.
    EXPECT_GT(walked.size(), 50U);
    EXPECT_THAT(bulk.out, HasSubstr(served.first + " = " + served.second));
    // The last size, 7, is shorter than the 20 bytes of a PDU's header, so even the headers come
    // in pieces.
    for (const size_t size : {1472, 1000, 333, 7}) {
        const std::string mode = "stream " + std::to_string(size);
        server.ask("mangle", {"stream", std::to_string(size)});
        EXPECT_EQ(server.snmp("snmpget", Words(100, served.first)).err, "") << mode;
        EXPECT_EQ(server.walk(".1.3.6.1"), walked) << mode;
        // A bulk walk gets its rows in fewer and longer answers, and so cuts the stream in other
        // places.
        const Outcome streamed_bulk = server.snmp("snmpbulkwalk", {".1.3.6.1"});
        EXPECT_EQ(streamed_bulk.exit_code, 0) << mode << streamed_bulk.err;
        EXPECT_EQ(streamed_bulk.out, bulk.out) << mode;
    }
    EXPECT_EQ(server.count("log/syslog", "bmc_recv ERROR"), 0U);
    // One connection for the whole test: peld did not hide a lost stream by starting again.
    EXPECT_EQ(server.count("log/syslog", "BMC Proxy Connected."), 1U);
    EXPECT_EQ(server.count("log/tovsim", "agentx"), 0U);
}

// Where peld loses the stream, the session of its client ends with it: the client's library opens
// and registers again, as after a reset, and its objects are served again.
TEST(PeldForward, AStreamItCannotFollowEndsTheClientsSessionToo) {
    PeldServer server(kForwardSpeed);
    server.start_forward();
    const Binding served = {enterprise("99.1.0"), "INTEGER: 11"};
    // A stock sub-agent connects again only when it pings.
    server.start_sub_agent_with("11",
                                "override " + served.first + " integer 11\nagentxPingInterval 1\n");
    ASSERT_TRUE(server.serves(served.first, served.second));
    server.ask("mangle", {"stream", "333"});
    // The first session is the one that is already being served, and each fault adds one.
    size_t sessions = 1;
    for (const auto& [mangling, line] : kStreamFaults) {
        server.ask("mangle", mangling);
        // Only makes traffic for the fault to fall on. The answer may fail and is not looked at.
        server.get(served.first);
        // Passes only after the sub-agent has opened a new session and registered its object
        // again.
        EXPECT_TRUE(server.serves(served.first, served.second)) << line;
        EXPECT_EQ(server.count("log/syslog", "bmc_recv ERROR: Lost the AgentX stream " + line), 1U)
            << line;
        EXPECT_EQ(server.count("log/syslog", "BMC Proxy Connected."), ++sessions) << line;
    }
    EXPECT_EQ(server.count("log/syslog", "bmc_recv ERROR"), kStreamFaults.size());
    EXPECT_EQ(server.count("log/tovsim", "agentx"), 0U);
}

// A real sub-agent's answer to a GET of 17 strings of 200 characters is longer than a packet.
TEST(PeldForward, RelaysAnAnswerLongerThanAPacket) {
    PeldServer server(kForwardSpeed);
    server.start_forward();
    const std::string value = "STRING: \"" + std::string(200, 's') + "\"";
    std::string overrides;
    Words oids;
    // With the short form of the OID a row takes 240 bytes: 4 for the type, 32 for the name, 4 for
    // the length and 200 for the string. The 17 rows make 4080, and with 28 for the headers the
    // answer has 4108 bytes, more than the 4080 that fit in a packet. With 16 rows it would fit.
    for (int row = 1; row <= 17; ++row) {
        oids.push_back(enterprise("99.3.1.2." + std::to_string(row)));
        overrides += "override " + oids.back() + " octet_str \"" + std::string(200, 's') + "\"\n";
    }
    server.start_sub_agent_with("strings", overrides);
    // Waits for the last row, which is registered after the others.
    ASSERT_TRUE(server.serves(oids.back(), value));
    const Outcome outcome = server.snmp("snmpget", oids);
    EXPECT_EQ(outcome.err, "");
    size_t served = 0;
    // Counts the full strings in the output and steps over each one found, so a string that was
    // cut short is not counted.
    for (size_t at = 0; (at = outcome.out.find(value, at)) != std::string::npos; at += value.size())
        ++served;
    EXPECT_EQ(served, 17U);
    EXPECT_EQ(server.get(oids.front()), value);
    EXPECT_EQ(server.count("log/syslog", "exceeds"), 0U);
    // The long answer must not have cost the session.
    EXPECT_EQ(server.count("log/syslog", "BMC Proxy Connected."), 1U);
}

TEST(PeldForward, ServesHostRequests) {
    PeldServer server(kForwardSpeed);
    server.start_forward();
    // Forward mode talks to the processor on behalf of a client, so one has to be connected for
    // host requests to arrive. It sends nothing itself.
    const Client client(server.path("root/var/agentx/bmc"));
    ASSERT_TRUE(server.shows("syslog", "BMC Proxy Connected."));
    ASSERT_NO_FATAL_FAILURE(server.expect_host_requests_served());
}

// Its processor reads nothing after the hello: the write fails, the goodbye cannot be written, and
// the client is let go.
TEST(PeldForward, GivesUpOnAChannelThatStaysBusy) {
    PeldServer server(kForwardSpeed);
    FakeChannel processor(15);
    server.start_forward();
    const Client client(server.path("root/var/agentx/bmc"));
    ASSERT_TRUE(processor.receive());
    // Accepts the hello, and after it the test reads no more, so what peld writes piles up.
    processor.send(make_packet(0x8093, 0, 13, Wire(12)));
    ASSERT_TRUE(server.shows("syslog", "BMC Proxy Connected."));
    // About 4 MB, more than the channel takes. Once peld has hung up, the remaining sends fail
    // without effect.
    for (int sent = 0; sent < 1000; ++sent) client.send(pdu(5, 4080).bytes);
    EXPECT_EQ(client.receive(1), "");
    // 16 is EBUSY on Linux. The goodbye meets the same full channel, and peld must let the client
    // go nevertheless.
    EXPECT_TRUE(server.shows("syslog", "Failed: Writing SNMP_HELLO_BYE send=-1 errno =16"));
}

TEST(PeldForward, FallsBackToService0AndFramesEachPdu) {
    PeldServer server(1);
    FakeChannel processor(15);
    // The hello and goodbye of forward mode, for the service they are addressed to.
    const auto greeting = [](int op, int service) {
        return make_packet(0x0093, 0, service, Wire().put_le(8, 2, op).put_le(10, 2, 4)).bytes;
    };
    const Wire accepted = make_packet(0x8093, 0, 0, Wire(12));
    server.start_forward();
    const Client client(server.path("root/var/agentx/bmc"));
    EXPECT_EQ(processor.receive()->bytes, greeting(1, 13));
    // The same reply with a 1 at offset 8 refuses service 13, and peld tries again with service 0.
    processor.send(Wire(accepted).put_le(8, 4, 1));
    EXPECT_EQ(processor.receive()->bytes, greeting(1, 0));
    // Served, and not taken for replies, however many come first.
    for (const std::string line : {"line 1", "line 2", "line 3"})
        processor.send(make_packet(0x0095, 1, 0, Wire().put_le(8, 2, line.size()).put(16, line)));
    // Nothing is set at offset 8, which makes this a shutdown, where the 3 in the reverse test
    // made a reboot.
    processor.send(make_packet(0x0195, 7, 0, Wire().put(16, "an early leak")));
    processor.send(accepted);
    // The acknowledgements take peld's own running number, 0 to 2, whereas the reply to the
    // shutdown request takes that of the request plus one, 8 for 7.
    for (int seqno = 0; seqno < 3; ++seqno)
        EXPECT_EQ(processor.receive()->bytes, make_packet(0x8095, seqno, 0, Wire(16)).bytes);
    EXPECT_EQ(processor.receive()->bytes, make_packet(0x8195, 8, 0, Wire(12)).bytes);
    EXPECT_TRUE(server.shows("commands", "poweroff"));
    EXPECT_TRUE(server.shows("syslog", "line 3"));

    // The packet claims 5000 bytes and holds 24. The client gets the 24 that came.
    processor.send(agentx_packet(0x0094, pdu(5, 24)).put_le(12, 4, 5000));
    EXPECT_EQ(client.receive(24), pdu(5, 24).bytes);
    // The client gets whole PDUs only, however the stream is cut. One too long to keep is skipped
    // by its length, whatever its pieces hold, and a request is answered in its place.
    const Wire in_pieces = pdu(5, 3660);
    for (size_t at = 0; at < in_pieces.size(); at += 1472)
        processor.send(agentx_packet(0x0094, Wire(in_pieces.sub(at, 1472))));
    processor.send(agentx_packet(0x0094, pdu(7, 4080)));
    // Its 65540 bytes need 17 packets, 16 of 4080 and one of 260.
    const Wire too_long = pdu(6, 65540);
    for (size_t at = 0; at < too_long.size(); at += 4080)
        processor.send(agentx_packet(0x0094, Wire(too_long.sub(at, 4080))));
    // Follows the one that is skipped. It arrives whole only if exactly 65540 bytes were passed
    // over.
    processor.send(agentx_packet(0x0094, pdu(6, 40)));
    // The three come one after the other with nothing between them, so no byte of the skipped PDU
    // reached the client.
    EXPECT_EQ(client.receive(3660), in_pieces.bytes);
    EXPECT_EQ(client.receive(4080), pdu(7, 4080).bytes);
    EXPECT_EQ(client.receive(40), pdu(6, 40).bytes);
    int seqno = 3;  // the event lines' acknowledgements counted too
    // The answer repeats the header of the request with type 18, a response, and a length of 8.
    // The error at 24 is 5, SNMP's genErr. The processor thus hears of a failure and does not wait
    // for an answer that cannot come.
    const Wire answer = Wire(pdu(6, 20).sub(0, 20)).put_u8(1, 18).put_le(16, 4, 8).put_le(24, 2, 5);
    EXPECT_EQ(
        processor.receive()->bytes,
        make_packet(0x8094, ++seqno, 0, Wire(48).put_le(12, 4, 28).put(16, answer.bytes)).bytes);
    EXPECT_EQ(server.count("log/syslog",
                           "bmc_recv ERROR: Dropped an AgentX PDU of type 6 that announces 65540 "
                           "bytes and came with 4080"),
              1U);
    EXPECT_EQ(server.count("log/syslog", "bmc_recv ERROR"), 1U);
    // A shutdown with a delay of 100000, which is still pending when the test ends. The last
    // checks need it to be.
    processor.send(make_packet(0x0195, 1, 0, Wire().put_le(12, 4, 100000).put(16, "later")));
    EXPECT_EQ(processor.receive()->le(4, 2), 0x8195U);

    // A longer one, such as an answer of many long strings, goes in as many packets as it needs.
    const Wire long_answer = pdu(18, 4112);
    client.send(long_answer.bytes);
    EXPECT_EQ(processor.receive()->bytes,
              make_packet(0x8094, ++seqno, 0,
                          Wire(4096).put_le(12, 4, 4080).put(16, long_answer.sub(0, 4080)))
                  .bytes);
    EXPECT_EQ(
        processor.receive()->bytes,
        make_packet(0x8094, ++seqno, 0, Wire(48).put_le(12, 4, 32).put(16, long_answer.sub(4080)))
            .bytes);

    // The flag 0x10 says that the numbers in the PDU are big endian. Read the other way round, its
    // length of 12 would be a huge one.
    const Wire big_endian = pdu(1, 32).put_u8(2, 0x10).put_be(16, 4, 12);
    // Responses, type 18, go out under 0x8094 and the others under 0x0094. The last is type 2,
    // which closes the AgentX session.
    const std::tuple<Wire, int, size_t> sent[] = {{pdu(18, 20), 0x8094, 48},
                                                  {big_endian, 0x0094, 48},
                                                  {pdu(3, 4080), 0x0094, 4096},
                                                  {pdu(2, 24), 0x0094, 48}};
    // All four go out in one send, and peld has to find the borders by the lengths and put each
    // PDU in a packet of its own.
    std::string stream;
    for (const auto& row : sent) stream += std::get<Wire>(row).bytes;
    client.send(stream);
    for (const auto& [contents, command, size] : sent) {
        EXPECT_EQ(processor.receive()->bytes,
                  make_packet(command, ++seqno, 0,
                              Wire(size).put_le(12, 4, contents.size()).put(16, contents.bytes))
                      .bytes);
    }
    // The goodbye follows the closing PDU without the client having to hang up.
    EXPECT_EQ(processor.receive()->bytes, greeting(2, 0));
    processor.send(accepted);
    // The pending timer keeps neither end open.
    EXPECT_FALSE(processor.receive());
    EXPECT_EQ(client.receive(1), "");
}

// Where the stream can no longer be followed, the session ends, and the client's with it, so that
// its library opens and registers again. It gets what came before, and nothing after.
TEST(PeldForward, EndsTheClientWithAStreamItCannotFollow) {
    PeldServer server(kForwardSpeed);
    FakeChannel processor(15);
    server.start_forward();
    const Wire before = pdu(5, 60);
    const Wire after = pdu(5, 40);
    // Each fault goes with the start of its log line. 0xFFFFFFEC and the 20 of the header make
    // 4294967296, which does not fit in 32 bits: added up in 32 bits it would be 0. In the last
    // fault, the 1000 bytes sent and the 40 of the PDU after it make the 1040.
    const std::pair<Wire, std::string> faults[] = {
        {agentx_packet(0x0094, Wire("JUNK" + after.bytes)),
         "Lost the AgentX stream at bytes that start no PDU: 4a 55 4e 4b 01 05"},
        {agentx_packet(0x0094, Wire(pdu(5, 60).put_le(16, 4, 0xFFFFFFEC).bytes + after.bytes)),
         "Lost the AgentX stream at a PDU of type 5 that announces 4294967296 bytes, more than "
         "1048576; the session ends"},
        // A packet that went missing from the middle of the stream.
        {agentx_packet(0x0094, after).put_le(0, 2, 200), "errno is [0xb]; the session ends"},
        {agentx_packet(0x8094, after).put_le(8, 4, 7), "errno is [0x7]; the session ends"},
        // Its length lies long: the next PDU goes into it, and then nothing more comes.
        {agentx_packet(0x0094, Wire(pdu(5, 3000).sub(0, 1000))),
         "Lost the AgentX stream at a PDU of type 5 that announces 3000 bytes and came with "
         "1040, then nothing for 5 s; the session ends"},
    };
    size_t clients = 0;
    for (const auto& [fault, line] : faults) {
        // The session ends with each fault, so every round needs a new client and a new hello.
        const Client client(server.path("root/var/agentx/bmc"));
        ASSERT_EQ(processor.receive()->le(8, 2), 1U);
        processor.send(make_packet(0x8093, 0, 13, Wire(12)));
        ASSERT_TRUE(server.shows("syslog", "BMC Proxy Connected.", ++clients));
        // One PDU that is whole, then the fault, then one more that is whole. The client must get
        // the first and nothing of the last.
        processor.send(agentx_packet(0x0094, before));
        processor.send(fault);
        processor.send(agentx_packet(0x0094, after));
        EXPECT_EQ(client.receive(60), before.bytes) << line;
        // The connection ends right after the first PDU, which also shows that none of the faulty
        // bytes were passed on.
        EXPECT_EQ(client.receive(1), "") << line;
        // peld says goodbye to the processor as well, and closes the channel when that is
        // answered.
        EXPECT_EQ(processor.receive()->le(8, 2), 2U) << line;
        processor.send(make_packet(0x8093, 0, 13, Wire(12)));
        EXPECT_FALSE(processor.receive()) << line;
        EXPECT_EQ(server.count("log/syslog", "bmc_recv ERROR: " + line), 1U) << line;
    }
    // One report for each fault in the whole log, so none of them caused a second one.
    EXPECT_EQ(server.count("log/syslog", "bmc_recv ERROR"), std::size(faults));
}

}  // namespace
