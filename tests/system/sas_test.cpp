// The SAS group, seen from the management station.
#include <set>

#include "tests/support/sample_server.h"

using testing::ElementsAre;
using testing::StartsWith;

namespace {

constexpr int kStatusChange = 5022;
const std::string kGroupCondition = enterprise("5.1.3.0");
const std::string kControllers = enterprise("5.5.1.1.1.");
const std::string kDrives = enterprise("5.5.2.1.1.");
const std::string kOverallCondition = kControllers + "6.1";

enum Drive { kSas = 1, kSata = 2, kSsd = 3, kMirror1 = 5, kMirror2 = 6, kArchive = 8 };

std::string cell(int column, int drive) {
    return kDrives + std::to_string(column) + ".1." + std::to_string(drive);
}

// Values without their types and quotes, joined by '|'.
std::string plain(const Bindings& bindings, const std::string& oid_ending = "") {
    std::string text;
    for (auto [oid, value] : bindings) {
        if (!oid.ends_with(oid_ending)) continue;
        if (const size_t colon = value.find(": "); colon != value.npos) value.erase(0, colon + 2);
        std::erase(value, '"');
        text += value + "|";
    }
    return text;
}

// Each trap so far, as "flags|drive|status|"; of one drive only, if given.
Words traps_of(const SampleServer& server, int drive = 0) {
    Words all;
    for (const Bindings& trap : server.traps(kStatusChange)) {
        if (drive != 0 && trap.at(5).second != "INTEGER: " + std::to_string(drive)) continue;
        all.push_back(plain({trap.at(1), trap.at(5), trap.at(6)}));
    }
    return all;
}

// What the drive's status read at each of that many minutes of the server's clock.
std::set<std::string> statuses_over(const SampleServer& server, int drive, int minutes) {
    std::set<std::string> read;
    while (minutes-- > 0) {
        server.let_minutes_pass(1);
        read.insert(server.get(cell(5, drive)));
    }
    return read;
}

// The commands that a SAS drive is given at its polls, all failing alike.
std::string every_command(const std::string& sense) {
    std::string json;
    for (const char* command : {"serial", "capacity", "modes", "defects", "logs", "exceptions"}) {
        json += (json.empty() ? "{\"" : ", \"") + std::string(command) + "\": \"" + sense + "\"";
    }
    return json + "}";
}

class Sas : public testing::Test {
protected:
    void set(const std::string& pointer, const std::string& json) const {
        server.set_device("sas", pointer, json);
    }

    Words traps() const { return traps_of(server); }

    // In hexadecimal.
    std::string health_byte() const {
        constexpr size_t kSasByte = 10;
        return plain({{"", server.get(enterprise("11.2.10.7.0"))}}).substr(3 * kSasByte, 2);
    }

    SampleServer server{{.speed = 120}};
};

TEST_F(Sas, ServesBothTables) {
    server.start_agent();
    EXPECT_EQ(plain(server.walk(enterprise("5.1"))), "1|43|2|");
    EXPECT_EQ(plain(server.walk(enterprise("5.5.1"))),
              "1|Slot 2|13|2|2|2|OSP410A0017|15.10.7.0|7.39.2.0|0000:05:00.0|");

    // Device names and temperatures come with the first poll that has the collector's listings.
    const std::map<int, std::string> rows = {
        {kSas,
         "1|1|Port 1I Bay 1|QV      PLOVER600       |2|2|PL03|572325|8|PLV0001|4|3|"
         "/vmfs/devices/disks/naa.5a51000000002000|2|2|2|5A51000000002001|2|1|4294967295|"
         "4294967295|4294967295|4|11|6|36|65|||||"},
        {kSata,
         "1|2|Port 1I Bay 2|ATA     TERN4000HD      |2|2|TH05|3815447|0|TRN0C3003|4|1|"
         "/vmfs/devices/disks/naa.5a51000000002100|2|2|3|5A51000000001001|2|1|4294967295|"
         "4294967295|4294967295|2|0|0|31|60|||||"},
        {kSsd,
         "1|3|Port 1I Bay 3|QV      SWIFT400 SSD    |2|2|SW21|381554|0|SWF0003|4|5|"
         "/vmfs/devices/disks/naa.5a51000000002200|2|2|2|5A51000000002003|3|2|1000|2500|3000|4|11|"
         "6|28|70|||||"},
        {kMirror2,
         "1|6|Port 1E Box 1 Bay 2|QV      AUK300          |2|2|AK11|286102|0|AUK0002|2|4||3|2|2|"
         "5A51000000003002|2|1|4294967295|4294967295|4294967295|4|12|7|0|0|Rookery 12|0210|QV|"
         "RKY0000042|"},
    };
    for (const auto& [drive, values] : rows) {
        const std::string index = ".1." + std::to_string(drive);
        const std::string& expected = values;
        std::string row;
        EXPECT_TRUE(eventually([&] {
            return (row = plain(server.walk(enterprise("5.5.2")), index)) == expected;
        })) << row;
    }
    EXPECT_EQ(plain(server.walk(kDrives + "11")), "4|4|4|2|2|3|4|");
    for (const int column : {9, 20, 22}) {
        EXPECT_THAT(server.get(cell(column, kSsd)), StartsWith("Counter32"));
    }
    for (const int column : {21, 26, 27}) {
        EXPECT_THAT(server.get(cell(column, kSsd)), StartsWith("Gauge32"));
    }
    EXPECT_THAT(server.get(cell(32, kSas)), StartsWith("No Such Object"));
    EXPECT_THAT(traps(), ElementsAre());
}

TEST_F(Sas, DriveThatHasFailedBeforeTheStartShowsAtOnce) {
    set("/devices/sas/block_length", "2097152");
    server.start_agent();
    ASSERT_TRUE(server.receives_traps(kStatusChange, 1));
    EXPECT_EQ(server.get(kGroupCondition), "INTEGER: 4");
    EXPECT_THAT(traps(), ElementsAre("16|1|5|"));
}

// A drive's first command after a reset gets a unit attention, and deferred sense tells of an
// earlier command: neither is an answer, and the drive has not yet told whether it predicts a
// failure. A recovered error comes with the page, which is the answer.
TEST(SasSense, ADrivePredictingItsFailureNeverReadsOk) {
    for (const char* sense : {"unit attention", "deferred illegal request", "recovered error"}) {
        SCOPED_TRACE(sense);
        SampleServer server{{.speed = 120}};
        server.set_device("sas", "/devices/sas/predicts_failure", "true");
        server.set_device("sas", "/devices/sas/sense",
                          std::string(R"({"exceptions": ")") + sense + R"("})");
        server.start_agent();
        std::set<std::string> read;
        EXPECT_TRUE(eventually([&] {
            read.insert(server.get(cell(5, kSas)));
            return read.contains("INTEGER: 3");
        }));
        EXPECT_THAT(read, testing::Not(testing::Contains("INTEGER: 2")));
        EXPECT_THAT(statuses_over(server, kSas, 4), ElementsAre("INTEGER: 3"));
        EXPECT_THAT(traps_of(server), ElementsAre("12|1|3|"));
    }
}

// A drive that has read ok and then answers nothing reads other again once it has been silent for
// as long as three polls, until it answers; each change is news. The controller's carrier and STP
// requests are sources of the drive's status too.
TEST(SasFallingSilent, ADriveThatStopsAnsweringIsNotOk) {
    struct Case {
        std::string pointer;
        std::string value;
        std::vector<int> drives;  // those that read other while it lasts
    };
    const Case cases[] = {
        {"/devices/sas/sense", every_command("medium error"), {kSas}},
        {"/devices/sas/sense", every_command("not ready"), {kSas}},
        {"/devices/sata/sense", R"({"identify": "device fault"})", {kSata}},
        {"/controllers/0/return_codes", R"({"stp": 1})", {kSata}},
        {"/controllers/0/return_codes", R"({"carrier": 1})", {kSas, kSata, kSsd}},
    };
    for (const Case& silence : cases) {
        SCOPED_TRACE(silence.pointer + " " + silence.value);
        SampleServer server{{.speed = 120}};
        server.start_agent();
        for (const int drive : silence.drives) {
            ASSERT_TRUE(server.serves(cell(5, drive), "INTEGER: 2"));
        }
        server.set_device("sas", silence.pointer, silence.value);
        for (const int drive : silence.drives) {
            ASSERT_TRUE(server.serves(cell(5, drive), "INTEGER: 1"));
        }
        // The group's ok rests on the drive's.
        EXPECT_EQ(server.get(kGroupCondition), "INTEGER: 1");
        server.set_device("sas", silence.pointer, "{}");
        for (const int drive : silence.drives) {
            EXPECT_TRUE(server.serves(cell(5, drive), "INTEGER: 2"));
        }
        EXPECT_TRUE(server.serves(kGroupCondition, "INTEGER: 2"));
        EXPECT_TRUE(server.receives_traps(kStatusChange, 2 * silence.drives.size()));
        server.let_minutes_pass(2);
        EXPECT_EQ(traps_of(server).size(), 2 * silence.drives.size());
        for (const int drive : silence.drives) {
            const std::string index = std::to_string(drive);
            EXPECT_THAT(traps_of(server, drive),
                        ElementsAre("4|" + index + "|1|", "8|" + index + "|2|"));
        }
    }
}

// One lost READ CAPACITY fails no drive: the capacity that it gave stands, and one that it has not
// given yet is awaited. A drive that stays silent for as long as a silent source takes to be
// unheard has failed.
TEST_F(Sas, OneLostReadCapacityFailsNoDrive) {
    set("/devices/sata/sense", R"({"capacity": "unit attention"})");
    server.start_agent();
    ASSERT_TRUE(server.serves(cell(5, kSata), "INTEGER: 2"));
    set("/devices/sata/unanswered", R"(["capacity"])");
    server.let_minutes_pass(2);
    set("/devices/sata/unanswered", "[]");
    EXPECT_THAT(statuses_over(server, kSata, 4), ElementsAre("INTEGER: 2"));
    EXPECT_THAT(traps(), ElementsAre());

    set("/devices/sata/unanswered", R"(["capacity"])");
    EXPECT_TRUE(server.serves(cell(5, kSata), "INTEGER: 5"));
    EXPECT_EQ(server.get(cell(8, kSata)), "INTEGER: 3815447");
    EXPECT_TRUE(server.receives_traps(kStatusChange, 1));
    EXPECT_THAT(traps(), ElementsAre("16|2|5|"));
}

// An alarm outlasts what tells nothing: silence, RAID sets that are not read though every other
// number answers that it has no set, a slots page that ends after its header.
TEST(SasAlarms, OutlastWhatTellsNothing) {
    struct Case {
        const char* ailment;
        const char* value;
        int drive;
        const char* status;
        std::string pointer;
        std::string blindness;
    };
    const Case cases[] = {
        {"/devices/sas/predicts_failure", "true", kSas, "INTEGER: 3", "/devices/sas/sense",
         every_command("medium error")},
        {"/controllers/0/raid_sets/0/drives/1/status", "2", kMirror2, "INTEGER: 5",
         "/controllers/0/return_codes", R"({"raid_set": 1000})"},
        {"/devices/mirror1/slot_code", "3", kMirror1, "INTEGER: 12", "/devices/shelf/short_pages",
         R"(["slots"])"},
    };
    for (const Case& blind : cases) {
        SCOPED_TRACE(blind.pointer + " " + blind.blindness);
        SampleServer server{{.speed = 120}};
        server.set_device("sas", blind.ailment, blind.value);
        server.start_agent();
        ASSERT_TRUE(server.serves(cell(5, blind.drive), blind.status));
        server.set_device("sas", blind.pointer, blind.blindness);
        EXPECT_THAT(statuses_over(server, blind.drive, 8), ElementsAre(blind.status));
        EXPECT_EQ(traps_of(server, blind.drive).size(), 1U);
    }
}

// "No SATA device" to a device that the phys show as SATA tells nothing: the worn SSD is not ok.
TEST_F(Sas, AWornSataSsdBehindNoSataDeviceIsNotOk) {
    set("/devices/sata/rpm", "1");
    set("/devices/sata/workload", R"({"hours": 9, "used": 10000, "limit": true})");
    set("/controllers/0/return_codes", R"({"stp": 2009})");
    server.start_agent();
    EXPECT_THAT(statuses_over(server, kSata, 6), ElementsAre("INTEGER: 1"));
    set("/controllers/0/return_codes", "{}");
    EXPECT_TRUE(server.serves(cell(5, kSata), "INTEGER: 10"));
}

// Until the controller answers nothing is known, not even that it is ok. Its first answer then
// counts as if it had come at the start: only the drive that has failed is news.
TEST_F(Sas, ControllerThatAnswersOnlyAfterTheStartComesAsAtTheStart) {
    for (const char* fault : {R"("silent")", R"("garbage")"}) {
        SampleServer late{{.speed = 120}};
        late.set_device("sas", "/controllers/0/raid_sets/0/drives/1/status", "2");
        late.set_device("sas", "/controllers/0/fault", fault);
        late.start_agent();
        late.let_minutes_pass(4);
        EXPECT_EQ(late.get(kGroupCondition), "INTEGER: 1") << fault;
        EXPECT_EQ(late.walk(enterprise("5.5")), Bindings()) << fault;

        late.set_device("sas", "/controllers/0/fault", R"("none")");
        EXPECT_TRUE(late.serves(kGroupCondition, "INTEGER: 4")) << fault;
        EXPECT_EQ(plain(late.walk(enterprise("5.5.1"))),
                  "1|Slot 2|13|2|2|2|OSP410A0017|15.10.7.0|7.39.2.0|0000:05:00.0|");
        EXPECT_EQ(plain(late.walk(kDrives + "5")), "2|2|2|2|5|2|2|");
        EXPECT_TRUE(late.receives_traps(kStatusChange, 1)) << fault;
        late.let_minutes_pass(3);
        std::vector<Bindings> traps = late.traps(kStatusChange);
        ASSERT_EQ(traps.size(), 1U) << fault;
        EXPECT_EQ(plain({traps[0].at(1), traps[0].at(5), traps[0].at(6)}), "16|6|5|");
    }
}

// A drive that is mute at the start keeps the row that its place gives it, and is no news when it
// answers healthy. A drive behind an expander in a shelf whose services are absent at the start is
// not ok before the shelf has answered.
TEST_F(Sas, DevicesHeardOnlyAfterTheStartComeAsAtTheStart) {
    set("/devices/sas/mute", "true");
    set("/devices/shelf/present", "false");
    set("/devices/archive/slot_code", "3");
    server.start_agent();
    ASSERT_TRUE(server.serves(cell(5, kSsd), "INTEGER: 2"));
    server.let_minutes_pass(3);
    EXPECT_EQ(plain(server.walk(kDrives + "5")), "2|2|1|1|1|1|");
    EXPECT_EQ(plain(server.walk(kDrives + "3")),
              "Port 1I Bay 2|Port 1I Bay 3|Port 1E Device 1|Port 1E Device 2|Port 1E Device 3|"
              "Port 1E Device 4|");

    set("/devices/sas/mute", "false");
    set("/devices/shelf/present", "true");
    EXPECT_TRUE(server.serves(cell(5, kArchive), "INTEGER: 12"));
    EXPECT_EQ(plain(server.walk(kDrives + "5")), "2|2|2|2|2|2|12|");
    EXPECT_EQ(plain(server.walk(kDrives + "10")),
              "PLV0001|TRN0C3003|SWF0003|AUK0001|AUK0002|AUK0003|AUK0004|");
    server.let_minutes_pass(3);
    EXPECT_THAT(traps(), ElementsAre("12|8|12|"));
}

TEST_F(Sas, DrivePulledAndPutBack) {
    server.start_agent();
    set("/devices/archive/present", "false");
    ASSERT_TRUE(server.receives_traps(kStatusChange, 1));
    const Bindings trap = server.traps(kStatusChange).at(0);
    EXPECT_EQ(Bindings(trap.begin() + 2, trap.end()),
              (Bindings{{kControllers + "2.1", "STRING: \"Slot 2\""},
                        {cell(3, kArchive), "STRING: \"Port 1E Box 1 Bay 5\""},
                        {cell(1, kArchive), "INTEGER: 1"},
                        {cell(2, kArchive), "INTEGER: 8"},
                        {cell(5, kArchive), "INTEGER: 6"},
                        {cell(16, kArchive), "INTEGER: 2"},
                        {cell(4, kArchive), "STRING: \"QV      AUK2000         \""},
                        {cell(7, kArchive), "STRING: \"AK40\""},
                        {cell(10, kArchive), "STRING: \"AUK0004\""},
                        {cell(17, kArchive), "STRING: \"5A51000000003004\""}}));

    // After one more poll it is forgotten but for its row, and comes back as a new drive.
    ASSERT_TRUE(server.serves(kGroupCondition, "INTEGER: 2"));
    set("/devices/archive/present", "true");
    ASSERT_TRUE(server.receives_traps(kStatusChange, 2));
    EXPECT_THAT(traps(), ElementsAre("16|8|6|", "8|9|2|"));
    EXPECT_EQ(plain(server.walk(kDrives + "6")), "2|2|2|2|2|2|4|2|");
}

TEST_F(Sas, EachAilmentIsTrappedOnce) {
    struct Case {
        const char* pointer;
        const char* value;
        const char* trap;
        const char* group;
        const char* overall;
    };
    const Case cases[] = {
        {"/controllers/0/raid_sets/0/drives/1/status", "3", "12|6|3|", "3", "3"},
        {"/controllers/0/raid_sets/0/drives/1/status", "2", "16|6|5|", "4", "2"},
        {"/controllers/0/raid_sets/0/drives/1/status", "1", "8|6|2|", "2", "2"},
        {"/devices/sas/predicts_failure", "true", "12|1|3|", "3", "3"},
        {"/devices/ssd/workload", R"({"hours":9, "used":10001, "limit":true})", "12|3|10|", "3",
         "3"},
        {"/devices/sata/carrier", "255", "12|2|12|", "3", "3"},
        {"/devices/archive/slot_code", "3", "12|8|12|", "3", "3"},
    };
    server.start_agent();
    Words expected;
    for (const Case& ailment : cases) {
        set(ailment.pointer, ailment.value);
        expected.push_back(ailment.trap);
        ASSERT_TRUE(server.receives_traps(kStatusChange, expected.size())) << ailment.pointer;
        EXPECT_EQ(server.get(kGroupCondition), std::string("INTEGER: ") + ailment.group);
        EXPECT_EQ(health_byte(), std::string("0") + ailment.group);
        EXPECT_TRUE(server.serves(kOverallCondition, std::string("INTEGER: ") + ailment.overall));
    }
    EXPECT_EQ(server.get(cell(19, kSsd)), "INTEGER: 6");
    EXPECT_EQ(server.get(cell(22, kSsd)), "Counter32: 0");
    server.let_minutes_pass(3);
    EXPECT_EQ(traps(), expected);
}

TEST_F(Sas, OutlivesAControllerThatIsSilentOrAnswersGarbage) {
    server.start_agent();
    set("/controllers/0/fault", R"("silent")");
    ASSERT_TRUE(server.serves(kControllers + "4.1", "INTEGER: 1"));
    EXPECT_EQ(plain(server.walk(kDrives + "6")), "4|4|4|4|4|4|4|");

    set("/controllers/0/fault", R"("garbage")");
    ASSERT_TRUE(server.serves(kControllers + "3.1", "INTEGER: 2"));
    EXPECT_EQ(server.get(kGroupCondition), "INTEGER: 4");
    set("/controllers/0/fault", R"("none")");
    ASSERT_TRUE(server.serves(kGroupCondition, "INTEGER: 2"));
    EXPECT_EQ(plain(server.walk(kDrives + "6")), "2|2|2|2|2|2|2|");
}

}  // namespace
