/*
 * Starts a simulated server in a folder of its own, runs programs and SNMP clients against it, and
 * stops it again. Short commands go through execute, which waits and returns their output; daemons
 * go through spawn, which logs to log/output and returns at once. What the daemons do is then seen
 * by polling logs and SNMP answers with eventually, so checks wait for a state instead of
 * expecting it immediately. The constructor sets the environment that later children inherit.
 */
#include "tests/support/sample_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

// The argument pointers lead into `command`, which must live until the spawn returns. The dup2
// actions leave the child's output open across exec, while descriptors marked close-on-exec go.
pid_t spawn_with_output(const Words& command, int out, int err) {
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error and does not promise to set errno.
    if (error != 0) throw std::system_error(error, std::generic_category(), command[0]);
    return child;
}

// A signal is reported as shells do it: SIGTERM, 15, gives 143.
int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string take_contents(int fd) {
    // Opening the file anew through /proc reads from its start; the offset of `fd` itself is where
    // the child stopped writing.
    std::string text = sim::read_text("/proc/self/fd/" + std::to_string(fd));
    close(fd);
    return text;
}

Words operator+(Words first, const Words& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Turns ".1.2 = INTEGER: 5" into the pair ".1.2" and "INTEGER: 5". An item that does not look like
// this continues the value before it, without the separator, or is dropped if there is none yet.
Bindings parse_bindings(const std::string& text, char separator) {
    Bindings bindings;
    std::istringstream stream(text);
    for (std::string item; std::getline(stream, item, separator);) {
        const size_t equals = item.find(" = ");
        if (item.starts_with('.') && equals != std::string::npos) {
            bindings.emplace_back(item.substr(0, equals), item.substr(equals + 3));
        } else if (!bindings.empty()) {
            bindings.back().second += item;  // long values are folded
        }
    }
    // For a value of blanks alone, npos + 1 wraps to 0 and the whole value goes.
    for (auto& [oid, value] : bindings) value.erase(value.find_last_not_of(' ') + 1);
    return bindings;
}

}  // namespace

std::string enterprise(const std::string& suffix) {
    return ".1.3.6.1.4.1.48960." + suffix;
}

SampleServer::SampleServer(sim::ServerOptions options) {
    // Daemons whose parent has exited become children of the test, so that waitpid can collect
    // their exit status.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    setenv("SNMPCONFPATH", path("run/snmp").c_str(), 1);
    setenv("SNMP_PERSISTENT_DIR", path("run/snmp").c_str(), 1);
    const Outcome up = tovsim("up", {"--generation", std::to_string(options.generation), "--speed",
                                     std::to_string(options.speed)});
    if (up.exit_code != 0) throw std::runtime_error(up.err);
    // Daemons have no standard error, so reports go to files.
    setenv("ASAN_OPTIONS", ("handle_abort=1:log_path=" + path("log/sanitizer").string()).c_str(),
           1);
    setenv("UBSAN_OPTIONS", ("abort_on_error=1:log_path=" + path("log/sanitizer").string()).c_str(),
           1);
}

SampleServer::~SampleServer() {
    // The server goes down before the reports are read, so that what its programs write while
    // ending is included.
    EXPECT_EQ(tovsim("down").exit_code, 0);
    // Else the next program to start would make this folder again for its reports.
    unsetenv("ASAN_OPTIONS");
    unsetenv("UBSAN_OPTIONS");
    while (waitpid(-1, nullptr, WNOHANG) > 0) continue;
    for (const auto& log : sim::fs::directory_iterator(path("log"))) {
        if (log.path().stem() != "sanitizer") continue;
        // A leak check that `down` cut short also leaves a file, but no finding.
        const std::string report = sim::read_text(log.path());
        EXPECT_THAT(report, testing::Not(testing::HasSubstr("SUMMARY")));
    }
    if (!testing::Test::HasFailure()) return;
    for (const std::string log : {"output", "syslog", "traps", "snmpd", "tovsim"}) {
        // At most the last 4000 bytes are printed; the minimum keeps the subtraction from wrapping
        // for a shorter log.
        const std::string text = read("log/" + log);
        std::cout << "--- log/" << log << "\n"
                  << text.substr(text.size() - std::min<size_t>(text.size(), 4000));
    }
}

Outcome SampleServer::execute(const Words& command) const {
    // Files in memory, unlike pipes, do not fill up, so the child can be waited for before its
    // output is read.
    const int out = memfd_create("out", MFD_CLOEXEC);
    const int err = memfd_create("err", MFD_CLOEXEC);
    int status = 0;
    waitpid(spawn_with_output(command, out, err), &status, 0);
    return {exit_code_of(status), take_contents(out), take_contents(err)};
}

pid_t SampleServer::spawn(const Words& command) const {
    const int log =
        open(path("log/output").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // As a member of the server, so that it does not outlive the test.
    const pid_t child =
        spawn_with_output(Words{"env", "TOVSIM_MEMBER=" + read("run/token")} + command, log, log);
    close(log);
    return child;
}

// Gives -1 if the process does not end in time. A successful wait also reaps it, so its status can
// be had once.
int SampleServer::wait_for_exit(pid_t process) const {
    int status = 0;
    const bool ended = eventually([&] { return waitpid(process, &status, WNOHANG) == process; });
    return ended ? exit_code_of(status) : -1;
}

Outcome SampleServer::tovsim(const std::string& verb, const Words& arguments) const {
    return execute(Words{TOVSIM, verb, path()} + arguments);
}

pid_t SampleServer::start(const Words& program) const {
    return spawn(Words{TOVSIM, "run", path()} + program);
}

pid_t SampleServer::start_agent() const {
    const std::string ready = "---- tov done with initialize...";
    // The log keeps the lines of earlier agents, so a restart has to wait for one more than there
    // were.
    const size_t earlier = count("log/output", ready);
    const pid_t agent = start({"tovhelper", "-f"});
    // Thrown, so that the test ends here rather than in the noise of an agent that never came up.
    if (!eventually([&] { return count("log/output", ready) > earlier; })) {
        throw std::runtime_error("tovhelper did not finish initialising");
    }
    return agent;
}

std::vector<pid_t> SampleServer::processes(const std::string& name) const {
    std::vector<pid_t> found = sim::members();
    std::erase_if(found, [&](pid_t process) {
        // The kernel ends comm with a newline and cuts it to 15 characters, so a longer name would
        // match nothing.
        return sim::read_text("/proc/" + std::to_string(process) + "/comm") != name + "\n";
    });
    return found;
}

std::vector<pid_t> SampleServer::terminate(const Words& names) const {
    std::vector<pid_t> all;
    for (const std::string& name : names) {
        for (const pid_t process : processes(name)) all.push_back(process);
    }
    // The list is complete before the first signal, so it also holds a process that ends because
    // another one did.
    for (const pid_t process : all) kill(process, SIGTERM);
    return all;
}

Outcome SampleServer::snmp(const std::string& client, const Words& arguments) const {
    std::string agent = read("agent");
    // Drops the newline after the address.
    agent.pop_back();
    // -On prints numeric OIDs with a leading dot, by which parse_bindings knows a new variable.
    // With -r0 a lost request is not repeated.
    return execute(Words{client, "-v2c", "-cpublic", "-t40", "-r0", "-On", "-m", "", "-M",
                         "/dev/null", agent} +
                   arguments);
}

std::string SampleServer::get(const std::string& oid) const {
    const Outcome outcome = snmp("snmpget", {oid});
    const Bindings bindings = parse_bindings(outcome.out, '\n');
    // Without a variable in the answer, the client's error text is returned, so a timeout shows up
    // in a failed comparison.
    return bindings.empty() ? outcome.err : bindings.front().second;
}

Bindings SampleServer::walk(const std::string& oid) const {
    const Outcome outcome = snmp("snmpwalk", {oid});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    Bindings bindings = parse_bindings(outcome.out, '\n');
    // An empty subtree is answered with a "No Such" or "No more variables" text, which is not a
    // value.
    std::erase_if(bindings,
                  [](const Binding& binding) { return binding.second.starts_with("No "); });
    return bindings;
}

testing::AssertionResult SampleServer::serves(const std::string& oid,
                                              const std::string& value) const {
    // Keeps the latest answer for the failure message.
    std::string last;
    if (eventually([&] { return (last = get(oid)) == value; })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << oid << " is " << last << ", not " << value;
}

void SampleServer::expect_gets_match_walk(const std::string& oid) const {
    Bindings walked;
    Bindings got;
    // A cache can expire between the two, so they have to agree once, not every time.
    const bool agreed = eventually([&] {
        walked = walk(oid);
        got.clear();
        // Asks for eight variables at a time: ten take one request of eight and one of two.
        for (size_t first = 0; first < walked.size(); first += 8) {
            Words names;
            for (size_t i = first; i < std::min(first + 8, walked.size()); ++i)
                names.push_back(walked[i].first);
            for (auto& binding : parse_bindings(snmp("snmpget", names).out, '\n'))
                got.push_back(binding);
        }
        // Two empty results would agree without proving anything.
        return !walked.empty() && got == walked;
    });
    EXPECT_TRUE(agreed) << oid;
    EXPECT_EQ(got, walked);
}

std::vector<Bindings> SampleServer::traps(const std::string& trap_oid) const {
    // A trap is a line that names its sender, then its variables, separated by tabs.
    std::vector<std::string> bodies;
    const std::string text = read("log/traps");
    // A last line still being written is left out. With no newline at all, npos + 1 is 0 and no
    // text remains.
    std::istringstream log(text.substr(0, text.rfind('\n') + 1));
    for (std::string line; std::getline(log, line);) {
        if (line.find("UDP: [") != std::string::npos) {
            bodies.emplace_back();
        } else if (!bodies.empty()) {
            bodies.back() += line;
        }
    }
    std::vector<Bindings> found;
    for (const auto& body : bodies) {
        const Bindings all = parse_bindings(body, '\t');
        // The first two variables are the uptime and the trap's OID; they select the trap and are
        // left out of the result.
        if (all.size() >= 2 && all[1].second == "OID: " + trap_oid)
            found.emplace_back(all.begin() + 2, all.end());
    }
    return found;
}

std::vector<Bindings> SampleServer::traps(int number) const {
    auto found = traps(enterprise("0." + std::to_string(number)));
    for (auto& trap : found) {
        // A trailing snmpTrapEnterprise is removed, so that tests compare the trap's own
        // variables.
        if (!trap.empty() && trap.back().first == ".1.3.6.1.6.3.1.1.4.3.0") trap.pop_back();
    }
    return found;
}

// A request that reaches the sub-agent, and that makes it load nothing but the PCI table.
void SampleServer::turn_hooks() const {
    snmp("snmpbulkget", {"-Cr7", enterprise("1.2.13.2.1.1")});
}

testing::AssertionResult SampleServer::receives_traps(int number, size_t count) const {
    // Requests are sent before each look to keep the sub-agent turning. More traps than `count`
    // also pass, so a test for the exact number has to look at traps() itself.
    if (eventually([&] { return turn_hooks(), traps(number).size() >= count; })) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << traps(number).size() << " of trap " << number;
}

void SampleServer::let_minutes_pass(size_t minutes) const {
    // Each esxtop run stands for a minute, and one more is added because the current minute has
    // partly gone: after 10 runs, waiting for 3 minutes ends at 14. Zero minutes still waits for
    // the next run.
    const size_t enough = count("log/commands", "esxtop") + minutes + 1;
    EXPECT_TRUE(
        eventually([&] { return turn_hooks(), count("log/commands", "esxtop") >= enough; }));
}
