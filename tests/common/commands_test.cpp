#include "common/commands.h"

#include <sys/wait.h>

#include <thread>

#include "common/instance.h"
#include "common/timing.h"
#include "tests/support/sample_host.h"

namespace {

TEST(Commands, AStopEndsAListingAndStartsNoOtherButLetsTheCleanUpRun) {
    SampleHost host;
    host.hang("df");
    install_stop_handlers();
    const std::jthread signaller([&] {
        EXPECT_TRUE(eventually([&] { return host.exists("root/tmp/begun"); }));
        kill(getpid(), SIGINT);
    });
    EXPECT_EQ(tov_systemCmd("df > /tmp/begun"), kCommandNotFinished);
    EXPECT_EQ(run_program({"ps"}), kCommandNotFinished);
    EXPECT_EQ(host.read("log/syslog"), "");
    EXPECT_EQ(host.count("log/commands", "ps"), 0U);
    EXPECT_EQ(tov_systemCmd("rm /tmp/begun", Patience::clean_up), 0);
}

TEST(Commands, APowerCommandIsNeverCalledOffAndReportsItsFailure) {
    SampleHost host;
    install_stop_handlers();
    kill(getpid(), SIGTERM);
    EXPECT_EQ(tov_systemCmd("reboot", Patience::unlimited), 0);
    host.remove("root/sbin/poweroff");
    EXPECT_NE(tov_systemCmd("poweroff", Patience::unlimited), 0);
}

TEST(InstanceLock, HasOneHolderPassesToNoCommandAndIsNoObstacleWhereItCannotBeMade) {
    SampleHost host;
    auto lock = InstanceLock::take("test", 0s);
    EXPECT_TRUE(InstanceLock::is_held("test"));
    EXPECT_FALSE(InstanceLock::take("test", 60s));

    host.hang("df");
    const pid_t command = platform::start_program({"df"}, "/tmp/df");
    lock.reset();
    EXPECT_TRUE(eventually([] { return !InstanceLock::is_held("test"); }));
    kill(-command, SIGKILL);
    waitpid(command, nullptr, 0);

    host.remove("root/opt/tov");
    EXPECT_TRUE(InstanceLock::take("test", 0s));
}

}  // namespace
