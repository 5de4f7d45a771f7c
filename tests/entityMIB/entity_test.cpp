/*
 * Follows the data of the two entity tables from their sources to the rows. For the logical entity
 * the fixture joins the command listings into a snapshot file, sets a flag, moves the clock on and
 * loads the container; file times decide whether the settings are read again. The physical entity
 * is filled from SMBIOS, which has to be loaded first.
 */
#include "common/hardware/smbios.h"
#include "common/timing.h"
#include "entityMIB/data_access/logical_entity.h"
#include "entityMIB/data_access/physical_entity.h"
#include "platform/platform.h"
#include "tests/support/sample_host.h"

namespace {

const std::string kSettings = "listings/localcli-formatter=xml-system-snmp-get.txt";
const std::string kInterfaces = "listings/python-intf-mgmt.py.txt";
const std::string kConfiguration = "root/etc/vmware/snmp.xml";
const std::string kSnapshot = "root/tmp/tov-ent.txt";
const std::string kFlag = "root/tmp/tovent.done";

class LogicalEntity : public testing::Test {
protected:
    LogicalEntity() { stamp(kConfiguration); }

    // Makes the file newer than every other.
    void stamp(const std::string& file) { sim::fs::last_write_time(host.path(file), now += 1ms); }
    void publish(const std::string& text) {
        host.write(kSnapshot, text);
        stamp(kSnapshot);
        // The flag comes last, as it says that the snapshot is complete.
        host.write(kFlag, "");
    }
    void collect() {
        publish(host.read(kSettings) + host.read(kInterfaces) +
                host.read("listings/localcli-system-version-get.txt"));
    }
    // Changes the settings and makes snmp.xml newer than the last snapshot, which is how a change
    // is noticed. Replacing text in the listing alone goes unnoticed.
    void configure(const std::string& old_text, const std::string& new_text) {
        host.replace(kSettings, old_text, new_text);
        stamp(kConfiguration);
    }
    static std::optional<entityLogical_entry> load() {
        // Time has to pass before a load looks at the snapshot again.
        platform::sleep(300s);
        mib::Container<entityLogical_entry> rows;
        netsnmp_arch_entityLogical_container_load(rows);
        return rows.size() > 0 ? std::optional(*rows.find(1)) : std::nullopt;
    }
    std::optional<entityLogical_entry> refresh() {
        collect();
        return load();
    }

    SampleHost host;
    sim::fs::file_time_type now = sim::fs::file_time_type::clock::now();
};

TEST_F(LogicalEntity, SettingsAreReadOnlyAfterAChangeAndNoChangeIsMissed) {
    EXPECT_EQ(refresh().value().entLogicalCommunity, "public");
    host.replace(kSettings, "public", "second");
    EXPECT_EQ(refresh().value().entLogicalCommunity, "public");

    // The change comes after the snapshot was taken. The first load finds the file changed but can
    // only read "second" from the older snapshot; it must not count the change as dealt with, or
    // "third" would never be read.
    collect();
    configure("second", "third");
    EXPECT_EQ(load().value().entLogicalCommunity, "second");
    EXPECT_EQ(refresh().value().entLogicalCommunity, "third");
    EXPECT_EQ(load().value().entLogicalCommunity, "third");

    // The community has the same text as the name of a setting and must still be taken as a value.
    configure("third", "enable-engineid");
    EXPECT_EQ(refresh().value().entLogicalCommunity, "enable-engineid");
    // Served as the agent knows it; an escape is undone once.
    configure("enable-engineid", "&lt;p&amp;b&gt;&quot;&apos;&amp;lt;&amp");
    EXPECT_EQ(refresh().value().entLogicalCommunity, "<p&b>\"'&lt;&amp");

    configure("true", "false");
    EXPECT_FALSE(refresh());
}

TEST_F(LogicalEntity, ABadSnapshotMakesWayForTheNext) {
    for (const char* text :
         {"Error: connection failed\n", "", "<?xml?>\n<field name=\"enable\">"}) {
        publish(text);
        EXPECT_FALSE(load());
        // Both files must go even when nothing could be read, to make room for a new snapshot.
        EXPECT_FALSE(host.exists(kSnapshot) || host.exists(kFlag)) << text;
    }
    // A flag without a snapshot is cleared as well.
    host.write(kFlag, "");
    EXPECT_FALSE(load());
    EXPECT_FALSE(host.exists(kFlag));
    EXPECT_TRUE(refresh());
}

TEST_F(LogicalEntity, WithoutUsersOnlyTheEngineIdGoes) {
    EXPECT_EQ(refresh().value().entLogicalContextEngineID, "00000063000000a1c000020a");
    configure("<string>monitor/-/-/none</string>", "");
    // The location holds words that also occur in the address and version parts of the snapshot.
    // Neither the address nor the description may be taken from it.
    configure("Rack 4", "IPv4 Address Update room");
    host.replace(kInterfaces, "192.0.2.10", "192.0.2.11");
    const auto row = refresh().value();
    EXPECT_EQ(row.entLogicalContextEngineID, "");
    EXPECT_EQ(row.entLogicalTAddress, "192.0.2.11");
    EXPECT_THAT(row.entLogicalDescr, testing::StartsWith("ESXi 6.5.0 "));
}

TEST_F(LogicalEntity, FallsBackOnARoutableIpv6AddressAndKeepsTheLastOneFound) {
    // In the first listing fe80::1 is link-local and is passed over. In the second the leading
    // entry has no address, and in the third there is nothing at all; both times the address found
    // first stays.
    for (const char* interfaces :
         {"IPv4 []\nIPv6 [{u'Address': u'fe80::1'}, {u'Address': u'2001:db8::1'}]\n",
          "IPv4 []\nIPv6 [{u'Name': u'vmk0'}, {u'Address': u'2001:db8::2'}]\n", ""}) {
        host.write(kInterfaces, interfaces);
        const auto row = refresh().value();
        EXPECT_EQ(row.entLogicalTAddress, "2001:db8::1");
        EXPECT_EQ(row.entLogicalTDomain, mib::mib2({100, 1, 2}));
        EXPECT_EQ(row.entLogicalDescr,
                  "ESXi 6.5.0 Releasebuild-1234567 Update 1 SNMP Agent over IPv6");
    }
}

TEST(PhysicalEntity, WhatSmbiosDoesNotTellStaysEmpty) {
    SampleHost host;
    const auto load = [] {
        // Init comes before every load, so that the row reflects the SMBIOS data of that moment.
        netsnmp_arch_entityPhysical_init();
        mib::Container<entityPhysical_entry> rows;
        netsnmp_arch_entityPhysical_container_load(rows);
        return *rows.find(1);
    };
    EXPECT_EQ(load().entPhysicalDescr, "");

    // The new date has the same ten characters, so the rest of the table keeps its place. Its
    // order of year, month and day is not understood, and only the date stays empty.
    host.replace("root/vmfs/devices/char/mem/smbios", "03/01/2016", "2016-03-01");
    ASSERT_EQ(SmBiosInit(/*smbiosOnly=*/true), 0);
    EXPECT_EQ(load().entPhysicalFWRev, "K42");
    EXPECT_EQ(load().entPhysicalMfgDate, mib::DateAndTime{});
}

}  // namespace
