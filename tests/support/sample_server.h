// For system tests: a running stand-in server, seen through tovsim and net-snmp's own clients.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "sim/tovsim/server.h"
#include "tests/support/server_folder.h"

using Words = std::vector<std::string>;

// ".1.3.6.1.4.1.48960." followed by the suffix.
std::string enterprise(const std::string& suffix);

// An OID and its value as the clients print them: {".1.3.6.1.2.1.1.5.0", "STRING: \"esx01\""}.
using Binding = std::pair<std::string, std::string>;
using Bindings = std::vector<Binding>;

struct Outcome {
    int exit_code;  // 128 + the signal when killed
    std::string out;
    std::string err;
};

class SampleServer : public ServerFolder {
public:
    explicit SampleServer(sim::ServerOptions options = {.speed = 60});
    // Stops everything. Fails the test when a sanitizer reported, and shows the logs of a failed
    // one.
    ~SampleServer();

    // Any command, to its end or in the background; the latter prints to log/output.
    Outcome execute(const Words& command) const;
    pid_t spawn(const Words& command) const;
    // The exit code of a child, or of a daemon whose parent is gone.
    int wait_for_exit(pid_t process) const;

    Outcome tovsim(const std::string& verb, const Words& arguments = {}) const;
    // `tovsim run`, to its end or in the background.
    Outcome run(const Words& program) const { return tovsim("run", program); }
    pid_t start(const Words& program) const;
    // Starts `tovhelper -f` and waits until it has registered its tables; throws, which ends the
    // test, when it does not.
    pid_t start_agent() const;
    // The server's processes of that name, such as "tov-dc".
    std::vector<pid_t> processes(const std::string& name) const;

    // Sends SIGTERM to every process of those names, and returns them.
    std::vector<pid_t> terminate(const Words& names) const;

    // Runs snmpget, snmpwalk and the like against the processor's agent.
    Outcome snmp(const std::string& client, const Words& arguments) const;
    std::string get(const std::string& oid) const;
    Bindings walk(const std::string& oid) const;
    // Waits for the value. The requests also turn the agent's hooks, which run once per wake-up.
    [[nodiscard]] testing::AssertionResult serves(const std::string& oid,
                                                  const std::string& value) const;
    // Checks that the subtree is not empty and that a GET of each OID gives what the walk gave.
    void expect_gets_match_walk(const std::string& oid) const;

    // The agent's traps with that OID, each as its variables after sysUpTime.0 and snmpTrapOID.0.
    std::vector<Bindings> traps(const std::string& trap_oid) const;
    // The same for an enterprise trap, without the closing snmpTrapEnterprise.0.
    std::vector<Bindings> traps(int number) const;
    // Waits, turning the hooks, until at least that many have arrived.
    [[nodiscard]] testing::AssertionResult receives_traps(int number, size_t count) const;
    // Turns the hooks while that many minutes pass on the server's clock, as told by the
    // collector's runs of esxtop. For showing that something does not happen again.
    void let_minutes_pass(size_t minutes) const;

private:
    void turn_hooks() const;
};
