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

enum Drive { kSas = 1, kSata = 2, kSsd = 3, kMirror2 = 6, kArchive = 8 };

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

class Sas : public testing::Test {
protected:
    void set(const std::string& pointer, const std::string& json) const {
        server.set_device("sas", pointer, json);
    }

    // Each trap so far, as "flags|drive|status|".
    Words traps() const {
        Words all;
        for (const Bindings& trap : server.traps(kStatusChange)) {
            all.push_back(plain({trap.at(1), trap.at(5), trap.at(6)}));
        }
        return all;
    }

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

// A drive's first command after a reset gets a unit attention, which is no answer: the drive has
// not yet told whether it predicts a failure.
TEST_F(Sas, ADrivePredictingItsFailureBehindAUnitAttentionNeverReadsOk) {
    set("/devices/sas/predicts_failure", "true");
    set("/devices/sas/sense", R"({"exceptions": "unit attention"})");
    server.start_agent();
    std::set<std::string> read;
    EXPECT_TRUE(eventually([&] {
        read.insert(server.get(cell(5, kSas)));
        return read.contains("INTEGER: 3");
    }));
    EXPECT_THAT(read, testing::Not(testing::Contains("INTEGER: 2")));
    EXPECT_TRUE(server.receives_traps(kStatusChange, 1));
    EXPECT_THAT(traps(), ElementsAre("12|1|3|"));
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
