/*
 * Checks how the file helpers treat names in /tmp that somebody else may have made. Each case
 * plants a link or another user's file under a name that a helper is about to use, calls the
 * helper, and then looks at both the result and the file the link points to. Reading is held to
 * the same rule as writing, while links outside /tmp are followed.
 */
#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/host/listings.h"
#include "tests/support/sample_host.h"

namespace {

// Somebody other than whoever runs the test; only root can give a file away to them.
const uid_t kNobody = geteuid() + 1;

// The callback returns void because a failed ASSERT or a GTEST_SKIP inside it leaves only the
// callback; the test body goes on after it.
struct Planted {
    const char* what;
    std::function<void(SampleHost&, const std::string& local)> plant;
};

// Root writes nothing through a name in /tmp that is a link or somebody else's.
TEST(SharedTmp, NoWriteGoesThroughALinkOrAnotherUsersName) {
    const Planted kinds[] = {
        {"a link",
         [](SampleHost& host, const std::string& local) {
             ASSERT_EQ(symlink(host.path("root/victim").c_str(), local.c_str()), 0);
         }},
        {"another user's file",
         [](SampleHost&, const std::string& local) {
             // One check covers both calls: if creat fails it returns -1, and closing -1 fails
             // too.
             ASSERT_EQ(close(creat(local.c_str(), 0666)), 0);
             if (chown(local.c_str(), kNobody, kNobody) != 0) GTEST_SKIP() << "not root";
         }},
    };
    for (const auto& [what, plant] : kinds) {
        // A new host for each kind, so that nothing planted or written in one round is met in the
        // next.
        SampleHost host;
        host.write("root/victim", "precious");
        const std::string flag = "/tmp/tovfsys.done";
        const std::string data = "/tmp/tov-fsys.txt";
        const std::string listing = "/tmp/tov-sysmod.txt";
        // For the two files that are replaced as a whole the draft is planted, since that is the
        // name written to first; the flag and the debug file are written under their own names.
        for (const std::string& name :
             {flag, draft_of(data), draft_of(listing), std::string("/tmp/kiv.debug")}) {
            plant(host, platform::local_path(name));
        }
        EXPECT_TRUE(touch_file(flag)) << what;
        EXPECT_TRUE(replace_file(data, "new")) << what;
        EXPECT_TRUE(write_listing(listing, {"echo listed"})) << what;
        EXPECT_TRUE(append_to_file("/tmp/kiv.debug", "line\n")) << what;
        EXPECT_EQ(host.read("root/victim"), "precious") << what;
        for (const std::string& name : {flag, data, listing, std::string("/tmp/kiv.debug")}) {
            EXPECT_TRUE(platform::owned_by_root(name)) << what << " " << name;
        }
        EXPECT_EQ(read_file(data), "new");
        EXPECT_EQ(read_file("/tmp/kiv.debug"), "line\n");
    }
}

// What another user puts in /tmp is no data and no flag; elsewhere a link is followed as before.
TEST(SharedTmp, OnlyOwnNamesCountForReading) {
    SampleHost host;
    host.write("root/tmp/real", "mine");
    const std::string link = platform::local_path("/tmp/tov-ent.txt");
    ASSERT_EQ(symlink(platform::local_path("/tmp/real").c_str(), link.c_str()), 0);
    EXPECT_FALSE(read_file("/tmp/tov-ent.txt"));
    EXPECT_FALSE(file_exists("/tmp/tov-ent.txt"));
    // The link is still there as a name, although it counts neither as a file nor as data.
    EXPECT_TRUE(name_exists("/tmp/tov-ent.txt"));
    EXPECT_EQ(read_file("/tmp/real"), "mine");

    host.write("root/opt/tov/real", "kept");
    ASSERT_EQ(symlink(platform::local_path("/opt/tov/real").c_str(),
                      platform::local_path("/opt/tov/link").c_str()),
              0);
    EXPECT_EQ(read_file("/opt/tov/link"), "kept");

    const std::string theirs = platform::local_path("/tmp/tovnic.done");
    ASSERT_EQ(close(creat(theirs.c_str(), 0666)), 0);
    // The same file counts as long as the test's own user owns it, so the change of owner alone
    // makes the checks below turn out otherwise.
    EXPECT_TRUE(file_exists("/tmp/tovnic.done"));
    if (chown(theirs.c_str(), kNobody, kNobody) != 0) GTEST_SKIP() << "not root";
    EXPECT_FALSE(file_exists("/tmp/tovnic.done"));
    EXPECT_FALSE(read_file("/tmp/tovnic.done"));
}

}  // namespace
