// The seam's files, commands and identity.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "platform/spawn.h"
#include "sim/support/server_files.h"

namespace platform {
namespace {

// Commands run in root/ and find only what is in its sbin/: not this machine's reboot, for one.
// They run in real time, without the program's preloaded clock.
pid_t start_in_root(const std::string& script, const std::vector<std::string>& arguments,
                    const std::string& output_path) {
    std::string directory = sim::kDirectoryVariable + ("=" + sim::server_directory().string());
    const char* token = getenv("TOVSIM_MEMBER");
    std::string member = std::string("TOVSIM_MEMBER=") + (token != nullptr ? token : "");
    char* const environment[] = {directory.data(), member.data(), nullptr};
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "cd \"$TOVSIM_DIR/root\" || exit; export PATH=./sbin; " + script, "sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return spawn(argv, output_path, environment);
}

// Makes each absolute path of a fixed command line relative to root/.
std::string rooted(const std::string& command_line) {
    std::string script;
    for (size_t at = 0; at < command_line.size(); ++at) {
        const bool starts_word =
            at == 0 || std::string_view(" <>|;").find(command_line[at - 1]) != std::string::npos;
        if (starts_word && command_line[at] == '/' &&
            command_line.compare(at, 9, "/dev/null") != 0) {
            script += '.';
        }
        script += command_line[at];
    }
    return script;
}

// A path is a whole argument, or the value of one of dd's two operands.
std::string rooted_argument(const std::string& argument) {
    if (argument.starts_with("if=") || argument.starts_with("of=")) {
        return argument.substr(0, 3) + local_path(argument.substr(3));
    }
    return argument.starts_with('/') ? local_path(argument) : argument;
}

}  // namespace

std::string local_path(const std::string& host_path) {
    return sim::in_root(host_path);
}

// Whoever runs the stand-in is its root.
uid_t root_uid() {
    return geteuid();
}

bool owned_by_root(const std::string& host_path) {
    struct stat status {};
    return lstat(local_path(host_path).c_str(), &status) == 0 && status.st_uid == root_uid();
}

int bind_socket(int fd, const std::string& host_path) {
    return sim::bind_at(fd, sim::in_root(host_path));
}

pid_t start_shell(const std::string& command_line) {
    sim::log_line("commands", command_line);
    return start_in_root(rooted(command_line), {}, "/dev/null");
}

pid_t start_program(const std::vector<std::string>& argv, const std::string& output_path) {
    std::string line;
    std::vector<std::string> arguments;
    for (const auto& argument : argv) {
        line += (line.empty() ? "" : " ") + argument;
        arguments.push_back(rooted_argument(argument));
    }
    sim::log_line("commands", line);
    return start_in_root("exec \"$@\"", arguments,
                         output_path == "/dev/null" ? output_path : local_path(output_path));
}

std::optional<Uname> uname() {
    std::istringstream line(sim::read_text(sim::server_directory() / "listings/uname-a.txt"));
    Uname names;
    if (!(line >> names.sysname >> names.nodename >> names.release)) return std::nullopt;
    return names;
}

void syslog(const char* tag, int /*facility*/, int priority, const std::string& text) {
    static constexpr const char* kLevels[] = {"emerg",   "alert",  "crit", "err",
                                              "warning", "notice", "info", "debug"};
    sim::log_line("syslog", std::string(kLevels[priority & 7]) + " " +
                                (tag != nullptr ? tag : program_invocation_short_name) + "[" +
                                std::to_string(getpid()) + "]: " + text);
}

uint16_t trap_port() {
    return sim::setting("trap-port", 0);
}

// Names are what root/etc/hosts maps them to, so that no look-up leaves the server: a name that is
// not there is unknown, and while that file is a pipe with no writer the name server is silent.
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    addrinfo numeric = hints != nullptr ? *hints : addrinfo{};
    numeric.ai_flags |= AI_NUMERICHOST;
    if (node == nullptr) return EAI_NONAME;
    const int status = ::getaddrinfo(node, service, &numeric, result);
    if (status == 0 || (hints != nullptr && (hints->ai_flags & AI_NUMERICHOST) != 0)) return status;
    std::ifstream hosts(local_path("/etc/hosts"));
    for (std::string line; std::getline(hosts, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string address;
        words >> address;
        for (std::string name; words >> name;) {
            if (name == node) return ::getaddrinfo(address.c_str(), service, &numeric, result);
        }
    }
    return EAI_NONAME;
}

}  // namespace platform
