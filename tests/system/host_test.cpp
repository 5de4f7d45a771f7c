// The host group, the software tables and the entity MIB.
#include "tests/support/sample_server.h"

using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

// The constant stops at the table's entry, so a test can append a column and a row: kHrSwRun +
// ".5.100001" is column 5 of the row for world 100001.
const std::string kHrSwRun = ".1.3.6.1.2.1.25.4.2.1";
const std::string kEntityMib = ".1.3.6.1.2.1.47";
// An empty string is printed without a type in front of it, so text("") would not match one.
const std::string kEmpty = "\"\"";
const std::string kNullId = "OID: .0.0";

std::string text(const std::string& value) {
    return "STRING: \"" + value + "\"";
}
std::string number(int value) {
    return "INTEGER: " + std::to_string(value);
}

// Keeps the order of the walk. The default ending is empty, which ends every OID, so without it
// all the values come back.
Words values(const Bindings& bindings, const std::string& oid_ending = "") {
    Words found;
    for (const auto& [oid, value] : bindings) {
        // Callers that want one row pass the dot too: ".1" matches row 1 but not row 11, where a
        // bare "1" would match both.
        if (oid.ends_with(oid_ending)) found.push_back(value);
    }
    return found;
}

// Starts the agent and waits for the collector's files that the test reads, named in root/tmp: a
// table that is asked before its listing is there stays empty until its cache times out. Call it
// under ASSERT_TRUE: without those files nothing after it can hold.
[[nodiscard]] testing::AssertionResult start_and_collect(const SampleServer& server,
                                                         const Words& files) {
    server.start_agent();
    // The files are waited for one after the other, and the first that does not come is the one
    // named in the failure.
    for (const std::string& file : files) {
        if (!eventually([&] { return server.exists("root/tmp/" + file); })) {
            return testing::AssertionFailure() << "the collector made no " << file;
        }
    }
    return testing::AssertionSuccess();
}

// `columns` are those of the row with that index.
void expect_table(const SampleServer& server, const std::string& table, size_t rows, int index,
                  const Words& columns) {
    SCOPED_TRACE(table);
    const Bindings walked = server.walk(table);
    // Counting the cells also covers the rows that are not compared: 3 rows of 9 columns must walk
    // as 27 bindings, so a cell absent from another row fails here.
    EXPECT_EQ(walked.size(), rows * columns.size());
    // A walk goes column by column, so the values whose OID ends in the row's index come out in
    // column order. This needs a table whose index is a single number.
    EXPECT_THAT(values(walked, "." + std::to_string(index)), ElementsAreArray(columns));
    server.expect_gets_match_walk(table);
}

TEST(HostMib, ServesTheOsGroup) {
    SampleServer server;
    ASSERT_TRUE(start_and_collect(server, {"tov-mem.txt"}));
    const std::string version = "6.5.0 Build-1234567 Update 1 Patch 26";
    // The last character, the listing's line end, is cut off below, because the agent is expected
    // to serve the line without it.
    const std::string uname = server.read("listings/uname-a.txt");
    const std::string absent = "No Such Object available on this agent at this OID";
    // The keys are the part of the OID between enterprise 11 and the closing .0, so "2.2.1" is
    // asked as 11.2.2.1.0. The entries with `absent` demand that the agent does not serve the
    // object at all, not that it serves an empty one.
    const Bindings expected = {
        {"1.1", number(1)},
        {"1.2", number(35)},
        {"1.3", number(2)},
        {"2.2.1", text("VMware ESXi " + version)},
        {"2.2.2", text(version)},
        {"2.2.3", text("VMware ESXi " + version)},
        {"2.2.4", number(25)},
        {"2.2.5", number(3)},
        {"2.2.6", text("Server")},
        {"2.2.7", text("Server")},
        {"2.2.12", text("esx01.example.test")},
        {"2.2.13", text(uname.substr(0, uname.size() - 1))},
        {"2.4.2", number(2)},
        {"2.6.2", absent},
        {"2.7.1", absent},
        {"2.7.3", text("650.40.2.7")},
        {"2.8.1", "Hex-STRING: 47 65 6E 65 72 69 63 20 54 72 61 70 20 44 61 74 61 00"},
        {"2.11.1", absent},
    };
    for (const auto& [suffix, value] : expected) {
        EXPECT_EQ(server.get(enterprise("11." + suffix + ".0")), value) << suffix;
    }

    // Cuts the type off but leaves the blank after it, so that each octet takes exactly three
    // characters, such as " 01". The size and position checks below count on that.
    const auto octets = [&](const std::string& suffix) {
        return server.get(enterprise(suffix)).substr(std::string("Hex-STRING:").size());
    };
    // 80 octets of three characters are 240.
    EXPECT_EQ(octets("11.2.10.1.0").size(), 80 * 3U);
    // Octets 44 to 47. The last three agree with the scalars checked above: 02 is the value of
    // 11.1.3, 01 that of 11.1.1, and hex 23 is 35, that of 11.1.2.
    EXPECT_EQ(octets("11.2.10.1.0").substr(44 * 3, 12), " 01 02 01 23");
    EXPECT_EQ(octets("11.2.10.7.0").size(), 64 * 3U);
    // No ending is given, so the whole subtree is compared, and an additional object in it would
    // fail the test.
    EXPECT_EQ(values(server.walk(enterprise("11.2.13"))),
              (Words{number(65536), number(43846), number(6120), number(58900)}));
}

TEST(HostMib, ServesFileSystemsAndSoftware) {
    SampleServer server;
    // Each table rests on a listing of its own, so all four marks are needed before the first
    // table is asked.
    ASSERT_TRUE(start_and_collect(
        server, {"tovfsys.done", "tovvrzsw.done", "tovhrsw.done", "tovsysmd.done"}));
    const std::string volume = text("VMFS-6 on /vmfs/volumes/datastore2");
    // The figures of the row agree with each other: 3145728 of 4194304 is 75 percent, the fifth
    // column.
    expect_table(server, enterprise("11.2.4.1"), 3, 1,
                 {number(1), volume, number(4194304), number(3145728), number(75), number(-1),
                  number(-1), number(2), volume});
    // This table numbers its rows by position and gives the world's id as text in column 14. The
    // next one shows the same process with 66012 as its index.
    expect_table(
        server, enterprise("11.2.6.1"), 7, 2,
        {number(2), text("syslogd"), kEmpty, kEmpty, kEmpty, number(1), number(2), number(1),
         number(1), number(1), kEmpty, number(2), number(1), text("66012"), number(1)});
    // Here the row's index is the world id itself, so the index passed to expect_table is 66012
    // and not a position. Both tables must have 7 rows.
    expect_table(server, kHrSwRun, 7, 66012,
                 {number(66012), text("syslogd"), kNullId, text("/sbin/syslogd"), text("-n -s 512"),
                  number(4), number(1)});

    // Expected in the driver table and in the installed software alike, so both have to encode the
    // date in the same way.
    const std::string date = "Hex-STRING: 07 E1 0B 03 0E 1C 30 00";
    expect_table(server, enterprise("11.2.7.2"), 7, 2,
                 {number(2), number(2), number(2), text("heronfc"),
                  text("Driver for Heron Fibre Channel adapters"), date,
                  text("/usr/lib/vmware/vmkmod"), text("2.4.0-1"), text("2.4.0-1")});
    // expect_table compares one row in full. These single cells, column 5 of row 1 and column 7 of
    // row 5, check values that differ from those of row 2.
    EXPECT_EQ(server.get(enterprise("11.2.7.2.1.5.1")), text("SATA driver"));
    EXPECT_EQ(server.get(enterprise("11.2.7.2.1.7.5")), text("/usr/lib/vmware"));
    expect_table(server, ".1.3.6.1.2.1.25.6.3", 9, 6,
                 {number(6), text("plover"), kNullId, number(3), date});
    // Column 4 is the type of the installed software in the Host Resources MIB: 3 is a device
    // driver, as in row 6 above, and 4 an application.
    EXPECT_EQ(server.get(".1.3.6.1.2.1.25.6.3.1.4.7"), number(4));
}

TEST(HostMib, AGarbledListingCostsItsOwnTablesUntilTheNextOne) {
    SampleServer server;
    // Written before the agent starts, so that the first listing it collects is already the
    // garbled one.
    server.write("listings/ps-cu.txt", "Segmentation fault\n");
    ASSERT_TRUE(start_and_collect(server, {"tovhrsw.done", "tovfsys.done"}));
    EXPECT_THAT(server.walk(kHrSwRun), IsEmpty());
    // The file systems come from another listing and must be served although the process table is
    // empty.
    EXPECT_TRUE(server.serves(enterprise("11.2.4.1.1.3.0"), number(512000)));

    // A listing of 10000 worlds with falling ids, 110000 down to 100001, so that its order is the
    // reverse of the order of the ids. Each command's argument repeats its id, which shows whose
    // row an answer came from.
    std::string listing = "WID    CID Name Command\n";
    for (int world = 110000; world > 100000; --world) {
        listing += std::to_string(world) + " 1   task /bin/task " + std::to_string(world) + "\n";
    }
    server.write("listings/ps-cu.txt", listing);
    // The last line of the listing is the first row here, since this table is indexed by world id.
    EXPECT_TRUE(server.serves(kHrSwRun + ".5.100001", text("100001")));
    // The other table keeps the order of the listing and counts from 1: row n holds world 110001 -
    // n, so row 10000 holds 100001. It also shows that no row is cut off at the end of a long
    // listing.
    EXPECT_TRUE(server.serves(enterprise("11.2.6.1.1.14.10000"), text("100001")));
}

// A later release prints its listings as 6.x does, sizes in bytes; a datastore's name may hold
// blanks. A df that fails later keeps the rows, so that no full-disk alarm clears for it.
TEST(HostMib, FileSystemsOfARelease7ServerStandThroughAFailedListing) {
    SampleServer server;
    // The release has to be in place before the start, together with the df listing in the form
    // that goes with it.
    server.write("listings/uname-a.txt",
                 "VMkernel esx01.example.test 7.0.3 #1 SMP Release build-7654321\n");
    server.write(
        "listings/df.txt",
        "Filesystem          Bytes           Used      Available Use% Mounted on\n"
        "VMFS-6       536870912000   526133493760    10737418240  98% /vmfs/volumes/Local Store\n"
        "VMFS-6      4398046511104  3298534883328  1099511627776  75% /vmfs/volumes/datastore1 "
        "(1)\n");
    ASSERT_TRUE(start_and_collect(server, {"tovfsys.done"}));
    const std::string table = enterprise("11.2.4.1.1");
    // Columns 2, 3 and 5, each for both rows. Sizes are served in units of 1048576 bytes:
    // 536870912000 / 1048576 = 512000, and 4398046511104 / 1048576 = 4194304.
    const Words expected = {text("VMFS-6 on /vmfs/volumes/Local Store"),
                            text("VMFS-6 on /vmfs/volumes/datastore1 (1)"),
                            number(512000),
                            number(4194304),
                            number(98),
                            number(75)};
    const auto columns = [&] {
        Words found;
        for (const char* column : {".2.", ".3.", ".5."}) {
            for (const auto& [oid, value] : server.walk(table)) {
                // The column has a dot on both sides, so ".2." cannot match a column 20, and the
                // match must be at the very start of the OID.
                if (oid.find(table + column) == 0) found.push_back(value);
            }
        }
        return found;
    };
    EXPECT_EQ(columns(), expected);

    server.write("listings/df.txt", "");
    server.write("listings/df.fails", "");
    // Counted after df has been made to fail, so that the runs waited for below all begin with the
    // failure in place.
    const size_t runs = server.count("log/commands", "df > /tmp/tov-fsys");
    // Two more runs, not one: with 3 in the log it waits for the fifth. When the second of them
    // begins, the agent has had the result of a failed one, and only then does an unchanged table
    // prove anything.
    EXPECT_TRUE(
        eventually([&] { return server.count("log/commands", "df > /tmp/tov-fsys") > runs + 1; }));
    EXPECT_EQ(columns(), expected);
}

TEST(EntityMib, DescribesTheServerAndBothAgents) {
    SampleServer server;
    // Set before the start, so that the agent's processes inherit it. The value holds two
    // characters that are special in XML, and the file compared below must carry them escaped.
    setenv("TOVHELPER_COMMUNITY", "s3<r&t", 1);
    ASSERT_TRUE(start_and_collect(server, {"tovent.done"}));
    // One row of 18 columns. The values -1, 0 and the empty strings are expected too, so a column
    // without data must still be served.
    expect_table(server, kEntityMib + ".1.1.1", 1, 1,
                 {number(1), text("Qvn Korvane R240 Era9"), kNullId, number(0), number(4),
                  number(-1), text("smbios"), kEmpty, text("K42"), kEmpty, text("QVS0012345"),
                  text("Qvn"), text("Korvane R240 Era9"), kEmpty, kEmpty, number(1),
                  "Hex-STRING: 07 E0 03 01 00 00 00 00",
                  text("urn:uuid:01234567-89ab-4def-8123-456789abcdef")});
    // The one logical row is that of the ESXi agent. The second agent is described in the file
    // that is compared next.
    expect_table(server, kEntityMib + ".1.2.1", 1, 1,
                 {number(1), text("ESXi 6.5.0 Releasebuild-1234567 Update 1 SNMP Agent over IPv4"),
                  "OID: .1.3.6.1.2.1", text("public"), text("192.0.2.10"),
                  "OID: .1.3.6.1.2.1.100.1.1", text("00000063000000a1c000020a"), kEmpty});

    // Compared as a whole, with the line end after the closing tag, so a change of order or
    // spacing in the file fails here.
    EXPECT_EQ(server.read("root/etc/config/ent_mib/tov.xml"), R"(<vmw_ent_mib version="1.0">
<logical>
<Descr>BMC SNMP Management Agent</Descr>
<Type>1.3.6.1.2.1</Type>
<Community>s3&lt;r&amp;t</Community>
<TAddress>192.0.2.120</TAddress>
<TDomain>1.3.6.1.2.1.100.1.1</TDomain>
<ContextEngineID>None</ContextEngineID>
<ContextName>None</ContextName>
</logical>
</vmw_ent_mib>
)");
}

TEST(EntityMib, IsLeftOutOnEsxi50) {
    SampleServer server;
    server.write("listings/uname-a.txt", "VMkernel esx01 5.0.0\n");
    // The mark is made on this release too, so its presence says that the collector has finished,
    // not that there is something to serve.
    ASSERT_TRUE(start_and_collect(server, {"tovent.done"}));
    EXPECT_THAT(server.get(kEntityMib + ".1.1.1.1.1.1"), StartsWith("No Such Object"));
    server.expect_gets_match_walk(enterprise("11.2.2"));  // enough requests to turn every hook
    // Asked last, after the requests above: straight after the start, the absence of the file
    // would prove little.
    EXPECT_FALSE(server.exists("root/etc/config/ent_mib/tov.xml"));
}

}  // namespace
