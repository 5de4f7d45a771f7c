// The seam's device calls. A channel device is a packet socket; any other goes to its driver.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

#include "platform/platform.h"
#include "sim/platform/drivers.h"
#include "sim/support/server_files.h"

namespace sim {
namespace {

constexpr unsigned long kReadPacket = 256;

std::map<int, std::string> open_nodes;

std::vector<Driver>& drivers() {
    static std::vector<Driver> all;
    return all;
}

bool is_channel(int fd) {
    const auto node = open_nodes.find(fd);
    return node != open_nodes.end() && node->second.starts_with(kChannelStem);
}

int read_packet(int fd, void* buffer) {
    const ssize_t size = recv(fd, buffer, 4096, 0);
    if (size == 0 || (size < 0 && errno == ECONNRESET)) return fail_with(ENODEV);
    return static_cast<int>(size);
}

}  // namespace

bool add_driver(Driver driver) {
    drivers().push_back(driver);
    return true;
}

}  // namespace sim

namespace platform {

int open_device(const std::string& host_path, int flags) {
    const int fd = host_path.starts_with(sim::kChannelStem)
                       ? sim::open_channel(host_path)
                       : open(local_path(host_path).c_str(), flags | O_CLOEXEC);
    if (fd >= 0) sim::open_nodes[fd] = host_path;
    return fd;
}

int open_socket(int /*type*/, int /*protocol*/) {
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd >= 0) sim::open_nodes[fd] = sim::kSocketNode;
    return fd;
}

void close_device(int fd) {
    sim::open_nodes.erase(fd);
    close(fd);
}

ssize_t write_device(int fd, const void* data, size_t size) {
    if (!sim::is_channel(fd)) return sim::fail_with(EBADF);
    const ssize_t written = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    return written >= 0 ? written : sim::fail_with(errno == EAGAIN ? EBUSY : ENODEV);
}

int ioctl(int fd, unsigned long request, void* argument) {
    if (sim::is_channel(fd) && request == sim::kReadPacket) return sim::read_packet(fd, argument);
    const auto node = sim::open_nodes.find(fd);
    if (node == sim::open_nodes.end()) return sim::fail_with(EBADF);
    try {
        for (const sim::Driver driver : sim::drivers()) {
            if (const auto result = driver(node->second, request, argument)) return *result;
        }
    } catch (const std::exception& error) {
        sim::log_line("tovsim", node->second + ": " + error.what());  // a mistake in devices/
        return sim::fail_with(EIO);
    }
    return sim::fail_with(ENOTTY);
}

}  // namespace platform
