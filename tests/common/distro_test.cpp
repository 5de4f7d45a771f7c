#include "common/host/distro.h"

#include "tests/support/sample_host.h"

namespace {

const std::string kHead =
    "VersionGet:\n Product: VMware ESXi\n Version: 6.5.0\n Build: Releasebuild-77\n";

TEST(Distro, NamesUpdateAndPatchOnlyAboveZero) {
    const std::pair<const char*, const char*> cases[] = {
        {" Update: 0\n Patch: 0\n", "6.5.0 Build-77"},
        {" Update: 3\n Patch: 2\n", "6.5.0 Build-77 Update 3 Patch 2"},
        {" Update: 0\n Patch: 2\n", "6.5.0 Build-77 Patch 2"},
        {" Update: 3\n", "6.5.0 Build-77 Update 3"},
        {"", "6.5.0 Build-77"},
        // Newer releases print a maintenance level between the two, and may print more.
        {" Update: 1\n Maintenance: 0\n Patch: 4\n", "6.5.0 Build-77 Update 1 Patch 4"},
        {" Patch: 4\n Maintenance: 2\n Update: 1\n", "6.5.0 Build-77 Update 1 Patch 4"},
        {" Update: 1\n Level: 7\n\tPatch: 4\n", "6.5.0 Build-77 Update 1 Patch 4"},
    };
    const std::string uname = "VMkernel 5 Update-Patch-host 1 Jan 02 03:04:05";
    for (const auto& [tail, version] : cases) {
        const distro_id_t distro = parse_distro(kHead + tail + uname).value();
        EXPECT_EQ(distro.VersionString, version) << tail;
        EXPECT_EQ(distro.LongDistro, std::string("VMware ESXi ") + version);
        EXPECT_EQ(distro.SysDescr, uname) << tail;
    }
    EXPECT_EQ(parse_distro(kHead + " Other: 3\n Pat").value().VersionString, "6.5.0 Build-77");
    EXPECT_EQ(parse_distro("").value().Description, "");
}

TEST(Distro, IsTriedAgainUntilItParsesAndThenKept) {
    SampleHost host;
    EXPECT_EQ(getDistro().Role, "");
    host.write("root/tmp/tov-distro.txt", "");
    getDistro();
    host.write("root/tmp/tov-distro.txt", "Error: no such namespace\n" + kHead);
    EXPECT_EQ(getDistro().Description, "");

    host.write("root/tmp/tov-distro.txt", kHead + " Update: 1\n Patch: 0\nVMkernel esx01\n");
    getDistro();
    host.remove("root/tmp/tov-distro.txt");
    const distro_id_t distro = getDistro();
    EXPECT_EQ(distro.Vendor, "VMware ESXi");
    EXPECT_EQ(distro.SysDescr, "VMkernel esx01");
    EXPECT_EQ(std::tuple(distro.Version, distro.SubVersion, distro.BuildNumber),
              std::tuple(6, 5, 77));
}

}  // namespace
