// The feeder, seen in what the stand-in processor makes of its records.
#include <csignal>
#include <sstream>

#include "tests/support/sample_server.h"

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {

// These pieces of an outline each end in a comma and a space, so they can be joined with + into a
// longer expected run. Kinds that begin with # are the processor's own notes, the others are
// records from the feeder.
const std::string kRegistration = "# allocated, # registered, ";
const std::string kCatalogue = "# described, ";
const std::string kStatic = "OS Info, Service, Driver, Software, ";
const std::string kUsage = "OS Usage, Memory Usage, Processor Usage, ";
const std::string kVolumes = "OS Logical Disk, OS Logical Disk Usage, ";
const std::string kStop = "OS Shutdown, # unregistered, ";

// Each test gets its own server and log. Tests compare outlines for the order of records and use
// records() for their number, since an outline hides repeats.
class HealthLog : public testing::Test {
protected:
    // The kinds of line in log/health after the last `event`; a run of one kind counts once.
    std::string outline(const std::string& event = "") const {
        const std::string log = server.read("log/health");
        std::istringstream lines(event.empty() ? log : log.substr(log.rfind(event) + event.size()));
        std::string text;
        for (std::string line, last; std::getline(lines, line);) {
            // A note's kind ends at the first space after its first word, so "# registered feeder
            // 2 for" becomes "# registered". A record's kind ends at the colon, so "OS Info:
            // Type=5" becomes "OS Info".
            const auto kind = line.substr(0, line[0] == '#' ? line.find(' ', 2) : line.find(':'));
            // The exchange stores the new kind and hands back the previous one, so a line adds
            // text only where the kind changes.
            if (std::exchange(last, kind) != kind) text += kind + ", ";
        }
        return text;
    }

    // Looks again until the piece turns up. On failure the whole outline becomes the message,
    // which shows what came instead.
    testing::AssertionResult shows(const std::string& piece, const std::string& event = "") const {
        if (eventually([&] { return outline(event).find(piece) != std::string::npos; })) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << outline(event);
    }

    // The answer to the supported query counts as a reset, so the first poll logs everything again.
    void start_and_settle() const {
        ASSERT_EQ(server.run({"tovhelper"}).exit_code, 0);
        // Waits for the second full round and then for usage once more. That last piece proves
        // that the second round's volumes are all written, which the exact counts in the tests
        // depend on.
        ASSERT_TRUE(shows(kVolumes + kCatalogue + kStatic + kUsage + kVolumes + kUsage));
    }

    void set_log(const std::string& state) const {
        ASSERT_EQ(server.tovsim("health", {state}).exit_code, 0);
    }

    // The feeder last: it is the sub-agent's child, and has to do without the collector.
    void stop() const {
        for (const char* name : {"tov-dc", "tov-main", "tov-kiv"}) {
            std::vector<pid_t> found;
            // Exactly one process of the name must be running, so a helper that died early or was
            // started twice fails here and not at the kill.
            ASSERT_TRUE(eventually([&] { return (found = server.processes(name)).size() == 1; }));
            kill(found[0], SIGTERM);
            EXPECT_EQ(server.wait_for_exit(found[0]), 0) << name;
        }
        // An orderly stop also has to leave this file removed.
        EXPECT_FALSE(server.exists("root/tmp/tovbb.done"));
    }

    bool says(const std::string& text) const {
        return eventually([&] { return server.count("log/syslog", text) > 0; });
    }
    size_t records(const std::string& text) const { return server.count("log/health", text); }

    SampleServer server{{.speed = 200}};
};

TEST_F(HealthLog, FromBootToShutdownAndThroughARestart) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    EXPECT_THAT(outline(), testing::StartsWith(kRegistration + kCatalogue + "OS Boot, " + kStatic +
                                               kUsage + kVolumes));
    EXPECT_THAT(server.read("log/syslog"), ContainsRegex("tov-kiv.*: Kivora Logger is running..."));
    // Pieces of lines that must each occur at least once. Neighbouring literals without a comma
    // between them form one entry, as with the build number.
    for (const char* line : {
             "# registered feeder 2 for 2 x 8 bytes",
             "OS Info: Type=5, Vendor=5, Bits=64, Major Version=6, Minor Version=5, Build "
             "Number=54919",
             R"(Service: Flags=0x1, Name="peld", File="/opt/tov/peld", Version="N/A")",
             R"(Vendor=" Sample Vendor ", " 0000:02:00:00 0000:02:00:01")",
             R"(Vendor="Sample Vendor", Name="nwren", Version="3.1.4-2", Timestamp="2017-11-03)",
             "OS Usage: Cartel Count=8, World Count=11, CPU Load Avg (1 min)=25, ",
             "Physical Memory MBytes Used=21690, Physical Memory MBytes Free=43846, ",
             "PCPU 0 USED %=1250, PCPU 0 UTIL %=1410; PCPU 0 USED %=825, PCPU 0 UTIL %=975\n",
             R"(Index=2, Maximum Capacity=4194304, Volume Identifier="5a510002-0a0b0c0d-1e2f-)",
         }) {
        EXPECT_GT(records(line), 0U) << line;
    }
    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_THAT(outline(), testing::EndsWith(kStop));
    // The outline folds equal neighbours into one, so the two notes of a stop have to be counted
    // separately.
    EXPECT_EQ(records("# unregistered"), 2U);

    ASSERT_EQ(server.run({"tovhelper"}).exit_code, 0);
    // After the restart the static records follow the catalogue directly, without the OS Boot that
    // stood between them the first time.
    EXPECT_TRUE(shows(kStop + kRegistration + kCatalogue + kStatic));
    // The leading newline limits the count to lines that begin with OS Boot.
    EXPECT_EQ(records("\nOS Boot"), 1U);
}

TEST_F(HealthLog, UsageEveryCycleAndAVolumeOnlyWhenItsLevelChanged) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    server.replace("listings/esxtop-c-esxtoprc-b-n-1.txt", "43846", "1000");
    server.replace("listings/df-u.txt", "75%", "76%");
    ASSERT_TRUE(eventually([&] { return records("Volume Utilization=76") == 1; }));
    ASSERT_TRUE(eventually([&] { return records("MBytes Free=1000") > 0; }));

    // Volumes are looked at every fifth cycle, and the next look finds nothing to tell.
    const std::string five = "((" + kUsage + "){5})";
    // A changed level gives a usage record without the OS Logical Disk record before it. Six
    // rounds of usage must follow it unbroken: the next look comes after the fifth, and a volume
    // told again there would split them.
    const auto rhythm = ContainsRegex(kVolumes + five + "+OS Logical Disk Usage, " + five + kUsage);
    EXPECT_TRUE(eventually([&] { return testing::Value(outline(), rhythm); })) << outline();
    // Both full rounds tell all three volumes, which makes 6, and the change to 76% adds one.
    EXPECT_EQ(records("Volume Utilization="), 2 * 3 + 1U);
}

TEST_F(HealthLog, AClearedLogGetsTheStaticRecordsAndAResetTheCatalogueToo) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    ASSERT_NO_FATAL_FAILURE(set_log("cleared"));
    ASSERT_TRUE(shows(kStatic + kUsage + kVolumes + kUsage, "# cleared\n"));
    // No note may follow the clearing: the feeder stays registered and does not describe its codes
    // again.
    EXPECT_THAT(outline("# cleared\n"), Not(HasSubstr("#")));

    ASSERT_EQ(server.tovsim("reset").exit_code, 0);
    EXPECT_TRUE(shows(kCatalogue + kStatic + kUsage + kVolumes, "# reset\n"));
    // After a reset the registration is gone as well, so it has to come before the catalogue.
    EXPECT_THAT(outline("# reset\n"), testing::StartsWith(kRegistration));
}

// A processor that turns the minute's queries down for good is no processor that resets every
// minute: the records come as often as from one that answers, and a real reset still renews them.
TEST_F(HealthLog, QueriesRefusedForGoodRenewNothing) {
    ASSERT_NO_FATAL_FAILURE(set_log("refusing"));
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    server.let_minutes_pass(6);
    // One start leaves two registered notes, and two rounds each of catalogue and static records.
    // Six minutes of refused queries must add nothing to that.
    EXPECT_EQ(records("# allocated"), 1U);
    EXPECT_EQ(records("# registered"), 2U);
    EXPECT_EQ(records("# described code 1 "), 2U);
    EXPECT_EQ(records("OS Info:"), 2U);

    ASSERT_EQ(server.tovsim("reset").exit_code, 0);
    EXPECT_TRUE(shows(kCatalogue + kStatic, "# reset\n"));
    server.let_minutes_pass(3);
    // The real reset adds one more registration, again with two notes, and one more static round,
    // so 2 becomes 4 and 2 becomes 3.
    EXPECT_EQ(records("# registered"), 4U);
    EXPECT_EQ(records("OS Info:"), 3U);
}

TEST_F(HealthLog, NothingIsSentOnceTheLogIsDisabled) {
    ASSERT_NO_FATAL_FAILURE(start_and_settle());
    ASSERT_NO_FATAL_FAILURE(set_log("disabled"));
    // The cycle under way ends; after that the collector's sample is left lying.
    std::string before;
    // Repeats until two whole minutes leave the log unchanged, which allows for a cycle still
    // being written when the log was disabled.
    EXPECT_TRUE(eventually([&] {
        before = server.read("log/health");
        server.let_minutes_pass(2);
        return server.read("log/health") == before;
    }));
    // What came after the disabling may be no longer than one round of usage, the rest of the
    // cycle under way.
    EXPECT_LE(outline("# disabled\n").size(), kUsage.size());
}

TEST_F(HealthLog, AFeederThatNeverRegisteredLeavesWithoutARecord) {
    for (const auto& [state, message] :
         {std::pair("disabled", "Kivora Logger is running..."),
          {"unsupported", "Kivora is not supported on this server."}}) {
        // The state is set before the feeder starts, so it never gets as far as registering.
        ASSERT_NO_FATAL_FAILURE(set_log(state));
        ASSERT_EQ(server.run({"tovhelper"}).exit_code, 0);
        ASSERT_TRUE(says(message));
        // A minute more gives a late registration the time to show in the log before the stop.
        server.let_minutes_pass(1);
        ASSERT_NO_FATAL_FAILURE(stop());
    }
    // Only the notes of the two state changes are there: no registration, no record, and no
    // unregistering at either stop.
    EXPECT_EQ(outline(), "# disabled, # unsupported, ");
}

}  // namespace
