#include "common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

bool in_shared_directory(const std::string& path) {
    return path.starts_with("/tmp/");
}

bool is_own(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_uid == platform::root_uid();
}

UniqueFd open_file(const std::string& path, int flags) {
    return UniqueFd(
        ::open(platform::local_path(path).c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644));
}

// Only a name that did not exist can be taken for ours without a look.
UniqueFd create_file(const std::string& path, int flags) {
    remove_file(path);
    return open_file(path, O_WRONLY | O_CREAT | O_EXCL | flags);
}

// A file of ours to write at the end of; another user's name, or a link, is replaced first.
UniqueFd open_for_append(const std::string& path) {
    UniqueFd file = open_file(path, O_WRONLY | O_APPEND);
    if (file && is_own(file.fd())) return file;
    return create_file(path, O_APPEND);
}

bool write_all(const UniqueFd& file, std::string_view contents) {
    if (!file) return false;
    while (!contents.empty()) {
        const ssize_t written = ::write(file.fd(), contents.data(), contents.size());
        if (written < 0 && errno != EINTR) return false;
        if (written > 0) contents.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool file_exists(const std::string& path) {
    return modification_time(path).has_value();
}

bool name_exists(const std::string& path) {
    struct stat status {};
    return ::lstat(platform::local_path(path).c_str(), &status) == 0;
}

std::optional<timespec> modification_time(const std::string& path) {
    struct stat status {};
    const std::string local = platform::local_path(path);
    if (!in_shared_directory(path)) {
        if (::stat(local.c_str(), &status) != 0) return std::nullopt;
    } else if (::lstat(local.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
               status.st_uid != platform::root_uid()) {
        return std::nullopt;
    }
    return status.st_mtim;
}

std::chrono::nanoseconds modified_at(const std::string& path) {
    const timespec time = modification_time(path).value_or(timespec{});
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

std::optional<std::string> read_file(const std::string& path, size_t limit, int flags) {
    const bool shared = in_shared_directory(path);
    const UniqueFd file(::open(platform::local_path(path).c_str(),
                               O_RDONLY | O_CLOEXEC | flags | (shared ? O_NOFOLLOW : 0)));
    if (!file || (shared && !is_own(file.fd()))) return std::nullopt;
    std::string contents;
    char buffer[65536];
    while (contents.size() < limit) {
        const size_t wanted = std::min(sizeof buffer, limit - contents.size());
        const ssize_t count = ::read(file.fd(), buffer, wanted);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        contents.append(buffer, count);
    }
    return contents;
}

std::vector<std::string> list_directory(const std::string& path) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(
        ::opendir(platform::local_path(path).c_str()), ::closedir);
    if (!directory) return names;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool replace_file(const std::string& path, std::string_view contents) {
    const std::string draft = draft_of(path);
    if (write_all(create_file(draft, 0), contents) && rename_file(draft, path)) return true;
    remove_file(draft);
    return false;
}

bool append_to_file(const std::string& path, std::string_view contents) {
    return write_all(open_for_append(path), contents);
}

bool touch_file(const std::string& path) {
    return append_to_file(path, "");
}

bool claim_file(const std::string& path) {
    return static_cast<bool>(create_file(path, 0));
}

bool rename_file(const std::string& from, const std::string& to) {
    return std::rename(platform::local_path(from).c_str(), platform::local_path(to).c_str()) == 0;
}

void remove_file(const std::string& path) {
    ::unlink(platform::local_path(path).c_str());
}
