// From the listings and the disks, through the disk file, to the rows.
#include "vrzIde/data_access/disks.h"

#include <sys/stat.h>

#include "common/hardware/smbios.h"
#include "common/text.h"
#include "platform/platform.h"
#include "tests/support/sample_host.h"
#include "vrzIde/data_access/collect.h"
#include "vrzIde/data_access/controllers.h"
#include "vrzIde/vrzIde.h"

using namespace std::literals;
using testing::ElementsAre;

namespace {

using Row = vrzIdeAtaDiskTable_entry;

// The sample host's two SATA disks. The hard disk has port 0 and row 1, the SSD has port 1 and row
// 2, and most tests below rely on these places.
const std::string kHdd = "t10.ATA_____TERN2000HD_____TRN0A1001";
const std::string kSsd = "t10.ATA_____PIPIT480_SSD___PPT0B2002";
const std::string kNodes = "/vmfs/devices/disks/";
const std::string kDevices = "listings/localcli-storage-core-device-list.txt";
const std::string kPaths = "listings/localcli-storage-core-path-list.txt";
// Only the beginning of a file name: the disk's identifier and ".txt" complete it, so each disk
// has a SMART listing of its own.
const std::string kSmart = "listings/localcli-storage-core-device-smart-get-d-";
const std::string kDiskFile = "root/tmp/tov-sataDisk.txt";
const std::string kFlag = "root/tmp/tovide.done";

class Sata : public testing::Test {
protected:
    Sata() {
        // The members are built before this body runs, so the sample host is in place when the
        // agent, SMBIOS and the PCI list are set up. The collector needs the PCI list to tell
        // whether there is a SATA host.
        init_agent("test");
        SmBiosInit(/*smbiosOnly=*/false);
        PCIinit();
    }

    void set_disk(const std::string& disk, const std::string& key, const std::string& json) {
        // The path is a JSON pointer, in which "~1" stands for a slash inside a key, so the whole
        // device path is one key. The value is JSON text, so a string needs its own quotes within
        // it.
        host.set_device("disks", "/~1vmfs~1devices~1disks~1" + disk + "/" + key, json);
    }

    // Collects and loads, and returns one disk's row.
    Row refresh(int number) {
        // One full pass: the collector writes the disk file and its flag, and the load takes them
        // into `rows`. A number without a row gives a default Row, so a test that expects zeros or
        // empty text should also know that the row is there.
        get_ide_data(false);
        forceRefreshIde = true;
        EXPECT_EQ(netsnmp_arch_idedisk_container_load(rows), 0);
        const Row* row = rows.find({1, number});
        return row != nullptr ? *row : Row{};
    }

    // Collects, loads whatever was delivered, and gives each row as "SERIAL=STATUS".
    std::vector<std::string> table() {
        get_ide_data(false);
        return load();
    }

    std::vector<std::string> load() {
        // Loads without collecting, so a test can supply a disk file written by hand, or none. The
        // flag is set before each load, so that no test depends on its surviving the last one.
        forceRefreshIde = true;
        netsnmp_arch_idedisk_container_load(rows);
        std::vector<std::string> found;
        rows.for_each([&](const mib::Index&, const Row& row) {
            found.push_back(row.vrzIdeAtaDiskSerialNumber + "=" +
                            std::to_string(row.vrzIdeAtaDiskStatus));
        });
        return found;
    }

    void kill_path(const std::string& disk) {
        std::string listing = host.read(kPaths);
        // Replaces the first "active" behind the disk's first mention. The disk must be listed
        // with an active path: otherwise the next disk's path is changed, or, if no "active"
        // follows, replace throws.
        host.write(kPaths, listing.replace(listing.find("active", listing.find(disk)), 6, "dead"));
    }

    void pull(const std::string& disk) {
        for (const auto& file : {kDevices, kPaths}) {
            // The two line ends put in front let the first block be found like the others, by the
            // blank line before it; substr(2) takes them off again. For the last block the second
            // find gives npos, and erase runs to the end. The disk must be in both listings, since
            // for an unknown one rfind starts at the end and finds the last block.
            std::string listing = "\n\n" + host.read(file);
            const size_t start = listing.rfind("\n\n", listing.find(disk));
            listing.erase(start, listing.find("\n\n", start + 2) - start);
            host.write(file, listing.substr(2));
        }
    }

    // A disk that is named after its serial number, at the head of both listings.
    void plug_in(const std::string& serial, int port) {
        // Sets up all that a disk needs: its device node, the answers of its driver, and a block
        // in each listing. The port decides which row it gets: port 0 is the hard disk's, port 1
        // the SSD's. Model, firmware and size are left out, so these fields come out empty or
        // zero.
        const std::string disk = "t10." + serial;
        host.write("root" + kNodes + disk, "");
        host.set_device("disks", "/~1vmfs~1devices~1disks~1" + disk,
                        R"({"protocol": "ata", "serial": ")" + serial + "\"}");
        host.write(kDevices, "   Display Name: Local ATA Disk (" + disk + ")\n   Devfs Path: " +
                                 kNodes + disk + "\n   Is SSD: false\n\n" + host.read(kDevices));
        host.write(kPaths,
                   format("sata.vmhba0-sata.0:%d-%s:\n   State: active\n\n", port, disk.c_str()) +
                       host.read(kPaths));
    }

    SampleHost host;
    // Kept from load to load within a test. That rows stand, change hands or keep their readings
    // can be seen only because the same container is loaded again.
    mib::Container<Row> rows;
};

TEST_F(Sata, TheCollectorLeavesTheDiskFileAndItsFlagOnly) {
    get_ide_data(false);
    // Each disk has three lines: its numbers and size, its device path, and its details. The space
    // in the SSD's model is written as %20, since fields are parted by spaces. The 1 and the 0
    // tell an SSD from a hard disk, and the last figure is the highest operating temperature.
    EXPECT_EQ(host.read(kDiskFile), "Host 0  Disk 1 Size 1907729 \r\ndname " + kNodes + kHdd +
                                        " \r\nTRN0A1001  TERN2000HD  TH04  active  0  60\r\n"
                                        "Host 0  Disk 2 Size 457862 \r\ndname " +
                                        kNodes + kSsd +
                                        " \r\nPPT0B2002  PIPIT480%20SSD  PS12  active  1  70\r\n");
    EXPECT_TRUE(host.exists(kFlag));
    // Two entries, the disk file and its flag: whatever else the collector wrote on its way is
    // gone.
    EXPECT_EQ(std::distance(sim::fs::directory_iterator(host.path("root/tmp")), {}), 2);
}

TEST_F(Sata, NothingIsDeliveredFromAnEmptyOrCutListing) {
    const std::string listing = host.read(kDevices);
    // Nothing at all, a cut just before the SSD's last field, and one inside its value, which
    // leaves "Is SSD: tr". A listing cut like this must not pass for one with fewer disks.
    for (const size_t length :
         {size_t{0}, listing.find("Is SSD: true"), listing.find("Is SSD: true") + 10}) {
        host.write(kDevices, listing.substr(0, length));
        get_ide_data(false);
        EXPECT_FALSE(host.exists(kFlag) || host.exists(kDiskFile)) << length;
    }
    // The marker for a host without such disks may not follow from a listing that failed, only
    // from the call with true below.
    EXPECT_FALSE(host.exists("root/opt/tov/tov-no-ide.done"));

    host.write("root/tmp/tov-sata-dev.txt", "");
    get_ide_data(true);
    EXPECT_TRUE(host.exists("root/opt/tov/tov-no-ide.done"));
    EXPECT_FALSE(host.exists("root/tmp/tov-sata-dev.txt"));
}

// The answer that there is no disk: an empty file, which leaves the rows as they stand.
TEST_F(Sata, AWholeListingWithoutADiskOfTheHostIsAnAnswer) {
    // The dead path gives the rows and the group a 4. An answer that there is no disk must not
    // clear it, and a listing that is no answer must not either.
    kill_path(kSsd);
    ASSERT_THAT(table(), ElementsAre("TRN0A1001=2", "PPT0B2002=4"));
    pull(kHdd);
    pull(kSsd);
    const std::string sas_disk_only = host.read(kDevices);
    const std::string with_its_path = host.read(kPaths);
    pull("naa.5a51000000002100");
    const std::string no_ata_disk = host.read(kDevices);
    const std::string without_its_path = host.read(kPaths);

    // The SAS disk counts as a disk of another controller only while its path says so. Without the
    // path the question stays open and no file is delivered. An empty or cut device listing is no
    // answer either, even when no ATA disk is in it.
    const struct {
        std::string devices, paths;
        bool answer;
    } cases[] = {
        {sas_disk_only, with_its_path, true},
        {sas_disk_only, without_its_path, false},  // it may yet be shown on the embedded one
        {no_ata_disk, without_its_path, true},
        {no_ata_disk.substr(0, no_ata_disk.rfind("Is SSD:")), without_its_path, false},
        {"", without_its_path, false},
    };
    for (const auto& [devices, paths, answer] : cases) {
        host.write(kDevices, devices);
        host.write(kPaths, paths);
        // The file of the round before is removed, so that its presence below tells of this round
        // alone.
        host.remove(kDiskFile);
        EXPECT_THAT(table(), ElementsAre("TRN0A1001=2", "PPT0B2002=4"));
        EXPECT_EQ(host.exists(kDiskFile) && host.read(kDiskFile).empty(), answer) << devices;
        EXPECT_EQ(mib::kIdeGroup.condition(), 4);
    }

    // With a container that has no rows there is nothing to preserve, so the same answer brings
    // the group to 2.
    mib::Container<Row> none;
    mib::kIdeGroup.announce();
    host.write(kDevices, no_ata_disk);
    get_ide_data(false);
    forceRefreshIde = true;
    EXPECT_EQ(netsnmp_arch_idedisk_container_load(none), 0);
    EXPECT_EQ(none.size(), 0U);
    EXPECT_EQ(mib::kIdeGroup.condition(), 2);
}

TEST_F(Sata, AControllerInASlotIsNoHost) {
    // 0x0106 is the PCI class of a SATA controller and 0x0107 that of a SAS controller. The order
    // matters: the other way round, the second replacement could catch the line that the first had
    // just written.
    host.replace("root/opt/tov/pcilist.txt", "Device Class: 0x0106", "Device Class: 0x0104");
    host.replace("root/opt/tov/pcilist.txt", "Device Class: 0x0107", "Device Class: 0x0106");
    PCI_deInit();
    PCIinit();
    EXPECT_EQ(getSataHosts(), 0);
    EXPECT_TRUE(lacks_sata_host());
    get_ide_data(false);
    // Without a SATA host the collector does not even ask for the storage listings.
    EXPECT_EQ(host.count("log/commands", "storage core"), 0U);

    // Nor is there one when the PCI listing could not be read, but that is no answer.
    host.remove("root/opt/tov/pcilist.txt");
    host.remove("listings/localcli-hardware-pci-list.txt");
    PCI_deInit();
    PCIinit();
    EXPECT_FALSE(lacks_sata_host());
}

TEST_F(Sata, TheIdentifierNeverMeetsAShell) {
    // A shell would read this identifier as several commands and create the file "hit". The 55
    // shows that it reached the command as one argument, with each character as it is listed.
    host.replace(kDevices, "(" + kHdd, "(x;>hit;");
    host.write("listings/localcli-storage-core-device-smart-get-d-x;>hit;.txt",
               "Driver Rated Max Temperature  55     0          0\n");
    EXPECT_EQ(refresh(1).vrzIdeAtaDiskTemperatureThreshold, 55);
    EXPECT_FALSE(host.exists("root/hit"));
}

// Through the disk file, whose fields are single words.
TEST_F(Sata, ModelsAndSerialNumbersAreKeptWhole) {
    host.replace(kDevices, "Model: TERN2000HD", "Model: Kestrel SX 480G  \tX");
    // The serial number loses its leading blanks and ends at the NUL. Its own "%20" has to survive
    // a file in which %20 stands for a space, and a lone "-" has to come back as a serial number.
    set_disk(kHdd, "serial", R"("  KS_48.0-1 %20 \u0000X")");
    set_disk(kSsd, "serial", R"("-")");
    const Row row = refresh(1);
    EXPECT_EQ(row.vrzIdeAtaDiskModel, "Kestrel SX 480G");
    EXPECT_EQ(row.vrzIdeAtaDiskSerialNumber, "KS_48.0-1 %20");
    EXPECT_EQ(refresh(2).vrzIdeAtaDiskModel, "PIPIT480 SSD");
    EXPECT_EQ(refresh(2).vrzIdeAtaDiskSerialNumber, "-");
}

TEST_F(Sata, FieldsStayAlignedWhateverIsMissing) {
    set_disk(kHdd, "serial", R"("A B\nC")");
    set_disk(kSsd, "failing", R"(["serial", "identify"])");
    // Takes the SSD's port and UID from the path listing, so its path state is unknown as well as
    // its serial number.
    host.replace(kPaths, "sata.0:1-" + kSsd + ":\n   UID: sata.vmhba0-sata.0:1-" + kSsd, "");
    EXPECT_EQ(refresh(1).vrzIdeAtaDiskSerialNumber, "A B");
    const Row row = refresh(2);
    // Each missing field still holds its place in the record. If it were skipped, the model would
    // move into the serial number and each later field one place forward. The firmware is the
    // listing's short PS12, as IDENTIFY fails.
    EXPECT_EQ(row.vrzIdeAtaDiskSerialNumber, "");
    EXPECT_EQ(row.vrzIdeAtaDiskModel, "PIPIT480 SSD");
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
    // disk1 is also the beginning of disk10, which stands earlier and is active, so the name has
    // to match to its end. disk2 has no state, and the search must not run on into the next block.
    EXPECT_EQ(find_path(listing, "sata.", "disk1").state, "dead");
    EXPECT_EQ(find_path(listing, "sata.", "disk2").state, "");
}

TEST_F(Sata, Wear) {
    using Columns = std::array<int, 4>;  // status, hours, percentage used, remaining hours
    const auto columns = [&] {
        const Row row = refresh(2);
        return Columns{row.vrzIdeAtaDiskSSDWearStatus, row.vrzIdeAtaDiskPowerOnHours,
                       row.vrzIdeAtaDiskSSDPercntEndrnceUsed,
                       row.vrzIdeAtaDiskSSDEstTimeRemainingHours};
    };
    // The remaining hours are hours * (100 - used) / used, rounded down: 1000 * 6 / 94 = 63. With
    // no wear or no hours there is nothing to reckon from, and the result is -1. From 100 upwards
    // it is 0. The status changes at 95, 98 and 100. 65535 hours are not taken as a reading,
    // though the status still follows from the 99. For INT_MAX the product exceeds an int, and the
    // result is held at INT_MAX.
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
}

TEST_F(Sata, ADiskThatStopsAnsweringKeepsItsReadings) {
    const auto readings = [&] {
        const Row row = refresh(2);
        return format("%s %s %s %d %d, wear %d %d %d %d, temperature %d %d",
                      row.vrzIdeAtaDiskSerialNumber.c_str(), row.vrzIdeAtaDiskModel.c_str(),
                      row.vrzIdeAtaDiskFwRev.c_str(), row.vrzIdeAtaDiskCapacity,
                      row.vrzIdeAtaDiskMediaType, row.vrzIdeAtaDiskSSDWearStatus,
                      row.vrzIdeAtaDiskPowerOnHours, row.vrzIdeAtaDiskSSDPercntEndrnceUsed,
                      row.vrzIdeAtaDiskSSDEstTimeRemainingHours, row.vrzIdeAtaDiskCurrTemperature,
                      row.vrzIdeAtaDiskTemperatureThreshold);
    };
    set_disk(kSsd, "endurance_used", "100");
    // The firmware PS12R7C3 is longer than the PS12 of the device listing. A fall back to the
    // listing would therefore show here as a change.
    const std::string known =
        "PPT0B2002 PIPIT480 SSD PS12R7C3 457862 3, wear 6 1000 100 0, temperature 29 70";
    ASSERT_EQ(readings(), known);

    // From here each step adds to the ones before: the SMART listing stays away while the requests
    // fail in other ways. The protocol goes back to "ata" before the third step, so that the
    // requests themselves fail and not the check before them.
    host.remove(kSmart + kSsd + ".txt");
    EXPECT_EQ(readings(), known) << "no SMART listing";
    set_disk(kSsd, "protocol", R"("scsi")");
    EXPECT_EQ(readings(), known) << "rejects the commands";
    set_disk(kSsd, "protocol", R"("ata")");
    set_disk(kSsd, "failing", R"(["serial", "identify", "statistics", "sct"])");
    EXPECT_EQ(readings(), known) << "fails them";
    host.remove("root" + kNodes + kSsd);
    EXPECT_EQ(readings(), known) << "does not open";
    for (const std::string& value : {"457862"s, kNodes + kSsd, "PIPIT480 SSD"s, "PS12"s}) {
        host.replace(kDevices, value, "");
    }
    host.replace(kDevices, "Is SSD: true", "Is SSD: false");
    EXPECT_EQ(readings(), known) << "is listed with empty fields";
    EXPECT_EQ(rows.size(), 2U);

    // Nothing of it may remain in the row of its successor.
    pull(kSsd);
    // The new disk takes port 1 and so the second row. It has no wear or temperature to report, so
    // any old reading would stand out.
    plug_in("NEW", 1);
    EXPECT_EQ(readings(), "NEW           0 2, wear 1 -1 -1 -1, temperature 0 0");
}

TEST_F(Sata, AnSsdThatNeverOpenedIsNotTakenForNew) {
    host.remove("root" + kNodes + kSsd);
    const Row row = refresh(2);
    // Unknown wear is status 1 and -1 per cent. A 0 would claim that the disk is unused.
    EXPECT_EQ(row.vrzIdeAtaDiskSSDWearStatus, 1);
    EXPECT_EQ(row.vrzIdeAtaDiskSSDPercntEndrnceUsed, -1);
}

TEST_F(Sata, ARowBelongsToItsDiskUntilAnotherTakesItsPort) {
    table();
    kill_path(kHdd);
    EXPECT_THAT(table(), ElementsAre("TRN0A1001=4", "PPT0B2002=2"));
    // The dead disk disappears from both listings, but its row keeps the 4 until another disk is
    // seen on its port.
    pull(kHdd);
    EXPECT_THAT(table(), ElementsAre("TRN0A1001=4", "PPT0B2002=2"));
    plug_in("EXTRA", 2);
    EXPECT_THAT(table(), ElementsAre("TRN0A1001=4", "PPT0B2002=2", "EXTRA=2"));
    EXPECT_EQ(vrzHostMibHealthStatusArray[12], 4);

    // SPARE is in the device listing in both rounds, but its port is known only from the path
    // listing. Until that shows port 0, it gets no row and the old alarm stays; after that, it
    // takes the first row and the alarm ends.
    const std::string without_its_path = host.read(kPaths);
    plug_in("SPARE", 0);
    const std::string with_its_path = host.read(kPaths);
    host.write(kPaths, without_its_path);
    EXPECT_THAT(table(), ElementsAre("TRN0A1001=4", "PPT0B2002=2", "EXTRA=2"));
    host.write(kPaths, with_its_path);
    EXPECT_THAT(table(), ElementsAre("SPARE=2", "PPT0B2002=2", "EXTRA=2"));
    EXPECT_EQ(vrzHostMibHealthStatusArray[12], 2);

    // The SSD keeps its row under a new serial number, so the number is not what ties a disk to
    // its row.
    set_disk(kSsd, "serial", R"("SAME_NAME")");
    pull("EXTRA");
    EXPECT_THAT(table(), ElementsAre("SPARE=2", "SAME_NAME=2", "EXTRA=2"));
}

TEST_F(Sata, RowsOutlastTheNumbersOfOneCollector) {
    kill_path(kSsd);
    table();
    // The records swap the numbers: 1 is now a new disk and 2 the hard disk. The hard disk is
    // known by its device path and stays in the first row with its serial number, which the record
    // lacks. The dead SSD gives up its row to nobody, so the new disk comes third.
    host.write(
        kDiskFile,
        format_disk_record(
            {.number = 1, .device_path = "/new", .serial_number = "NEW", .path_state = "active"}) +
            format_disk_record(
                {.number = 2, .device_path = kNodes + kHdd, .path_state = "active"}));
    host.write(kFlag, "");
    // "/new" has no device node, so the new disk has not answered.
    EXPECT_THAT(load(), ElementsAre("TRN0A1001=2", "PPT0B2002=4", "NEW=1"));
}

TEST_F(Sata, AListingThatFailsOrIsCutChangesNothing) {
    const std::string healthy = host.read(kPaths);
    kill_path(kSsd);
    const auto standing = ElementsAre("TRN0A1001=2", "PPT0B2002=4");
    ASSERT_THAT(table(), standing);

    for (const auto& file : {kPaths, kDevices}) {
        const std::string whole = host.read(file);
        // The cuts leave nothing, the first block, that block and the next one's heading line, a
        // value broken after two characters, or two whole blocks. Even the last, which ends
        // cleanly, must not change a row or the group.
        const size_t ssd = whole.find("\n\n") + 2;
        const size_t value = whole.find(file == kPaths ? "dead" : "Is SSD: true");
        for (const size_t length :
             {size_t{0}, ssd, whole.find('\n', ssd) + 1, value + 2, whole.find("\n\n", ssd) + 2}) {
            host.write(file, whole.substr(0, length));
            EXPECT_THAT(table(), standing) << file << " cut at " << length;
            EXPECT_EQ(mib::kIdeGroup.condition(), 4);
        }
        host.remove(file);
        EXPECT_THAT(table(), standing) << "no " << file;
        host.write(file, whole);
    }

    // The listing now says that both paths are active, but while either command fails it is not
    // believed and the 4 stays. Only the last load, with both markers gone, shows the recovery.
    host.write(kPaths, healthy);
    for (const auto& file : {kPaths, kDevices}) {
        const std::string marker = file.substr(0, file.rfind('.')) + ".fails";
        host.write(marker, "");
        EXPECT_THAT(table(), standing) << marker;
        host.remove(marker);
    }
    EXPECT_THAT(table(), ElementsAre("TRN0A1001=2", "PPT0B2002=2"));
}

TEST_F(Sata, ADriveOnTheSasControllerIsLeftOutWhateverItsName) {
    plug_in("BEHIND_SAS", 2);
    // The disk keeps its ATA name and its place in the device listing; only the path tells that it
    // hangs on the SAS controller.
    host.replace(kPaths, "sata.vmhba0-sata.0:2", "sas.1000-sas.2000");
    EXPECT_THAT(table(), ElementsAre("TRN0A1001=2", "PPT0B2002=2"));
}

TEST_F(Sata, NoSmartCommandHoldsUpTheNewsOfADeadPath) {
    const auto asked = [&] { return host.count("log/commands", "smart get"); };
    host.remove(kSmart + kHdd + ".txt");
    host.remove(kSmart + kSsd + ".txt");
    table();
    // Each disk has been asked once, in vain. The next collection does not repeat the question, so
    // the dead path is reported without waiting for a command.
    ASSERT_EQ(asked(), 2U);

    kill_path(kHdd);
    EXPECT_THAT(table(), ElementsAre("TRN0A1001=4", "PPT0B2002=2"));
    EXPECT_EQ(asked(), 2U);

    // A step waits out one command at most, and the next asks neither that disk nor a dead one.
    ASSERT_EQ(mkfifo(host.path(kSmart + kSsd + ".txt").c_str(), 0600), 0);
    host.write(kDevices, host.read(kDevices) + "Local ATA Disk (last)\n   Is SSD: false\n");
    host.write(kSmart + "last.txt", "Driver Rated Max Temperature  55     0          0\n");
    table();
    EXPECT_EQ(asked(), 3U);
    // The collection before was spent on the hanging command. This one asks the new disk and gets
    // 55; the one after it shows the same value without asking, so the count ends at 4.
    EXPECT_EQ(refresh(3).vrzIdeAtaDiskTemperatureThreshold, 55);
    EXPECT_EQ(refresh(3).vrzIdeAtaDiskTemperatureThreshold, 55);
    EXPECT_EQ(asked(), 4U);
}

TEST_F(Sata, AFailureFoundAtStartIsNotHidden) {
    host.replace(kPaths, "State: active", "State: dead");
    init_vrzIde();
    EXPECT_EQ(mib::kIdeGroup.condition(), 1) << "before the collector's first delivery";
    // The empty string stands for a flag without any file, the second for a record without its
    // last line, the third for a broken first line. Each flag is used up, but the condition stays
    // at 1, since none of them tells how the disks are.
    for (const char* damaged : {"", "Host 0  Disk 1 Size 1 \r\ndname /x \r\n", "Host 1"}) {
        if (*damaged != '\0') host.write(kDiskFile, damaged);
        host.write(kFlag, "");
        check_ide_drv_status();
        EXPECT_FALSE(host.exists(kFlag));
        EXPECT_EQ(mib::kIdeGroup.condition(), 1) << "a flag with the file: " << damaged;
        platform::sleep(60s);
    }

    get_ide_data(false);
    check_ide_drv_status();
    EXPECT_EQ(mib::kIdeGroup.condition(), 4);

    // Neither does a delivery without its file make it good.
    host.remove(kDiskFile);
    host.write(kFlag, "");
    platform::sleep(60s);
    check_ide_drv_status();
    EXPECT_FALSE(host.exists(kFlag));
    EXPECT_EQ(mib::kIdeGroup.condition(), 4);
}

// The SSD answers, then for three polls does not: its ok holds for two and is withheld from the
// third, and so is the group's; the first answer after brings both back. A clean refusal of
// IDENTIFY is an answer, and a dead path's alarm outlasts any silence.
TEST_F(Sata, ADiskThatStopsAnsweringIsUnheardFromItsThirdSilentPoll) {
    const struct {
        const char* key;
        const char* silence;
        int third_poll;
    } cases[] = {
        {"sense", R"({"identify": "device fault"})", 1},
        {"sense", R"({"identify": "uncorrectable"})", 1},
        {"failing", R"(["identify"])", 1},
        {"sense", R"({"identify": "aborted"})", 2},
    };
    const auto poll = [&] {
        // A second more than the interval, so that each call is a poll of its own. The row
        // returned is the SSD's.
        platform::sleep(kIdePollInterval + 1s);
        return table().at(1);
    };
    ASSERT_THAT(table(), ElementsAre("TRN0A1001=2", "PPT0B2002=2"));
    for (const auto& [key, silence, third_poll] : cases) {
        SCOPED_TRACE(silence);
        set_disk(kSsd, key, silence);
        EXPECT_EQ(poll(), "PPT0B2002=2");
        EXPECT_EQ(poll(), "PPT0B2002=2");
        EXPECT_EQ(poll(), "PPT0B2002=" + std::to_string(third_poll));
        EXPECT_EQ(mib::kIdeGroup.condition(), third_poll);
        // The null takes the fault away, so the next case starts with a disk that answers and a
        // count of silent polls that begins anew.
        set_disk(kSsd, key, "null");
        EXPECT_EQ(poll(), "PPT0B2002=2");
        EXPECT_EQ(mib::kIdeGroup.condition(), 2);
    }

    // Between the collector's deliveries the disks are asked all the same.
    for (int round = 0; round < 4; ++round) {
        platform::sleep(kIdePollInterval + 1s);
        EXPECT_THAT(load(), ElementsAre("TRN0A1001=2", "PPT0B2002=2"));
    }
    set_disk(kSsd, "failing", R"(["identify"])");
    for (int round = 0; round < 3; ++round) {
        platform::sleep(kIdePollInterval + 1s);
        load();
    }
    EXPECT_THAT(load(), ElementsAre("TRN0A1001=2", "PPT0B2002=1"));

    kill_path(kSsd);
    // The SSD still fails IDENTIFY here, so from the third poll on silence alone would give 1. The
    // dead path keeps it at 4.
    for (int round = 0; round < 4; ++round) EXPECT_EQ(poll(), "PPT0B2002=4");
}

}  // namespace
