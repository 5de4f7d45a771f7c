// The model, poll by poll, on variations of the sample controller.
#include <scsi/sg.h>

#include "common/host/os_type.h"
#include "common/text.h"
#include "sim/platform/drivers.h"
#include "sim/support/devices.h"
#include "tests/support/sample_host.h"
#include "vrzScsi/data_access/device_names.h"
#include "vrzScsi/data_access/sas_list.h"
#include "vrzScsi/libSasHba/poll.h"

using sim::Json;
using testing::ElementsAre;
using testing::Pair;

namespace {

// Keys into hba().drives as a first poll of the unchanged sample gives them out. They hold only
// where a test starts from that state; a first poll without some of the drives, as in the test of
// the ghosts, numbers the rest differently, so that test uses its own numbers.
enum Drive { kSas = 1, kSata = 2, kSsd = 3, kMirror1 = 5, kMirror2 = 6, kArchive = 8 };

constexpr char kAdapters[] = "vmhba1 mpt2sas n/a sas.5a51000000001000 (0000:05:00.0) SAS\n";

// The header line ends itself, and sixteen empty lines follow, so blocks can be strung together
// with + to make a longer listing.
std::string path_block(const std::string& target, const std::string& device) {
    return "sas.5a51000000001000-sas." + target + "-" + device + ":\n" + std::string(16, '\n');
}

// A test edits the JSON tree, polls, and reads the result from saslist, which is not a member
// here. An edit takes effect only once save() has written the tree out.
class SasTopology : public testing::Test {
protected:
    // DeviceNames sets this flag to another release, so it is put back before each test.
    SasTopology() { isVMwareESXi_5 = kEsxi6x; }

    void save() const { host.write("devices/sas.json", file.dump()); }
    // saslist is kept from one call to the next, so a second poll() is judged against what the
    // first one found. A test that wants drives numbered afresh has to clear the list itself.
    void poll() {
        save();
        CreateSasLists(saslist, 1);
        UpdateSasData(saslist);
    }
    static SAS_LL_HBA& hba() { return saslist.at(0); }
    // at() throws for a key that is gone, where operator[] on a map would add an empty row and
    // spoil the later checks of drives.size().
    static VRZ_SAS_PHYSICAL& drive(int index) { return hba().drives.at(index).Data; }

    SampleHost host;
    Json file = sim::devices("sas");
    // This refers to an element of an array inside file, so file must be declared first. Growing
    // file["controllers"] may move its elements, after which this reference must not be used.
    Json& controller = file["controllers"][0];
    Json& devices = file["devices"];
};

// Thirteen controllers are described and three of them do not answer properly, which leaves ten
// rows: "first", the sample's own, then 1, 2, 3, 4, 8, 9, 10 and 11. The one behind
// /dev/mptctl_sas leads although it was added last.
TEST_F(SasTopology, EnumeratesBothDriversAndSkipsWhatDoesNotAnswer) {
    // ioc4 bears the number of the controller that is added last; ioc3 and version must not add
    // rows of their own.
    for (const char* name :
         {"dev/mptctl_sas", "proc/mpt/ioc3", "proc/mpt/ioc4", "proc/mpt/version"}) {
        host.write(std::string("root/") + name, "");
    }
    Json other = controller;
    // The copies get no phys, so they bring no drives into the test.
    other["phys"] = Json::array();
    for (int ioc = 1; ioc <= 11; ++ioc) {
        other.update({{"ioc", ioc}, {"serial", std::to_string(ioc)}});
        file["controllers"].push_back(other);
    }
    other.update({{"node", "/dev/mptctl_sas"}, {"ioc", 4}, {"serial", "first"}, {"status", 2}});
    file["controllers"].push_back(other);
    // Fetched after the last push_back, since controller may no longer point into the array. Index
    // 0 is the sample, so index 5 is the controller with serial "5".
    Json& controllers = file["controllers"];
    controllers[5]["fault"] = "garbage";
    controllers[6]["fault"] = "silent";
    controllers[7]["unanswered"] = {"status"};
    save();

    CreateSasLists(saslist, 14);
    UpdateSasData(saslist);
    ASSERT_EQ(saslist.size(), 10U);
    EXPECT_EQ(saslist[0].Data.SerialNumber, "first");
    EXPECT_EQ(saslist[0].Data.Condition, kConditionDegraded);
    EXPECT_EQ(saslist[1].Data.SerialNumber, "OSP410A0017");
    EXPECT_EQ(saslist[9].Data.SerialNumber, "11");

    // Those that answer later come after the others, which keep their places.
    controllers[5]["fault"] = controllers[6]["fault"] = "none";
    controllers[7].erase("unanswered");
    save();
    CreateSasLists(saslist, 14);
    UpdateSasData(saslist);
    ASSERT_EQ(saslist.size(), 13U);
    EXPECT_EQ(saslist[9].Data.SerialNumber, "11");
    EXPECT_EQ(saslist[10].Data.SerialNumber + saslist[11].Data.SerialNumber +
                  saslist[12].Data.SerialNumber,
              "567");
}

TEST_F(SasTopology, LocationTextsAndWearFollowTheModel) {
    devices["sata"].erase("bay");
    // The workload stays the same for the four boards below, yet wear comes out as 4 for 40D07A53
    // and as 1 for the others, so the verdict depends on the board and not on the figures alone.
    devices["sata"].update({{"rpm", 1}, {"workload", {{"hours", 10}, {"used", 9600}}}});
    // Starts from an empty list for each board and joins four results into one text: the places of
    // sata and archive, then HotPlug and the wear status of sata.
    const auto describe = [&](const char* board_id, const Json& connectors) {
        saslist.clear();
        controller.update({{"board_id", board_id}, {"connectors", connectors}});
        poll();
        return format("%s|%s|%d|%d", drive(kSata).LocationString.c_str(),
                      drive(kArchive).LocationString.c_str(), drive(kSata).HotPlug,
                      drive(kSata).wear.status);
    };
    const Json none = Json::array();
    EXPECT_EQ(describe("40007A51", none), "Port 2I Device 1|Port 1I Box 1 Bay 5|2|1");
    EXPECT_EQ(describe("40D07A53", {"3E", "4E"}), "Port 3E Device 1|Port 4E Box 1 Bay 5|2|4");
    EXPECT_EQ(describe("40D07A53", none), "Port ?? Device 1|Index 1 Box 1 Bay 5|2|4");
    EXPECT_EQ(describe("12345678", none), " Device 1|Index 1 Box 1 Bay 5|3|1");
}

TEST_F(SasTopology, VanishedDrivesGoMissingAlsoWithoutRaidInformation) {
    controller.erase("raid_sets");
    devices["sas"]["predicts_failure"] = true;
    poll();
    devices["sas"]["present"] = devices["archive"]["present"] = false;
    devices["mirror1"]["mute"] = true;
    poll();
    EXPECT_EQ(drive(kSas).Status, kDriveMissingWasPredictiveFailure);
    EXPECT_EQ(drive(kSas).LocationString, "Port 1I Bay 1");
    EXPECT_EQ(drive(kMirror1).Status, kDriveMissingWasOk);
    EXPECT_EQ(drive(kArchive).Status, kDriveMissingWasOk);
    EXPECT_EQ(hba().Data.OverallCondition, kConditionFailed);

    devices["archive"]["present"] = true;
    poll();
    EXPECT_EQ(drive(kArchive).Status, kDriveOk);
    // The row of a pulled drive is reported missing in one poll and dropped in the next, so sas is
    // gone by now.
    EXPECT_FALSE(hba().drives.contains(kSas));

    // The mute one counts until it is pulled.
    EXPECT_EQ(drive(kMirror1).Status, kDriveMissingWasOk);
    devices["mirror1"]["present"] = false;
    devices["expander"]["vacant"] = true;
    poll();
    // Seven rows at the start, less sas and mirror1.
    EXPECT_EQ(hba().drives.size(), 5U);
}

TEST_F(SasTopology, DrivesAreForgottenWhenTheirPlaceIsKnownToBeEmpty) {
    controller["raid_sets"] = Json::array();
    poll();
    devices["sas"].update({{"address", "5A51000000002009"}, {"mute", true}});
    devices["ssd"]["present"] = false;
    devices["expander"]["mute"] = true;
    // Polled twice because one poll may still report a drive as missing. After the second, ssd is
    // gone since its place is known to be empty, while the mute sas and the drives behind the mute
    // expander stay.
    poll();
    poll();
    EXPECT_EQ(drive(kSas).Status, kDriveMissingWasOk);
    EXPECT_FALSE(hba().drives.contains(kSsd));
    EXPECT_EQ(drive(kArchive).Status, kDriveMissingWasOk);

    devices["expander"]["present"] = false;
    poll();
    // With the expander gone, the places behind it are known to be empty as well. Of the seven
    // rows only those of sas and sata remain.
    EXPECT_EQ(hba().drives.size(), 2U);
}

// The first poll collects bad verdicts from several sources: the set, the drive itself, its
// carrier and the enclosure slot. The second withholds some answers and exchanges drives, to show
// which verdicts stay. The third answers again and names no sets.
TEST_F(SasTopology, VerdictsEndWithAnAnswerOrWithTheDrive) {
    Json& entries = controller["raid_sets"][0]["drives"];
    entries[1]["status"] = 2;
    entries.push_back({{"name", "sata"}, {"usage", 1}, {"status", 3}});
    devices["sas"].update({{"predicts_failure", true}, {"carrier", 255}});
    devices["archive"]["slot_code"] = 3;
    poll();

    // Without these answers the failed status of mirror2 must last, as nothing has contradicted
    // it. The carrier verdict on the old sas must not pass to its successor, which is why that one
    // is kDriveOther and not kDriveNotAuthenticated.
    controller["unanswered"] = {"raid_info", "carrier"};
    devices["sas"].update(
        {{"address", "5A51000000002009"}, {"serial", "PLV0009"}, {"unanswered", {"exceptions"}}});
    devices["sata"]["serial"] = "TRN0D4004";
    // Empties the slot that held archive. The enclosure still answers, and that answer ends the
    // refusal from slot code 3.
    devices["shelf"]["slots"][4] = nullptr;
    devices["mirror1"]["present"] = false;
    poll();
    EXPECT_EQ(drive(kArchive).Status, kDriveOk);
    // Drives that took another's place have not yet told whether they predict a failure, nor
    // whether they are in a set.
    for (const int index : {kSas, kSata}) EXPECT_EQ(drive(index).Status, kDriveOther) << index;
    EXPECT_EQ(drive(kMirror2).Status, kDriveFailed);
    EXPECT_EQ(drive(kMirror1).Status, kDriveMissingWasOk);  // an old "ok" vouches for nothing
    EXPECT_EQ(hba().Data.OverallCondition, kConditionFailed);

    // Now the controller answers that there are no sets, which clears both the failure and the
    // membership of mirror2. Replacing raid_sets also ends the life of what entries refers to.
    controller.update({{"unanswered", Json::array()}, {"raid_sets", Json::array()}});
    poll();
    EXPECT_EQ(drive(kMirror2).Status, kDriveOk);
    EXPECT_EQ(drive(kMirror2).MemberLogDrv, kNonMember);
}

// A page that arrives but does not parse is no answer: the slots keep their codes and their
// drives, and the enclosure its logical identifier.
TEST_F(SasTopology, AShortPageLeavesTheEnclosureAsItWas) {
    devices["archive"]["slot_code"] = 3;
    poll();
    ASSERT_EQ(drive(kArchive).Status, kDriveNotAuthenticated);
    const SasAddress identifier = hba().boxes.at(1).logical_id;
    // Had the identifier never been read, the comparisons in the loop would hold without proving
    // anything.
    ASSERT_NE(identifier, SasAddress{});
    for (const char* page : {"status", "configuration", "slots"}) {
        SCOPED_TRACE(page);
        // The assignment replaces the previous page, so one page is short at a time. The list is
        // not cleared, so the state of the first poll has to outlast all three rounds.
        devices["shelf"]["short_pages"] = {page};
        poll();
        EXPECT_EQ(drive(kArchive).Status, kDriveNotAuthenticated);
        EXPECT_EQ(drive(kArchive).LocationString, "Port 1E Box 1 Bay 5");
        EXPECT_EQ(hba().boxes.at(1).logical_id, identifier);
    }
}

// The set names a drive whose serial number cannot be read. It must still be matched to the row of
// sata: an eighth row would be the ghost, and the predictive failure shows that status 3 of the
// set reached the right drive.
TEST_F(SasTopology, SataMemberWithoutASerialNumberGetsNoGhostTwin) {
    controller["raid_sets"][0]["drives"].push_back({{"name", "sata"}, {"usage", 1}, {"status", 3}});
    devices["sata"]["failing"] = {"serial"};
    poll();
    EXPECT_EQ(hba().drives.size(), 7U);
    EXPECT_EQ(drive(kSata).Status, kDrivePredictiveFailure);
}

TEST_F(SasTopology, GhostOfUnknownStatusGoesWhenNoSetNamesIt) {
    devices["spare"]["present"] = false;
    controller["raid_sets"][0]["drives"][2]["status"] = 77;
    poll();
    // The set gives no answer here, which is not the same as no longer naming the drive, so the
    // ghost stays: six drives seen plus one ghost make seven.
    controller["unanswered"] = {"raid_set"};
    poll();
    EXPECT_EQ(hba().drives.size(), 7U);
    controller["unanswered"].clear();
    controller["raid_sets"][0]["drives"].erase(2);
    poll();
    EXPECT_EQ(hba().drives.size(), 6U);
}

// sas is refused by its slot code and ssd by its carrier. The enclosure comes once before the
// drives and once after them, and the second poll shows that a refusal is not lost when the other
// source has nothing to object.
TEST_F(SasTopology, EitherRefusalOfACarrierCountsInAnyOrderOfPhys) {
    devices["shelf"]["slots"] = {"sas", "ssd"};
    devices["sas"]["slot_code"] = 3;
    devices["ssd"]["carrier"] = 255;
    for (const Json& phys : {Json{"shelf", "sas", "ssd"}, Json{"sas", "ssd", "shelf"}}) {
        saslist.clear();
        controller["phys"] = phys;
        for (int polls = 0; polls < 2; ++polls) {
            poll();
            EXPECT_EQ(drive(1).Status, kDriveNotAuthenticated) << phys;
            EXPECT_EQ(drive(2).Status, kDriveNotAuthenticated) << phys;
        }
    }
}

TEST_F(SasTopology, GhostsSparesAndWornMembers) {
    Json& entries = controller["raid_sets"][0]["drives"];
    devices["sas"]["present"] = devices["spare"]["present"] = false;
    entries[2]["status"] = 2;
    // The empty entry moves the set to index 1, hence logical drive 2 below. It also shifts the
    // array under entries, so the status had to be set before, and later lines go through
    // controller again.
    controller["raid_sets"].insert(controller["raid_sets"].begin(), nullptr);
    poll();
    constexpr int kGhost = 7;
    EXPECT_EQ(drive(kGhost).LocationString, "Unknown (7)");
    EXPECT_EQ(drive(kGhost).SerialNumber, "AUK0003");
    EXPECT_EQ(drive(kGhost).Status, kDriveFailed);
    EXPECT_EQ(hba().Data.OverallCondition, kConditionDegraded);
    EXPECT_EQ(hba().logical_drives.at(2).OsName, "/dev/sg10");

    // The new drive on phy 0 must not be taken for the ghost, which has no position.
    devices["sas"]["present"] = devices["spare"]["present"] = true;
    controller["raid_sets"][1]["drives"][2]["status"] = 0;
    devices["mirror1"].update(
        {{"rpm", 1}, {"workload", {{"hours", 9}, {"used", 10000}, {"limit", true}}}});
    poll();
    // The spare is recognised by its serial number and fills in the ghost's row, which keeps key 7
    // and gains a place and a capacity. The returning sas gets the next key, 8.
    EXPECT_EQ(drive(kGhost).LocationString, "Port 1E Box 1 Bay 3");
    EXPECT_EQ(drive(kGhost).Capacity, 286102U);
    EXPECT_EQ(drive(8).OsName, "/dev/sg1");
    EXPECT_EQ(drive(4).Status, kDriveWornOut);
}

// Rows belong to drives and not to places: after two swaps the keys still lead to the same serial
// numbers, and the count of seven shows that no drive was doubled or left behind as missing.
TEST_F(SasTopology, DrivesThatSwapPlacesKeepTheirRows) {
    devices["shelf"]["present"] = false;
    poll();
    std::swap(devices["expander"]["phys"][1], devices["expander"]["phys"][4]);
    std::swap(controller["phys"][0], controller["phys"][2]);
    poll();
    EXPECT_EQ(drive(kSas).SerialNumber, "PLV0001");
    EXPECT_EQ(hba().drives.size(), 7U);
    EXPECT_EQ(drive(kMirror1).SerialNumber, "AUK0001");
    EXPECT_EQ(hba().Data.OverallCondition, kConditionOk);
}

// A drive behind an expander that sits in an enclosure is not ok before that enclosure has read its
// slots, unless the enclosure is one that is never read through SES.
TEST_F(SasTopology, ADriveWaitsForTheEnclosureThatItsExpanderSitsIn) {
    // Copies and not references, because the loop changes both and has to restore them for the
    // next case.
    const Json shelf = devices["shelf"];
    const Json phys = controller["phys"];
    const struct {
        const char* shelf;
        Json change;
        int archive;
    } cases[] = {
        {"absent", {{"present", false}}, kDriveOther},
        {"silent", {{"mute", true}}, kDriveOther},
        {"answering", Json::object(), kDriveOk},
        {"target-managed", {{"product", "KTR4420sa G2"}}, kDriveOk},
        {"of another maker", {{"virtual", false}, {"vendor", "XY"}}, kDriveOk},
    };
    for (const auto& [name, change, archive] : cases) {
        SCOPED_TRACE(name);
        saslist.clear();
        devices["shelf"] = shelf;
        devices["shelf"].update(change);
        controller["phys"] = phys;
        // The shelf that is not virtual is attached to a phy of the controller itself.
        if (change.contains("virtual")) controller["phys"][3] = "shelf";
        poll();
        EXPECT_EQ(drive(kArchive).Status, archive);
        // sas sits in a bay of the controller, so the state of the shelf must not touch it.
        EXPECT_EQ(drive(kSas).Status, kDriveOk);
    }
    saslist.clear();
    devices["expander"].erase("enclosure");
    devices["shelf"]["present"] = false;
    poll();
    EXPECT_EQ(drive(kArchive).Status, kDriveOk);  // nothing tells of an enclosure
}

// What an enclosure said about a drive does not follow it into one of the controller's bays.
TEST_F(SasTopology, DriveMovedOutOfTheEnclosureLeavesTheEnclosureBehind) {
    poll();
    ASSERT_EQ(drive(kArchive).vrzSSboxSerialNumber, "RKY0000042");
    devices["shelf"]["slots"][4] = devices["expander"]["phys"][4] = nullptr;
    controller["phys"][3] = "archive";
    poll();
    // No bay is known yet, so the text names the phy: phys[3] gives "Device 3". Once the bay is
    // set to 4, it reads "Bay 4".
    EXPECT_EQ(drive(kArchive).LocationString, "Port 1I Device 3");
    devices["archive"]["bay"] = 4;
    poll();
    const VRZ_SAS_PHYSICAL& moved = drive(kArchive);
    EXPECT_EQ(moved.LocationString, "Port 1I Bay 4");
    EXPECT_EQ(moved.vrzSSboxModel + moved.vrzSSboxFWRev + moved.vrzSSboxVendor +
                  moved.vrzSSboxSerialNumber,
              "");
    EXPECT_EQ(moved.Status, kDriveOk);
}

TEST_F(SasTopology, ExchangedSataDriveIsAskedAnewWhetherItPredictsFailures) {
    devices["sata"].update({{"smart", false}, {"predicts_failure", true}});
    poll();
    EXPECT_EQ(drive(kSata).Status, kDriveOk);
    // The new serial number marks the exchange. What was learnt about the old drive, that it has
    // no such prediction to give, must not keep the new one from being asked.
    devices["sata"].update({{"smart", true}, {"serial", "TRN0D4004"}});
    poll();
    EXPECT_EQ(drive(kSata).Status, kDrivePredictiveFailure);
}

// Each of the two enclosures lists itself and the other among its slots, so following the lists
// without remembering what was read would go round in circles. Index 2 of a list is Bay 3, which
// places mirror2 in Box 1 and a drive in Box 2.
TEST_F(SasTopology, EnclosuresThatListEachOtherAreReadOnce) {
    devices["second"] = devices["shelf"];
    devices["second"].update({{"address", "5A5100000000403D"},
                              {"authenticates", false},
                              {"slots", {"shelf", "second", "archive"}}});
    devices["shelf"]["slots"] = {"shelf", "mirror1", "mirror2", "second"};
    devices["expander"]["phys"] = {"shelf", "mirror1", "mirror2", "spare", "archive"};
    devices["mirror1"]["slot_code"] = 3;
    devices["mirror2"]["slot_code"] = 2;
    poll();
    EXPECT_EQ(drive(kMirror1).Status, kDriveNotAuthenticated);
    EXPECT_EQ(drive(kMirror2).phyDrvAuthenticationStatus, kAuthenticationOther);
    EXPECT_EQ(drive(kMirror2).LocationString, "Port 1E Box 1 Bay 3");
    EXPECT_EQ(drive(7).phyDrvAuthenticationStatus, kAuthenticationNotSupported);
    EXPECT_EQ(drive(7).LocationString, "Port 1E Box 2 Bay 3");
}

TEST_F(SasTopology, TapesAndTargetManagedSystems) {
    devices["tape"] = {{"kind", "tape"}, {"address", "5A51000000005001"}};
    controller["phys"][3] = "tape";
    devices["shelf"]["product"] = "KTR4420sa G2";
    poll();
    EXPECT_THAT(hba().tapes, ElementsAre(Pair(4, kConditionOk)));
    EXPECT_EQ(drive(kArchive).vrzSSboxModel, "");

    // A vanished enclosure keeps its row for one poll and loses it in the next. The overall
    // condition is still failed after that row has gone.
    devices["tape"]["present"] = devices["shelf"]["present"] = false;
    poll();
    EXPECT_EQ(hba().boxes.size(), 1U);
    poll();
    EXPECT_EQ(hba().boxes.size(), 0U);
    EXPECT_EQ(hba().Data.OverallCondition, kConditionFailed);
}

// What counts in the loop is that each poll returns. The status is checked after two undisturbed
// polls, by which time the controller must have recovered.
TEST_F(SasTopology, NoiseEndsEveryPoll) {
    poll();
    for (const char* fault : {"noise", "noise", "noise", "garbage", "garbage", "none", "none"}) {
        controller["fault"] = fault;
        poll();
    }
    EXPECT_EQ(hba().Data.Status, kHbaOk);
}

// Releases from 6 on print the adapter's bus in hexadecimal, the earlier ones in decimal.
TEST_F(SasTopology, AdapterIsFoundByTheBusNumberThatItsReleasePrints) {
    // Bus 11 reads differently in the two notations, 11 and 0b, so a wrong choice finds no
    // adapter.
    controller["pci"] = {11, 0, 0};
    poll();
    const std::pair<const char*, const char*> cases[] = {
        {"5.5.0", "(0:11:0.0)"},
        {"6.5.0", "(0000:0b:00.0)"},
        {"7.0.3", "(0000:0b:00.0)"},
    };
    for (const auto& [release, address] : cases) {
        host.write("listings/uname-a.txt",
                   format("VMkernel esx01.example.test %s #1 SMP x86_64 ESXi\n", release));
        init_osType();
        // Wipes the name found in the previous round; otherwise it could satisfy the check when
        // the adapter is not found.
        hba().drives.at(kSas).listed.reset();
        drive(kSas).OsName.clear();
        assign_device_names(saslist,
                            format("vmhba1 mpt2sas sas.5a51000000001000 %s SAS\n", address),
                            path_block("5a51000000002001", "naa.5a51000000002000"));
        EXPECT_EQ(drive(kSas).OsName, "/vmfs/devices/disks/naa.5a51000000002000") << release;
    }
}

TEST_F(SasTopology, DeviceNames) {
    poll();
    isVMwareESXi_5 = kEsxi5x;
    hba().Data.bus = 11;
    std::string other_adapter = path_block("5a51000000002003", "naa.other");
    // Turns the address into sas.5b51..., that of another adapter. Its block names the target of
    // ssd, which must nevertheless keep /dev/sg3.
    other_adapter[5] = 'b';
    // The remaining blocks try a device name that climbs out of its directory, which is not taken
    // over, a target that says nothing so that the device name has to identify sata, and a dash
    // inside a device name, which must not be taken for the separator.
    assign_device_names(saslist, "vmhba1 mpt2sas sas.5a51000000001000 (0:11:0.0) SAS\n",
                        other_adapter + path_block("5a51000000003004", "../../../dev/sg1") +
                            path_block("44", "naa.5a51000000002100") +
                            path_block("5a51000000002001", "t10.with-dash"));
    EXPECT_EQ(drive(kSas).OsName, "/vmfs/devices/disks/t10.with-dash");
    EXPECT_EQ(drive(kSata).OsName, "/vmfs/devices/disks/naa.5a51000000002100");
    EXPECT_EQ(drive(kSsd).OsName, "/dev/sg3");
    EXPECT_EQ(drive(kArchive).OsName, "/dev/sg8");

    // Without fresh listings a name lasts, unless the drive was exchanged.
    devices["sata"]["serial"] = "TRN0D4004";
    save();
    ASSERT_TRUE(getSasData());
    EXPECT_EQ(drive(kSas).OsName, "/vmfs/devices/disks/t10.with-dash");
    EXPECT_EQ(drive(kSata).OsName, "/dev/sg2");
}

TEST_F(SasTopology, RequestsGrowWithTheDrivesAndNoFaster) {
    // Static, so that the lambda can count without a capture.
    static size_t serial_requests;
    // Counts SG_IO requests and returns no result of its own, which leaves the answer to the other
    // drivers.
    sim::add_driver([](const std::string&, unsigned long code, void*) -> std::optional<int> {
        serial_requests += code == SG_IO ? 1 : 0;
        return std::nullopt;
    });
    file["trace"] = true;
    controller["raid_sets"] = Json::array();
    controller["phys"] = {"expander"};

    const auto requests = [&](size_t count) {
        std::string paths;
        Json& phys = devices["expander"]["phys"] = Json::array();
        for (size_t i = 0; i < count; ++i) {
            const std::string name = format("%zu", i);
            devices[name] = {{"kind", "sata"}, {"address", format("5B%zu", i)}, {"serial", name}};
            phys.push_back(name);
            // The target is the same for all drives, so the path alone cannot tell them apart and
            // the serial number has to be asked for.
            paths += path_block("44", name);
            host.write("root/vmfs/devices/disks/" + name, "");
        }
        saslist.clear();
        serial_requests = 0;
        host.write("log/sas", "");
        poll();
        // The listing is given twice, so each drive turns up in two blocks, yet one request for
        // each drive has to do.
        assign_device_names(saslist, kAdapters, paths + paths);
        EXPECT_EQ(hba().drives.size(), count);
        EXPECT_EQ(serial_requests, count);
        return host.count("log/sas", "\n") + serial_requests;
    };
    const size_t few = requests(25);
    // Ten times the drives may cost at most twelve times the requests, which leaves some room for
    // fixed costs; work that grew with the square would come to about a hundred times.
    EXPECT_LE(requests(250), 12 * few);
}

}  // namespace
