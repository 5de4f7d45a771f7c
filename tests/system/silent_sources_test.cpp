// No answer is not "ok": with a fault standing in every group, each source goes blind in turn.
#include "tests/support/sample_server.h"
#include "tests/support/spell.h"

namespace {

const std::string kPaths = "localcli-storage-core-path-list";
const std::string kDevices = "localcli-storage-core-device-list";
const std::string kAdapters = "localcli-storage-core-adapter-list";
const std::string kNics = "localcli-network-nic-list";
const std::string kSsd = "/vmfs/devices/disks/t10.ATA_____PIPIT480_SSD___PPT0B2002";
const std::string kSsdEntry = "/~1vmfs~1devices~1disks~1t10.ATA_____PIPIT480_SSD___PPT0B2002";

std::string listing(const std::string& name) {
    return "listings/" + name + ".txt";
}

struct Spells {
    std::string name;
    std::vector<Spell> each;
};

// In several lists only so that they run side by side.
const Spells kSpells[] = {
    {"SasRequestsFail",
     {
         device_spell("sas", "/devices/sas/failing", R"(["exceptions"])"),
         device_spell("sas", "/devices/ssd/failing", R"(["workload"])"),
         device_spell("sas", "/devices/shelf/failing", R"(["status"])"),
         device_spell("sas", "/controllers/0/failing", R"(["raid_info"])"),
         device_spell("sas", "/controllers/0/fault", R"("silent")"),
         device_spell("sas", "/controllers/0/fault", R"("garbage")"),
         device_spell("sas", "/devices/sas/mute", "true"),
     }},
    {"OtherRequestsFail",
     {
         device_spell("disks", kSsdEntry + "/failing",
                      R"(["serial", "identify", "statistics", "sct"])"),
         device_spell("fc", "/adapters/0/failing", R"("open")"),
         device_spell("fc", "/adapters/0/ports/0/failing", R"("attributes")"),
         device_spell("nvme", "/vmhba4/failing", R"(["open"])"),
         device_spell("nvme", "/vmhba4/failing", R"(["health"])"),
         device_spell("nic", "/vmnic2/failing", "true"),
         device_spell("nic", "/vmnic2/failing", R"(["settings", "statistics"])"),
     }},
    {"AnswersAreCutShort",
     {
         failing_listing(kPaths),
         failing_listing(kDevices),
         failing_listing(kAdapters),
         failing_listing(kNics),
         failing_copy(),
         cut_listing(kPaths),
         cut_listing(kDevices),
         cut_listing(kAdapters),
         device_spell("sas", "/controllers/0/max_drives_per_set", "1"),
     }},
    {"SourcesDisappear",
     {
         missing_file(listing(kPaths)),
         missing_file(listing(kDevices)),
         missing_file(listing(kAdapters)),
         missing_file(listing(kNics)),
         missing_file("root" + kSsd),
         missing_file("devices/nvme.json"),
         missing_file(kBootModuleLog),
         device_spell("nvme", "/vmhba4/failing", R"(["list"])"),
         device_spell("sas", "/devices/shelf/present", "false"),
     }},
};

const std::string kSasStatus = enterprise("5.5.2.1.1.5.1.");
// The ailing SAS drives, and their statuses: 5 and 6 are members of a RAID set.
const std::map<std::string, int> kSasDrives = {{"1", 3}, {"3", 10}, {"5", 3}, {"6", 5}, {"8", 12}};
// SAS, SATA, Fibre Channel, network, NVMe and the boot module.
const Words kConditions = {"5.1.3.0",  "14.1.3.0",     "16.1.3.0",
                           "18.1.3.0", "1.2.23.2.2.0", "1.2.15.1.1.17.1"};
// The bytes of SAS, SATA, Fibre Channel and network in the host's health array.
constexpr size_t kHealthBytes[] = {10, 12, 13, 14};
const Words kTables = {"5", "14", "16", "18", "1.2.23", "1.2.15"};
constexpr int kSasTrap = 5022;
constexpr int kOtherTraps[] = {14004, 16028, 18011, 18012, 1010, 1011, 1012,
                               1013,  1014,  1015,  1016,  1017, 1018};

class SilentSources : public testing::TestWithParam<Spells> {
protected:
    void log_boot_event(const std::string& event) const {
        server.write(kBootModuleLog, server.read(kBootModuleLog) + event + "\n");
    }

    void break_every_group() const {
        server.set_device("sas", "/devices/sas/predicts_failure", "true");
        server.set_device("sas", "/devices/ssd/workload",
                          R"({"hours": 9, "used": 10000, "limit": true})");
        server.set_device("sas", "/controllers/0/raid_sets/0/drives/0/status", "3");
        server.set_device("sas", "/controllers/0/raid_sets/0/drives/1/status", "2");
        server.set_device("sas", "/devices/archive/slot_code", "3");
        server.replace(listing(kPaths), "State: active", "State: dead");
        server.replace(listing(kAdapters), "heronfc  link-up", "heronfc  link-down");
        server.set_device("nic", "/vmnic2/link", "false");
        server.set_device("nvme", "/vmhba4/temperature", "78");
        log_boot_event("2016:03:02:10:00:00:7:Redundancy lost active card SD0");
        for (const int trap : {14004, 16028, 18012, 1015, 1017, 1012}) {
            ASSERT_TRUE(server.receives_traps(trap, 1));
        }
        for (const auto& [drive, status] : kSasDrives) {
            ASSERT_TRUE(server.serves(kSasStatus + drive, "INTEGER: " + std::to_string(status)));
        }
        ASSERT_TRUE(server.serves(enterprise(kConditions.back()), "INTEGER: 3"));
    }

    void expect_the_next_faults_to_be_trapped() const {
        const size_t sas_traps = server.traps(kSasTrap).size();
        server.set_device("sas", "/devices/sata/predicts_failure", "true");
        server.replace(listing(kPaths), "State: active", "State: dead");
        server.set_device("fc", "/adapters/0/ports/1/state", "6");
        server.set_device("nic", "/vmnic0/link", "false");
        server.set_device("nvme", "/vmhba5/critical_warning", "1");
        log_boot_event("2016:03:02:10:00:01:7:Card Sync Failed");
        EXPECT_TRUE(server.receives_traps(kSasTrap, sas_traps + 1));
        for (const int trap : {14004, 16028, 18012, 1017})
            EXPECT_TRUE(server.receives_traps(trap, 2));
        EXPECT_TRUE(server.receives_traps(1014, 1));
    }

    Bindings rows() const {
        Bindings all;
        for (const std::string& table : kTables) {
            for (Binding& cell : server.walk(enterprise(table))) all.push_back(std::move(cell));
        }
        return all;
    }

    // Healthy SAS drives truly come back from having been missing; nothing else has any news.
    std::vector<Bindings> news() const {
        std::vector<Bindings> all;
        for (const int number : kOtherTraps) {
            for (Bindings& trap : server.traps(number)) all.push_back(std::move(trap));
        }
        for (Bindings& trap : server.traps(kSasTrap)) {
            for (const auto& [drive, status] : kSasDrives) {
                const Binding ok = {kSasStatus + drive, "INTEGER: 2"};
                if (std::count(trap.begin(), trap.end(), ok) > 0) all.push_back(trap);
            }
        }
        return all;
    }

    // Neither a group nor an ailing SAS drive reads ok, wherever it is read.
    void expect_alarms_to_stand(int minutes) const {
        while (minutes-- > 0) {
            server.let_minutes_pass(0);
            for (const std::string& group : kConditions) {
                EXPECT_THAT(server.get(enterprise(group)),
                            testing::AnyOf("INTEGER: 3", "INTEGER: 4"))
                    << group;
            }
            const std::string health = server.get(enterprise("11.2.10.7.0"));
            for (const size_t byte : kHealthBytes) {
                EXPECT_THAT(health.substr(sizeof "Hex-STRING:" + 3 * byte, 2),
                            testing::AnyOf("03", "04"))
                    << "health byte " << byte;
            }
            for (const auto& [drive, status] : kSasDrives) {
                EXPECT_NE(server.get(kSasStatus + drive), "INTEGER: 2") << "SAS drive " << drive;
            }
        }
    }

    SampleServer server{{.speed = 300}};
};

TEST_P(SilentSources, ClearNoAlarm) {
    server.start_agent();
    // A fault that comes before the first sight of its device sends no trap.
    for (const char* cell : {"14.2.4.1.1.6.1.1", "18.2.3.1.1.12.3"}) {
        ASSERT_TRUE(server.serves(enterprise(cell), "INTEGER: 2"));
    }
    ASSERT_TRUE(server.serves(enterprise("5.5.2.1.1.13.1.1"),
                              "STRING: \"/vmfs/devices/disks/naa.5a51000000002000\""));
    ASSERT_NO_FATAL_FAILURE(break_every_group());
    // Until no cache holds a row from before the faults.
    Bindings before;
    ASSERT_TRUE(eventually([&] {
        before = rows();
        server.let_minutes_pass(2);
        return rows() == before;
    }));
    const auto old_news = news();

    for (const Spell& spell : GetParam().each) {
        SCOPED_TRACE(spell.name);
        spell.cast(server, [&] { expect_alarms_to_stand(6); });
        expect_alarms_to_stand(3);
        Bindings after;
        std::ignore = eventually([&] { return (after = rows()) == before; });
        ASSERT_THAT(after, testing::ContainerEq(before));
        ASSERT_EQ(news(), old_news);
    }
    expect_the_next_faults_to_be_trapped();
}

INSTANTIATE_TEST_SUITE_P(When, SilentSources, testing::ValuesIn(kSpells),
                         [](const auto& spells) { return spells.param.name; });

}  // namespace
