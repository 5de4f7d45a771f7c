#include "sim/processor/snmp_daemons.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <stdexcept>
#include <vector>

#include "sim/support/server_files.h"

namespace sim {
namespace {

// Only what a master agent needs: every object that it serves comes from a sub-agent.
constexpr char kMasterModules[] =
    "agentx_config,vacm_conf,vacm_vars,snmpNotifyTable,snmpTargetAddrEntry,snmpTargetParamsEntry,"
    "target_counters,snmpNotifyFilterTable,snmpNotifyFilterProfileTable";

// Keeps a free UDP port until it is destroyed.
class ReservedPort {
public:
    ReservedPort() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::system_error(errno, std::generic_category(), "no free port");
        }
        number = std::to_string(ntohs(address.sin_port));
    }
    ReservedPort(const ReservedPort&) = delete;
    ~ReservedPort() { close(fd_); }

    std::string number;

private:
    int fd_;
};

// Both daemons log their version when they are ready. Nothing when the daemon gave up.
std::optional<pid_t> start(const char* program, const std::string& log,
                           std::vector<const char*> argv) {
    const fs::path directory = server_directory();
    fs::remove(directory / log);
    argv.insert(argv.begin(),
                {program, "-f", "-C", "-m", "", "-M", "/dev/null", "-Lf", log.c_str()});
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        setenv("SNMP_PERSISTENT_DIR", (directory / "run/snmp").c_str(), 1);
        setenv("SNMPCONFPATH", (directory / "run/snmp").c_str(), 1);
        // Even with -n, snmptrapd looks up the agent address of every SNMPv1 trap. Ask no server.
        setenv("RES_OPTIONS", "attempts:0", 1);
        if (chdir(directory.c_str()) == 0) execv(program, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    while (read_text(directory / log).find("NET-SNMP version") == std::string::npos) {
        if (waitpid(child, nullptr, WNOHANG) != 0) return std::nullopt;
        usleep(5000);
    }
    return child;
}

bool try_to_start() {
    const fs::path directory = server_directory();
    // Held while the master starts, so that its own coldStart is not taken for a sub-agent's.
    std::optional<ReservedPort> reserved(std::in_place);
    const std::string trap_port = reserved->number;
    const std::string agent = "127.0.0.1:" + ReservedPort().number;
    write_text(directory / "run/snmpd.conf", "agentaddress udp:" + agent +
                                                 "\n"
                                                 "rocommunity public 127.0.0.0/8\n"
                                                 "dontLogTCPWrappersConnects yes\n"
                                                 "master agentx\n"
                                                 "agentXSocket unix:/proc/self/cwd/agentx\n"
                                                 "agentXTimeout 30\n"
                                                 "agentXRetries 0\n"
                                                 "trap2sink 127.0.0.1:" +
                                                 trap_port + " public\n");
    const auto master =
        start(SNMPD, "log/snmpd", {"-c", "run/snmpd.conf", "-r", "-I", kMasterModules});
    if (!master) return false;
    reserved.reset();

    // Three addresses, for a host with three trap targets.
    const std::string receivers = "udp:127.0.0.1:" + trap_port + ",udp:127.0.0.2:" + trap_port +
                                  ",udp:127.0.0.3:" + trap_port;
    write_text(directory / "run/snmptrapd.conf",
               "disableAuthorization yes\n[snmp] serverRecvBuf 4194304\n");
    if (!start(SNMPTRAPD, "log/traps",
               {"-c", "run/snmptrapd.conf", "-X", "-n", "-On", receivers.c_str()})) {
        kill(*master, SIGKILL);
        waitpid(*master, nullptr, 0);
        return false;
    }
    write_text(directory / "agent", agent + "\n");
    write_text(directory / "run/trap-port", trap_port + "\n");
    return true;
}

}  // namespace

void start_snmp_daemons() {
    // Somebody else can take a port between its choice and its use.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (try_to_start()) return;
    }
    throw std::runtime_error("snmpd or snmptrapd did not start; see log/snmpd and log/traps");
}

}  // namespace sim
