// What is found out about the server at start-up.
#include "common/hardware/model_tables.h"
#include "common/hardware/pci.h"
#include "common/hardware/pci_names.h"
#include "common/hardware/smbios.h"
#include "common/hardware/supported_system.h"
#include "common/host/os_type.h"
#include "common/host/software_table.h"
#include "tests/support/sample_host.h"

namespace {

const std::string kPciListing = "listings/localcli-hardware-pci-list.txt";
const std::string kSmbios = "root/vmfs/devices/char/mem/smbios";

TEST(SupportedSystem, NeedsTheGenerationAndOnOwnServersTheFamily) {
    SampleHost host(5);
    EXPECT_TRUE(check_supported_system(5));
    EXPECT_FALSE(check_supported_system(4));

    using namespace std::string_literals;
    // The s suffix keeps the NUL inside the literal, which would otherwise end the text there.
    // With the NUL the match covers the end of an SMBIOS string.
    host.replace(kSmbios, "Korvane\0"s, "Another\0"s);
    EXPECT_FALSE(check_supported_system(5));
    // With another maker's name in place of Qvn the family is no longer asked for, so the same
    // server passes.
    host.replace(kSmbios, "Qvn\0Korvane"s, "Xyz\0Korvane"s);
    EXPECT_TRUE(check_supported_system(5));
    host.remove(kSmbios);
    EXPECT_FALSE(check_supported_system(5));
}

// A failure must be tried again at the next call, whereas a success is remembered: the last check
// passes although the listing is gone again.
TEST(SupportedSystem, AFailedListingIsNotKept) {
    SampleHost host;
    const std::string listing = host.read(kPciListing);
    host.remove(kPciListing);
    EXPECT_FALSE(check_supported_system(4));
    EXPECT_EQ(host.count("log/syslog", "Error opening file [/opt/tov/pcilist.txt]"), 1U);

    host.write(kPciListing, listing);
    EXPECT_TRUE(check_supported_system(4));
    host.remove(kPciListing);
    EXPECT_TRUE(check_supported_system(4));
}

TEST(Pci, SlotsComeFromSmbiosThenFromTheListing) {
    SampleHost host;
    // The number and the description are made to differ, so that the 9 expected below for bus 0x0C
    // can only come from the number and not from the 8 in the description.
    host.replace(kPciListing, "4294967295\n   Slot Description: NVMe Bay 2",
                 "9\n   Slot Description: Slot 8");
    // SMBIOS has to be loaded before PCIinit for its slots to be used. The second half of the test
    // unloads it and gets slot 1 for 04:00.1 from the listing alone.
    SmBiosInit(true);
    ASSERT_EQ(PCIinit(), 0);
    EXPECT_EQ(getPCIDeviceSlotNum(4, 0, 1), 1);
    EXPECT_EQ(getPCIDeviceSlotNum(0x0C, 0, 0), 9);
    EXPECT_EQ(getPCIDeviceSlotNum(2, 0, 0), 0);
    EXPECT_EQ(getPCIDeviceSlotNum(0, 0, 0), std::nullopt);  // a bridge
    EXPECT_EQ(getPciDeviceInfo(3).at(0).productName, "Console Video");
    EXPECT_TRUE(pci_listing_whole());

    PCI_deInit();
    SmBiosDeinit();
    const std::string listing = host.read(kPciListing);
    // The listing ends in the middle of a device. PCIinit reports -1 but keeps what it has read up
    // to there: four network functions and one storage function.
    host.write("root/opt/tov/pcilist.txt", listing.substr(0, listing.find("vmhba1")));
    EXPECT_EQ(PCIinit(), -1);
    const auto nics = getPciDeviceInfo(kPciNetwork);
    ASSERT_EQ(nics.size(), 4U);
    EXPECT_EQ(nics[3].slot, 1);
    EXPECT_EQ(nics[3].slotType, 1);
    EXPECT_EQ(nics[3].busdevfuncStr, "00000:04:00.1");
    EXPECT_EQ(getPciDeviceInfo(kPciStorage).size(), 1U);
    EXPECT_FALSE(pci_listing_whole());
}

// Only a whole listing tells that the host lacks a function; a cut one may have lost it.
TEST(Pci, OnlyAWholeListingTellsWhatTheHostLacks) {
    SampleHost host;
    const std::string listing = host.read(kPciListing);
    // The inner search finds vmhba1 first, so the outer one stops at the slot line of that device
    // and not at one of an earlier device.
    const size_t block = listing.find("   Slot Description:", listing.find("vmhba1"));
    const std::pair<std::string, bool> cases[] = {
        {listing, true},
        {listing.substr(0, listing.rfind("false")), false},        // inside its last line
        {listing.substr(0, listing.find('\n', block) + 1), true},  // after all that is read
        {listing.substr(0, block), false},                         // at a line's end, mid-block
        {"Error: unknown command\n", false},
    };
    for (const auto& [text, whole] : cases) {
        host.write("root/opt/tov/pcilist.txt", text);
        // The result is not checked, since some of these texts make it fail; what counts is what
        // pci_listing_whole says afterwards.
        PCIinit();
        EXPECT_EQ(pci_listing_whole(), whole) << text.size();
        PCI_deInit();
    }
}

TEST(Pci, ASubsystemLineCountsOnlyUnderItsOwnDevice) {
    SampleHost host;
    // Indentation gives the level: no tab for a vendor, one for a device, two for a subsystem of
    // the device above. Board 2222 0002 stands under devices one and three to show that device two
    // takes neither.
    host.write("root/etc/vmware/pci.ids",
               "1111  First\n"
               "\t0001  Device one\n"
               "\t\t2222 0002  Board on one\n"
               "# comment\n"
               "\t0002  Device two\n"
               "\t0003  Device three\n"
               "\t\t2222 0002  Board on three\n"
               "3333  Second\n"
               "\t0004  Device four\n");
    EXPECT_EQ(pci_get_device_name(0x1111, 2, kNoSubsystem, kNoSubsystem).product, "Device two");
    EXPECT_EQ(pci_get_device_name(0x1111, 2, 0x2222, 2).product, "Device two");
    EXPECT_EQ(pci_get_device_name(0x1111, 3, 0x2222, 2).product, "Board on three");
    // Device 4 exists only under vendor 3333. The search must end where the next vendor begins, so
    // the vendor is known and the product is not.
    const PciNames unknown = pci_get_device_name(0x1111, 4, kNoSubsystem, kNoSubsystem);
    EXPECT_EQ(unknown.vendor, "First");
    EXPECT_EQ(unknown.product, std::nullopt);

    // These files are added after the first lookups and are still found. Both name the same
    // device; the one in b.ids wins, and its product comes out with Qvn in front.
    host.write("root/usr/share/hwdata/default.pciids.d/a.ids", "7a53  Maker\n\t0001  Older\n");
    host.write("root/usr/share/hwdata/default.pciids.d/b.ids", "7a53  Maker\n\t0001  Newer\n");
    EXPECT_EQ(pci_get_device_name(0x7A53, 1, kNoSubsystem, kNoSubsystem).product, "Qvn Newer");
}

TEST(ModelTables, LookUps) {
    // Only the low 16 bits of the vendor count: 0x58086 is looked up as 0x8086.
    EXPECT_STREQ(get_nic_hw_info(0x5'8086, 0xE100, 0x7A51, 0x5101)->popt_sku_part_number,
                 "QN1001-K1");
    EXPECT_EQ(get_nic_hw_info(0x8086, 0xE100, 0x7A53, 0x5101), nullptr);
    EXPECT_TRUE(getFcaHostCntlrModel(fca_board_id(0x7A51, 0x6103)).fcoe);
    // An unknown board gets the generic entry, unlike an unknown network adapter, for which the
    // result is null.
    EXPECT_EQ(getFcaHostCntlrModel(1).code, 18);
    EXPECT_EQ(getFcaHostCntlrModel(1).name, "Generic FCHBA Model");
}

TEST(SoftwareTable, OneRowPerDescriptionFile) {
    SampleHost host;
    host.remove("root/var/db");
    host.remove("root/locker");
    EXPECT_THAT(get_software_installed_table(), testing::IsEmpty());

    // Just one of these four files gives a row. Its name element is never closed, so the row is
    // there but its name is empty.
    for (const std::string name : {".hidden", "a.orig", "a.xml.sig", "b.xml"}) {
        host.write("root/var/db/esximg/vibs/" + name, "<name>open\n");
    }
    // Of two tags the last one is kept, and the vendor of 200 characters is cut to 127. The lookup
    // by name wants the whole name, so "tool" does not find "tools".
    host.write("root/locker/packages/var/db/locker/vibs/a.xml",
               "<name>tools</name><tag>module</tag>\n<tag>driver</tag><vendor>" +
                   std::string(200, 'v') + "</vendor>");
    const auto rows = get_software_installed_table();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].name, "");
    EXPECT_EQ(rows[1].swtag, "driver");
    EXPECT_EQ(get_sw_entry("tools")->vendor.size(), 127U);
    EXPECT_FALSE(get_sw_entry("tool"));
}

TEST(OsType, FollowsTheRelease) {
    SampleHost host;
    // Releases from 6.5 on share level 4. "10.0" shows that the major number is compared as a
    // whole and not by its first digit.
    const std::pair<const char*, int> cases[] = {
        {"VMkernel h 5.0.0", 1},   {"VMkernel h 5.1.0", 2}, {"VMkernel h 5.5.0", 3},
        {"VMkernel h 6.5.0", 4},   {"VMkernel h 7.0.3", 4}, {"VMkernel h 7.5.0", 4},
        {"VMkernel h 8.0.2", 4},   {"VMkernel h 10.0", 4},  {"VMkernel h 4.1.0", 0},
        {"Linux h 2.6.18-ESX", 0},
    };
    for (const auto& [uname, level] : cases) {
        host.write("listings/uname-a.txt", uname);
        init_osType();
        EXPECT_EQ(isVMwareESXi_5, level) << uname;
    }
    // These flags belong to the last case of the loop, the Linux one.
    EXPECT_TRUE(isVMwareClassic);
    EXPECT_FALSE(isVMwareHypervisor);
}

}  // namespace
