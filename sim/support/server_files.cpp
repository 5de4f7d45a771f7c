/*
 * Keeps what the programs read, write, log and connect to under one server directory, which an
 * environment variable names. Host paths are mapped below its root folder, and sockets are reached
 * through a descriptor of their folder. Opening a channel also claims it, so that it has one user
 * at a time.
 */
#include "sim/support/server_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {
namespace {

// sun_path has room for only about a hundred bytes, too few for a deep directory. Going through
// the open folder, a long path ending in run/control shrinks to something like
// /proc/self/fd/7/control. The folder must exist.
int with_address(int socket, const fs::path& path, int (*call)(int, const sockaddr*, socklen_t)) {
    const int folder = open(path.parent_path().c_str(), O_PATH | O_CLOEXEC);
    if (folder < 0) return -1;
    sockaddr_un address{.sun_family = AF_UNIX};
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder,
                  path.filename().c_str());
    const int result = call(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // close() may change errno, and callers report the one from the call.
    const int error = errno;
    close(folder);
    errno = error;
    return result;
}

// The same on every word size (FNV-1a), so that programs built for another one share the claims.
uint64_t fixed_hash(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325;
    for (const unsigned char byte : text) hash = (hash ^ byte) * 0x100000001b3;
    return hash;
}

// An abstract address has one owner at a time, and lasts exactly as long as the descriptor.
bool claim(int socket, const fs::path& node) {
    sockaddr_un address{.sun_family = AF_UNIX};
    // The first byte stays zero, which makes the address abstract: no file appears, and bind fails
    // while another socket holds the name.
    std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "tovsim-%016llx",
                  static_cast<unsigned long long>(fixed_hash(node.string())));
    return bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

fs::path server_directory() {
    const char* directory = std::getenv(kDirectoryVariable);
    // A relative directory would change its meaning with the working directory, so it is refused
    // like a missing one.
    if (directory == nullptr || directory[0] != '/') {
        std::fputs("This program runs on a stand-in server: start it with 'tovsim run'.\n", stderr);
        _exit(2);
    }
    return directory;
}

fs::path in_root(std::string_view host_path) {
    // Normalising from "/" drops leading "..": "/../etc/x" becomes root/etc/x. relative_path() is
    // needed because appending an absolute path would replace the server directory.
    return server_directory() / "root" /
           (fs::path("/") / host_path).lexically_normal().relative_path();
}

std::string read_text(const fs::path& file) {
    std::ostringstream text;
    // A missing file gives empty text, not an error; setting() relies on this for its fallback.
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

void write_text(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    // The draft lies in the same folder, so the rename replaces the file in one step and readers
    // see either the old text or the new.
    const fs::path draft = file.parent_path() / ("." + file.filename().string() + ".draft");
    std::ofstream(draft, std::ios::binary) << text;
    fs::rename(draft, file);
}

void log_line(const char* name, std::string_view line) {
    // Restored at the end, so a caller can log between a failed call and its use of errno.
    const int error = errno;
    std::string text(line);
    if (!text.ends_with('\n')) text += '\n';
    const fs::path file = server_directory() / "log" / name;
    const int log = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log >= 0) {
        // One write with O_APPEND, so that lines from several processes do not land on top of each
        // other.
        std::ignore = write(log, text.data(), text.size());
        close(log);
    }
    errno = error;
}

int setting(const char* name, int fallback) {
    const std::string text = read_text(server_directory() / "run" / name);
    // Text that is not a number counts as 0, not as the fallback.
    return text.empty() ? fallback : std::atoi(text.c_str());
}

int bind_at(int socket, const fs::path& path) {
    return with_address(socket, path, bind);
}

int connect_to(int socket, const fs::path& path) {
    return with_address(socket, path, connect);
}

int open_channel(const std::string& host_path) {
    const fs::path node = in_root(host_path);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Claimed before connecting, so a second opener gets EBUSY without reaching the processor. The
    // claim ends when the descriptor is closed.
    const bool claimed = claim(fd, node);
    if (claimed && connect_to(fd, node) == 0) return fd;
    close(fd);
    // Set after close(), which could change it. Whatever made the connection fail is reported as
    // ENODEV.
    errno = claimed ? ENODEV : EBUSY;
    return -1;
}

}  // namespace sim
