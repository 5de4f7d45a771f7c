// Starting a program and waiting for it, for the implementations of the seam.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Returns the id of the new process group's leader, or -1. Without an output path the program keeps
// the caller's standard output and error.
inline pid_t spawn(const std::vector<std::string>& argv,
                   const std::optional<std::string>& output_path, char* const* environment) {
    std::vector<char*> words;
    words.reserve(argv.size() + 1);
    for (const auto& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Outside the terminal's process group, a read from it would stop the command.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output_path) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);

    pid_t child = 0;
    const int error =
        posix_spawnp(&child, words[0], &actions, &attributes, words.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) errno = error;
    return error == 0 ? child : -1;
}

// waitpid has no time limit, so it is asked ever more rarely: a quick command costs little delay,
// and a slow one few wake-ups.
inline std::optional<int> reap_within(pid_t child, std::chrono::microseconds timeout) {
    using namespace std::chrono_literals;
    for (auto waited = 0us;;) {
        int status = 0;
        if (const pid_t ended = waitpid(child, &status, WNOHANG)) return ended < 0 ? -1 : status;
        const auto pause = std::clamp<std::chrono::microseconds>(waited / 4, 500us, 100ms);
        if (waited >= timeout || usleep(pause.count()) != 0) return std::nullopt;
        waited += pause;
    }
}

}  // namespace platform
