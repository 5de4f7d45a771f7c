// tovsim: a stand-in for an ESXi host and its management processor, in a folder.
#include <cstdio>
#include <stdexcept>

#include "sim/processor/processor.h"
#include "sim/tovsim/server.h"

namespace {

using Words = std::vector<std::string>;

int usage() {
    std::vector<sim::Verb> verbs = {
        {"up", "[--generation 4|5] [--speed N]", "lay the sample server out and start it"},
        {"run", "PROGRAM [ARG...]", "become tovhelper, peld or tov_esxcli on the server"},
        {"down", "", "stop everything that up and run started"},
    };
    // The processor supplies its own verbs, so the help follows what carry_out() forwards to it.
    for (auto& verb : sim::Processor().verbs()) verbs.push_back(std::move(verb));
    std::fputs("usage:\n", stderr);
    for (const auto& verb : verbs) {
        std::fprintf(stderr, "  tovsim %s DIR%s%s\n      %s\n", verb.name.c_str(),
                     verb.arguments.empty() ? "" : " ", verb.arguments.c_str(),
                     verb.summary.c_str());
    }
    std::fputs(
        "settings, for all of a server's commands:\n"
        "  TOVSIM_PROGRAMS=DIR\n"
        "      another build's sim/ folder: the programs in its bin/, the libraries in its lib/\n"
        "  TOVSIM_EMULATOR=PROGRAM\n"
        "      a qemu-user emulator, such as qemu-i386, that runs those programs\n",
        stderr);
    return 2;
}

// Options come in pairs of name and number. A name without a value makes at() throw out_of_range,
// and a value that is no number makes stoi() throw invalid_argument. Both are logic errors, which
// main() answers with the usage text.
sim::ServerOptions parse_options(const Words& arguments) {
    sim::ServerOptions options;
    for (size_t i = 0; i < arguments.size(); i += 2) {
        const int value = std::stoi(arguments.at(i + 1));
        if (arguments[i] == "--generation" && (value == 4 || value == 5)) {
            options.generation = value;
        } else if (arguments[i] == "--speed" && value >= 1 && value <= 10'000) {
            options.speed = value;
        } else {
            throw std::invalid_argument(arguments[i]);
        }
    }
    return options;
}

void carry_out(const std::string& verb, Words arguments) {
    if (verb == "up") return sim::up(parse_options(arguments));
    // Needs no return, because run() either replaces this process or throws. With no program
    // named, its at(0) throws and the usage appears.
    if (verb == "run") sim::run(arguments);
    if (verb == "down") return sim::down();
    // Any other verb is left to the processor, which expects it as the first word.
    arguments.insert(arguments.begin(), verb);
    sim::ask_processor(arguments);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    try {
        // Has to come before the verb is carried out, since the verbs find their folder through
        // the variable set here.
        sim::select_server(argv[2]);
        carry_out(argv[1], Words(argv + 3, argv + argc));
        return 0;
    } catch (const std::logic_error&) {
        // Misuse exits with 2 and a failed operation with 1. This handler must stand first,
        // because logic_error is itself a std::exception.
        return usage();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovsim: %s\n", error.what());
        return 1;
    }
}
