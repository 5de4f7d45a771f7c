// Files and devices, named by their paths on the host.
#pragma once

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

// Owns a descriptor; -1 stands for none.
template <auto close_function>
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Descriptor() { reset(); }

    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) close_function(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

using UniqueFd = Descriptor<::close>;
using Device = Descriptor<platform::close_device>;

inline Device open_device(const std::string& path, int flags) {
    return Device(platform::open_device(path, flags));
}

// In /tmp anybody may make a name. There a name counts, for reading or as a flag, only when it is
// root's own and no link; everywhere, a write goes through no link and no name of another user.
bool file_exists(const std::string& path);
// Whoever made the name: for markers that anybody may set.
bool name_exists(const std::string& path);
std::optional<timespec> modification_time(const std::string& path);
// The same as time since the epoch, for comparing; 0 for a missing file.
std::chrono::nanoseconds modified_at(const std::string& path);

// Nothing when the file cannot be opened. The flags are added to O_RDONLY.
std::optional<std::string> read_file(const std::string& path, size_t limit = SIZE_MAX,
                                     int flags = 0);

// The names in a directory, sorted, without "." and ".."; none when it cannot be read.
std::vector<std::string> list_directory(const std::string& path);

// Readers see the old file or the whole new one, never a piece.
bool replace_file(const std::string& path, std::string_view contents);
bool append_to_file(const std::string& path, std::string_view contents);
// Creates an empty file unless there is one of our own already.
bool touch_file(const std::string& path);
// An empty file of our own at `path`, made anew, for a command's output: whatever stood there is
// removed first, so that what the command writes goes through nobody's link.
bool claim_file(const std::string& path);
bool rename_file(const std::string& from, const std::string& to);
void remove_file(const std::string& path);

// Where this process puts the next version of a file together before it is renamed into place.
// Another process may be doing the same.
inline std::string draft_of(const std::string& path) {
    return path + "." + std::to_string(getpid()) + ".new";
}
