#include "collector/collector.h"

#include "collector/producers.h"
#include "collector/usage.h"
#include "common/host/os_type.h"
#include "platform/platform.h"
#include "tests/support/sample_host.h"

namespace {

const std::string kEsxtop = "listings/esxtop-c-esxtoprc-b-n-1.txt";

class Collector : public testing::Test {
protected:
    Collector() { init_osType(); }

    void run_for(std::chrono::seconds time) {
        for (; time > 0s; --time) {
            platform::sleep(1s);
            schedule.tick();
        }
    }
    size_t runs(const std::string& command) const { return host.count("log/commands", command); }

    SampleHost host;
    Schedule schedule;
};

TEST_F(Collector, ServesOneItemATickAndNeverOverwritesUnconsumedData) {
    host.write("listings/df.txt", "first\n");
    run_for(2s);
    EXPECT_TRUE(host.exists("root/tmp/tovnic.done"));
    EXPECT_FALSE(host.exists("root/tmp/tovfc.done"));

    run_for(20s);
    EXPECT_THAT(host.read("root/tmp/tov-fc.txt"), testing::StartsWith("vmhba2"));
    host.write("listings/df.txt", "second\n");
    run_for(150s);
    EXPECT_EQ(host.read("root/tmp/tov-fsys.txt"), "first\n");

    host.remove("root/tmp/tovfsys.done");
    run_for(20s);
    EXPECT_EQ(host.read("root/tmp/tov-fsys.txt"), "second\n");
    EXPECT_EQ(runs("localcli network nic list"), 1U);
}

TEST_F(Collector, UnconsumedItemsDoNotStarveALaterOne) {
    run_for(200s);
    host.remove("root/tmp/tovhrsw.done");
    run_for(30s);
    EXPECT_TRUE(host.exists("root/tmp/tovhrsw.done"));
}

TEST_F(Collector, AHangingCommandCostsOnlyItsOwnItem) {
    setenv("TOVSIM_MEMBER", host.read("run/token").c_str(), 1);
    host.hang("df");
    run_for(20s);
    EXPECT_EQ(host.count("log/syslog", "Killed a command that had not ended after 300 seconds: df"),
              1U);
    EXPECT_TRUE(host.exists("root/tmp/tovhrsw.done"));
    EXPECT_TRUE(eventually([] { return sim::members().empty(); }));
}

TEST_F(Collector, AFailedAdapterListingIsNoNewsOfFibreChannel) {
    host.write("listings/localcli-storage-core-adapter-list.fails", "");
    get_fc_data();
    EXPECT_TRUE(sim::fs::is_empty(host.path("root/tmp")));
}

TEST_F(Collector, ANetworkListingWhoseCommandFailsIsNotPublished) {
    const std::pair<std::string, std::string> listings[] = {
        {"nic-list", "nic-list"},
        {"vswitch-standard-list", "vsw"},
        {"ip-interface-list", "ip"},
        {"ip-interface-ipv4-get", "ipv4"},
        {"ip-interface-ipv6-address-list", "ipv6"},
        {"ip-route-ipv4-list", "route"}};
    for (const auto& [command, file] : listings) {
        const std::string source = "listings/localcli-network-" + command;
        const std::string whole = host.read(source + ".txt");
        get_nic_info();
        host.write(source + ".txt", whole.substr(0, whole.size() / 2));
        host.write(source + ".fails", "");
        get_nic_info();
        EXPECT_EQ(host.read("root/tmp/tov-" + file + ".txt"), whole);
    }
}

// A table would take the output of a failed command for a host without disks, processes or
// drivers, and memory for 0 MB.
TEST_F(Collector, AFailedHostListingOrSampleIsNotPublished) {
    const std::pair<std::string, void (*)()> listings[] = {
        {"df", get_hfsys_data},
        {"ps-cu", get_hcswrun_data},
        {"ps-cu", get_hhswrun_data},
        {"localcli-system-module-list", get_sysmod_data},
    };
    for (const auto& [name, produce] : listings) {
        host.write("listings/" + name + ".fails", "");
        produce();
        EXPECT_TRUE(sim::fs::is_empty(host.path("root/tmp"))) << name;
        host.remove("listings/" + name + ".fails");
    }

    get_usage();
    const std::string memory = host.read("root/tmp/tov-mem.txt");
    const std::string sample = host.read(kEsxtop);
    host.write(kEsxtop, sample.substr(0, sample.find('\n') + 1));
    host.write("listings/esxtop-c-esxtoprc-b-n-1.fails", "");
    host.remove("root/tmp/tovbb.done");
    get_usage();
    platform::sleep(60s);
    keep_memory_fresh();
    EXPECT_EQ(host.read("root/tmp/tov-mem.txt"), memory);
    EXPECT_FALSE(host.exists("root/tmp/tovbb.done"));
}

// A later release prints its listings as 6.x does.
TEST_F(Collector, ARelease7IsTakenFor6x) {
    host.write("listings/uname-a.txt", "VMkernel esx01 7.0.3 #1 SMP Release build-7654321\n");
    init_osType();
    get_usage();
    get_nic_info();
    bb_get_static_data();
    EXPECT_EQ(runs("esxtop -c /opt/tov/esxtoprc -b -n 1"), 1U);
    EXPECT_EQ(runs("localcli network ip route ipv4 list"), 1U);
    EXPECT_EQ(runs("ps -Ccu"), 1U);
}

TEST_F(Collector, WritesTheUsageFile) {
    host.write("listings/ps-C.txt", "1\n2\n");
    host.write("listings/ps.txt", "1\n2\n3\n");
    get_usage();
    EXPECT_EQ(host.read("root/tmp/tov-bbUsg.txt"),
              "cartels 2\r\nworlds 3\r\nloadavg1 25\r\nloadavg5 18\r\nloadavg15 5\r\n"
              "totalMBytes 65536\r\nfreeMBytes 43846\r\nkernelMBytes 1210\r\n"
              "nonKernelMBytes 20480\r\ncosMBytes 0\r\nkrsvdMBytes 6120\r\nkursvdMBytes 58900\r\n"
              "cpus 2\r\ncpuUsed0 1250\r\ncpuUsed1 825\r\ncpus 2\r\ncpuUtil0 1410\r\n"
              "cpuUtil1 975\r\ncores 2\r\ncoreUtil0 2040\r\ncoreUtil1 1505\r\n");
}

TEST_F(Collector, MemoryStaysFreshWithoutAConsumerAndDespiteAStaleLock) {
    run_for(1s);
    const std::string usage = host.read("root/tmp/tov-bbUsg.txt");
    host.replace(kEsxtop, "43846", "1000");
    host.write("root/tmp/vrzhomem", "");
    run_for(70s);
    EXPECT_EQ(host.read("root/tmp/tov-mem.txt"), "65536 1000 6120 58900\r\n");
    EXPECT_EQ(host.read("root/tmp/tov-bbUsg.txt"), usage);
    EXPECT_EQ(runs("esxtop -c"), 2U);

    host.remove(kEsxtop);
    run_for(70s);
    EXPECT_EQ(host.read("root/tmp/tov-mem.txt"), "65536 1000 6120 58900\r\n");

    tov_clear_data();
    EXPECT_TRUE(sim::fs::is_empty(host.path("root/tmp")));
}

TEST_F(Collector, ListsDriversAndServicesOnRequestOnceTheLastAnswerWasTaken) {
    run_for(70s);
    EXPECT_FALSE(host.exists("root/tmp/tov.done"));

    host.write("root/tmp/tov.done", "");
    host.write("root/tmp/bbstatic", "");
    run_for(140s);
    EXPECT_FALSE(host.exists("root/tmp/tov-bbDrv.txt"));

    host.remove("root/tmp/tov.done");
    run_for(60s);
    EXPECT_THAT(host.read("root/tmp/tov-bbDrv.txt"), testing::HasSubstr("nwren"));
    EXPECT_THAT(host.read("root/tmp/tov-bbSvc.txt"), testing::HasSubstr("hostd"));
    EXPECT_TRUE(host.exists("root/tmp/tov.done"));
    EXPECT_FALSE(host.exists("root/tmp/bbstatic"));
}

TEST(Esxtop, ProcessorCountsStayInRange) {
    EXPECT_EQ(parse_esxtop("% Util Time,x,% Processor Time,\n").cpuUsed.size(), 0U);
    EXPECT_EQ(parse_esxtop("% Processor Time" + std::string(5000, ',') + "% Util Time,\n\"1\",")
                  .cpuUtil.size(),
              1024U);
}

TEST_F(Collector, TheWorkAroundLivesOnOldListings) {
    const std::string version = "listings/localcli-system-version-get.txt";
    host.replace(version, "6.5.0", "6.0.0");
    get_esxi60_update_version();
    EXPECT_FALSE(ESXi60U0WA);

    host.replace(version, "Update: 1", "Update: 0");
    host.write("root/tmp/tov-usb1.txt", "kept");
    tov_clear_data();
    get_usb_dev();
    run_for(20s);
    EXPECT_FALSE(host.exists("root/tmp/tovsas.done"));
    host.write("root/tmp/tov-sas.txt", "kept");
    run_for(10s);
    EXPECT_TRUE(host.exists("root/tmp/tovsas.done"));
    EXPECT_EQ(host.read("root/tmp/tov-sas.txt") + host.read("root/tmp/tov-usb1.txt"), "keptkept");
    host.remove("root/tmp/tov-usb1.txt");
    run_for(70s);
    EXPECT_EQ(runs("core path list") + runs("core device list"), 0U);
}

TEST_F(Collector, AnEmptyOrCutStartUpListingIsMadeAgainAndAGoodOneIsNot) {
    const std::string devices = "listings/localcli-storage-core-device-list.txt";
    const std::string version = "listings/localcli-system-version-get.txt";
    const std::string whole_version = host.read(version);
    host.write(devices, "");
    host.write(version, "");
    get_usb_dev();
    get_hdist_data();

    host.write(devices, "Display Name: Local USB Dir");
    host.write(version, whole_version);
    run_for(70s);
    EXPECT_FALSE(host.exists("root/tmp/tov-usb1.txt"));
    host.write(devices, "first\n");
    run_for(70s);
    host.write(devices, "second\n");
    run_for(70s);
    EXPECT_EQ(host.read("root/tmp/tov-usb1.txt"), "first\n");
    EXPECT_THAT(host.read("root/tmp/tov-distro.txt"), testing::StartsWith(whole_version));
    EXPECT_EQ(runs("uname -a"), 2U);
}

TEST_F(Collector, TheLogDeviceNameNeverMeetsAShell) {
    host.write("root/dev/log;>hit", std::string(70'000, 'x'));
    host.write("root/tmp/tov-usbdevname.txt", "/dev/log;>hit");
    read_usb_log();
    EXPECT_EQ(host.read("root/tmp/tov-usb3.txt").size(), 65536U);
    EXPECT_TRUE(host.exists("root/tmp/tovusb.done"));
    EXPECT_FALSE(host.exists("root/hit"));
}

}  // namespace
