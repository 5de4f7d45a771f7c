// From the host's listings and the collector's files to the bytes of each record.
#include <fcntl.h>
#include <sys/stat.h>

#include "bb/feeder.h"
#include "bb/inventory_files.h"
#include "bb/inventory_records.h"
#include "bb/os_records.h"
#include "bb/state.h"
#include "bb/volumes.h"
#include "common/hardware/pci.h"
#include "common/hardware/smbios.h"
#include "common/host/os_type.h"
#include "common/host/software_table.h"
#include "common/timing.h"
#include "tests/bb/scripted_log.h"

using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Little-endian numbers of one width.
std::string numbers(size_t width, std::initializer_list<uint64_t> values) {
    sim::Wire wire;
    for (const uint64_t value : values) wire.put_le(wire.size(), width, value);
    return wire.bytes;
}

std::string strings(std::initializer_list<std::string> texts) {
    std::string bytes;
    for (const auto& text : texts) bytes += text + '\0';
    return bytes + '\0';
}

class Records : public ScriptedLog {
protected:
    // Twelve figures, 1 to 12, and then the rest.
    void sample(const std::string& rest) {
        std::string text;
        for (int line = 1; line <= 12; ++line) text += format("key %d\r\n", line);
        host.write("root/tmp/tov-bbUsg.txt", text + rest);
        get_usage_data();
    }

    // A minute on, with the static data ready.
    bool poll() {
        platform::sleep(60s);
        host.write("root/tmp/tov.done", "");
        requests.clear();
        return bb_check_kiv_status();
    }

    // A file last modified at 2017-01-02 03:04:05.000000006 UTC.
    void install(const std::string& file) {
        setenv("TZ", "UTC", 1);
        tzset();
        host.write(file, "");
        const timespec times[] = {{1483326245, 6}, {1483326245, 6}};
        ASSERT_EQ(utimensat(AT_FDCWD, host.path(file).c_str(), times, 0), 0);
    }
};

TEST_F(Records, Usage) {
    sample(
        "cpus 2\r\nused 20\r\nused 21\r\ncpus 2\r\nutil 30\r\nutil 31\r\ncores 1\r\ncore 40\r\n");
    EXPECT_FALSE(host.exists("root/tmp/tov-bbUsg.txt"));
    BB_LOG_OS_USAGE();
    BB_LOG_MEMORY_USAGE();
    EXPECT_THAT(blobs(11), ElementsAre(numbers(4, {1, 2, 3, 4, 5})));
    EXPECT_THAT(blobs(12), ElementsAre(numbers(8, {8 + 9 + 10, 7, 8, 9})));

    // What is unreadable or missing keeps its value. Only two of these counts make a record.
    for (const char* rest : {"cpus 2\nused\nused 22", "cpus 120", "cpus 121", "cpus 0", "cpus -3",
                             "cpus 99999999999"}) {
        sample(rest);
        BB_LOG_PROCESSOR_USAGE();
    }
    const std::string two = numbers(4, {20, 30, 22, 31});
    EXPECT_THAT(blobs(13), ElementsAre(two, two + std::string(118 * 8, '\0')));
}

TEST_F(Records, AFailedExchangeCostsOnlyItsOwnUsageRecord) {
    sample("cpus 1\nused 20\ncpus 1\nutil 30\n");
    refuse(BB_DETAILS, Wire(11));
    BB_LOG_OS_USAGE();
    BB_LOG_MEMORY_USAGE();
    BB_LOG_PROCESSOR_USAGE();
    EXPECT_THAT(blobs(11), IsEmpty());
    EXPECT_THAT(blobs(12), ElementsAre(numbers(8, {8 + 9 + 10, 7, 8, 9})));
    EXPECT_THAT(blobs(13), ElementsAre(numbers(4, {20, 30})));
}

TEST(Feeder, GivesUpOnASilentProcessorAndForGoodWhenStopping) {
    SampleHost host;
    FakeChannel channel(13);
    BB_LOG_OS_USAGE();
    EXPECT_TRUE(Zel_reset);
    EXPECT_TRUE(channel.receive());
    EXPECT_FALSE(channel.receive());

    tov_running = 0;
    BB_LOG_OS_SHUTDOWN();
    EXPECT_TRUE(channel.receive());
    EXPECT_FALSE(channel.receive());

    const auto gave_up = platform::steady_clock();
    BB_LOG_OS_SHUTDOWN();
    EXPECT_EQ(platform::steady_clock(), gave_up);
}

TEST_F(Records, OsInformationWithoutAndWithAnIdentity) {
    EXPECT_TRUE(BB_LOG_OS_INFORMATION());
    host.write("root/tmp/tov-distro.txt", host.read("listings/localcli-system-version-get.txt") +
                                              host.read("listings/uname-a.txt"));
    EXPECT_TRUE(BB_LOG_OS_INFORMATION());
    EXPECT_THAT(blobs(3),
                ElementsAre("\5\5" + numbers(2, {64, 0, 0, 0, 0, 0}) + strings({"", ""}),
                            "\5\5" + numbers(2, {64, 6, 5, 1234567 % 65536, 0, 0}) +
                                strings({"VMware ESXi", "6.5.0 Build-1234567 Update 1 Patch 26"})));
}

TEST_F(Records, ABootRecordThatFailedIsNotTriedAgain) {
    refuse(BB_DETAILS, answer(3));
    BB_LOG_OS_BOOT();
    BB_LOG_OS_BOOT();
    EXPECT_THAT(blobs(1), IsEmpty());
}

TEST_F(Records, DriversAndNamesThatAShellWouldObey) {
    SmBiosInit(false);
    PCIinit();
    init_sw_installed_table();
    install("root/usr/lib/vmware/vmkmod/nwren");
    install("root/%s$(>hit)");
    host.write("listings/localcli-system-module-list.txt",
               "Name\n----\nvmkernel\nnwren true\nx;>hit\n");
    host.write("listings/localcli-system-module-get-m-x;>hit.txt", "  Module File: /%s$(>hit)\n");
    BB_GET_DRIVER_DATA();
    EXPECT_THAT(host.read("root/tmp/tov-bbDrv.txt"), testing::StartsWith("3\r\nnwren |  /usr/"));
    EXPECT_FALSE(host.exists("root/hit"));

    EXPECT_TRUE(BB_LOG_DRIVER());
    const std::string stamp = " 2017-01-02 03:04:05.000000006 +0000 ";
    EXPECT_THAT(
        blobs(5),
        ElementsAre("\1\0"s + strings({"nwren ", "  /usr/lib/vmware/vmkmod/nwren ", "  3.1.4-2 ",
                                       stamp, " Sample Vendor ", " 0000:02:00:00 0000:02:00:01"}),
                    "\1\0"s + strings({"x;>hit ", "  /%s$(>hit) ", "  ", stamp, " VMware ", " "})));
    EXPECT_TRUE(sim::fs::is_empty(host.path("root/tmp")));
}

TEST_F(Records, ServicesOnEachPlatform) {
    install("root/etc/init.d/tovd");
    host.write("listings/ps-Ccu.txt",
               "WID\n- - - -\n1 1 tovd-a tovd -x\n2 2 lost /no/file\n3 3 idle\n\n");
    host.write("listings/ps-C.txt", "WID\n1 1 five /etc/init.d/tovd\n");
    host.write("listings/ps-ea.txt", "PID\n1 ? 00:00 classic\n");
    const auto log = [](EsxiLevel level, bool classic) {
        isVMwareESXi_5 = level;
        isVMwareClassic = classic;
        BB_GET_SERVICE_DATA();
        EXPECT_TRUE(BB_LOG_SERVICE());
    };
    log(kEsxi6x, false);
    log(kEsxi5x, false);
    log(kEsxiOther, true);
    const std::string stamp = "2017-01-02 03:04:05.000000006";
    EXPECT_THAT(blobs(6),
                ElementsAre("\1\0"s + strings({"tovd-a", "tovd", "N/A", stamp, "Vantrelco"}),
                            "\1\0"s + strings({"lost", "/no/file", "N/A", " ", "VMware"}),
                            "\1\0"s + strings({"idle", "", "N/A", " ", "VMware"}),
                            "\3\0"s + strings({"five", "/etc/init.d/tovd", "N/A", stamp, "VMware"}),
                            "\3\0"s + strings({"classic", "classic", "N/A", " ", "VMware"})));

    EXPECT_TRUE(BB_LOG_SERVICE());  // no file
    host.write("root/tmp/tov-bbSvc.txt", "");
    EXPECT_FALSE(BB_LOG_SERVICE());
}

TEST_F(Records, SoftwareMarksItsFirstAndLastPackage) {
    sim::fs::remove_all(host.path("root/var/db"));
    sim::fs::remove_all(host.path("root/locker"));
    EXPECT_FALSE(BB_LOG_SOFTWARE());
    for (const std::string name : {"a", "b", "c"}) {
        host.write("root/var/db/esximg/vibs/" + name + ".xml", "<name>" + name + "</name>\n");
        EXPECT_TRUE(BB_LOG_SOFTWARE());
    }
    std::vector<int> flags;
    for (const auto& blob : blobs(7)) flags.push_back(blob.at(0));
    EXPECT_THAT(flags, ElementsAre(3, 1, 2, 1, 0, 2));
}

TEST_F(Records, VolumesAreLoggedWhenSomethingChanged) {
    const std::string list = "listings/localcli-storage-filesystem-list.txt";
    const std::string df = "listings/df-u.txt";
    const std::string long_id(70, 'u');
    const auto row = [](const char* name, const std::string& id, const char* size) {
        return format("%-8s%-72s%-8s%-9s%s\n", name, id.c_str(), "Mounted", size, "Free");
    };
    const auto level = [](int percent, const std::string& id) {
        return Wire().put_u8(0, percent).put_text(1, 64, id.substr(0, 63)).bytes;
    };
    host.write(list, row("Volume", "UUID", "Size") + "---\n" + row("a b", "id1", "1048576") +
                         row("big", long_id, "4194303") + "short\n");
    host.write(df,
               "Use%\nt 1 1 1 25% /v/id1\nt 1 1 1 50% /v/" + long_id + "\nt 1 1 1 7 /v/other\n");
    bb_get_volumes(true);
    EXPECT_THAT(
        blobs(21),
        ElementsAre("\1\0"s + numbers(8, {1048576}) + strings({"id1", "a b", "Bytes"}),
                    "\2\0"s + numbers(8, {3}) + strings({long_id.substr(0, 63), "big", "MB"}),
                    "\3\0"s + numbers(8, {0}) + strings({"", "short", "Bytes"})));
    EXPECT_THAT(blobs(22), ElementsAre(level(25, "id1"), level(50, long_id), level(0, "other")));

    requests.clear();
    bb_get_volumes(false);
    EXPECT_THAT(requests, IsEmpty());
    host.replace(df, "50%", "51%");
    bb_get_volumes(false);
    EXPECT_THAT(blobs(22), ElementsAre(level(51, long_id)));

    requests.clear();
    host.replace(list, "short\n", "");
    bb_get_volumes(false);
    EXPECT_EQ(blobs(21).size(), 2U);
    EXPECT_EQ(blobs(22).size(), 3U);

    // A listing that fails keeps the volumes, and tells of no change.
    host.write(list, "");
    host.write("listings/localcli-storage-filesystem-list.fails", "");
    for (const bool volInit : {false, true}) {
        requests.clear();
        bb_get_volumes(volInit);
        EXPECT_THAT(blobs(21), IsEmpty());
        EXPECT_EQ(blobs(22).size(), volInit ? 3U : 0U);
    }
}

TEST(Volumes, ASizeIsReadUnderEitherAlignment) {
    const auto volumes =
        parse_volumes(Lines("Type            Size          Free\n---\n"
                            "VMFS-5  890131972096  102653184000\n"
                            "vfat               7  102653184000\n"));
    EXPECT_EQ(volumes.at(0).MaxCapacity, 890131972096U >> 20);
    EXPECT_EQ(volumes.at(1).MaxCapacity, 7U);
}

TEST_F(Records, TheStaticDataIsAskedForAgainWhenTheRequestVanishes) {
    sim::when_idle([&] {
        host.remove("root/tmp/bbstatic");
        sim::when_idle([&] {
            EXPECT_TRUE(host.exists("root/tmp/bbstatic"));
            host.write("root/tmp/tov.done", "");
        });
    });
    BB_HANDLE_ZEL_RESET();
    EXPECT_TRUE(bb_check_kiv_status());
}

TEST_F(Records, TheStatusPollRepeatsAfterAResetButNotForARefusedRecord) {
    BB_LOG_OS_BOOT();
    EXPECT_FALSE(poll());

    BB_HANDLE_ZEL_RESET();
    // A second reset costs one software record, and the catalogue that had just been sent.
    objection = [&](const Wire& request) {
        return is(request, BB_LOG_BLOB) && blobs(7).size() == 2 ? std::optional(answer(5))
                                                                : std::nullopt;
    };
    EXPECT_TRUE(poll());
    objection = nullptr;
    EXPECT_TRUE(poll());
    EXPECT_EQ(sent(BB_DESCRIPTOR).size(), 101U);
    EXPECT_FALSE(poll());

    // The only record of its kind, and one among several.
    objection = [&](const Wire& request) {
        const bool unwanted =
            contains(request.bytes, "nwren") || (is(request, BB_DETAILS) && request.u8(28) == 3);
        return unwanted ? std::optional(answer(3)) : std::nullopt;
    };
    BB_HANDLE_ZEL_RESET();
    EXPECT_TRUE(poll());
    EXPECT_EQ(blobs(7).size(), get_software_installed_table().size());
    EXPECT_EQ(sent(BB_OS_ALLOCATE).size(), 1U);
    EXPECT_FALSE(poll());
}

// The queries of every minute. The first failure may be a reset, and one that repeats is not; a
// processor that turns down the status poll of a handle still knows the handle.
TEST_F(Records, AQueryThatIsRefusedForGoodRenewsTheClassAtMostOnce) {
    struct Case {
        uint64_t query;
        Wire refusal;
        bool first_is_reset;
    };
    const Case cases[] = {
        {BB_STATUS_GET, answer(3), false},
        {BB_STATUS_GET, Wire(11), true},
        {BB_INFO_GET, answer(3), true},
        {BB_INFO_GET, Wire(11), true},
    };
    BB_LOG_OS_BOOT();
    EXPECT_FALSE(poll());
    for (const auto& [query, refusal, first_is_reset] : cases) {
        SCOPED_TRACE(testing::Message() << query << " " << refusal.size());
        objection = [&](const Wire& request) {
            const bool asked = request.le(8, 4) == BB_CONTROL && request.le(12, 4) == query;
            return asked ? std::optional(refusal) : std::nullopt;
        };
        for (int minute = 0; minute < 3; ++minute) {
            bb_disabled();
            const bool reset = first_is_reset && minute == 0;
            EXPECT_EQ(poll(), reset) << minute;
            EXPECT_EQ(sent(BB_REGISTER).size(), reset ? 2U : 0U) << minute;
        }
        objection = nullptr;
        bb_disabled();
        EXPECT_FALSE(poll());
    }
}

}  // namespace
