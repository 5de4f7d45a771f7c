// The folder that holds a stand-in server.
#pragma once

#include <sys/un.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace sim {

namespace fs = std::filesystem;

// Names the folder to every process on the server.
inline constexpr char kDirectoryVariable[] = "TOVSIM_DIR";
inline constexpr char kChannelStem[] = "/vmfs/devices/char/vmkdriver/qvzel-d0ccb";

// Ends the process when there is none: nothing may fall through to this machine's own files.
fs::path server_directory();

// Where a host path lies. No spelling of it leads out of root/.
fs::path in_root(std::string_view host_path);

// Empty when the file cannot be read.
std::string read_text(const fs::path& file);
// By rename, and with the folders that it takes.
void write_text(const fs::path& file, std::string_view text);
// Adds a line to log/NAME, in one write, since several processes share each log.
void log_line(const char* name, std::string_view line);
// A number from run/NAME, where `up` leaves what it was told and what it chose.
int setting(const char* name, int fallback);

// bind() and connect() for UNIX sockets whose paths may be too long for an address.
int bind_at(int socket, const fs::path& path);
int connect_to(int socket, const fs::path& path);

// Opens a channel device exclusively: a connection to the packet socket at its path.
int open_channel(const std::string& host_path);

}  // namespace sim
