// The life of a stand-in server. Every function works on server_directory() and fails by throwing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "sim/support/server_files.h"

namespace sim {

struct ServerOptions {
    int generation = 4;
    int speed = 1;
};

void select_server(const fs::path& directory);

// The sample server's files, without a processor.
void lay_out(const ServerOptions& options);

void up(const ServerOptions& options);
[[noreturn]] void run(const std::vector<std::string>& program_and_arguments);
void down();

// The processes that `up` and `run` started, and their descendants.
std::vector<pid_t> members();

}  // namespace sim
