/*
 * Runs the `tov_esxcli` command against a simulated server and compares its output, exit code and
 * error text with what is expected. Tests list their calls as steps, and one helper runs them in
 * order on the same server, so an interval set by one step is what the next one finds. The helper
 * also ties the restart message to the flag file: one must not appear without the other.
 */
#include "tests/support/sample_server.h"

namespace {

constexpr char kRestartFlag[] = "root/opt/tov/ptrap.text";
const std::string kRestart = "TOV will be restarted within 2 minutes.\n";

struct Step {
    Words arguments;
    std::string out;
    // The defaults describe a call that succeeds and writes no error text, so a step names these
    // two only when it fails.
    int exit_code = 0;
    std::string err;
};

void expect_steps(const SampleServer& server, const std::vector<Step>& steps) {
    // Each step is a copy, because the command's name is put in front of its arguments below.
    for (Step step : steps) {
        SCOPED_TRACE(testing::PrintToString(step.arguments));
        step.arguments.insert(step.arguments.begin(), "tov_esxcli");
        const Outcome outcome = server.run(step.arguments);
        EXPECT_EQ(outcome.out, step.out);
        EXPECT_EQ(outcome.exit_code, step.exit_code);
        EXPECT_EQ(outcome.err, step.err);
        EXPECT_EQ(server.exists(kRestartFlag), step.out.ends_with(kRestart));
        // The flag would otherwise outlast its step, and a later one that prints no restart
        // message would fail the check above.
        server.remove(kRestartFlag);
    }
}

TEST(TovEsxcli, SetsShowsAndClearsAnIntervalThatOutlivesAReset) {
    const SampleServer server({.generation = 5});
    const std::string enabled = "Periodic Test Trap has been Enabled with interval of ";
    const std::string disabled =
        "Current Periodic Test Trap Interval is [0] seconds.\nPeriodic Test Trap is Disabled.\n";
    // Started with SIGCHLD ignored, it still sees the commands that it runs end.
    EXPECT_EQ(server
                  .execute({"env", "--ignore-signal=CHLD", TOVSIM, "run", server.path(),
                            "tov_esxcli", "-s"})
                  .out,
              disabled);
    // The order matters: 60 minutes comes last and leaves 3600 seconds for the steps after the
    // reset.
    expect_steps(
        server,
        {
            {{"-s"}, disabled},
            {{"-d", "-s"}, "Periodic Test Trap is already Disabled.\n"},
            {{"-e", "30", "S"}, enabled + "[30 second(s)] \n" + kRestart},
            {{"-e", "7", "Days"}, enabled + "[7 day(s)] or [604800 second(s)]\n" + kRestart},
            {{"-e", "60", "M"}, enabled + "[60 minute(s)] or [3600 second(s)]\n" + kRestart},
        });
    ASSERT_EQ(server.tovsim("reset").exit_code, 0);
    // One hour equals the 3600 seconds set before the reset, so nothing changes and no restart is
    // due. `-s` ahead of `-d` shows the interval before it is cleared.
    expect_steps(
        server,
        {
            {{"-e", "1", "H"},
             "Periodic Test Trap is already Enabled with the same Interval [3600 second(s)].\n"},
            {{"-s", "-d"},
             "Current Periodic Test Trap Interval is [3600] seconds.\nPeriodic Test Trap is "
             "Enabled.\n"
             "Periodic Test Trap has been Disabled.\n" +
                 kRestart},
            {{"-d"}, "Periodic Test Trap is already Disabled.\n"},
        });
}

TEST(TovEsxcli, RefusesBadArgumentsAndReportsFailures) {
    const SampleServer server({.generation = 5, .speed = 60});
    // 129 is the 0x81 in the messages below.
    server.set_device("nvram", "/status", "129");
    const std::string range = "Invalid interval value.  Valid range is from 30 seconds to 7 days.";
    const std::string refused = " Get Periodic Trap Interval Failed! return status [0x81]\n";
    const std::string unreadable = "Failed to read the Periodic Test Trap Interval.\n";
    // 29 and 604801 lie just outside the range. The two larger intervals would wrap in 32 bits to
    // 60 and 63104 seconds, both within it. Bad arguments exit with 255, failures of the processor
    // with 1.
    expect_steps(server, {
                             {{"-e", "5", "X"}, "Invalid units.\n", 255},
                             {{"-e", "5"}, "Invalid units.\n", 255},
                             {{"-e", "29", "S"}, range, 255},
                             {{"-e", "604801", "S"}, range, 255},
                             {{"-e", "4294967356", "S"}, range, 255},  // 2^32 + 60
                             {{"-e", "49711", "D"}, range, 255},       // 2^32 + 63104 seconds
                             {{"-s"}, refused, 1, unreadable},
                             {{"-d"}, refused, 1, unreadable},
                             {{"-e", "1", "M"},
                              refused + "Set Periodic Trap Interval Failed with error [0x81]!\n",
                              1},
                         });
    // Every wait for the processor has an end.
    ASSERT_EQ(server.tovsim("answer", {"nothing"}).exit_code, 0);
    // With no answer there is no status to print, so only the error text remains.
    expect_steps(server, {{{"-s"}, "", 1, unreadable}});
}

TEST(TovEsxcli, DoesNothingOnAnOlderProcessor) {
    const SampleServer server({.generation = 4});
    // The step keeps the default exit code: an unsupported system counts as success, and no
    // restart flag may appear.
    expect_steps(server,
                 {{{"-e", "1", "M"}, "TOV Periodic Trap is not supported on this system.\n"}});
}

}  // namespace
