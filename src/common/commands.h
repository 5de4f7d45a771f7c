// Running platform commands. One that hangs must not take its caller with it.
#pragma once

#include <string>
#include <vector>

enum class Patience {
    // Five minutes, or until the process is told to stop. After that order nothing is started.
    listing,
    // Five minutes, whatever the process is told.
    clean_up,
    // For reboot and poweroff, whose caller logs their failure.
    unlimited,
};

// The result of a command that was not started, or that was killed with its children because the
// patience had run out. Any other result is the command's wait status.
inline constexpr int kCommandNotFinished = -1;

// Only fixed texts may go through the shell.
int tov_systemCmd(const std::string& command_line, Patience patience = Patience::listing);

// For arguments that were read from outside. Standard output goes to the file, errors nowhere.
int run_program(const std::vector<std::string>& argv, const std::string& output_path = "/dev/null");

// For each program to call first. An ignored SIGCHLD is inherited, and throws every status away.
void restore_child_signal();
