// Where a trap target is. A name is looked up in a child process, so that a slow or silent name
// server holds up neither the other targets nor the channel, and it is asked anew every minute, so
// that a name that starts to resolve, or changes, is followed.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/files.h"
#include "common/timing.h"

namespace peld {

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

class TargetAddress {
public:
    // How long a look-up may take before it is given up.
    static constexpr auto kPatience = 30s;

    explicit TargetAddress(std::string name);
    TargetAddress(const TargetAddress&) = delete;
    TargetAddress& operator=(const TargetAddress&) = delete;
    ~TargetAddress();

    // Takes the answer of a look-up that has ended, and starts one that is due. Never waits.
    void follow();

    const std::string& name() const { return name_; }
    // The last address found; a failed look-up keeps it.
    const std::optional<Address>& address() const { return address_; }
    // Whether the first look-up has yet to end: until then there is no telling.
    bool unknown() const { return !answered_; }

private:
    void start_lookup();
    void end_lookup();

    std::string name_;
    std::optional<Address> address_;
    bool answered_ = false;
    bool numeric_ = false;
    pid_t owner_ = getpid();
    pid_t child_ = -1;
    UniqueFd answer_;
    Deadline next_lookup_;
    Deadline overdue_;
};

}  // namespace peld
