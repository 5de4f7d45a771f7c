/*
 * Feeds the host tables with listings from a sample host and checks the rows that come out. A test
 * writes a listing and its flag below the sample root, runs a container loader through `load`, and
 * compares the rows as lines of text. Package data comes from files that `install` lays out, and
 * install dates from plain strings. Much of what is checked lies between two loads: a loader
 * remembers its last good listing, so the order of publishing and loading within a test matters.
 */
#include "common/host/ipc_files.h"
#include "common/host/os_type.h"
#include "common/text.h"
#include "tests/support/sample_host.h"
#include "vrzHost/data_access/file_systems.h"
#include "vrzHost/data_access/install_date.h"
#include "vrzHost/data_access/memory.h"
#include "vrzHost/data_access/packages.h"
#include "vrzHost/data_access/processes.h"

using testing::ElementsAre;
using testing::IsEmpty;
using Texts = std::vector<std::string>;

namespace {

// The rows of one load, each as its index and what `describe` says of it.
template <class Row, class Describe>
Texts load(int (*loader)(mib::Container<Row>&), Describe describe) {
    // The container is new for each call, so rows that appear without a new listing come from what
    // the loader itself remembers. std::invoke lets `describe` be a lambda or a pointer to a data
    // member.
    mib::Container<Row> container;
    loader(container);
    Texts rows;
    container.for_each([&](const mib::Index& index, const Row& row) {
        rows.push_back(std::to_string(index[0]) + " " + std::invoke(describe, row));
    });
    return rows;
}

class Host : public testing::Test {
protected:
    // The empty flag file marks the listing as ready. A listing without its flag is left unread,
    // so both are written, the flag last.
    void publish(const std::string& file, const std::string& flag, const std::string& text) {
        host.write("root" + file, text);
        host.write("root" + flag, "");
    }
    // A load removes the listing and the flag it has handled, so an empty directory shows that
    // nothing is left for the next load to meet again.
    bool all_consumed() const { return sim::fs::is_empty(host.path("root/tmp")); }

    // Each is "NAME VENDOR TAG".
    void install(const Texts& packages) {
        // Packages of an earlier call are cleared first. The files run from 101.xml upwards, so
        // that their names sort in the order of the list.
        host.remove("root/var/db");
        host.remove("root/locker");
        for (int number = 100; const auto& package : packages) {
            const auto part = [&](size_t at) { return std::string(word(package, at)); };
            host.write(
                format("root/var/db/esximg/vibs/%d.xml", ++number),
                "<name>" + part(0) + "</name><vendor>" + part(1) + "</vendor><tag>" + part(2));
        }
    }

    SampleHost host;
};

const std::string kDfHeading = "Filesystem Bytes Used Available Use% Mounted on\n";

Texts file_systems() {
    return load(netsnmp_arch_filesys_table_container_load, [](const FileSystem& row) {
        return row.description + " " + std::to_string(row.size) + " " + std::to_string(row.used) +
               " " + std::to_string(row.percent_used());
    });
}

TEST_F(Host, FileSystemsCountBytesOnEsxiAndBlocksElsewhere) {
    // A row's index is its line's place in the listing, counted from 0. The garbled line and the
    // short one use up 1 and 3 without giving a row, and a mount point may contain a space.
    const std::string listing =
        kDfHeading +
        "VMFS-5 4398046511104 1073741824 1099511627776 75% /a\n"
        "vfat x y z 1% /garbled\nNFS 0 0 0 0% /empty\nvfat 2147483648 10\n"
        "VMFS-6 536870912000 0 536870912000 0% /vmfs/volumes/datastore1 (1) \n";
    host.write("listings/uname-a.txt", "VMkernel esx01 7.0.3 #1 SMP Release build-7654321\n");
    init_osType();
    publish(ipc::kFileSystems, ipc::kFileSystemsFlag, listing);
    // Sizes come out in units of 1048576 bytes: 4398046511104 gives 4194304. The 75 agrees with
    // one of four terabytes being free, not with used over size, which would give 0.
    EXPECT_THAT(file_systems(),
                ElementsAre("0 VMFS-5 on /a 4194304 1024 75", "2 NFS on /empty 0 0 0",
                            "4 VMFS-6 on /vmfs/volumes/datastore1 (1) 512000 0 0"));
    EXPECT_TRUE(all_consumed());

    isVMwareESXi_5 = kEsxiOther;
    publish(ipc::kFileSystems, ipc::kFileSystemsFlag,
            kDfHeading + "ext3 4096 1024 2048 50% /\nNFS 4096 0 8192 0% /thin\n");
    // Here the figures are blocks of 1024 bytes, so 4096 gives 4. On /thin more is available than
    // the size, and the percentage stays 0.
    EXPECT_THAT(file_systems(), ElementsAre("0 ext3 on / 4 1 50", "1 NFS on /thin 4 0 0"));
}

TEST_F(Host, MemoryFiguresStayUntilTheNextWholeLine) {
    EXPECT_EQ(update_mem_info().TotalPhysMemSz, 0);
    host.write("root/tmp/tov-mem.txt", "4 3 2 1\r\n");
    EXPECT_EQ(update_mem_info().TotalPhysMemSz, 4);
    EXPECT_TRUE(all_consumed());
    EXPECT_EQ(update_mem_info().FreePagingMemSz, 1);
    // One line has no figures, the other has two of four and no line end. Neither may change a
    // single figure, so the sum stays 7 and does not become 17.
    for (const char* line : {"garbled\n", "9 8"}) {
        host.write("root/tmp/tov-mem.txt", line);
        const MemoryFigures figures = update_mem_info();
        EXPECT_EQ(figures.TotalPhysMemSz + figures.FreePhysMemSz, 4 + 3) << line;
    }
}

Texts worlds() {
    return load(netsnmp_arch_hrSWRun_container_load, [](const hrSWRun_Table_entry_s& row) {
        return row.hrSWRunName().text() + "|" + row.hrSWRunPath().text() + "|" +
               row.hrSWRunParameters().text();
    });
}

TEST_F(Host, ProcessLines) {
    const std::string long_word(200, 'w');
    // Each line is a case: parameters that end at a double space, a missing path, a CID of 0, a
    // missing name, a WID that is no number, a repeated WID, overlong words, and a last line
    // without its line end.
    const std::string listing =
        "WID CID Name  Command\n"
        "9   9   plain /bin/a\n"
        "3   9   args  /bin/b -x -y  more\n"
        "4   9   gap   /bin/c  more\n"
        "5   9   short\n"
        "6   0   idle  /kernel\n"
        "7   9\n"
        "garbled 9 line\n"
        "9   9   twice /bin/d\n"
        "10  9   long  " +
        long_word + " " + long_word + "\n11 9 " + long_word;
    publish(ipc::kHrSwRun, ipc::kHrSwRunFlag, listing);
    // Rows are keyed by WID, so they come out sorted and the first of the two lines for 9 stays.
    // World 7 has no name and gets no row.
    EXPECT_THAT(worlds(),
                ElementsAre("3 args|/bin/b|-x -y", "4 gap|/bin/c|", "5 short||", "9 plain|/bin/a|",
                            "10 long|" + cut(long_word, 127) + "|" + cut(long_word, 127),
                            testing::StartsWith("11 " + cut(long_word, 64) + "|")));

    publish(ipc::kSwRunning, ipc::kSwRunningFlag, listing);
    // This table numbers the lines it accepts from 1, so both lines for 9 have a row, and so has
    // the nameless 7.
    EXPECT_THAT(
        load(netsnmp_arch_swrun_table_container_load, &vrzSwRunTable_entry::hrSWRun_Identifier),
        ElementsAre("1 9", "2 3", "3 4", "4 5", "5 7", "6 9", "7 10", "8 11"));
    EXPECT_TRUE(all_consumed());
}

TEST_F(Host, AListingIsReadOnlyUnderItsFlagAndNeverBlocksTheNext) {
    // The literal path holds the constant to this name: if they differed, this file would outlast
    // the loop below and all_consumed would fail.
    host.write("root/tmp/tov-hrswrun.txt", "WID\n1 1 a\n");
    EXPECT_THAT(worlds(), IsEmpty());
    EXPECT_TRUE(host.exists("root/tmp/tov-hrswrun.txt"));

    for (const char* listing : {"", "error\n1 1 a\n"}) {
        publish(ipc::kHrSwRun, ipc::kHrSwRunFlag, listing);
        EXPECT_THAT(worlds(), IsEmpty());
        EXPECT_TRUE(all_consumed());
    }
    host.write("root/tmp/tovhrsw.done", "");
    EXPECT_THAT(worlds(), IsEmpty());
    EXPECT_TRUE(all_consumed());
}

// Each load starts from no rows, as the library frees them; a host never runs without processes
// or file systems, so only a listing with its heading tells of them.
TEST_F(Host, RowsStandUntilTheNextWholeListing) {
    const std::string worlds_listing = "WID CID Name Command\n7   7   init /sbin/init\n";
    publish(ipc::kHrSwRun, ipc::kHrSwRunFlag, worlds_listing);
    publish(ipc::kSwRunning, ipc::kSwRunningFlag, worlds_listing);
    publish(ipc::kFileSystems, ipc::kFileSystemsFlag,
            kDfHeading + "vfat 1048576 0 1048576 0% /b\n");
    const Texts processes = {"7 init|/sbin/init|"};
    // 1048576 gives 1024, as the sizes are taken as blocks here.
    const Texts volumes = {"0 vfat on /b 1024 0 0"};
    const auto running = [] {
        return load(netsnmp_arch_swrun_table_container_load,
                    &vrzSwRunTable_entry::hrSWRun_Identifier);
    };
    EXPECT_EQ(worlds(), processes);
    EXPECT_EQ(running(), Texts{"1 7"});
    EXPECT_EQ(file_systems(), volumes);
    for (const char* listing : {"", "Segmentation fault\n", "absent"}) {
        if (listing != std::string("absent")) {
            publish(ipc::kHrSwRun, ipc::kHrSwRunFlag, listing);
            publish(ipc::kSwRunning, ipc::kSwRunningFlag, listing);
            publish(ipc::kFileSystems, ipc::kFileSystemsFlag, listing);
        }
        EXPECT_EQ(worlds(), processes);
        EXPECT_EQ(running(), Texts{"1 7"});
        EXPECT_EQ(file_systems(), volumes);
        EXPECT_TRUE(all_consumed());
    }
    // A heading without lines is a whole listing, so this one does empty the table.
    publish(ipc::kHrSwRun, ipc::kHrSwRunFlag, "WID CID Name\n");
    EXPECT_THAT(worlds(), IsEmpty());
}

TEST_F(Host, VersionTableListsOnlyDriversInUse) {
    install({"lsi-mr3 VMW driver", "xhci VMW driver", "nvme-extra VMware", "net-cnic Q driver",
             "early-bnxtroce Q driver", "bnxtnet Q driver", "bnxtroce Q driver", "qedentv Q driver",
             "qedf Q driver", "cnic Q module", "net-bnx2 Q driver", "editor Q"});
    const auto names = [] {
        return load(netsnmp_arch_swver_table_container_load, &vrzSwVerTable_entry::version_name);
    };
    // The hyphen in lsi-mr3 matches the underscore of the module. bnxtroce comes in with bnxtnet,
    // as qedf does with qedentv below, but cnic_register does not count as cnic, so net-cnic waits
    // for the second listing.
    publish(ipc::kModules, ipc::kModulesFlag, "lsi_mr3 true\nxhci\ncnic_register\nbnxtnet\n");
    const Texts loaded = {"1 lsi-mr3", "2 bnxtnet",  "3 bnxtroce",
                          "4 cnic",    "5 net-bnx2", "6 editor"};
    EXPECT_EQ(names(), loaded);
    EXPECT_EQ(names(), loaded);  // no new module listing: the last one holds
    publish(ipc::kModules, ipc::kModulesFlag, "qedentv true\ncnic true\n");
    EXPECT_THAT(names(), ElementsAre("1 net-cnic", "2 qedentv", "3 qedf", "4 cnic", "5 net-bnx2",
                                     "6 editor"));
}

TEST_F(Host, LocationsOfUntaggedPackages) {
    install({"qvnmi", "kpx-qv-diag", "qv-flash-nic", "qv-tools", "qv-tools-2", "qv-raidcli"});
    const auto locations = [] {
        return load(netsnmp_arch_swver_table_container_load, [](const vrzSwVerTable_entry& row) {
            return format("%d %s", row.version_type, row.version_loc.c_str());
        });
    };
    EXPECT_THAT(locations(),
                ElementsAre("1 2 /usr/lib/vmware/vmkmod", "2 3 /opt/qv/diag",
                            "3 5 /opt/qv/flash/nic", "4 5 /opt/qv/tools", "5 5 /opt", "6 5 /opt"));
    host.write("root/opt/qv/tools/raidcli", "");
    // The sixth row moves as files appear, so the location is looked up anew at each load. With
    // both files present, the package's own directory wins over the tools directory.
    EXPECT_EQ(locations().at(5), "6 5 /opt/qv/tools");
    host.write("root/opt/qv/raidcli/bin/raidcli", "");
    EXPECT_EQ(locations().at(5), "6 5 /opt/qv/raidcli/bin");
}

TEST(InstallDate, MissingPiecesAreZero) {
    // The year takes two octets: 7 * 256 + 225 = 2017. The fraction .585 is dropped, and a part
    // that is missing leaves zero in its own place without moving the later ones.
    const std::pair<const char*, mib::DateAndTime> cases[] = {
        {"2017-11-03T14:28:48.585+00:00", {7, 225, 11, 3, 14, 28, 48, 0}},
        {"2017-11-03", {7, 225, 11, 3}},
        {"-11-T14", {0, 0, 11, 0, 14}},
        {"never", {}},
        {"", {}},
    };
    for (const auto& [text, date] : cases) EXPECT_EQ(install_date(text), date) << text;
}

}  // namespace
