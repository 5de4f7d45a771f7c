// From the listings and the drivers to the model and its conditions.
#include "vrzNic/data_access/model.h"

#include "common/hardware/smbios.h"
#include "common/host/ipc_files.h"
#include "common/host/os_type.h"
#include "common/snmp.h"
#include "common/text.h"
#include "common/timing.h"
#include "platform/platform.h"
#include "tests/support/sample_host.h"
#include "vrzNic/data_access/port_map.h"
#include "vrzNic/vrzNic.h"

namespace {

using testing::ElementsAre;

const std::string kRoot = "root";
const std::string kNics = kRoot + ipc::kNics;
const std::string kFlag = kRoot + ipc::kNicFlag;

// A line for each row, with a value or two from each request and listing behind it.
std::vector<std::string> values(const vrzNic_t& model) {
    std::vector<std::string> rows;
    const auto add = [&](const auto&... fields) {
        // The fields become one line of text, so two states of the model are compared as lists of
        // strings, and a failure shows the row that differs.
        rows.push_back(testing::PrintToString(std::tuple(fields...)));
    };
    for (const auto& nic : model.pIfPhys) {
        add(nic.AdapterSlot, nic.AdapterHwLocation, nic.AdapterPort, nic.PCI_Bus, nic.PCI_Slot,
            nic.AdapterName, nic.AdapterFWVersion, nic.AdapterMACAddress, nic.AdapterMapSpeedMbps,
            nic.AdapterDuplexState, nic.AdapterConfiguredSpeedDuplex, nic.AdapterInOctets,
            nic.AdapterMTU, nic.AdapterIfStatus);
    }
    for (const auto& map : model.pIfLog) add(map.MapIPV4Address, map.MapIPV6Address, map.ipv6_dhcp);
    for (const auto& ip : model.pIpTable) add(ip.ipAddress, ip.ifIndex, ip.reasmMaxSz);
    for (const auto& route : model.pIpRouteTable) {
        add(route.routeDest, route.routeIfIndex, route.routeNextHop);
    }
    return rows;
}

class Network : public testing::Test {
protected:
    Network() {
        // The agent, the system type, SMBIOS and the PCI list are set up before the library. The
        // listings then go where the collector would put them, but without its flag, so a test
        // decides for itself when a collector's round is announced.
        init_agent("test");
        init_osType();
        SmBiosInit(/*smbiosOnly=*/false);
        PCIinit();
        InitLibVrzNic();
        for (const auto& [file, command] : {std::pair{ipc::kNics, "nic-list"},
                                            {ipc::kVswitches, "vswitch-standard-list"},
                                            {ipc::kIpInterfaces, "ip-interface-list"},
                                            {ipc::kIpv4Addresses, "ip-interface-ipv4-get"},
                                            {ipc::kIpv6Addresses, "ip-interface-ipv6-address-list"},
                                            {ipc::kRoutes, "ip-route-ipv4-list"}}) {
            host.write(kRoot + file,
                       host.read(format("listings/localcli-network-%s.txt", command)));
        }
    }

    void set(int nic, const char* key, const std::string& json) {
        // The value is JSON text. For "failing", true makes each request to the driver fail, a
        // list only the requests it names, and false ends the fault.
        host.set_device("nic", format("/vmnic%d/%s", nic, key), json);
    }

    static const vrzNic_t& refresh() {
        // A refresh is due after 60 seconds and not earlier, so each call here asks the drivers
        // again. The result is a reference to the one model, so a reference from an earlier call
        // shows the later values too.
        platform::sleep(60s);
        return pstrGetNicMibVariables();
    }

    // A turn of the link monitor. Returns the adapters' conditions, and then the group's.
    static std::vector<int> monitor() {
        // The link check is due every 30 seconds. Each turn also checks that the two status arrays
        // agree on the group. The group's condition comes last in the list, so without adapters
        // the list has just that one element.
        platform::sleep(30s);
        check_nic_link_status();
        std::vector<int> conditions;
        for (const auto& nic : pGetNICTable().pIfPhys) conditions.push_back(nic.AdapterCondition());
        EXPECT_EQ(vrzHostMibStatusArray[18].cond, vrzHostMibHealthStatusArray[14]);
        conditions.push_back(vrzHostMibStatusArray[18].cond);
        return conditions;
    }

    SampleHost host;
};

TEST_F(Network, ProbesAreRationed) {
    const auto speed = [] { return pstrGetNicMibVariables().pIfPhys.at(0).AdapterMapSpeedMbps; };
    EXPECT_EQ(speed(), 1000U);
    set(0, "speed", "100");
    // The flag is taken at once, even when no refresh is due, but it does not bring the refresh
    // forward: at 59 seconds the old speed stands, at 60 the new one is read.
    host.write(kFlag, "");
    platform::sleep(59s);
    EXPECT_EQ(speed(), 1000U);
    EXPECT_FALSE(host.exists(kFlag));
    platform::sleep(1s);
    EXPECT_EQ(speed(), 100U);

    // This check starts the 30 seconds of the link monitor. At 29 the lost link goes unseen, at 30
    // it fails the group.
    check_nic_link_status();
    set(0, "link", "false");
    platform::sleep(29s);
    check_nic_link_status();
    EXPECT_EQ(mib::kNicGroup.condition(), kConditionOk);
    platform::sleep(1s);
    check_nic_link_status();
    EXPECT_EQ(mib::kNicGroup.condition(), kConditionFailed);
}

TEST_F(Network, DiscoveryIsTriedUntilItFindsAdapters) {
    const std::string listing = host.read(kNics);
    host.remove(kNics);
    EXPECT_EQ(pstrGetNicMibVariables().MibCondition, kConditionOther) << "before any turn";
    EXPECT_THAT(monitor(), ElementsAre(1)) << "before the collector's first round";
    host.write(kFlag, "");
    pstrGetNicMibVariables();  // takes the flag before a refresh is due
    EXPECT_THAT(monitor(), ElementsAre(1)) << "the collector brought no listing";
    host.write(kNics, "");
    host.write(kFlag, "");
    EXPECT_THAT(monitor(), ElementsAre(2)) << "a host without adapters";

    // A listing cut in the middle may hold whole lines for some adapters, but none of them is
    // taken and the host stays without adapters.
    host.write(kNics, listing.substr(0, listing.size() / 2));
    EXPECT_THAT(monitor(), ElementsAre(2)) << "a listing that was cut short";
    // The added line names no adapter, so it must neither get a row nor move the numbers of the
    // others.
    host.write(kNics, listing + "\n../../x 0000:09:00.0 odd\n");
    monitor();
    // The fourth adapter is in condition 1 because its link has been down from the start. That
    // alone does not keep the group from 2.
    EXPECT_THAT(monitor(), ElementsAre(2, 2, 2, 1, 2));
    std::vector<std::string> names;
    for (const auto& nic : pGetNICTable().pIfPhys) {
        names.push_back(format("%d %s", nic.AdapterIndex, nic.InterfaceName.c_str()));
    }
    EXPECT_THAT(names, ElementsAre("1 vmnic0", "2 vmnic1", "3 vmnic2", "4 vmnic3"));

    // Links are still followed when the listing has gone again.
    host.remove(kNics);
    set(2, "link", "false");
    EXPECT_THAT(monitor(), ElementsAre(2, 2, 4, 1, 4));
}

// The agent starts before the collector's first round, and on an idle agent the next link check may
// be minutes away: the first one that can see the listing asks the drivers.
TEST_F(Network, TheFirstLinkCheckAfterTheListingAsksTheDrivers) {
    const std::string listing = host.read(kNics);
    // This wait makes the link check due. The call without a listing then finds no adapters, and
    // the check that follows has to find them at once, without a further 60 seconds.
    platform::sleep(30s);
    host.remove(kNics);
    pstrGetNicMibVariables();
    host.write(kNics, listing);
    check_nic_link_status();
    EXPECT_EQ(pGetNICTable().pIfPhys.size(), 4U);
    EXPECT_EQ(mib::kNicGroup.condition(), kConditionOk);
}

TEST_F(Network, ARefreshLeavesALinkChangeForTheMonitorToTrap) {
    set(1, "failing", "true");
    refresh();
    set(0, "link", "false");
    set(1, "failing", "false");
    refresh();
    auto& adapters = pGetNICTable().pIfPhys;
    // The refresh has already read the lost link, and yet update_link still has to return true, or
    // the monitor would never send the trap. The first answer of a driver that was silent so far
    // is no change.
    EXPECT_TRUE(update_link(adapters.at(0))) << "a lost link";
    EXPECT_FALSE(update_link(adapters.at(1))) << "a driver that answers late, as at the start";
    EXPECT_FALSE(update_link(adapters.at(2))) << "a link that was there from the start";
}

TEST_F(Network, ADriverThatFallsSilentHasFailedUntilItReportsALink) {
    // The first turn hears each driver once. Only after that is silence a failure; before it, the
    // condition would be 1.
    monitor();
    // One adapter of each driver family.
    for (const int nic : {0, 2}) {
        std::vector<int> failed = {2, 2, 2, 1, 4};
        failed[nic] = 4;
        set(nic, "failing", "true");
        EXPECT_EQ(monitor(), failed);
        set(nic, "link", "false");
        set(nic, "failing", "false");
        // The driver answers again but reports no link, so the failure stays, now as a link that
        // is down. Silence and a lost link may follow each other in any order, and only a reported
        // link ends the 4.
        EXPECT_EQ(monitor(), failed);
        EXPECT_EQ(pGetNICTable().pIfPhys.at(nic).AdapterIfStatus, kIfDown) << "vmnic" << nic;
        set(nic, "failing", "true");
        EXPECT_EQ(monitor(), failed);
        set(nic, "link", "true");
        set(nic, "failing", "false");
        EXPECT_THAT(monitor(), ElementsAre(2, 2, 2, 1, 2));
    }
}

TEST_F(Network, APulledCableIsAFailureWhateverElseTheDriverWithholds) {
    set(2, "failing", R"(["driver"])");
    set(3, "failing", R"(["settings"])");
    // The later adapter, which was never up, decides among those in condition other.
    EXPECT_THAT(monitor(), ElementsAre(2, 2, 1, 1, 2));
    set(3, "link", "true");
    // With a link the last adapter is in condition 2, so the third is the only one left in
    // condition 1 and the group follows it.
    EXPECT_THAT(monitor(), ElementsAre(2, 2, 1, 2, 1));
    set(2, "link", "false");
    set(3, "link", "false");
    // A lost link counts as 4 even though the driver request or the settings still fail, and a 4
    // outweighs the other conditions in the group.
    EXPECT_THAT(monitor(), ElementsAre(2, 2, 4, 4, 4));
    EXPECT_EQ(pGetNICTable().pIfPhys[3].AdapterPort, 2) << "for its trap";
}

TEST_F(Network, AFailedRequestChangesNoValue) {
    // Two ports on one function, told apart by the driver's name, with no firmware in SMBIOS.
    auto functions = getPciDeviceInfo(kPciNetwork);
    // A record with only a bus and a vendor, at the address that both adapters get below. Since
    // they share it, their ports can be told apart only by way of the driver's name.
    functions.push_back({.busNum = 7, .vendorID = 0x15B3});
    port_map_init(functions);
    for (const int nic : {0, 1}) {
        host.replace(kNics, format("0000:02:00.%d", nic), "0000:07:00.0");
        set(nic, "driver", R"("nmlx4_en")");
    }
    // The reference values are a copy as text, as the model itself changes with each refresh.
    const auto before = values(refresh());
    for (const char* requests : {"true", R"(["driver"])", R"(["link"])", R"(["settings"])",
                                 R"(["mac"])", R"(["names"])", R"(["statistics"])"}) {
        // Each adapter in turn loses each request, so a value that is reset before its request has
        // succeeded shows up with the adapter and the request that caused it.
        for (const int nic : {0, 1, 2, 3}) {
            set(nic, "failing", requests);
            EXPECT_EQ(values(refresh()), before) << "vmnic" << nic << " fails " << requests;
            set(nic, "failing", "false");
        }
    }
}

TEST_F(Network, AListingThatVanishesOrIsCutShortChangesNoValue) {
    const auto before = values(refresh());
    for (const char* listing : {ipc::kNics, ipc::kVswitches, ipc::kIpInterfaces,
                                ipc::kIpv4Addresses, ipc::kIpv6Addresses, ipc::kRoutes}) {
        const std::string text = host.read(kRoot + listing);
        host.remove(kRoot + listing);
        // The flag announces a round that brought one file less, so the missing file must not be
        // read as an empty list.
        host.write(kFlag, "");
        EXPECT_EQ(values(refresh()), before) << listing;
        // Within the line that runs through the middle.
        host.write(kRoot + listing, text.substr(0, text.find('\n', text.size() / 2) - 1));
        EXPECT_EQ(values(refresh()), before) << listing << " cut short";
        host.write(kRoot + listing, text);
    }
}

TEST_F(Network, AnAdapterIsWatchedFromItsFirstGoodProbe) {
    set(0, "failing", "true");
    set(2, "failing", R"(["driver"])");
    set(3, "failing", R"(["link"])");
    // The group waits for vmnic0 and vmnic3, whose links have not been heard, and so it cannot be
    // 2 yet.
    EXPECT_THAT(monitor(), ElementsAre(1, 2, 1, 1, 1)) << "not every link has been heard";
    for (const int nic : {0, 2, 3}) set(nic, "failing", "false");
    EXPECT_EQ(refresh().pIfPhys.at(3).AdapterIfStatus, kIfDown);
    // One good answer sets what an adapter is watched against: the two with a link become 2, and
    // the last, found without one, stays at 1. When the links of the first and the third go after
    // that, it is a failure.
    EXPECT_THAT(monitor(), ElementsAre(2, 2, 2, 1, 2));
    set(0, "link", "false");
    set(2, "link", "false");
    EXPECT_THAT(monitor(), ElementsAre(4, 2, 4, 1, 4));
}

TEST_F(Network, TheGroupIsOkOnlyOnceEveryDriverHasAnswered) {
    set(0, "failing", "true");
    // The last adapter is in condition 1 for want of a link, which by itself would leave the group
    // at 2, as it does further down. The silent first one must still hold it at 1.
    EXPECT_THAT(monitor(), ElementsAre(1, 2, 2, 1, 1)) << "whatever adapter comes after";
    set(0, "failing", "false");
    refresh();
    EXPECT_THAT(monitor(), ElementsAre(2, 2, 2, 1, 2));
    EXPECT_EQ(pGetNICTable().pIfPhys.at(0).ulLastChanged, 0) << "a first answer is no change";
}

// A driver that does not offer the link query has answered; one whose query fails, or that
// declines it without saying why, has not.
TEST_F(Network, ALegacyDriverWithoutTheLinkQueryIsHeard) {
    set(3, "link", "true");
    // The query never succeeds between these rounds, as no turn runs after the fault is lifted. So
    // vmnic3 is still unheard when the unsupported query comes, and that answer alone brings the
    // group to 2.
    for (const char* answer : {"failing", "declining"}) {
        set(3, answer, R"(["link"])");
        EXPECT_THAT(monitor(), ElementsAre(2, 2, 2, 1, 1)) << answer;
        set(3, answer, "false");
    }
    set(3, "unsupported", R"(["link"])");
    EXPECT_THAT(monitor(), ElementsAre(2, 2, 2, 1, 2));
    // The driver counts as heard, but what it said is not a link state: the status is unknown and
    // the adapter stays in condition 1.
    EXPECT_EQ(pGetNICTable().pIfPhys.at(3).AdapterIfStatus, kIfUnknown);
}

TEST_F(Network, SpeedsAndTheirCodesInBothFamilies) {
    set(2, "autoneg", "false");
    // The code depends on speed and duplex together: 100 at half duplex is 5, 10000 at full duplex
    // is 9. Pairs without a code of their own give 1, such as 1000 at half duplex. A speed of -1
    // is unknown and has to become 0, not the largest unsigned number.
    const struct {
        const char* speed;
        const char* full_duplex;
        uint32_t mbps;
        int code;
    } cases[] = {{"100", "false", 100, 5},
                 {"1000", "false", 1000, 1},
                 {"10000", "true", 10000, 9},
                 {"100000", "true", 100000, 1},
                 {"-1", "true", 0, 1}};
    for (const auto& c : cases) {
        for (const int nic : {0, 2}) {
            set(nic, "speed", c.speed);
            set(nic, "full_duplex", c.full_duplex);
            const auto& adapter = refresh().pIfPhys.at(nic);
            EXPECT_EQ(adapter.AdapterMapSpeedMbps, c.mbps) << nic;
            EXPECT_EQ(adapter.AdapterConfiguredSpeedDuplex, c.code) << nic << " at " << c.speed;
        }
    }
}

TEST_F(Network, DriversThatAnswerOnlyInPart) {
    set(0, "link", R"("up")");
    set(0, "failing", R"(["driver", "statistics"])");
    set(2, "unsupported", R"(["settings", "mac", "statistics"])");
    set(2, "current_mac", R"("02:00:00:00:00:99")");
    set(3, "failing", R"(["settings"])");
    set(3, "declining", R"(["mac"])");
    set(3, "current_mac", R"("02:00:00:00:00:33")");
    const auto& adapters = refresh().pIfPhys;
    // Both are in condition 2, although one lacks its driver details and counters, and the other
    // offers no settings, address or counters. The link is what counts here.
    EXPECT_EQ(adapters.at(0).AdapterCondition(), kConditionOk);
    EXPECT_EQ(adapters.at(2).AdapterCondition(), kConditionOk);
    EXPECT_EQ(adapters.at(2).AdapterMapSpeedMbps, 0U);
    // Neither driver gives its address by the usual request, so the current one is used. The speed
    // stays 0 and the duplex state unknown where the settings are missing.
    EXPECT_EQ(adapters.at(2).AdapterMACAddress, (MacAddress{2, 0, 0, 0, 0, 0x99}));
    EXPECT_EQ(adapters.at(3).AdapterDuplexState, kDuplexUnknown);
    EXPECT_EQ(adapters.at(3).AdapterMACAddress, (MacAddress{2, 0, 0, 0, 0, 0x33}));
}

TEST_F(Network, CountersStandStillWhileTheirRequestFails) {
    for (const int nic : {0, 2}) {
        set(nic, "traffic", "1000");
        // Each call refreshes, and each counter request that succeeds finds 64000 octets more. The
        // calls therefore have to stay in this order, one for each expectation.
        const auto octets = [&] { return refresh().pIfPhys.at(nic).AdapterInOctets; };
        const uint32_t first = octets();
        EXPECT_EQ(octets(), first + 64000) << "vmnic" << nic;
        set(nic, "failing", R"(["statistics"])");
        EXPECT_EQ(octets(), first + 64000) << "vmnic" << nic;
        set(nic, "failing", "false");
        // One step beyond the value that was held, not two: the failed request moved nothing, and
        // the counter goes on from the driver's own figure without a jump back to zero.
        EXPECT_EQ(octets(), first + 2 * 64000) << "vmnic" << nic;
    }
}

TEST_F(Network, LegacyStatisticsAreSetAddedOrBorrowed) {
    set(2, "statistics", R"([["rx_bytes", 1], ["rx_octets", 4294967298], ["rx_bytes_phy", 3],
        ["", 4], ["rx_length_errors", 4294967295], ["rx_long_length_errors", 6],
        ["rx_packets", 7], ["tx_packets", 8]])");
    const nic_stats_t& stats = refresh().pIfPhys.at(2);
    // The later name for the octets replaces the earlier 1 and keeps the low 32 bits: 4294967298 -
    // 4294967296 = 2. The two length errors are added instead, and 4294967295 + 6 wraps to 5. No
    // unicast counters are listed, so the packet counts stand in for them.
    EXPECT_EQ(stats.AdapterInOctets, 2U);
    EXPECT_EQ(stats.AdapterFrameTooLongs, 5U);
    EXPECT_EQ(stats.AdapterInUCastPackets, 7U);
    EXPECT_EQ(stats.AdapterOutUCastPackets, 8U);
}

TEST_F(Network, PortsAndNamesComeFromTheCard) {
    // Three records: one function that two adapters share, and two functions of one card, of which
    // only function 0 has identifiers that lead to a name.
    port_map_init({
        {.busNum = 7, .vendorID = 0x15B3, .productName = "Twin", .IRQ = 255},
        {.busNum = 4,
         .deviceID = 0xE100,
         .vendorID = 0x8086,
         .subsystemID = 0x5101,
         .subsystemVendorID = kVendorQv},
        {.busNum = 4, .functionNum = 1, .deviceID = 0xFFFF, .slot = 3, .IRQ = 11},
    });
    host.replace(kNics, "0000:02:00.0", "0000:07:00.0");
    host.replace(kNics, "0000:02:00.1", "0000:07:00.0");
    set(0, "driver", R"("nmlx4_en")");
    set(1, "driver", R"("nmlx4_en")");
    set(2, "bus", R"("usb-1")");
    set(3, "bus", R"("04:00.1")");

    set(0, "failing", "true");
    // The second adapter on the shared function is port 2 even while the first is silent. If ports
    // were counted among the adapters that answer, it would change its number when the first one
    // speaks.
    EXPECT_EQ(refresh().pIfPhys.at(1).AdapterPort, 2) << "beside a port that never answered";
    set(0, "failing", "false");

    const auto card = [](const vrzNicIfPhysical_t& nic) {
        return format("%s/%s/%d %s/%d/%d/%s", nic.AdapterName.c_str(),
                      nic.AdapterPartNumber.c_str(), nic.AdapterSlot, nic.AdapterHwLocation.c_str(),
                      nic.AdapterPort, nic.AdapterIrq, nic.AdapterFWVersion.c_str());
    };
    std::vector<std::string> seen;
    for (const auto& nic : refresh().pIfPhys) seen.push_back(card(nic));
    // The last adapter takes its name and part number from function 0, but slot 3 and interrupt 11
    // are its own. An interrupt of 255 means none in the PCI standard and is shown as 0. The USB
    // adapter has no PCI address, so its name, slot and port stay unknown.
    EXPECT_THAT(
        seen, ElementsAre("Twin/UNKNOWN/0 Slot 0/1/0/bc 1.46", "Twin/UNKNOWN/0 Slot 0/2/0/bc 1.46",
                          "EMPTY/UNKNOWN/-1 /-1/0/1.12.0",
                          "Qv Wren 101 10Gb 2-port/QN1001-K1/3 Slot 3/2/11/1.12.0"));

    // The driver now names an address that no record has: nothing of the old card stays.
    set(3, "bus", R"("04:00.2")");
    // Name, part number, slot, port and interrupt all go back to their unknown values, while the
    // firmware, which the driver reports itself, stays.
    EXPECT_EQ(card(refresh().pIfPhys.at(3)), "EMPTY/UNKNOWN/-1 /-1/0/1.12.0");
    EXPECT_EQ(pGetNICTable().pIfPhys.at(3).PCI_Slot, 2);
}

TEST_F(Network, InterfacesThatShareASwitchOrHaveNone) {
    // Moves the interface of vSwitch1 to vSwitch0. The entry for that switch then holds one IPv4
    // address but all the IPv6 addresses, joined by spaces, and the entry left without an
    // interface reads N/A.
    host.replace(kRoot + ipc::kIpInterfaces, "vSwitch1", "vSwitch0");
    const vrzNic_t& model = refresh();
    EXPECT_EQ(model.pIfLog.at(1).MapIPV4Address, htonl(0xC000020A));
    EXPECT_EQ(model.pIfLog.at(1).MapIPV6Address,
              "fe80::51:7aff:fe00:10 2001:db8::10 2001:db8:1::20");
    EXPECT_EQ(model.pIfLog.at(2).MapIPV6Address, "N/A");

    host.replace(kRoot + ipc::kIpInterfaces, "vSwitch0", "DvsPortset-0");
    host.replace(kRoot + ipc::kRoutes, "vmk1", "vmk7");
    // The result is not needed, since `model` refers to the same data. With no standard switch
    // behind them, the interfaces have no adapters and the first route no index, but it keeps its
    // address as next hop. A route through vmk7, which is not among the interfaces, has 0.
    refresh();
    EXPECT_TRUE(model.pIpTable.at(0).ifIndex.empty());
    EXPECT_EQ(model.pIpRouteTable.at(0).routeIfIndex, 0);
    EXPECT_EQ(model.pIpRouteTable.at(0).routeNextHop, htonl(0xC000020A));
    EXPECT_EQ(model.pIpRouteTable.at(2).routeNextHop, 0U);
}

TEST_F(Network, LongListsAreCut) {
    std::string uplinks = "vmnic2";
    std::string addresses = "\n\n";
    // This makes 41 uplinks and 40 addresses. The uplinks are cut to 32. An address has 39
    // characters, so the six up to 0015 take 239 with their spaces and a seventh would make 279:
    // the text ends behind a whole address.
    for (int i = 10; i < 50; ++i) {
        uplinks += format(", vmnic%d", i);
        addresses += format("vmk1 2001:0db8:0000:0000:0000:0000:0000:00%d 64 STATIC\n", i);
    }
    host.replace(kRoot + ipc::kVswitches, "vmnic2", uplinks);
    host.write(kRoot + ipc::kIpv6Addresses, addresses);
    const ipTable_t& row = refresh().pIpTable.at(1);
    EXPECT_EQ(row.ifIndex.size(), 32U);
    EXPECT_THAT(row.MapIPV6Address, testing::EndsWith(":0015"));
}

TEST_F(Network, ALaterReleaseListsAs6xDoes) {
    host.replace("listings/uname-a.txt", "6.5.0", "7.0.3");
    // The system type is read only here, so it has to be called again after the version in the
    // listing has changed.
    init_osType();
    const auto& adapters = refresh().pIfPhys;
    EXPECT_EQ(adapters.at(0).AdapterMTU, 1500) << "not the MAC address's first byte";
    EXPECT_EQ(adapters.at(2).AdapterMTU, 9000);
}

TEST_F(Network, ClassicEsxIsAskedThroughASocket) {
    host.write("listings/uname-a.txt", "Linux esx01 2.6.18-ESX");
    init_osType();
    host.write("root/sys/class/net/vmnic2", "");
    // With the device node gone and only the entry under /sys left, the adapter can be condition 2
    // only if its driver is reached without the node.
    host.remove("root/dev/vmnic2");
    const vrzNic_t& model = refresh();
    const auto& adapter = model.pIfPhys.at(2);
    EXPECT_EQ(adapter.AdapterCondition(), kConditionOk);
    EXPECT_EQ(adapter.AdapterIoAddr, 0x2000);
    EXPECT_EQ(adapter.AdapterMemAddr, 0x70000000U);
    EXPECT_EQ(adapter.AdapterDma, -1);
    EXPECT_EQ(model.pIpRouteTable.at(0).routeMetric1, 0);
}

}  // namespace
