// The seam on a real host.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

#include <ctime>

#include "platform/platform.h"
#include "platform/spawn.h"

namespace platform {

std::string local_path(const std::string& host_path) {
    return host_path;
}

uid_t root_uid() {
    return 0;
}

bool owned_by_root(const std::string& host_path) {
    struct stat status {};
    return ::lstat(host_path.c_str(), &status) == 0 && status.st_uid == root_uid();
}

int open_device(const std::string& host_path, int flags) {
    return ::open(host_path.c_str(), flags | O_CLOEXEC);
}

int open_socket(int type, int protocol) {
    return socket(AF_INET, type | SOCK_CLOEXEC, protocol);
}

void close_device(int fd) {
    ::close(fd);
}

ssize_t write_device(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}

int ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}

int poll(std::span<pollfd> fds, std::chrono::milliseconds timeout) {
    return ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
}

int bind_socket(int fd, const std::string& host_path) {
    sockaddr_un address{.sun_family = AF_UNIX};
    const size_t length = host_path.copy(address.sun_path, sizeof address.sun_path - 1);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                  sizeof address.sun_family + length);
}

pid_t start_shell(const std::string& command_line) {
    return spawn({"/bin/sh", "-c", command_line}, std::nullopt, environ);
}

pid_t start_program(const std::vector<std::string>& argv, const std::string& output_path) {
    return spawn(argv, output_path, environ);
}

std::optional<int> wait_for_child(pid_t child, std::chrono::milliseconds timeout) {
    return reap_within(child, timeout);
}

std::optional<Uname> uname() {
    utsname names{};
    if (::uname(&names) != 0) return std::nullopt;
    return Uname{names.sysname, names.nodename, names.release};
}

std::optional<std::chrono::seconds> uptime() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::nullopt;
    return std::chrono::seconds(info.uptime);
}

void syslog(const char* tag, int facility, int priority, const std::string& text) {
    ::openlog(tag, LOG_PID, facility);
    ::syslog(priority, "%s", text.c_str());
    ::closelog();
}

std::chrono::system_clock::time_point wall_clock() {
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point steady_clock() {
    return std::chrono::steady_clock::now();
}

void sleep(std::chrono::microseconds duration) {
    const timespec span{static_cast<time_t>(duration.count() / 1'000'000),
                        static_cast<long>(duration.count() % 1'000'000 * 1000)};
    ::nanosleep(&span, nullptr);
}

uint16_t trap_port() {
    return 162;
}

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    return ::getaddrinfo(node, service, hints, result);
}

}  // namespace platform
