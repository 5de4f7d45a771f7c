#include "sim/tovsim/server.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <stdexcept>
#include <utility>

#include "sim/processor/processor.h"
#include "sim/processor/snmp_daemons.h"
#include "sim/tovsim/hardware.h"

namespace sim {
namespace {

// Every process of a server carries the server's token in this variable, daemons included.
constexpr char kMemberVariable[] = "TOVSIM_MEMBER";

// Another build's sim/ folder, whose bin/ and lib/ the server uses in place of this build's; and
// the qemu-user emulator that runs its programs, when they are built for another machine.
constexpr char kProgramsVariable[] = "TOVSIM_PROGRAMS";
constexpr char kEmulatorVariable[] = "TOVSIM_EMULATOR";

// An empty variable counts as unset. The path is made absolute because lay_out() uses it as a
// symlink's target, and a relative target would be resolved from the link's own folder.
fs::path programs_directory() {
    const char* directory = getenv(kProgramsVariable);
    return directory && *directory ? fs::absolute(directory) : fs::path(SIM_BUILD_DIRECTORY);
}

constexpr const char* kListingCommands[] = {"localcli", "esxcfg-route", "esxtop", "ps",
                                            "df",       "uname",        "python"};
constexpr const char* kPowerCommands[] = {"reboot", "poweroff"};
constexpr const char* kOrdinaryTools[] = {"cat", "grep", "mkdir", "rm", "wc"};

// Leading dashes and directories are dropped from each word, so `localcli hardware pci list`
// prints localcli-hardware-pci-list.txt and `esxcfg-route -l` prints esxcfg-route-l.txt. With a
// NAME.fails the listing is still printed before the script fails.
constexpr char kListingScript[] = R"(#!/bin/sh
# Prints the listing named after the command's words; fails without one, or with a NAME.fails.
name=${0##*/}
for word; do
    word=${word##*/}
    name=$name-${word#"${word%%[!-]*}"}
done
cat "$TOVSIM_DIR/listings/$name.txt" && [ ! -e "$TOVSIM_DIR/listings/$name.fails" ]
)";

// PATH is reset so that `dd` means the system's tool and not this script again. In the failing
// case the operands added at the end override any earlier bs= or count=, so the copy stops after
// exactly that many bytes.
constexpr char kCopyScript[] = R"(#!/bin/sh
# With a dd.fails, copies as many bytes as that file says, or else 200, and fails.
PATH=/usr/bin:/bin
[ -e "$TOVSIM_DIR/listings/dd.fails" ] || exec dd "$@"
read -r bytes <"$TOVSIM_DIR/listings/dd.fails"
dd "$@" bs=1 count="${bytes:-200}"
exit 1
)";

void write_script(const fs::path& file, std::string_view text) {
    write_text(file, text);
    fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
}

void install_commands() {
    const fs::path sbin = in_root("/sbin");
    // One script serves all these names, because it takes the start of the listing's name from $0.
    for (const char* name : kListingCommands) write_script(sbin / name, kListingScript);
    for (const char* name : kPowerCommands) write_script(sbin / name, "#!/bin/sh\n");
    write_script(sbin / "dd", kCopyScript);
    // The links come after the scripts, whose writing has created the sbin folder;
    // create_symlink() would not create it.
    for (const char* name : kOrdinaryTools) {
        const fs::path tool = fs::path("/usr/bin") / name;
        fs::create_symlink(fs::exists(tool) ? tool : fs::path("/bin") / name, sbin / name);
    }
}

// The sources may be read-only; the server's copy is there to be edited.
void copy_sample() {
    for (const auto& entry : fs::recursive_directory_iterator(SAMPLE_DIRECTORY)) {
        // Folders appear only as write_text() needs them, so an empty one in the sample is not
        // copied.
        if (!entry.is_regular_file()) continue;
        write_text(server_directory() / entry.path().lexically_relative(SAMPLE_DIRECTORY),
                   read_text(entry.path()));
    }
}

// A folder without a token is no server, so run() and down() stop here before they start or kill
// anything.
std::string token() {
    std::string text = read_text(server_directory() / "run/token");
    if (text.empty()) throw std::runtime_error(server_directory().string() + " holds no server");
    return text;
}

// libfaketime names these after the process, and a killed one leaves them behind.
void remove_clock_memory(pid_t process) {
    sem_unlink(("/faketime_sem_" + std::to_string(process)).c_str());
    shm_unlink(("/faketime_shm_" + std::to_string(process)).c_str());
}

// Prepares the environment for the coming exec, which keeps the process ID. Clock memory left by
// an earlier process with the same ID would otherwise be taken for this one's. With a speed of 60,
// FAKETIME becomes "+0 x60": start at the present and run sixty times as fast.
void speed_up_clock(int speed) {
    remove_clock_memory(getpid());
    setenv("LD_PRELOAD", FAKETIME_LIBRARY, 1);
    setenv("FAKETIME", ("+0 x" + std::to_string(speed)).c_str(), 1);
    setenv("NO_FAKE_STAT", "1", 1);
    const char* options = getenv("ASAN_OPTIONS");
    // The preloaded library comes ahead of the AddressSanitizer runtime, which would refuse to
    // start over that order. The setting is appended, so options already given are kept.
    setenv("ASAN_OPTIONS",
           (std::string(options ? options : "") + ":verify_asan_link_order=0").c_str(), 1);
}

// Closes `ready` when the processor serves, or writes to it why it cannot.
[[noreturn]] void become_processor(int ready) {
    // A session of its own keeps the processor alive when the terminal that ran `up` closes.
    setsid();
    const int log =
        open((server_directory() / "log/tovsim").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    // With the pipe at 3, everything from 4 up can be closed, including the spare log descriptor.
    // Close-on-exec is set afterwards because dup2() clears it; a daemon that inherited the pipe
    // would keep up() waiting.
    ready = dup2(ready, 3);
    fcntl(ready, F_SETFD, FD_CLOEXEC);
    closefrom(ready + 1);
    try {
        Processor processor;
        start_snmp_daemons();
        processor.listen();
        // Closing the pipe tells up() that the sockets are listening, so this must follow
        // listen(). From here on `ready` is standard error, and a later failure goes to the log.
        close(std::exchange(ready, STDERR_FILENO));
        processor.run();
    } catch (const std::exception& error) {
        dprintf(ready, "%s", error.what());
    }
    // Leaves without the exit handlers and stream buffers that the fork copied from the parent.
    _exit(1);
}

}  // namespace

void select_server(const fs::path& directory) {
    // The folder need not exist yet. An absolute path keeps its meaning for processes that change
    // their working directory.
    setenv(kDirectoryVariable, fs::weakly_canonical(fs::absolute(directory)).c_str(), 1);
}

void lay_out(const ServerOptions& options) {
    const fs::path directory = server_directory();
    // A missing or an empty folder is accepted; anything else is refused before a file is touched.
    if (fs::exists(directory) && !fs::is_empty(directory)) {
        throw std::runtime_error(directory.string() + " is not empty");
    }
    copy_sample();
    install_commands();
    for (const char* folder : {"devices", "root/tmp", "root/opt/tov", "root/usr/lib", "root/var"}) {
        fs::create_directories(directory / folder);
    }
    // Needs root/usr/lib, which the loop above has just created.
    fs::create_directory_symlink(programs_directory() / "lib", in_root("/usr/lib/vendor"));
    for (const char* log : {"syslog", "commands", "health"})
        write_text(directory / "log" / log, "");
    // This is the name that the listing script derives from the command. It is written after the
    // sample is copied, so this generation's listing is the one that stays.
    write_text(directory / "listings/localcli-hardware-pci-list.txt",
               pci_listing(options.generation));
    write_text(in_root("/vmfs/devices/char/mem/smbios"), smbios_image());

    // The master agent answers in real time, however fast the sub-agent's clock runs.
    if (options.speed > 1) {
        // The timeout is in seconds of the fast clock: at speed 60 it is 600, which passes in 10
        // real seconds.
        write_text(in_root("/etc/snmp/snmp.conf"),
                   "timeout " + std::to_string(10 * options.speed) + "\n");
    }
    write_text(directory / "run/speed", std::to_string(options.speed) + "\n");
    std::random_device random;
    // Written last, so a layout that broke off halfway has no token and does not pass for a
    // server.
    write_text(directory / "run/token", std::to_string(random()) + "-" + std::to_string(random()));
}

void up(const ServerOptions& options) {
    lay_out(options);
    int ready[2];
    if (pipe(ready) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t child = fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
        // members() cannot recognise the processor by its environment, so its process ID is
        // recorded before it starts anything.
        write_text(server_directory() / "run/processor", std::to_string(getpid()) + "\n");
        setenv(kMemberVariable, token().c_str(), 1);
        become_processor(ready[1]);
    }
    // While the parent holds this end open, read() would never see the end of the pipe.
    close(ready[1]);
    char reason[512];
    // Blocks until the child is ready, which gives 0, or has written its reason, of which up to
    // 512 bytes are kept.
    const ssize_t size = read(ready[0], reason, sizeof reason);
    close(ready[0]);
    if (size > 0) {
        // Daemons may already be running when the processor fails, so they are killed before the
        // error is passed on.
        down();
        throw std::runtime_error(std::string(reason, size));
    }
}

void run(const std::vector<std::string>& program_and_arguments) {
    const std::string& name = program_and_arguments.at(0);
    if (name != "tovhelper" && name != "peld" && name != "tov_esxcli") {
        throw std::runtime_error("the programs are tovhelper, peld and tov_esxcli");
    }
    setenv(kMemberVariable, token().c_str(), 1);
    setenv("SNMPCONFPATH", in_root("/etc/snmp").c_str(), 1);
    setenv("SNMP_PERSISTENT_DIR", (server_directory() / "run/snmp").c_str(), 1);
    // The speed chosen at `up` applies to each later command; at 1 the real clock is left alone.
    if (const int speed = setting("speed", 1); speed > 1) speed_up_clock(speed);

    std::string program = programs_directory() / "bin" / name;
    std::vector<std::string> words = program_and_arguments;
    // For peld under qemu-i386 with a fast clock, the words become: qemu-i386 -0 peld -E
    // LD_PRELOAD=LIBRARY BIN/peld ARG. Here -0 gives the program its argv[0] and -E sets a
    // variable for it alone.
    if (const char* emulator = getenv(kEmulatorVariable); emulator && *emulator) {
        // The clock's library is for the program, not for the emulator that runs it.
        std::vector<std::string> prefix = {emulator, "-0", name};
        if (const char* preload = getenv("LD_PRELOAD")) {
            prefix.insert(prefix.end(), {"-E", std::string("LD_PRELOAD=") + preload});
            unsetenv("LD_PRELOAD");
        }
        // Passes the program's path to the emulator as an argument and makes the emulator the file
        // to execute.
        prefix.push_back(std::exchange(program, emulator));
        words.erase(words.begin());
        words.insert(words.begin(), prefix.begin(), prefix.end());
    }
    // These pointers lead into `words`, which must not change again before the exec.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    // Reached only when the exec failed, since a successful one does not return.
    throw std::system_error(errno, std::generic_category(), program);
}

std::vector<pid_t> members() {
    // The closing NUL makes the whole value match: without it, a token 12-34 would also match a
    // process of the server 12-345.
    const std::string mark = kMemberVariable + ("=" + token()) + '\0';
    const fs::path log = server_directory() / "log/tovsim";
    const pid_t processor = setting("processor", 0);
    std::vector<pid_t> found;
    std::error_code gone;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // Names that are not numbers, such as `self`, give 0 and are skipped.
        const pid_t process = std::atoi(entry.path().filename().c_str());
        if (process <= 0) continue;
        // The processor is a fork, and /proc shows only the environment that a process began with.
        const bool member =
            process == processor && fs::read_symlink(entry.path() / "fd/2", gone) == log;
        if (member || read_text(entry.path() / "environ").find(mark) != std::string::npos) {
            found.push_back(process);
        }
    }
    return found;
}

void down() {
    // A process shows no environment while it execs, so one empty pass proves nothing.
    for (int empty_passes = 0; empty_passes < 2; usleep(10'000)) {
        const auto processes = members();
        empty_passes = processes.empty() ? empty_passes + 1 : 0;
        for (const pid_t process : processes) {
            kill(process, SIGKILL);
            remove_clock_memory(process);
        }
    }
}

}  // namespace sim
