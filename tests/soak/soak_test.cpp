// All programs at once, under constant walks, device faults, blind spells of their sources, failing
// and hanging platform commands, a silent processor, processor resets and restarts. Short unless
// scripts/soak sets SOAK_RESETS and SOAK_HOURS.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <iostream>

#include "sim/support/wire.h"
#include "sim/tovsim/hardware.h"
#include "tests/support/sample_server.h"
#include "tests/support/spell.h"

namespace {

constexpr int kSpeed = 300;
constexpr int kResetsPerRound = 5;
constexpr size_t kRoundsPerRestart = 40;
constexpr size_t kRoundsPerHang = 20;
constexpr int kRelayedTrap = 9001;

const std::string kCanary = enterprise("1.2.13.2.1.1.2.0.0");

int setting(const char* name, int fallback) {
    const char* value = getenv(name);
    return value != nullptr ? std::stoi(value) : fallback;
}

// One status change, and the trap that it must raise once. A file's text is replaced, or an event
// is logged. While the fault stands, each spell in turn blinds its source.
struct Fault {
    std::string file;
    std::string healthy;
    std::string broken;
    int trap_on_failure;
    int trap_on_recovery;
    std::string condition;
    std::vector<Spell> spells;
};

const std::string kNics = "localcli-network-nic-list";
const std::string kPaths = "localcli-storage-core-path-list";
const std::string kAdapters = "localcli-storage-core-adapter-list";

const std::vector<Fault> kFaults = {
    {"devices/nic.json",
     R"("link": true)",
     R"("link": false)",
     18012,
     18011,
     "18.1.3.0",
     {failing_listing(kNics),
      device_spell("nic", "/vmnic0/failing", R"(["settings", "statistics"])")}},
    {"listings/" + kPaths + ".txt",
     "State: active",
     "State: dead",
     14004,
     14004,
     "14.1.3.0",
     {failing_listing(kPaths), cut_listing(kPaths), missing_file("listings/" + kPaths + ".txt")}},
    {"devices/sas.json",
     R"("predicts_failure": false)",
     R"("predicts_failure": true)",
     5022,
     5022,
     "5.1.3.0",
     // A silent controller would send every healthy drive missing, and back: news, but true.
     {device_spell("sas", "/devices/sas/failing", R"(["exceptions"])"),
      device_spell("sas", "/devices/sas/failing", R"(["serial", "logs", "exceptions"])")}},
    {"devices/fc.json",
     R"("state": 2)",
     R"("state": 6)",
     16028,
     16028,
     "16.1.3.0",
     {device_spell("fc", "/adapters/0/failing", R"("open")"),
      device_spell("fc", "/adapters/0/ports/0/failing", R"("attributes")"),
      failing_listing(kAdapters)}},
    {"devices/nvme.json",
     R"("temperature": 40)",
     R"("temperature": 78)",
     1015,
     1016,
     "1.2.23.2.2.0",
     {device_spell("nvme", "/vmhba4/failing", R"(["health"])"),
      device_spell("nvme", "/vmhba4/failing", R"(["list"])"), missing_file("devices/nvme.json")}},
    // The boot module's log only grows: each event is a new line.
    {kBootModuleLog,
     "",
     "",
     1012,
     1013,
     "1.2.15.1.1.17.1",
     {failing_copy(), missing_file(kBootModuleLog)}},
};

// Commands whose failure says nothing about the hardware.
const Words kFragileListings = {
    "df",
    "ps-cu",
    "localcli-system-module-list",
    "localcli-network-nic-list",
    "localcli-network-ip-route-ipv4-list",
    "localcli-storage-core-device-list",
    "df-u",
    "ps-Ccu",
};

// Commands that run every few minutes, in the collector and in the feeder.
const Words kHangingListings = {"df", "df-u"};

struct Footprint {
    long private_kb;
    long descriptors;
};

std::string proc(pid_t process, const std::string& file) {
    return "/proc/" + std::to_string(process) + "/" + file;
}

Footprint footprint(pid_t process) {
    const std::string status = sim::read_text(proc(process, "status"));
    const sim::fs::directory_iterator open_files(proc(process, "fd"));
    return {std::stol(status.substr(status.find("RssAnon:") + 8)), std::distance(open_files, {})};
}

class Soak : public testing::Test {
protected:
    void SetUp() override {
        // tovhelper wants one generation of processor and the other two the next: list both.
        const std::string pci = "listings/localcli-hardware-pci-list.txt";
        server.write(pci, server.read(pci) + sim::pci_listing(5));
        // Sanitizers do not see into net-snmp; this makes its use of freed memory a crash.
        setenv("MALLOC_PERTURB_", "165", 1);
        setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
        server.start_agent();
        ASSERT_EQ(server.run({"peld", "-E"}).exit_code, 0);
        ASSERT_EQ(server.run({"peld"}).exit_code, 0);
        ASSERT_NO_FATAL_FAILURE(find_daemons());
        server.spawn({"sh", "-c",
                      "while :; do snmpbulkwalk -v2c -cpublic -t1 -r0 -m '' $(cat \"$0\") "
                      ".1.3.6.1; done >/dev/null 2>&1",
                      server.path("agent")});
        // Until every module has seen its hardware healthy.
        server.let_minutes_pass(3);
    }

    // Once each of them is at work.
    void find_daemons() {
        for (const std::string name : {"tov-main", "tov-dc", "tov-kiv", "peld", "peld_rev"}) {
            const size_t count = name == "peld_rev" ? 2 : 1;
            ASSERT_TRUE(eventually([&] { return server.processes(name).size() == count; })) << name;
            for (const pid_t process : server.processes(name)) daemons[process] = name;
        }
    }

    void flip(const Fault& fault, bool failing) {
        if (fault.healthy.empty()) {
            log_boot_event(failing ? "Redundancy lost active card SD1" : "Redundancy regained");
        } else {
            server.replace(fault.file, failing ? fault.healthy : fault.broken,
                           failing ? fault.broken : fault.healthy);
        }
        const int trap = failing ? fault.trap_on_failure : fault.trap_on_recovery;
        ASSERT_TRUE(server.receives_traps(trap, ++expected_traps[trap]));
    }

    // Each event one second after the last, so that none is taken for one that was seen before.
    void log_boot_event(const std::string& event) {
        const int second = boot_events++;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2016:03:%02d:%02d:%02d:%02d:7:", 3 + second / 86400,
                      second / 3600 % 24, second / 60 % 60, second % 60);
        server.write(kBootModuleLog, server.read(kBootModuleLog) + stamp + event + "\n");
    }

    // No answer is no news: the group keeps its alarm and no trap comes, until the source is back.
    void blind_while_failing(const Fault& fault, size_t round) {
        const Spell& spell = fault.spells[round / kFaults.size() % fault.spells.size()];
        SCOPED_TRACE(spell.name);
        const std::string condition = enterprise(fault.condition);
        spell.cast(server, [&] {
            for (int minute = 0; minute < 3; ++minute) {
                server.let_minutes_pass(1);
                EXPECT_THAT(server.get(condition), testing::AnyOf("INTEGER: 3", "INTEGER: 4"));
            }
        });
        server.let_minutes_pass(1);
        EXPECT_THAT(server.get(condition), testing::AnyOf("INTEGER: 3", "INTEGER: 4"));
        for (const int trap : {fault.trap_on_failure, fault.trap_on_recovery}) {
            ASSERT_EQ(server.traps(trap).size(), expected_traps[trap]) << trap;
        }
    }

    // The command fails, then hangs, each for as long as the agent takes to get over a reset.
    void reset_with_broken_command(const std::string& name) {
        const std::string file = "listings/" + name + ".txt";
        const std::string listing = server.read(file);
        server.remove(file);
        ASSERT_NO_FATAL_FAILURE(reset());

        ASSERT_EQ(mkfifo(server.path(file).c_str(), 0600), 0);
        const int writer = open(server.path(file).c_str(), O_RDWR | O_CLOEXEC);
        reset();
        server.write(file, listing);
        close(writer);
    }

    // With `interrupted_next` it returns while the agent is still registering its tables.
    void reset(bool interrupted_next = false) {
        const size_t earlier = server.count("log/output", "subagent connected");
        ASSERT_EQ(server.tovsim("reset").exit_code, 0);
        ++resets;
        ASSERT_TRUE(
            eventually([&] { return server.count("log/output", "subagent connected") > earlier; }));
        if (interrupted_next) return;
        ASSERT_TRUE(server.serves(kCanary, "INTEGER: 2")) << "after reset " << resets;
    }

    void use_the_other_programs() {
        const std::string minutes = std::to_string(resets % 50 + 2);
        EXPECT_EQ(server.run({"tov_esxcli", "-e", minutes, "M"}).exit_code, 0);
        open_a_session_through_the_proxy();
        // The verb fails while peld is still waiting to reconnect.
        const Words notification = {enterprise("0." + std::to_string(kRelayedTrap))};
        ASSERT_TRUE(
            eventually([&] { return server.tovsim("notify", notification).exit_code == 0; }));
        ++relayed;
        ASSERT_TRUE(eventually([&] { return relayed_traps() >= relayed; }));
    }

    // The master's next request comes in one long packet, and is answered; or with a length that
    // lies, which costs a reconnection. Either way the next request is served.
    void send_a_broken_request() {
        const std::string how = Words{"whole", "short", "long"}[broken_requests++ % 3];
        ASSERT_EQ(server.tovsim("mangle", {how}).exit_code, 0);
        if (how == "whole") server.snmp("snmpget", Words(70, kCanary));
        ASSERT_TRUE(server.serves(kCanary, "INTEGER: 2")) << how;
    }

    void open_a_session_through_the_proxy() const {
        const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(sim::connect_to(client, server.path("root/var/agentx/bmc")), 0);
        const sim::Wire open_pdu = sim::Wire(32).put_u8(0, 1).put_u8(1, 1).put_le(16, 4, 12);
        send(client, open_pdu.bytes.data(), open_pdu.size(), MSG_NOSIGNAL);
        uint8_t header[20] = {};
        recv(client, header, sizeof header, MSG_WAITALL);
        EXPECT_EQ(header[1], 18) << "no Response";
        close(client);
    }

    size_t relayed_traps() const {
        return server.count("log/traps",
                            "Enterprise Specific Trap (" + std::to_string(kRelayedTrap));
    }

    // A listing command that never ends is killed, and the others go on meanwhile.
    void hang_for_good(const std::string& name, const Fault& fault) {
        const std::string killed = "Killed a command that had not ended after 300 seconds";
        const size_t earlier = server.count("log/syslog", killed);
        const std::string file = "listings/" + name + ".txt";
        const std::string listing = server.read(file);
        server.remove(file);
        ASSERT_EQ(mkfifo(server.path(file).c_str(), 0600), 0);
        const int writer = open(server.path(file).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_NO_FATAL_FAILURE(flip(fault, true));
        EXPECT_TRUE(eventually([&] { return server.count("log/syslog", killed) > earlier; }));
        server.write(file, listing);
        close(writer);
        ASSERT_TRUE(server.serves(kCanary, "INTEGER: 2"));
    }

    // The processor hears but says nothing: the agent lets go of its session once a ping goes
    // unanswered, or at once when the processor is reset meanwhile. It is back with the processor.
    void fall_silent(bool until_a_ping_fails) {
        const auto unanswered = [&] { return server.count("log/output", "Timed outwaiting"); };
        const size_t earlier = unanswered();
        const size_t connected = server.count("log/output", "subagent connected");
        ASSERT_EQ(server.tovsim("answer", {"nothing"}).exit_code, 0);
        if (until_a_ping_fails) {
            ASSERT_TRUE(eventually(
                [&] { return server.count("log/output", "failed to respond to ping") > pings; }));
            ++pings;
        } else {
            ASSERT_EQ(server.tovsim("reset").exit_code, 0);
            ++resets;
        }
        ASSERT_TRUE(eventually([&] { return unanswered() > earlier; }));
        ASSERT_EQ(server.tovsim("answer", {"all"}).exit_code, 0);
        ASSERT_TRUE(eventually(
            [&] { return server.count("log/output", "subagent connected") > connected; }));
        ASSERT_TRUE(server.serves(kCanary, "INTEGER: 2"));
    }

    // Every process of tovhelper and of peld is told to stop, and new ones are started at once:
    // they wait for the old ones to end. The relay is stopped by its signal or by -D, in turn.
    void restart_at_once() {
        const bool by_signal = restarts % 2 == 0;
        const std::vector<pid_t> relay = server.processes("peld_rev");
        auto old = server.terminate({"tov-main", "tov-dc", "tov-kiv", "peld"});
        if (by_signal) {
            server.terminate({"peld_rev"});
        } else {
            EXPECT_EQ(server.run({"peld", "-D"}).exit_code, 0);
        }
        old.insert(old.end(), relay.begin(), relay.end());
        server.start_agent();
        EXPECT_EQ(server.run({"peld", "-R"}).exit_code, 0);
        EXPECT_EQ(server.run({"peld"}).exit_code, 0);
        for (const pid_t process : old) {
            const std::string& name = daemons[process];
            // peld ends by the signal itself; a relay that -D stops ends by itself.
            const bool signalled = name == "peld" || (name == "peld_rev" && by_signal);
            EXPECT_EQ(server.wait_for_exit(process), signalled ? 128 + SIGTERM : 0) << name;
            daemons.erase(process);
            warm.erase(process);
        }
        ASSERT_NO_FATAL_FAILURE(find_daemons());
        ASSERT_TRUE(server.serves(kCanary, "INTEGER: 2"));
        // The last module to register.
        ASSERT_TRUE(server.serves(".1.3.6.1.2.1.47.1.1.1.1.7.1", "STRING: \"smbios\""));
        EXPECT_EQ(server.count("log/syslog", "is still running"), 0U);
        ++restarts;
        // A fault that comes before the first sight of its device is not news.
        server.let_minutes_pass(3);
    }

    void play_round(size_t round) {
        const Fault& fault = kFaults[round % kFaults.size()];
        if (round % kRoundsPerHang == kFaults.size() - 1) {
            ASSERT_NO_FATAL_FAILURE(hang_for_good(
                kHangingListings[round / kRoundsPerHang % kHangingListings.size()], fault));
        } else {
            ASSERT_NO_FATAL_FAILURE(flip(fault, true));
        }
        ASSERT_NO_FATAL_FAILURE(reset());
        ASSERT_NO_FATAL_FAILURE(blind_while_failing(fault, round));
        ASSERT_NO_FATAL_FAILURE(flip(fault, false));
        ASSERT_NO_FATAL_FAILURE(
            reset_with_broken_command(kFragileListings[round % kFragileListings.size()]));
        ASSERT_NO_FATAL_FAILURE(reset(/*interrupted_next=*/true));
        ASSERT_NO_FATAL_FAILURE(reset());
        if (round % kRoundsPerRestart == 1) {
            ASSERT_NO_FATAL_FAILURE(restart_at_once());
        } else if (round % kRoundsPerRestart == 2) {
            ASSERT_NO_FATAL_FAILURE(fall_silent(/*until_a_ping_fails=*/false));
        } else if (round % kRoundsPerRestart == kRoundsPerRestart / 2) {
            ASSERT_NO_FATAL_FAILURE(fall_silent(/*until_a_ping_fails=*/true));
        }
        use_the_other_programs();
        ASSERT_NO_FATAL_FAILURE(send_a_broken_request());
    }

    // The least of a few looks, since a process may be in the middle of something.
    std::map<pid_t, Footprint> footprints() const {
        std::map<pid_t, Footprint> least;
        for (int look = 0; look < 5; ++look) {
            for (const auto& [process, name] : daemons) {
                const Footprint now = footprint(process);
                Footprint& known = least.try_emplace(process, now).first->second;
                known = {std::min(known.private_kb, now.private_kb),
                         std::min(known.descriptors, now.descriptors)};
            }
            server.let_minutes_pass(0);
        }
        return least;
    }

    void expect_flat() const {
        for (const auto& [process, now] : footprints()) {
            if (!warm.contains(process)) continue;
            const Footprint& then = warm.at(process);
            const std::string& name = daemons.at(process);
            std::cout << name << ": " << then.private_kb << " -> " << now.private_kb << " kB, "
                      << then.descriptors << " -> " << now.descriptors << " descriptors\n";
            // The feeder may not have opened its channel again at the first look.
            EXPECT_LE(now.descriptors, then.descriptors + 1) << name;
#ifndef __SANITIZE_ADDRESS__  // which holds freed memory back, and looks for leaks itself
            EXPECT_LE(now.private_kb, then.private_kb + 256) << name;
#endif
        }
    }

    double hours() const {
        using Hours = std::chrono::duration<double, std::ratio<3600>>;
        return Hours(std::chrono::steady_clock::now() - start).count() * kSpeed;
    }

    SampleServer server{{.speed = kSpeed}};
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::map<pid_t, std::string> daemons;
    // Of the processes that have been at work for some rounds.
    std::map<pid_t, Footprint> warm;
    int boot_events = 0;
    int restarts = 0;
    size_t pings = 0;
    std::map<int, size_t> expected_traps;
    size_t relayed = 0;
    int resets = 0;
    size_t broken_requests = 0;
};

TEST_F(Soak, EveryChangeIsTrappedOnceAndNothingGrows) {
    size_t round = 0;
    while (round < kFaults.size()) ASSERT_NO_FATAL_FAILURE(play_round(round++));
    warm = footprints();
    const int enough = std::max(setting("SOAK_RESETS", 0), resets + 2 * kResetsPerRound);
    while (resets < enough || hours() < setting("SOAK_HOURS", 0)) {
        ASSERT_NO_FATAL_FAILURE(play_round(round++));
        // Those that a restart brought have been at work for as long as the first were.
        if (round % kRoundsPerRestart == 2 + kFaults.size()) warm.merge(footprints());
    }
    expect_flat();

    size_t changes = 0;
    for (const auto& [trap, count] : expected_traps) {
        EXPECT_EQ(server.traps(trap).size(), count) << trap;
        changes += count;
    }
    EXPECT_EQ(relayed_traps(), relayed);
    // The sign of a reconnect timer that the library has lost track of.
    EXPECT_EQ(server.count("log/output", "attempted to be re-opened"), 0U);
    std::cout << hours() << " hours, " << resets << " resets, " << changes << " status changes, "
              << relayed << " relayed traps, " << restarts << " restarts\n";

    for (const auto& [process, name] : daemons) {
        EXPECT_THAT(server.processes(name), testing::Contains(process)) << name;
    }
    // In good order, so that a sanitizer gets to look for leaks.
    const pid_t agent = server.processes("tov-main").at(0);
    kill(agent, SIGTERM);
    EXPECT_EQ(server.wait_for_exit(agent), 0);
}

}  // namespace
