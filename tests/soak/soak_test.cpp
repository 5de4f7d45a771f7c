// All programs at once, under constant walks, device faults, failing and hanging platform commands
// and processor resets. Short unless scripts/soak sets SOAK_RESETS and SOAK_HOURS.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <iostream>

#include "sim/support/wire.h"
#include "sim/tovsim/hardware.h"
#include "tests/support/sample_server.h"

namespace {

constexpr int kSpeed = 300;
constexpr int kResetsPerRound = 5;
constexpr int kRelayedTrap = 9001;

const std::string kCanary = enterprise("1.2.13.2.1.1.2.0.0");

int setting(const char* name, int fallback) {
    const char* value = getenv(name);
    return value != nullptr ? std::stoi(value) : fallback;
}

// One status change, and the trap that it must raise once. A file's text is replaced.
struct Fault {
    std::string file;
    std::string healthy;
    std::string broken;
    int trap_on_failure;
    int trap_on_recovery;
};

const std::vector<Fault> kFaults = {
    {"devices/nic.json", R"("link": true)", R"("link": false)", 18012, 18011},
    {"listings/localcli-storage-core-path-list.txt", "State: active", "State: dead", 14004, 14004},
    {"devices/sas.json", R"("predicts_failure": false)", R"("predicts_failure": true)", 5022, 5022},
    {"devices/fc.json", R"("state": 2)", R"("state": 6)", 16028, 16028},
    {"devices/nvme.json", R"("temperature": 40)", R"("temperature": 78)", 1015, 1016},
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
        for (const std::string name : {"tov-main", "tov-dc", "tov-kiv", "peld", "peld_rev"}) {
            const size_t count = name == "peld_rev" ? 2 : 1;
            ASSERT_TRUE(eventually([&] { return server.processes(name).size() == count; })) << name;
            for (const pid_t process : server.processes(name)) daemons[process] = name;
        }
        server.spawn({"sh", "-c",
                      "while :; do snmpbulkwalk -v2c -cpublic -t1 -r0 -m '' $(cat \"$0\") "
                      ".1.3.6.1; done >/dev/null 2>&1",
                      server.path("agent")});
        // Until every module has seen its hardware healthy.
        server.let_minutes_pass(3);
    }

    void flip(const Fault& fault, bool failing) {
        server.replace(fault.file, failing ? fault.healthy : fault.broken,
                       failing ? fault.broken : fault.healthy);
        const int trap = failing ? fault.trap_on_failure : fault.trap_on_recovery;
        ASSERT_TRUE(server.receives_traps(trap, ++expected_traps[trap]));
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

    void play_round(size_t round) {
        const Fault& fault = kFaults[round % kFaults.size()];
        ASSERT_NO_FATAL_FAILURE(flip(fault, true));
        ASSERT_NO_FATAL_FAILURE(reset());
        ASSERT_NO_FATAL_FAILURE(flip(fault, false));
        ASSERT_NO_FATAL_FAILURE(
            reset_with_broken_command(kFragileListings[round % kFragileListings.size()]));
        ASSERT_NO_FATAL_FAILURE(reset(/*interrupted_next=*/true));
        ASSERT_NO_FATAL_FAILURE(reset());
        use_the_other_programs();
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

    void expect_flat(const std::map<pid_t, Footprint>& warm) const {
        for (const auto& [process, now] : footprints()) {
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
    std::map<int, size_t> expected_traps;
    size_t relayed = 0;
    int resets = 0;
};

TEST_F(Soak, EveryChangeIsTrappedOnceAndNothingGrows) {
    size_t round = 0;
    while (round < kFaults.size()) ASSERT_NO_FATAL_FAILURE(play_round(round++));
    const auto warm = footprints();
    const int enough = std::max(setting("SOAK_RESETS", 0), resets + 2 * kResetsPerRound);
    while (resets < enough || hours() < setting("SOAK_HOURS", 0)) {
        ASSERT_NO_FATAL_FAILURE(play_round(round++));
    }
    expect_flat(warm);

    size_t changes = 0;
    for (const auto& [trap, count] : expected_traps) {
        EXPECT_EQ(server.traps(trap).size(), count) << trap;
        changes += count;
    }
    EXPECT_EQ(relayed_traps(), relayed);
    // The sign of a reconnect timer that the library has lost track of.
    EXPECT_EQ(server.count("log/output", "attempted to be re-opened"), 0U);
    std::cout << hours() << " hours, " << resets << " resets, " << changes << " status changes, "
              << relayed << " relayed traps\n";

    for (const auto& [process, name] : daemons) {
        EXPECT_THAT(server.processes(name), testing::Contains(process)) << name;
    }
    // In good order, so that a sanitizer gets to look for leaks.
    const pid_t agent = server.processes("tov-main").at(0);
    kill(agent, SIGTERM);
    EXPECT_EQ(server.wait_for_exit(agent), 0);
}

}  // namespace
