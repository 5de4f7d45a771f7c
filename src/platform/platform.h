// The seam between the programs and the host. It stays at the level of system calls, so that
// everything above it is the same code wherever it runs. Failures are reported through errno.
#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The name under which a host path is handed to the operating system. Map a path only to open it:
// what is served or logged keeps the host's spelling.
std::string local_path(const std::string& host_path);

// The owner of what the system itself makes.
uid_t root_uid();
// The name itself: a symbolic link is not followed, since anybody can point one at a file of
// root's.
bool owned_by_root(const std::string& host_path);

// Device descriptors are close-on-exec, so that no platform command holds an exclusive device.
int open_device(const std::string& host_path, int flags);
// An IPv4 socket that serves as a device: for interface requests.
int open_socket(int type, int protocol);
void close_device(int fd);
ssize_t write_device(int fd, const void* data, size_t size);
int ioctl(int fd, unsigned long request, void* argument);
int poll(std::span<pollfd> fds, std::chrono::milliseconds timeout);

// Gives a UNIX socket its name in the file system.
int bind_socket(int fd, const std::string& host_path);

// Both start a command as the leader of a new process group, and return its id or -1. The standard
// output of a program goes to `output_path`, and its errors are discarded.
pid_t start_shell(const std::string& command_line);
pid_t start_program(const std::vector<std::string>& argv, const std::string& output_path);
// The wait status of a child, or -1 when there is no such child. Nothing when it has not ended in
// time, or a signal came first.
std::optional<int> wait_for_child(pid_t child, std::chrono::milliseconds timeout);

struct Uname {
    std::string sysname;
    std::string nodename;
    std::string release;
};
std::optional<Uname> uname();
std::optional<std::chrono::seconds> uptime();

// One message. With a null `tag` it goes out under the program's name.
void syslog(const char* tag, int facility, int priority, const std::string& text);

std::chrono::system_clock::time_point wall_clock();
std::chrono::steady_clock::time_point steady_clock();
// A signal ends the sleep early.
void sleep(std::chrono::microseconds duration);

// The UDP port on which trap targets listen.
uint16_t trap_port();

// getaddrinfo(), whose result freeaddrinfo() releases. A look-up of a name can take as long as the
// name servers let it: make it where nobody waits.
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result);

}  // namespace platform
