// From the listings and the disks, through the disk file, to the rows.
#include "vrzIde/data_access/disks.h"

#include "common/smbios.h"
#include "tests/support/sample_host.h"
#include "vrzIde/data_access/collect.h"
#include "vrzIde/data_access/controllers.h"
#include "vrzIde/vrzIde.h"

namespace {

using Row = vrzIdeAtaDiskTable_entry;

const std::string kHdd = "t10.ATA_____TERN2000HD_____TRN0A1001";
const std::string kSsd = "t10.ATA_____PIPIT480_SSD___PPT0B2002";
const std::string kNodes = "/vmfs/devices/disks/";
const std::string kDevices = "listings/localcli-storage-core-device-list.txt";
const std::string kPaths = "listings/localcli-storage-core-path-list.txt";
const std::string kDiskFile = "root/tmp/tov-sataDisk.txt";
const std::string kFlag = "root/tmp/tovide.done";

class Sata : public testing::Test {
protected:
    Sata() {
        init_agent("test");
        SmBiosInit(/*smbiosOnly=*/false);
        PCIinit();
    }

    void set_disk(const std::string& disk, const std::string& key, const std::string& json) {
        host.set_device("disks", "/~1vmfs~1devices~1disks~1" + disk + "/" + key, json);
    }

    // Collects and loads, and returns one disk's row.
    Row refresh(int number) {
        get_ide_data(false);
        forceRefreshIde = true;
        EXPECT_EQ(netsnmp_arch_idedisk_container_load(rows), 0);
        const Row* row = rows.find({1, number});
        return row != nullptr ? *row : Row{};
    }

    SampleHost host;
    mib::Container<Row> rows;
};

TEST_F(Sata, TheCollectorLeavesTheDiskFileAndItsFlagOnly) {
    get_ide_data(false);
    EXPECT_EQ(host.read(kDiskFile), "Host 0  Disk 1 Size 1907729 \r\ndname " + kNodes + kHdd +
                                        " \r\nTRN0A1001  TERN2000HD  TH04  active  0  60\r\n"
                                        "Host 0  Disk 2 Size 457862 \r\ndname " +
                                        kNodes + kSsd +
                                        " \r\nPPT0B2002  PIPIT480  PS12  active  1  70\r\n");
    EXPECT_TRUE(host.exists(kFlag));
    EXPECT_EQ(std::distance(sim::fs::directory_iterator(host.path("root/tmp")), {}), 2);
}

TEST_F(Sata, NothingIsDeliveredFromAnEmptyOrCutListing) {
    const std::string listing = host.read(kDevices);
    for (const size_t length : {size_t{0}, listing.find("Is SSD: true")}) {
        host.write(kDevices, listing.substr(0, length));
        get_ide_data(false);
        EXPECT_FALSE(host.exists(kFlag) || host.exists(kDiskFile)) << length;
    }
    EXPECT_FALSE(host.exists("root/opt/tov/tov-no-ide.done"));

    host.write("root/tmp/tov-sata-dev.txt", "");
    get_ide_data(true);
    EXPECT_TRUE(host.exists("root/opt/tov/tov-no-ide.done"));
    EXPECT_FALSE(host.exists("root/tmp/tov-sata-dev.txt"));
}

TEST_F(Sata, AControllerInASlotIsNoHost) {
    host.replace("root/opt/tov/pcilist.txt", "Device Class: 0x0106", "Device Class: 0x0104");
    host.replace("root/opt/tov/pcilist.txt", "Device Class: 0x0107", "Device Class: 0x0106");
    PCI_deInit();
    PCIinit();
    EXPECT_EQ(getSataHosts(), 0);
    get_ide_data(false);
    EXPECT_EQ(host.count("log/commands", "storage core"), 0U);
}

TEST_F(Sata, TheIdentifierNeverMeetsAShell) {
    host.replace(kDevices, "(" + kHdd, "(x;>hit;");
    host.write("listings/localcli-storage-core-device-smart-get-d-x;>hit;.txt",
               "Driver Rated Max Temperature  55     0          0\n");
    EXPECT_EQ(refresh(1).vrzIdeAtaDiskTemperatureThreshold, 55);
    EXPECT_FALSE(host.exists("root/hit"));
}

TEST_F(Sata, FieldsStayAlignedWhateverIsMissing) {
    set_disk(kHdd, "serial", R"("A B\nC")");
    set_disk(kSsd, "failing", R"(["serial", "identify"])");
    host.write(kPaths, "");
    EXPECT_EQ(refresh(1).vrzIdeAtaDiskSerialNumber, "A_B_C");
    const Row row = refresh(2);
    EXPECT_EQ(row.vrzIdeAtaDiskSerialNumber, "");
    EXPECT_EQ(row.vrzIdeAtaDiskModel, "PIPIT480");
    EXPECT_EQ(row.vrzIdeAtaDiskFwRev, "PS12");
    EXPECT_EQ(row.vrzIdeAtaDiskStatus, 1);
    EXPECT_EQ(row.vrzIdeAtaDiskMediaType, 3);
    EXPECT_EQ(row.vrzIdeAtaDiskMaximumOperatingTemp, 70);
}

TEST(SataPaths, ADiskNeverTakesTheStateOfAnother) {
    const std::string listing =
        "sata.vmhba0-sata.0:0-disk2:\n   Adapter: vmhba0\n\n"
        "sata.vmhba0-sata.0:1-disk10:\n   Adapter: vmhba0\n   State: active\n\n"
        "sata.vmhba0-sata.0:2-disk1:\n   Adapter: vmhba0\n   State: dead\n";
    EXPECT_EQ(find_sata_path(listing, "disk1").state, "dead");
    EXPECT_EQ(find_sata_path(listing, "disk2").state, "");
}

TEST_F(Sata, Wear) {
    using Columns = std::array<int, 4>;  // status, hours, percentage used, remaining hours
    const auto columns = [&] {
        const Row row = refresh(2);
        return Columns{row.vrzIdeAtaDiskSSDWearStatus, row.vrzIdeAtaDiskPowerOnHours,
                       row.vrzIdeAtaDiskSSDPercntEndrnceUsed,
                       row.vrzIdeAtaDiskSSDEstTimeRemainingHours};
    };
    const struct {
        int hours, used;
        Columns expected;
    } cases[] = {
        {1000, 0, {2, 1000, 0, -1}},    {0, 5, {2, 0, 5, -1}},
        {1000, 94, {2, 1000, 94, 63}},  {1000, 95, {4, 1000, 95, 52}},
        {1000, 97, {4, 1000, 97, 30}},  {1000, 98, {5, 1000, 98, 20}},
        {1000, 100, {6, 1000, 100, 0}}, {1000, 255, {6, 1000, 255, 0}},
        {65535, 99, {5, -1, -1, -1}},   {INT_MAX, 1, {2, INT_MAX, 1, INT_MAX}},
    };
    for (const auto& [hours, used, expected] : cases) {
        set_disk(kSsd, "power_on_hours", std::to_string(hours));
        set_disk(kSsd, "endurance_used", std::to_string(used));
        EXPECT_EQ(columns(), expected) << used << " % after " << hours << " hours";
    }
    set_disk(kSsd, "failing", R"(["statistics"])");
    EXPECT_EQ(columns(), (Columns{1, -1, -1, -1}));
}

TEST_F(Sata, AnSsdThatNeverOpenedIsNotTakenForNew) {
    host.remove("root" + kNodes + kSsd);
    const Row row = refresh(2);
    EXPECT_EQ(row.vrzIdeAtaDiskSSDWearStatus, 1);
    EXPECT_EQ(row.vrzIdeAtaDiskSSDPercntEndrnceUsed, -1);
}

TEST_F(Sata, ARowFollowsItsRecordAndOutlivesIt) {
    refresh(1);
    set_disk(kHdd, "serial", R"("SPARE")");
    EXPECT_EQ(refresh(1).vrzIdeAtaDiskSerialNumber, "SPARE");

    // The SSD moves up, and cannot be asked: nothing of the first disk may remain in its row.
    const std::string listing = host.read(kDevices);
    host.write(kDevices, listing.substr(listing.find(kSsd)));
    host.remove("root" + kNodes + kSsd);
    const Row row = refresh(1);
    EXPECT_EQ(row.vrzIdeAtaDiskModel + row.vrzIdeAtaDiskFwRev + row.vrzIdeAtaDiskSerialNumber,
              "PIPIT480PS12");
    EXPECT_EQ(row.vrzIdeAtaDiskCapacity, 457862);
    EXPECT_EQ(row.vrzIdeAtaDiskMediaType, 3);
    EXPECT_EQ(row.vrzIdeAtaDiskCurrTemperature, 0);
    EXPECT_NE(rows.find({1, 2}), nullptr);
}

TEST_F(Sata, AFailureFoundAtStartIsNotHidden) {
    host.replace(kPaths, "State: active", "State: dead");
    get_ide_data(false);
    init_vrzIde();
    EXPECT_EQ(mib::kIdeGroup.condition(), 4);

    // Neither does a delivery without its file make it good.
    host.remove(kDiskFile);
    host.write(kFlag, "");
    check_ide_drv_status();
    EXPECT_FALSE(host.exists(kFlag));
    EXPECT_EQ(mib::kIdeGroup.condition(), 4);
}

}  // namespace
