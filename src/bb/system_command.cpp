#include "bb/system_command.h"

#include <cstdlib>

#include "common/commands.h"
#include "common/files.h"
#include "common/utils.h"

namespace {

// Calls `run` with the path of a new file for the output. One that a crash leaves behind goes with
// the clean-up at the next start.
template <class Run>
std::optional<Lines> capture(const Run& run, Output wanted) {
    constexpr int kSuffixLength = 4;
    std::string local = platform::local_path("/tmp/bbXXXXXX.tmp");
    if (!UniqueFd(mkstemps(local.data(), kSuffixLength))) return std::nullopt;
    const std::string path = "/tmp" + local.substr(local.rfind('/'));

    const int status = run(path);
    const bool usable = wanted == Output::whole ? status == 0 : status != kCommandNotFinished;
    auto output = usable ? read_file(path) : std::nullopt;
    remove_file(path);
    if (!output) return std::nullopt;
    return Lines(std::move(*output));
}

}  // namespace

std::optional<Lines> program_output(const std::vector<std::string>& argv, Output output) {
    return capture([&](const std::string& path) { return run_program(argv, path); }, output);
}

std::optional<Lines> pipeline_output(const char* command_line, Output output) {
    return capture(
        [&](const std::string& path) {
            return tov_systemCmd(format("(%s) > %s 2>/dev/null", command_line, path.c_str()));
        },
        output);
}
