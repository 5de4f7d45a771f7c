// The two tables together, on a clock that the test moves.
#include "vrzScsi/data_access/rows.h"

#include "common/hardware/pci.h"
#include "common/host/ipc_files.h"
#include "common/host/os_type.h"
#include "common/text.h"
#include "mib/table.h"
#include "sim/platform/drivers.h"
#include "tests/support/sample_host.h"
#include "vrzScsi/data_access/sas_list.h"
#include "vrzScsi/vrzScsi.h"

namespace {

// Gives each test a simulated host, a started agent and a drive table of its own. The table is
// kept from poll to poll, which lets tests see what a row retains when a source goes quiet.
class SasRows : public testing::Test {
protected:
    // Derived fixtures pass false when the host must be altered before the agent first looks at
    // it. The members are already built when this body runs, so start() finds the host in place.
    explicit SasRows(bool started = true) {
        if (started) start();
    }
    // The role has to be set before init_agent, which reads it. init_vrzScsi comes last and
    // already polls the drives once, so whatever a test sets before start() is what that first
    // poll meets.
    static void start() {
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
        init_agent("test");
        PCIinit();
        init_vrzScsi();
    }

    void set(const std::string& pointer, const std::string& json) const {
        host.set_device("sas", pointer, json);
    }
    // The flag makes the load ask the hardware again even though the test's clock has not moved;
    // without it the load may hand over what the last poll found.
    void poll() {
        forceRefreshSas = true;
        netsnmp_arch_sasphydrv_container_load(rows);
    }

    // Declared before the rows, so it is built first and outlives them.
    SampleHost host;
    mib::Container<vrzSasPhyDrvTable_entry> rows;
};

// Every drive has an ailment of its own.
class SasAiling : public SasRows {
protected:
    using SasRows::SasRows;

    // Gives each of the seven drives an alarm from a different source: a failure prediction, two
    // wear logs, two states in the RAID set, a carrier and a slot code. The SATA drive is also
    // given a rotation rate of 1, the ATA value for a medium that does not rotate. The controller
    // fails as well. Nothing is polled here; the caller decides when the agent sees it.
    void ail() const {
        set("/devices/sas/predicts_failure", "true");
        set("/devices/ssd/workload", kWornOut);
        set("/devices/sata/rpm", "1");
        set("/devices/sata/workload", kWornOut);
        set("/controllers/0/raid_sets/0/drives", R"([{"name":"mirror1", "usage":1, "status":3},
            {"name":"mirror2", "usage":1, "status":2}, {"name":"sata", "usage":2, "status":0}])");
        set("/devices/shelf/slots/2", "null");
        set("/devices/spare/bay", "9");
        set("/devices/spare/target", "9");
        set("/devices/spare/carrier", "255");
        set("/devices/archive/slot_code", "3");
        set("/controllers/0/status", "2");
    }

    // One number and a space per row, in row order. A drive without a row leaves no gap, so a
    // shorter string means fewer rows and not which one is absent; indexes() tells that.
    std::string statuses() const {
        std::string text;
        rows.for_each([&](auto, const auto& row) { text += format("%d ", row.Status); });
        return text;
    }

    std::string indexes() const {
        std::string text;
        rows.for_each([&](auto, const auto& row) { text += format("%u ", row.Index); });
        return text;
    }

    // A used share of 10000 is 100 percent. Together with the limit flag it makes a drive worn
    // out, which the table shows as status 10.
    static constexpr char kWornOut[] = R"({"hours":9, "used":10000, "limit":true})";
    // The statuses of rows 1, 2, 3, 5, 6, 7 and 8 once every ailment has been heard: the SAS drive
    // that predicts its failure, the worn SATA drive and SSD, the two mirror members, then the
    // spare and the archive drive.
    static constexpr char kStanding[] = "3 10 10 3 5 12 12 ";
};

// Something is in the way of hearing about each ailment.
class SasBlind : public SasAiling {
protected:
    // The agent starts on a healthy host and hears of every ailment in one poll, before any source
    // is silenced. The saved device file is what each case is undone with.
    SasBlind() {
        ail();
        poll();
        ailing = host.read("devices/sas.json");
    }

    // Collects the values that must outlive a failed request. The drive statuses are left out,
    // because a silent drive may rightly turn from an alarm to the same alarm with the drive
    // missing; statuses() is compared apart from this.
    std::string values() const {
        std::string text = format("controller %d\n", saslist.at(0).Data.Status);
        rows.for_each([&](auto, const vrzSasPhyDrvTable_entry& row) {
            text +=
                format("%u %s %s %s '%s' %u %u %d %d %d %d %d %d\n", row.Index,
                       row.SerialNumber.c_str(), row.LocationString.c_str(), row.OsName.c_str(),
                       row.vrzSSboxModel.c_str(), row.Capacity, row.UsedReallocs, row.MemberLogDrv,
                       row.phyDrvMediaType, row.wear.status, row.phyDrvAuthenticationStatus,
                       row.carrier.application, row.vrzSasPhyDrvCurrTemperature);
        });
        return text;
    }

    std::string ailing;
};

TEST_F(SasBlind, NoFailedRequestImprovesAStatusResetsAValueOrCostsARow) {
    // A missing drive keeps its alarm in another number: 3 becomes 7, 10 becomes 11 and 12 becomes
    // 13. Status 5 stays as it is.
    static constexpr char kAllMissing[] = "7 11 11 7 5 13 13 ";
    static constexpr char kShelfMissing[] = "3 10 10 3 5 13 13 ";
    struct Case {
        const char* pointer;
        const char* value;
        // Most cases silence a source without losing a drive, so by default nothing may change.
        const char* statuses = kStanding;
    };
    // Losing the phys hides the SAS drive, the SSD and the two drives behind the expander, but not
    // the SATA drive, which the RAID set also names: 10 stays 10 in second place. A silent
    // expander loses the last two drives. A silent shelf loses none, since it only tells about
    // slots.
    const Case cases[] = {
        {"/controllers/0/fault", R"("silent")", kAllMissing},
        {"/controllers/0/fault", R"("garbage")", kAllMissing},
        {"/controllers/0/unanswered", R"(["phys"])", "7 10 11 3 5 13 13 "},
        {"/controllers/0/unanswered", R"(["raid_info", "configuration"])"},
        {"/controllers/0/unanswered", R"(["raid_set", "status", "i2c"])"},
        {"/controllers/0/unanswered", R"(["carrier", "connectors", "host"])"},
        {"/controllers/0/unanswered", R"(["location", "stp"])"},
        {"/controllers/0/max_drives_per_set", "1"},
        {"/devices/sas/mute", "true", "7 10 10 3 5 12 12 "},
        {"/devices/sas/unanswered", R"(["exceptions", "defects", "logs"])"},
        {"/devices/ssd/unanswered", R"(["workload"])"},
        {"/devices/ssd/unanswered", R"(["logs"])"},
        {"/devices/sata/unanswered", R"(["serial", "identify"])"},
        {"/devices/sata/unanswered", R"(["capacity", "logs"])"},
        {"/devices/sata/unanswered", R"(["workload"])"},
        {"/devices/archive/mute", "true", "3 10 10 3 5 12 13 "},
        {"/devices/expander/mute", "true", kShelfMissing},
        {"/devices/expander/unanswered", R"(["discover"])", kShelfMissing},
        {"/devices/shelf/unanswered", R"(["configuration"])"},
        {"/devices/shelf/unanswered", R"(["status", "carrier"])"},
        {"/devices/shelf/unanswered", R"(["slots"])"},
        {"/devices/shelf/mute", "true"},
        {"/devices/shelf/present", "false"},
        // A refusal tells that there is nothing to tell, not that an ailment has gone.
        {"/devices/sas/failing", R"(["exceptions"])"},
        {"/devices/ssd/failing", R"(["workload"])"},
        {"/devices/sata/workload/signature", R"("QV02")"},
        {"/controllers/0/failing", R"(["carrier"])"},
        {"/devices/shelf/failing", R"(["status"])"},
    };
    // Every case assumes this starting point. If the ailments were not all heard, an unchanged
    // status below would prove nothing.
    ASSERT_EQ(statuses(), kStanding);
    const std::string before = values();
    for (const Case& blindness : cases) {
        SCOPED_TRACE(std::string(blindness.pointer) + " " + blindness.value);
        set(blindness.pointer, blindness.value);
        // Three polls in a row are as long as it takes for a silent source to count as unheard. An
        // alarm has to stand even then.
        for (int polls = 0; polls < 3; ++polls) poll();
        EXPECT_EQ(statuses(), blindness.statuses);
        EXPECT_EQ(values(), before);
        EXPECT_EQ(mib::kSasGroup.condition(), kConditionFailed);

        // Putting the ailing host back must restore the full picture in one poll. These checks are
        // assertions because the next case starts from the rows that this one leaves behind.
        host.write("devices/sas.json", ailing);
        poll();
        ASSERT_EQ(statuses(), kStanding);
        ASSERT_EQ(values(), before);
    }
}

struct Deafness {
    const char* pointer;
    const char* value;
    const char* statuses;  // at the first load
};

class SasDeafAtStart : public SasAiling, public testing::WithParamInterface<Deafness> {
protected:
    // The agent must not start yet, or it would hear the sources before the test can silence one.
    SasDeafAtStart() : SasAiling(false) {}
};

// A drive reads "other" until each source of its status has answered, and then what it would have
// read had they all answered at once, in the row it would have had.
TEST_P(SasDeafAtStart, NoDriveReadsOkBeforeItsSourcesAnswer) {
    ail();
    // Saved after the ailments and before the silence, so that writing it back lifts only the
    // silence.
    const std::string ailing = host.read("devices/sas.json");
    set(GetParam().pointer, GetParam().value);
    start();
    poll();
    EXPECT_EQ(statuses(), GetParam().statuses);

    host.write("devices/sas.json", ailing);
    poll();
    // One poll with all sources answering is enough. The indexes matter where a drive had no row
    // at first: with the SAS drive mute the first load has six rows, and the drive must still come
    // in at index 1 without moving the others.
    EXPECT_EQ(statuses(), kStanding);
    EXPECT_EQ(indexes(), "1 2 3 5 6 7 8 ");
}

// In each expected string a 1 marks the drive whose source is silent, while the others already
// show their alarms. With the exceptions of the SAS drive unanswered, the first 3 turns into 1.
// Where a string is shorter, the drive could not be found at all and has no row yet.
INSTANTIATE_TEST_SUITE_P(
    Pages, SasDeafAtStart,
    testing::Values(Deafness{"/devices/sas/unanswered", R"(["exceptions"])", "1 10 10 3 5 12 12 "},
                    Deafness{"/devices/ssd/unanswered", R"(["workload"])", "3 10 1 3 5 12 12 "},
                    Deafness{"/devices/sata/unanswered", R"(["logs"])", "3 1 10 3 5 12 12 "},
                    Deafness{"/devices/shelf/unanswered", R"(["status"])", "3 10 10 3 5 12 1 "},
                    // The expander tells that it sits in an enclosure, whose slots are unread.
                    Deafness{"/devices/shelf/unanswered", R"(["slots"])", "3 10 10 3 5 12 1 "},
                    Deafness{"/devices/shelf/mute", "true", "3 10 10 3 5 12 1 "},
                    Deafness{"/devices/shelf/present", "false", "3 10 10 3 5 12 1 "},
                    Deafness{"/devices/sas/mute", "true", "10 10 3 5 12 12 "},
                    Deafness{"/devices/ssd/unanswered", R"(["logs"])", "3 10 1 3 5 12 12 "},
                    Deafness{"/devices/sata/unanswered", R"(["identify"])", "3 1 10 3 5 12 12 "},
                    Deafness{"/devices/sata/unanswered", R"(["workload"])", "3 1 10 3 5 12 12 "},
                    Deafness{"/controllers/0/unanswered", R"(["raid_set"])", "3 10 10 1 1 12 12 "},
                    // The drives of the RAID set, which are known from it alone.
                    Deafness{"/controllers/0/unanswered", R"(["ssp", "stp"])", "1 3 5 "},
                    Deafness{"/controllers/0/unanswered", R"(["carrier"])", "3 10 10 3 5 1 12 "},
                    Deafness{"/controllers/0/unanswered", R"(["location"])", "3 10 10 3 5 1 12 "},
                    // Only the members that the RAID set names.
                    Deafness{"/devices/expander/unanswered", R"(["discover"])", "3 10 10 3 5 "},
                    Deafness{"/devices/expander/mute", "true", "3 10 10 3 5 "},
                    Deafness{"/controllers/0/unanswered", R"(["raid_info"])", "3 10 10 1 1 12 12 "},
                    Deafness{"/controllers/0/max_drives_per_set", "1", "3 10 10 3 1 12 12 "}));

// A drive or controller that reports its own failure has not answered.
INSTANTIATE_TEST_SUITE_P(
    Errors, SasDeafAtStart,
    testing::Values(
        Deafness{"/devices/sas/sense", R"({"exceptions": "not ready"})", "1 10 10 3 5 12 12 "},
        Deafness{"/devices/sas/sense", R"({"exceptions": "medium error"})", "1 10 10 3 5 12 12 "},
        Deafness{"/devices/sas/sense", R"({"exceptions": "hardware error"})", "1 10 10 3 5 12 12 "},
        Deafness{"/devices/sas/sense", R"({"exceptions": "aborted command"})",
                 "1 10 10 3 5 12 12 "},
        Deafness{"/devices/sas/sense", R"({"exceptions": "none", "modes": "not ready"})",
                 "1 10 10 3 5 12 12 "},
        Deafness{"/devices/ssd/sense", R"({"logs": "hardware error"})", "3 10 1 3 5 12 12 "},
        Deafness{"/devices/sata/sense", R"({"identify": "device fault"})", "3 1 10 3 5 12 12 "},
        Deafness{"/devices/sata/sense", R"({"identify": "uncorrectable"})", "3 1 10 3 5 12 12 "},
        Deafness{"/devices/shelf/sense", R"({"status": "not ready"})", "3 10 10 3 5 12 1 "},
        Deafness{"/controllers/0/return_codes", R"({"carrier": 1})", "3 10 10 3 5 1 12 "},
        Deafness{"/controllers/0/return_codes", R"({"location": 1})", "3 10 10 3 5 1 12 "},
        Deafness{"/controllers/0/return_codes", R"({"scsi_address": 3})", "3 10 10 3 5 1 12 "},
        Deafness{"/controllers/0/return_codes", R"({"stp": 1})", "3 1 10 3 5 12 12 "},
        Deafness{"/controllers/0/return_codes", R"({"raid_info": 1})", "3 10 10 1 1 12 12 "},
        Deafness{"/controllers/0/return_codes", R"({"raid_set": 1})", "3 10 10 1 1 12 12 "}));

class SasAfterReset : public SasAiling {
protected:
    SasAfterReset() : SasAiling(false) {}
};

// A drive's first command after a reset gets a unit attention; its answer to the next one counts.
TEST_F(SasAfterReset, ADriveThatPredictsItsFailureIsHeardAtItsNextAnswer) {
    // The ailments are set before the start, so that the poll within start() is the one that meets
    // the unit attention.
    ail();
    set("/devices/sas/sense", R"({"exceptions": "unit attention"})");
    start();
    // Loads without forcing a refresh. A forced poll would send the next command and hide the
    // state that this line is about.
    netsnmp_arch_sasphydrv_container_load(rows);  // what the start's poll found
    // The prediction has not been heard, so the drive reads other and not ok.
    EXPECT_EQ(statuses(), "1 10 10 3 5 12 12 ");
    poll();
    EXPECT_EQ(statuses(), kStanding);
}

// One refused request and the statuses that a healthy host must show in spite of it.
struct Refusal {
    const char* pointer;
    const char* value;
    // All seven drives ok. The cases that override this have fewer rows, because the refused
    // request is one that finds drives.
    const char* statuses = "2 2 2 2 2 2 2 ";
};

// Takes statuses() from SasAiling but never calls ail(), so the drives have no alarm that could
// hide a wrong "other".
class SasRefusal : public SasAiling, public testing::WithParamInterface<Refusal> {
protected:
    SasRefusal() : SasAiling(false) {}
};

// A clean refusal is the answer that there is nothing to tell: it holds no drive at "other".
TEST_P(SasRefusal, HoldsNoDriveAtOther) {
    set(GetParam().pointer, GetParam().value);
    // The refusal is in place from the first poll on. No earlier good answer exists that could
    // account for an ok.
    start();
    poll();
    EXPECT_EQ(statuses(), GetParam().statuses);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SasRefusal,
    testing::Values(Refusal{"/devices/sas/failing", R"(["exceptions"])"},
                    Refusal{"/devices/sas/failing", R"(["modes"])"},
                    Refusal{"/devices/sata/failing", R"(["modes"])"},
                    Refusal{"/devices/sas/failing", R"(["logs"])"},
                    Refusal{"/devices/sata/failing", R"(["logs"])"},
                    Refusal{"/devices/sata/failing", R"(["identify"])"},
                    Refusal{"/devices/ssd/workload/signature", R"("QV02")"},
                    Refusal{"/devices/ssd/failing", R"(["workload"])"},
                    Refusal{"/controllers/0/failing", R"(["carrier"])"},
                    Refusal{"/controllers/0/failing", R"(["location"])"},
                    Refusal{"/controllers/0/failing", R"(["scsi_address"])"},
                    Refusal{"/devices/shelf/failing", R"(["slots"])"},
                    Refusal{"/devices/shelf/failing", R"(["status"])"},
                    Refusal{"/devices/shelf/failing", R"(["configuration"])"},
                    Refusal{"/controllers/0/failing", R"(["smp"])", "2 2 2 2 2 2 "},
                    Refusal{"/controllers/0/failing", R"(["phys"])", "2 2 2 "}));

// Only ILLEGAL REQUEST refuses; return codes that say there is no such thing answer that there is
// none, where the request asks whether there is. A RAID configuration that the driver does not
// serve leaves the drives to their other sources.
INSTANTIATE_TEST_SUITE_P(
    Twins, SasRefusal,
    testing::Values(Refusal{"/devices/sas/sense", R"({"exceptions": "illegal request"})"},
                    Refusal{"/devices/shelf/sense", R"({"status": "illegal request"})"},
                    Refusal{"/controllers/0/return_codes", R"({"carrier": 2014})"},
                    Refusal{"/controllers/0/return_codes", R"({"location": 2013})"},
                    Refusal{"/controllers/0/return_codes", R"({"scsi_address": 2014})"},
                    Refusal{"/controllers/0/return_codes", R"({"scsi_address": 2012})"},
                    Refusal{"/controllers/0/return_codes", R"({"stp": 2})"},
                    Refusal{"/controllers/0/return_codes", R"({"raid_info": 2})"},
                    Refusal{"/controllers/0/return_codes", R"({"raid_set": 2})"}));

TEST_F(SasRows, DeviceNameAndTemperatureLastWhileItIsTheSameDrive) {
    isVMwareESXi_5 = kEsxi6x;
    // Writes both listings before it touches the flag, so the poll finds a full set. The paths
    // name the adapter by its SAS address, the same one as in the adapter line, and that address
    // ties the disk to its controller.
    const auto poll_with = [&](const char* adapters) {
        replace_file(ipc::kSasAdapters, adapters);
        replace_file(ipc::kSasPaths, "sas.5a51000000001000-sas.44-naa.5a51000000002100:\n");
        touch_file(ipc::kSasFlag);
        poll();
    };
    constexpr char kAdapter[] = "vmhba1 mpt2sas sas.5a51000000001000 (0000:05:00.0)\n";
    poll_with(kAdapter);
    // Refers to the existing row of controller 1, drive 2; a newly made row would fail the
    // temperature check below. The reference is read again after later polls, so the test also
    // relies on the row being updated in place.
    const vrzSasPhyDrvTable_entry& sata = rows.createEntry({1, 2});
    ASSERT_EQ(sata.vrzSasPhyDrvCurrTemperature, 31);

    // With the disks gone, later polls cannot read the temperature. The second of them also has an
    // empty adapter listing and so cannot work out the device name either. Both values must come
    // from the row itself.
    host.write("devices/disks.json", "{}");
    poll_with(kAdapter);
    poll_with("");
    EXPECT_EQ(sata.OsName, "/vmfs/devices/disks/naa.5a51000000002100");
    EXPECT_EQ(sata.vrzSasPhyDrvCurrTemperature, 31);
    set("/devices/sata/serial", R"("TRN0D4004")");
    poll();
    // Another serial number in the same row is another drive, so the old reading must go even
    // though no new one takes its place.
    EXPECT_EQ(sata.vrzSasPhyDrvCurrTemperature, 0);
}

TEST_F(SasRows, RowsOfInventedDrivesDoNotPileUp) {
    poll();
    // Indexes from 100 on cannot meet those of the host's drives, which end at 8. With the seven
    // real rows the table now holds more than kMaxDrives.
    for (uint32_t index = 100; index < 100 + kMaxDrives; ++index) {
        rows.createEntry({1, index}, {{.Index = index}, 1});
    }
    poll();
    // The poll trims the table to its limit, and the row of a drive that is really there must not
    // be among those dropped.
    EXPECT_EQ(rows.size(), kMaxDrives);
    EXPECT_NE(rows.find({1, 1}), nullptr);
}

TEST_F(SasRows, FailedControllerDegradesTheGroup) {
    set("/controllers/0/status", "2");
    poll();
    // All drives are well here. A failed controller by itself makes the group degraded, while a
    // missing drive makes it failed.
    EXPECT_EQ(mib::kSasGroup.condition(), kConditionDegraded);
}

// The next poll forgets the drive, and nobody would ever have heard of it.
TEST_F(SasRows, PollForTheControllerTableAlsoReportsAMissingDrive) {
    // No poll is forced in this test. The first reload comes straight after the one at the start
    // and still shows the old state, hence ok; only after the clock has moved by 120 seconds does
    // a reload of the controller table poll again and find the drive gone.
    host.set_device("sas", "/devices/sas/present", "false");
    mib::reload_table(vrzSasHbaTable_oid());
    EXPECT_EQ(mib::kSasGroup.condition(), kConditionOk);
    platform::sleep(120s);
    mib::reload_table(vrzSasHbaTable_oid());
    EXPECT_EQ(mib::kSasGroup.condition(), kConditionFailed);
}

// A dying drive makes requests time out, so a poll can outlast its own interval.
TEST_F(SasRows, SlowPollIsReportedBeforeTheNextOneForgetsTheDrive) {
    isVMwareESXi_5 = kEsxi6x;
    replace_file(ipc::kSasAdapters, "vmhba1 mpt2sas sas.5a51000000001000 (0000:05:00.0)\n");
    replace_file(ipc::kSasPaths, "sas.5a51000000001000-sas.44-dying:\n");
    touch_file(ipc::kSasFlag);
    // The disk named in the paths listing needs a node, so that the poll goes on to send it
    // requests.
    host.write("root/vmfs/devices/disks/dying", "");
    sim::add_driver([](const std::string& node, unsigned long, void*) -> std::optional<int> {
        // Each request to this disk moves the clock by 180 seconds, more than the 120 after which
        // a reload polls again. The data is thus old by the time its own poll ends. Polling once
        // more at that point would forget the missing drive before its loss was reported.
        if (node.ends_with("/dying")) platform::sleep(180s);
        return std::nullopt;
    });
    host.set_device("sas", "/devices/sas/present", "false");
    platform::sleep(120s);
    mib::reload_table(vrzSasHbaTable_oid());
    // Failed has to show after this single reload, since no second one follows that could report
    // the loss.
    EXPECT_EQ(mib::kSasGroup.condition(), kConditionFailed);
}

TEST_F(SasRows, HookPollsEvenAfterARecentPollAndReleasesHalfASetOfListings) {
    platform::sleep(120s);
    // Makes the last poll a recent one, so that a check which kept to the interval would miss the
    // prediction set next.
    mib::reload_table(vrzSasPhyDrvTable_oid());
    host.set_device("sas", "/devices/sas/predicts_failure", "true");
    // Only the adapter listing and the flag are there; the paths listing is left out on purpose.
    touch_file(ipc::kSasAdapters);
    touch_file(ipc::kSasFlag);
    check_sasdrv_status();
    EXPECT_EQ(mib::kSasGroup.condition(), kConditionDegraded);
    // Both files must be gone, although the set was never complete.
    EXPECT_FALSE(file_exists(ipc::kSasAdapters) || file_exists(ipc::kSasFlag));
}

// A source that answered and then fell silent is unheard again after three polls: an "ok" that
// rests on it reads other; an alarm stays. Its next answer counts.
class SasFallingSilent : public SasRows {
protected:
    // The status of each drive at each of `polls` polls, one interval apart.
    std::string statuses_over(int polls) {
        std::string text;
        while (polls-- > 0) {
            // The clock moves by a full interval before each poll, as it would in service, so
            // silence is measured in polls and in time alike.
            platform::sleep(kSasPollInterval);
            poll();
            // One digit per drive without spaces, and a space after each poll. This reads clearly
            // only while all statuses are below 10, as they are in these tests.
            rows.for_each([&](auto, const auto& row) { text += format("%d", row.Status); });
            text += " ";
        }
        return text;
    }
};

TEST_F(SasFallingSilent, EachSourceOfADrive) {
    struct Case {
        const char* pointer;
        const char* value;
        const char* statuses;  // drives 1, 2, 3, 5, 6, 7, 8 at each of five polls
    };
    // Two polls pass with the old ok, and the third turns it to other: 2222222 2222222 1222222 for
    // the SAS drive. The carrier request speaks for drives 1 to 3 and the shelf's status page for
    // 5 to 8, so each silence touches only its own group. The RAID information concerns all seven.
    const Case cases[] = {
        {"/devices/sas/sense",
         R"({"serial": "medium error", "capacity": "medium error", "modes": "medium error",
             "defects": "medium error", "logs": "medium error", "exceptions": "medium error"})",
         "2222222 2222222 1222222 1222222 1222222 "},
        {"/devices/sata/sense", R"({"identify": "device fault"})",
         "2222222 2222222 2122222 2122222 2122222 "},
        {"/controllers/0/return_codes", R"({"stp": 1})",
         "2222222 2222222 2122222 2122222 2122222 "},
        {"/controllers/0/return_codes", R"({"carrier": 1})",
         "2222222 2222222 1112222 1112222 1112222 "},
        {"/controllers/0/unanswered", R"(["raid_info"])",
         "2222222 2222222 1111111 1111111 1111111 "},
        {"/devices/shelf/unanswered", R"(["status"])", "2222222 2222222 2221111 2221111 2221111 "},
        // READ CAPACITY is asked of a SATA drive at every poll: one that does not answer for as
        // long has failed.
        {"/devices/sata/unanswered", R"(["capacity"])", "2222222 2222222 2522222 2522222 2522222 "},
    };
    const std::string healthy = host.read("devices/sas.json");
    for (const Case& silence : cases) {
        SCOPED_TRACE(silence.pointer);
        // A poll on the healthy host lets every source answer before the silence begins, so no
        // missed polls carry over from the case before.
        poll();
        ASSERT_EQ(statuses_over(1), "2222222 ");
        set(silence.pointer, silence.value);
        // Five polls show the change at the third and also that the status then stays put.
        EXPECT_EQ(statuses_over(5), silence.statuses);
        host.write("devices/sas.json", healthy);
        // A single answer brings the ok back; it need not be earned over several polls.
        EXPECT_EQ(statuses_over(1), "2222222 ");
    }
}

// An alarm outlasts the silence, and one busy poll or a unit attention changes nothing.
TEST_F(SasFallingSilent, AlarmsStandAndOneLostAnswerIsNoNews) {
    set("/devices/sas/predicts_failure", "true");
    poll();
    ASSERT_EQ(statuses_over(1), "3222222 ");
    set("/devices/sas/unanswered", R"(["exceptions", "logs"])");
    // Four silent polls are one more than would turn an ok into other, and the prediction still
    // reads 3.
    EXPECT_EQ(statuses_over(4), "3222222 3222222 3222222 3222222 ");
    set("/devices/sas/unanswered", "[]");
    set("/devices/sata/unanswered", R"(["capacity", "identify"])");
    // One poll without an answer is short of three, so the SATA drive keeps its 2.
    EXPECT_EQ(statuses_over(1), "3222222 ");
    set("/devices/sata/unanswered", "[]");
    set("/devices/sata/sense", R"({"capacity": "unit attention"})");
    // The unit attention costs the capacity request one more answer. The drive is heard again by
    // the last of these two polls, so the silence never lasts for three.
    EXPECT_EQ(statuses_over(2), "3222222 3222222 ");
}

}  // namespace
