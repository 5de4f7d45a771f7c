/*
 * Runs the NVMe disk collector against a sample host and checks the condition, wear and identity
 * it reports. A test edits the host's device description or PCI listing, collects through the
 * fixture, and compares the resulting row. The fixture hands the same vector of disks to each
 * collection, so one poll starts from the values of the last, and the tests on silence and
 * recovery depend on that order. The capacity test needs no host and feeds raw bytes to the
 * conversion.
 */
#include <regex>

#include "common/hardware/pci.h"
#include "common/hardware/smbios.h"
#include "common/text.h"
#include "platform/platform.h"
#include "sim/support/wire.h"
#include "tests/support/sample_host.h"
#include "vrzSe/data_access/nvme_disks.h"
#include "vrzSe/data_access/nvme_lib.h"
#include "vrzSe/data_access/pci_rows.h"

using namespace std::chrono_literals;

namespace {

constexpr char kPciListing[] = "listings/localcli-hardware-pci-list.txt";

class Nvme : public testing::Test {
protected:
    // One collection; returns the first disk.
    nvme_disk_table collect() {
        // Setup runs while the vector is still empty, which is at the first collection of a test.
        // Tests that alter the PCI listing therefore do so before their first collect().
        if (disks.empty()) {
            SmBiosInit(/*smbiosOnly=*/true);
            PCIinit();
            netsnmp_arch_pci_init();
            nvme_init();
        }
        get_nvme_disks(disks);
        // The result is a copy, so a disk that a test holds does not change with the next poll. If
        // no disk was found, at() throws and the test fails.
        return disks.at(0);
    }
    // The value is JSON text, so a number is passed bare and a list with its brackets. Only vmhba4
    // changes; vmhba5 keeps its sample values.
    void set(const std::string& key, const std::string& json) {
        host.set_device("nvme", "/vmhba4/" + key, json);
    }

    SampleHost host;
    std::vector<nvme_disk_table> disks;
};

TEST_F(Nvme, WearSteps) {
    // Wear steps up at 95, 98 and 100 percent, and the values sit on both sides of each step. 255,
    // the most a byte can hold, stays in the last step.
    for (const auto& [used, wear] :
         {std::pair{94, 2}, {95, 4}, {97, 4}, {98, 5}, {99, 5}, {100, 6}, {255, 6}}) {
        set("percent_used", std::to_string(used));
        const nvme_disk_table disk = collect();
        EXPECT_EQ(disk.wearStatus, wear) << used;
        EXPECT_EQ(disk.status, used < 100 ? kConditionOk : kConditionDegraded) << used;
    }
}

TEST_F(Nvme, EachCauseDegradesADiskWhileItLasts) {
    // 4294967297 is 2^32 + 1, which would pass for the good value 1 if it were cut to 32 bits. The
    // threshold is 70, so 70 is still ok and 71 is not.
    for (const auto& [key, bad, good] : {std::tuple{"status", "4294967297", "1"},
                                         {"critical_warning", "4", "0"},
                                         {"temperature", "71", "70"}}) {
        set(key, bad);
        EXPECT_EQ(collect().status, kConditionDegraded) << key;
        set(key, good);
        EXPECT_EQ(collect().status, kConditionOk) << key;
    }
}

TEST_F(Nvme, AnUnknownThresholdIsNeverExceeded) {
    set("failing", R"(["threshold", "namespace"])");
    const nvme_disk_table disk = collect();
    // Zero stands for an unknown threshold. Taken as a real limit, it would make the 40 degrees
    // below too hot and degrade the disk.
    EXPECT_EQ(disk.threshold_temp, 0);
    EXPECT_EQ(disk.status, kConditionOk);
    EXPECT_EQ(disk.size, 0U);
    EXPECT_EQ(disk.model, "SWIFT800N");
    EXPECT_EQ(disk.temp, 40);
}

TEST_F(Nvme, ASilentDiskKeepsItsPlaceAndItsLastValues) {
    set("failing", R"(["open"])");
    // The disk has never been opened at this point, so its bus and bay cannot depend on an answer
    // from it.
    EXPECT_EQ(collect().bus, 11);
    EXPECT_EQ(disks[0].hwloc, "Box 1 Bay 1");
    EXPECT_EQ(disks[0].status, kConditionOther);
    EXPECT_EQ(disks[0].wearStatus, kWearOther);

    set("failing", "[]");
    set("critical_warning", "1");
    collect();
    // The warning was seen in the collection above. Whichever call fails from here on, neither
    // that alarm nor the values read with it may be lost.
    for (const char* failing :
         {R"(["open"])", R"(["list"])", R"(["identify", "health", "threshold"])"}) {
        set("failing", failing);
        const nvme_disk_table disk = collect();
        EXPECT_EQ(disk.status, kConditionDegraded) << failing;
        EXPECT_EQ(disk.serialnum, "SWF0C3001") << failing;
        EXPECT_EQ(disk.temp, 40) << failing;
        EXPECT_EQ(disk.threshold_temp, 70) << failing;
    }
}

TEST_F(Nvme, OnlyItsHealthPageMakesADiskOkAgain) {
    collect();
    // Each cause is lifted while the health page is still out of reach. Silence is no proof of
    // recovery, so the disk stays degraded until the page is read again.
    for (const auto& [key, bad] : {std::pair{"failing", R"(["list"])"}, {"status", "0"}}) {
        set(key, bad);
        EXPECT_EQ(collect().status, kConditionDegraded) << key;
        set("status", "1");
        for (const char* failing : {R"(["open"])", R"(["health"])"}) {
            set("failing", failing);
            EXPECT_EQ(collect().status, kConditionDegraded) << key << failing;
        }
        set("failing", "[]");
        EXPECT_EQ(collect().status, kConditionOk) << key;
    }
    // Repeated polls update the two rows in place and append none.
    EXPECT_EQ(disks.size(), 2U);
}

// Ok for two polls without the health page, other from the third, ok at the next answer; an alarm
// outlasts the silence.
TEST_F(Nvme, ADiskWhoseHealthPageStopsAnsweringIsUnheardFromItsThirdSilentPoll) {
    const auto poll = [&] {
        // The extra second takes each call past the poll interval, so that it counts as a poll of
        // its own.
        platform::sleep(kNvmePollInterval + 1s);
        return collect().status;
    };
    ASSERT_EQ(collect().status, kConditionOk);
    // The second pass starts after an answered poll, which shows that one answer resets the count
    // of silent polls.
    for (const char* failing : {R"(["health"])", R"(["open"])"}) {
        SCOPED_TRACE(failing);
        set("failing", failing);
        EXPECT_EQ(poll(), kConditionOk);
        EXPECT_EQ(poll(), kConditionOk);
        EXPECT_EQ(poll(), kConditionOther);
        EXPECT_EQ(poll(), kConditionOther);
        EXPECT_EQ(disks[0].serialnum, "SWF0C3001");
        EXPECT_EQ(disks[0].percentused, 3);
        set("failing", "[]");
        EXPECT_EQ(poll(), kConditionOk);
    }
    // Nor is a disk heard while the driver does not answer.
    const std::string described = host.read("devices/nvme.json");
    host.remove("devices/nvme.json");
    EXPECT_EQ(poll(), kConditionOk);
    EXPECT_EQ(poll(), kConditionOk);
    EXPECT_EQ(poll(), kConditionOther);
    host.write("devices/nvme.json", described);
    EXPECT_EQ(poll(), kConditionOk);

    set("critical_warning", "1");
    ASSERT_EQ(poll(), kConditionDegraded);
    set("failing", R"(["health"])");
    // Four rounds go beyond the third silent poll, where a disk that was ok would turn to other.
    for (int round = 0; round < 4; ++round) EXPECT_EQ(poll(), kConditionDegraded);
}

TEST_F(Nvme, DisksThatThePciListingLacksShareARecordThatShowsTheWorst) {
    // The longer names no longer match either adapter, so both disks end up with the same address
    // and are merged into one record.
    host.replace(kPciListing, "vmhba4", "vmhba40");
    host.replace(kPciListing, "vmhba5", "vmhba50");
    const auto shown = [&] {
        collect();
        const auto records = worst_by_address(disks);
        EXPECT_EQ(records.size(), 1U);
        const nvme_disk_table& disk = records.at(0);
        return format("%s %s: %d, wear %d", disk.devname.c_str(), disk.hwloc.c_str(), disk.status,
                      disk.wearStatus);
    };
    EXPECT_EQ(shown(), "vmhba4 Bay 0e: 2, wear 2");
    host.set_device("nvme", "/vmhba5/percent_used", "100");
    EXPECT_EQ(shown(), "vmhba5 Bay 0e: 3, wear 6");
    set("temperature", "71");
    // Both disks are now degraded and the record bears the name of vmhba4, yet wear 6 still comes
    // from vmhba5: each value is the worst of the two.
    EXPECT_EQ(shown(), "vmhba4 Bay 0e: 3, wear 6");
}

// A function of the NVM class that another driver holds is not the NVMe driver's to list, and
// leaves the host without a disk to hear from.
TEST_F(Nvme, OnlyTheDriversOwnFunctionsAreDisksToHearFrom) {
    const std::string listing = host.read(kPciListing);
    // The newline in the pattern limits the match to the whole module name, and every matching
    // function is changed, so none is left to the driver.
    host.write(kPciListing, std::regex_replace(listing, std::regex("Module Name: nvme\n"),
                                               "Module Name: vendornvm\n"));
    collect();
    EXPECT_TRUE(no_nvme_function());
}

// The listing that fails shows no function at all, which no host without disks would show.
TEST_F(Nvme, AFailedPciListingTellsNothing) {
    host.remove(kPciListing);
    collect();
    EXPECT_FALSE(no_nvme_function());
}

TEST_F(Nvme, BayFromADescriptionWithoutBdf) {
    host.replace(kPciListing, "NVMe Bay 2; relative bdf 3:00.0", "Chassis slot 00:08.0");
    collect();
    EXPECT_EQ(disks.at(1).hwloc, "Bay 7e");
}

TEST_F(Nvme, AtMost64AdaptersAreTakenAndOnlyExactNamesOpen) {
    for (int i = 0; i < 70; ++i) host.set_device("nvme", "/x" + std::to_string(i), "{}");
    collect();
    EXPECT_EQ(disks.size(), 64U);

    nvme_adapter_list list{};
    ASSERT_EQ(Nvme_GetAdapterList(list), 0);
    EXPECT_TRUE(Nvme_Open(list, "vmhba4"));
    // The first two names are a shorter and a longer form of vmhba4, which a prefix comparison
    // would accept. x9 is among the devices added above, yet it must not open either.
    for (const char* name : {"vmhba", "vmhba40", "x9"}) EXPECT_FALSE(Nvme_Open(list, name)) << name;
}

TEST(NvmeCapacity, AnInvalidBlockSizeCountsAsASector) {
    // 2048 blocks of 2^12 bytes make 8 MB. Exponents 0 and 255 give no usable block size, so 512
    // bytes are assumed and 2048 blocks make 1 MB.
    for (const auto& [exponent, megabytes] : {std::pair{12, 8U}, {0, 1U}, {255, 1U}}) {
        const auto identity = sim::Wire().put_le(0, 8, 2048).put_u8(26, 0x12).put_u8(138, exponent);
        EXPECT_EQ(nvme_capacity(identity.bytes), megabytes) << exponent;
    }
}

}  // namespace
