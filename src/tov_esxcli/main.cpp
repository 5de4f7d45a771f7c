// tov_esxcli: shows (-s), sets (-e NUMBER S|M|H|D) and clears (-d) the interval of the management
// processor's periodic test trap.
#include <unistd.h>

#include <cstdio>

#include "common/commands.h"
#include "common/hardware/supported_system.h"
#include "common/utils.h"
#include "tov_esxcli/periodic_trap.h"

namespace {

constexpr int kZelGeneration = 5;
constexpr char kUnsupported[] = "TOV Periodic Trap is not supported on this system.";

}  // namespace

int main(int argc, char** argv) {
    restore_child_signal();
    if (!check_supported_system(kZelGeneration)) {
        tov_syslog("%s\n", kUnsupported);
        std::puts(kUnsupported);
        return 0;
    }

    // By position, and before getopt reorders the arguments.
    const char* number = argc > 2 ? argv[2] : "";
    const char* unit = argc > 3 ? argv[3] : "";

    OptionResult result;
    for (int letter = 0; !result.ends_program && (letter = getopt(argc, argv, "eds")) != -1;) {
        if (letter == 's' && !show_interval()) return kExitFailure;
        if (letter == 'd') result = disable_trap();
        if (letter == 'e') result = enable_trap(number, unit);
    }
    return result.exit_code;
}
