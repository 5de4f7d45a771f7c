#include "peld/snmp/target_address.h"

#include <fcntl.h>
#include <netdb.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "common/utils.h"
#include "platform/platform.h"

namespace peld {
namespace {

constexpr auto kRefresh = 60s;

// Look-ups that were killed but had not yet ended. Reaped later, so that no id is given away while
// it is still known here.
std::vector<pid_t> unreaped;

void reap_what_ended() {
    std::erase_if(unreaped, [](pid_t child) { return platform::wait_for_child(child, 0ms); });
}

// Not left to the library, for which a text such as "tcp:host" or "/path" chooses a transport.
std::optional<Address> resolve(const std::string& host, int flags) {
    const std::string port = std::to_string(platform::trap_port());
    for (const int family : {AF_INET, AF_INET6}) {
        const addrinfo wanted{.ai_flags = flags, .ai_family = family, .ai_socktype = SOCK_DGRAM};
        addrinfo* found = nullptr;
        if (platform::getaddrinfo(host.c_str(), port.c_str(), &wanted, &found) != 0) continue;
        Address address;
        address.length = std::min<socklen_t>(found->ai_addrlen, sizeof address.storage);
        std::memcpy(&address.storage, found->ai_addr, address.length);
        freeaddrinfo(found);
        return address;
    }
    return std::nullopt;
}

}  // namespace

TargetAddress::TargetAddress(std::string name) : name_(std::move(name)) {
    address_ = resolve(name_, AI_NUMERICHOST);
    numeric_ = answered_ = address_.has_value();
}

TargetAddress::~TargetAddress() {
    // A copy inherited through fork() is not this process's to end.
    if (child_ > 0 && owner_ == getpid()) kill(child_, SIGKILL);
}

void TargetAddress::follow() {
    reap_what_ended();
    if (child_ > 0) {
        Address found;
        const ssize_t size = read(answer_.fd(), &found, sizeof found);
        if (size < 0 && errno == EAGAIN && !overdue_.passed()) return;
        if (size == sizeof found) address_ = found;
        end_lookup();
    }
    if (!numeric_ && next_lookup_.renew_if_passed(kRefresh)) start_lookup();
}

void TargetAddress::start_lookup() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        // The answer goes out on standard output; the channel device and the service's lock are
        // let go.
        dup2(ends[1], STDOUT_FILENO);
        close_inherited_descriptors();
        const auto found = resolve(name_, 0);
        const bool told = found && write(STDOUT_FILENO, &*found, sizeof *found) > 0;
        _exit(told ? 0 : 1);
    }
    close(ends[1]);
    answer_.reset(ends[0]);
    if (child < 0) {
        answer_.reset();
        answered_ = true;
        return;
    }
    fcntl(answer_.fd(), F_SETFL, O_NONBLOCK);
    child_ = child;
    overdue_.set_in(kPatience);
}

void TargetAddress::end_lookup() {
    kill(child_, SIGKILL);  // when it has not ended by itself, it is overdue
    unreaped.push_back(child_);
    reap_what_ended();
    child_ = -1;
    answer_.reset();
    answered_ = true;
}

}  // namespace peld
