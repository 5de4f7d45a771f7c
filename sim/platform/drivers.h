// The kernel drivers behind the stand-in's device nodes. A node is an empty file under root/, and
// what the device answers comes from devices/.
#pragma once

#include <cerrno>
#include <optional>
#include <string>

namespace sim {

// What a driver is given as the node of a socket.
inline constexpr char kSocketNode[] = "socket";

// The result of the ioctl on the node with that host path, or nothing when the node or the request
// is not this driver's.
using Driver = std::optional<int> (*)(const std::string& node, unsigned long request,
                                      void* argument);

// For a driver's file to call once: `const bool registered = add_driver(...);`
bool add_driver(Driver driver);

inline int fail_with(int error) {
    errno = error;
    return -1;
}

}  // namespace sim
