// No answer is not "ok": with a fault standing in every group, each source goes blind in turn,
// while the agent runs and when it starts.
#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <span>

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
         device_spell("sas", "/devices/sas/unanswered", R"(["exceptions"])"),
         device_spell("sas", "/devices/ssd/unanswered", R"(["workload"])"),
         device_spell("sas", "/devices/shelf/unanswered", R"(["status"])"),
         device_spell("sas", "/controllers/0/unanswered", R"(["raid_info"])"),
         device_spell("sas", "/controllers/0/unanswered", R"(["smp"])"),
         device_spell("sas", "/controllers/0/unanswered", R"(["location"])"),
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
// The bytes of the first four groups in the host's health array.
constexpr size_t kHealthBytes[] = {10, 12, 13, 14};
const Words kTables = {"5", "14", "16", "18", "1.2.23", "1.2.15"};
constexpr int kSasTrap = 5022;
constexpr int kOtherTraps[] = {14004, 16028, 18011, 18012, 1010, 1011, 1012,
                               1013,  1014,  1015,  1016,  1017, 1018};

void log_boot_event(const SampleServer& server, const std::string& event) {
    server.write(kBootModuleLog, server.read(kBootModuleLog) + event + "\n");
}

// A fault in every group, and no source silent.
void lay_faults(const SampleServer& server) {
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
    log_boot_event(server, "2016:03:02:10:00:00:7:Redundancy lost active card SD0");
}

void break_every_group(const SampleServer& server) {
    lay_faults(server);
    for (const int trap : {14004, 16028, 18012, 1015, 1017, 1012}) {
        ASSERT_TRUE(server.receives_traps(trap, 1));
    }
    for (const auto& [drive, status] : kSasDrives) {
        ASSERT_TRUE(server.serves(kSasStatus + drive, "INTEGER: " + std::to_string(status)));
    }
    ASSERT_TRUE(server.serves(enterprise(kConditions.back()), "INTEGER: 3"));
}

void expect_the_next_faults_to_be_trapped(const SampleServer& server) {
    const size_t sas_traps = server.traps(kSasTrap).size();
    server.set_device("sas", "/devices/sata/predicts_failure", "true");
    server.replace(listing(kPaths), "State: active", "State: dead");
    server.set_device("fc", "/adapters/0/ports/1/state", "6");
    server.set_device("nic", "/vmnic0/link", "false");
    server.set_device("nvme", "/vmhba5/critical_warning", "1");
    log_boot_event(server, "2016:03:02:10:00:01:7:Card Sync Failed");
    EXPECT_TRUE(server.receives_traps(kSasTrap, sas_traps + 1));
    for (const int trap : {14004, 16028, 18012, 1017}) EXPECT_TRUE(server.receives_traps(trap, 2));
    EXPECT_TRUE(server.receives_traps(1014, 1));
}

Bindings rows(const SampleServer& server) {
    Bindings all;
    for (const std::string& table : kTables) {
        for (Binding& cell : server.walk(enterprise(table))) all.push_back(std::move(cell));
    }
    return all;
}

// Until no cache holds a row from before the last change.
Bindings settled_rows(const SampleServer& server) {
    Bindings settled;
    EXPECT_TRUE(eventually([&] {
        settled = rows(server);
        server.let_minutes_pass(2);
        return rows(server) == settled;
    }));
    return settled;
}

std::vector<Bindings> traps_of(const SampleServer& server, std::span<const int> numbers) {
    std::vector<Bindings> all;
    for (const int number : numbers) {
        for (Bindings& trap : server.traps(number)) all.push_back(std::move(trap));
    }
    return all;
}

// Healthy SAS drives truly come back from having been missing; nothing else has any news.
std::vector<Bindings> news(const SampleServer& server) {
    std::vector<Bindings> all = traps_of(server, kOtherTraps);
    for (Bindings& trap : server.traps(kSasTrap)) {
        for (const auto& [drive, status] : kSasDrives) {
            const Binding ok = {kSasStatus + drive, "INTEGER: 2"};
            if (std::count(trap.begin(), trap.end(), ok) > 0) all.push_back(trap);
        }
    }
    return all;
}

// In order, for comparing starts.
std::vector<Bindings> every_trap(const SampleServer& server) {
    std::vector<Bindings> all = traps_of(server, kOtherTraps);
    for (Bindings& trap : server.traps(kSasTrap)) all.push_back(std::move(trap));
    std::sort(all.begin(), all.end());
    return all;
}

// The sender's condition, which every trap carries in its flags; 0 when it does not.
int severity(const Bindings& trap) {
    const std::string flags = enterprise("11.2.11.1.0");
    for (const auto& [oid, value] : trap) {
        if (oid == flags && value.starts_with("INTEGER: "))
            return (std::stoi(value.substr(9)) >> 2) & 7;
    }
    return 0;
}

std::vector<std::string> oids_of(const Bindings& trap) {
    std::vector<std::string> oids;
    for (const auto& [oid, value] : trap) oids.push_back(oid);
    return oids;
}

// A healthy source that falls silent for three polls is trapped as unheard (severity 1), and again
// when it answers (severity 2). Such a pair, of one row and in that order, is no news.
std::vector<Bindings> without_silences(std::vector<Bindings> traps) {
    for (size_t at = 0; at < traps.size(); ++at) {
        if (severity(traps[at]) != 1) continue;
        const auto back = std::find_if(traps.begin() + at + 1, traps.end(), [&](const auto& later) {
            return severity(later) == 2 && oids_of(later) == oids_of(traps[at]);
        });
        if (back == traps.end()) continue;
        traps.erase(back);
        traps.erase(traps.begin() + at--);
    }
    return traps;
}

// Two hex digits of the host's health array, or nothing while it is not served whole.
std::string health_byte(const std::string& health, size_t byte) {
    const size_t at = sizeof "Hex-STRING:" + 3 * byte;
    return at + 2 <= health.size() ? health.substr(at, 2) : "";
}

// Neither a group (but those at ease) nor an ailing SAS drive reads ok, wherever it is read.
// Before its source first answers, a group may also read other.
void expect_alarms_to_stand(const SampleServer& server, int minutes, bool heard = true,
                            const Words& at_ease = {}) {
    using Alarm = testing::Matcher<std::string>;
    const Alarm alarm = heard ? Alarm(testing::AnyOf("INTEGER: 3", "INTEGER: 4"))
                              : Alarm(testing::Ne("INTEGER: 2"));
    const Alarm alarm_byte = heard ? Alarm(testing::AnyOf("03", "04")) : Alarm(testing::Ne("02"));
    std::set<std::string> wrong;
    const auto check = [&](const Alarm& matcher, const std::string& what,
                           const std::string& value) {
        if (!matcher.Matches(value)) wrong.insert(what + " read " + value);
    };
    const auto watched = [&](size_t group) {
        return std::find(at_ease.begin(), at_ease.end(), kConditions[group]) == at_ease.end();
    };
    while (minutes-- > 0) {
        server.let_minutes_pass(0);
        for (size_t group = 0; group < kConditions.size(); ++group) {
            if (!watched(group)) continue;
            check(alarm, kConditions[group], server.get(enterprise(kConditions[group])));
        }
        const std::string health = server.get(enterprise("11.2.10.7.0"));
        for (size_t group = 0; group < std::size(kHealthBytes); ++group) {
            if (!watched(group)) continue;
            const size_t byte = kHealthBytes[group];
            check(alarm_byte, "health byte " + std::to_string(byte), health_byte(health, byte));
        }
        for (const auto& [drive, status] : kSasDrives) {
            check(testing::Ne("INTEGER: 2"), "SAS drive " + drive, server.get(kSasStatus + drive));
        }
    }
    EXPECT_THAT(wrong, testing::IsEmpty());
}

using SilentSources = testing::TestWithParam<Spells>;

TEST_P(SilentSources, ClearNoAlarm) {
    const SampleServer server{{.speed = 300}};
    server.start_agent();
    // A fault that comes before the first sight of its device sends no trap.
    for (const char* cell : {"14.2.4.1.1.6.1.1", "18.2.3.1.1.12.3"}) {
        ASSERT_TRUE(server.serves(enterprise(cell), "INTEGER: 2"));
    }
    ASSERT_TRUE(server.serves(enterprise("5.5.2.1.1.13.1.1"),
                              "STRING: \"/vmfs/devices/disks/naa.5a51000000002000\""));
    ASSERT_NO_FATAL_FAILURE(break_every_group(server));
    const Bindings before = settled_rows(server);
    const auto old_news = news(server);

    for (const Spell& spell : GetParam().each) {
        SCOPED_TRACE(spell.name);
        spell.cast(server, [&] { expect_alarms_to_stand(server, 6); });
        expect_alarms_to_stand(server, 3);
        Bindings after;
        std::ignore = eventually([&] { return (after = rows(server)) == before; });
        ASSERT_THAT(after, testing::ContainerEq(before));
        ASSERT_EQ(without_silences(news(server)), without_silences(old_news));
    }
    expect_the_next_faults_to_be_trapped(server);
}

// A link that is down since start is an unused port, so at start the network group has no fault to
// stand: it may read ok once it has heard the NIC listing and every link, which these spells hide.
const std::string kNetwork = kConditions[3];
const Words kNetworkSilences = {listing(kNics), "nic/vmnic2/failing = true"};

// Starts the agent and watches until each hook has polled: the slowest every two minutes, and
// FCoE first two minutes after start.
void start_ailing(const SampleServer& server, const std::string& spell = "") {
    server.start_agent();
    const bool network_silent =
        std::count(kNetworkSilences.begin(), kNetworkSilences.end(), spell) > 0;
    expect_alarms_to_stand(server, 4, false, network_silent ? Words{} : Words{kNetwork});
}

// A source that does not answer at start is asked again until it does, and then the agent stands
// where a start with every source answering would: the same rows and conditions, and no trap that
// the faults standing do not explain.
TEST_P(SilentSources, HeardLateAtStart) {
    const SampleServer answering{{.speed = 300}};
    lay_faults(answering);
    {
        SCOPED_TRACE("every source answering");
        start_ailing(answering);
    }
    const Bindings expected = settled_rows(answering);
    const std::string health = answering.get(enterprise("11.2.10.7.0"));
    const auto traps = every_trap(answering);

    for (const Spell& spell : GetParam().each) {
        SCOPED_TRACE(spell.name);
        const SampleServer server{{.speed = 300}};
        lay_faults(server);
        spell.cast(server, [&] { start_ailing(server, spell.name); });
        Bindings after;
        std::ignore = eventually([&] { return (after = rows(server)) == expected; });
        EXPECT_THAT(after, testing::ContainerEq(expected));
        EXPECT_EQ(server.get(enterprise("11.2.10.7.0")), health);
        // A late first answer may tell of a fault that it shows, never of a better status.
        const auto heard = every_trap(server);
        std::vector<Bindings> more;
        std::set_difference(heard.begin(), heard.end(), traps.begin(), traps.end(),
                            std::back_inserter(more));
        for (const Bindings& trap : more) {
            EXPECT_GE(severity(trap), 3) << testing::PrintToString(trap);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(When, SilentSources, testing::ValuesIn(kSpells),
                         [](const auto& spells) { return spells.param.name; });

// A healthy source that stops answering: one row's status, its group and its trap.
struct Silence {
    std::string name;
    Spell spell;
    std::string cell;   // the row's status
    std::string group;  // the group's condition
    int trap;           // which carries the status cell
    // A reading that each poll takes from a source that still answers: "#" in `json` and
    // `served` stands for a number that each poll is given anew.
    std::string device, pointer, json, marker, served;
};

const Silence kSilences[] = {
    {"SataIdentifyFaults",
     device_spell("disks", kSsdEntry + "/sense", R"({"identify": "device fault"})"),
     "14.2.4.1.1.6.1.2", "14.1.3.0", 14004, "disks", kSsdEntry + "/temperature", "#",
     "14.2.4.1.1.23.1.2", "Gauge32: #"},
    {"FibreChannelPortCallsFail",
     device_spell("fc", "/adapters/0/ports/0/failing", R"("attributes")"), "16.2.7.1.1.4.1",
     "16.1.3.0", 16028, "fc", "/adapters/0/serial", R"("M#")", "16.2.7.1.1.10.1",
     R"(STRING: "M#")"},
    {"NvmeHealthPageFails", device_spell("nvme", "/vmhba4/failing", R"(["health"])"),
     "1.2.23.1.1.8.11.0.0", "1.2.23.2.2.0", 1017, "nvme", "/vmhba5/temperature", "#",
     "1.2.23.1.1.9.12.0.0", "INTEGER: #"},
};

std::string with_number(std::string text, int number) {
    return text.replace(text.find('#'), 1, std::to_string(number));
}

using FallingSilent = testing::TestWithParam<Silence>;

// One silent poll changes nothing. Then the ok is withheld, the group's too, with one trap; the
// first answer after gives it back, with one more. (How many polls the withholding takes rests on
// the server's clock, which the module tests control.) A slower clock leaves the programs' own
// work a smaller share of a poll.
TEST_P(FallingSilent, WithholdsTheOkAndGivesItBackAtTheFirstAnswer) {
    const Silence& silence = GetParam();
    const SampleServer server{{.speed = 20}};
    const std::string cell = enterprise(silence.cell);
    const std::string group = enterprise(silence.group);
    const auto statuses_trapped = [&] {
        Words statuses;
        for (const Bindings& trap : server.traps(silence.trap)) {
            for (const auto& [oid, value] : trap) {
                if (oid == cell) statuses.push_back(value);
            }
        }
        return statuses;
    };
    int polls = 40;
    // Waits for the next poll, by the reading that only a poll takes.
    const auto next_poll = [&] {
        ++polls;
        server.set_device(silence.device, silence.pointer, with_number(silence.json, polls));
        return server.serves(enterprise(silence.marker), with_number(silence.served, polls));
    };
    server.start_agent();
    ASSERT_TRUE(server.serves(cell, "INTEGER: 2"));
    ASSERT_TRUE(server.serves(group, "INTEGER: 2"));
    const Words before = statuses_trapped();

    silence.spell.cast(server, [&] { ASSERT_TRUE(next_poll()); });
    EXPECT_EQ(server.get(cell), "INTEGER: 2");
    ASSERT_TRUE(next_poll());
    EXPECT_EQ(server.get(cell), "INTEGER: 2");
    EXPECT_EQ(statuses_trapped(), before);

    silence.spell.cast(server, [&] {
        ASSERT_TRUE(server.serves(cell, "INTEGER: 1"));
        EXPECT_EQ(server.get(group), "INTEGER: 1");
        ASSERT_TRUE(next_poll());
        EXPECT_EQ(server.get(cell), "INTEGER: 1");
    });
    ASSERT_TRUE(next_poll());
    EXPECT_EQ(server.get(cell), "INTEGER: 2");
    EXPECT_EQ(server.get(group), "INTEGER: 2");
    Words expected = before;
    expected.insert(expected.end(), {"INTEGER: 1", "INTEGER: 2"});
    EXPECT_EQ(statuses_trapped(), expected);
}

INSTANTIATE_TEST_SUITE_P(When, FallingSilent, testing::ValuesIn(kSilences),
                         [](const auto& silence) { return silence.param.name; });

// "There is none" and a clean refusal are answers too. Each case pairs the spell that gives such an
// answer (a host without that hardware, a device that refuses one request) with the spell that
// leaves the same source unanswered: after the first the cells read ok, through the second other.
struct Answer {
    Spell none;
    Spell silent;
    Words cells;                       // enterprise suffixes of INTEGER objects
    std::vector<size_t> health_bytes;  // of the host's health array
};

struct Answers {
    std::string name;
    std::vector<Answer> each;
};

const Spell kNoNvmeDriver = missing_file("devices/nvme.json");
const std::string kHbaConf = "root/opt/diri/hba.conf";

// With no FC function on the PCI bus, any of these means that the host has no FC adapter. With
// one, they mean that its adapter is not heard.
const Spell kNoFcAdapter[] = {
    device_spell("fc", "/adapters", "[]"),
    missing_file(kHbaConf),
    {kHbaConf, [](const ServerFolder& server) { server.write(kHbaConf, "# none\n\n"); },
     "hba.conf names no library"},
    device_spell("fc", "/failing", R"("load")"),
};

std::vector<Answer> fc_answers() {
    std::vector<Answer> answers;
    for (const Spell& libraries : kNoFcAdapter) {
        answers.push_back({
            .none = together(without_blocks(kPciListing, "Device Class: 0x0c04"), libraries),
            .silent = libraries,
            .cells = {"16.1.3.0"},
            .health_bytes = {13},
        });
    }
    return answers;
}

// The status and condition of each of those drives of the first SAS controller.
Words sas_drive_cells(const std::vector<int>& drives) {
    Words cells;
    for (const int drive : drives) {
        for (const char* column : {"5", "6"}) {
            cells.push_back("5.5.2.1.1." + std::string(column) + ".1." + std::to_string(drive));
        }
    }
    return cells;
}

// The device or controller at `pointer` of devices/sas.json refuses `request`, or leaves it
// unanswered.
Answer sas_refusal(const std::string& pointer, const std::string& request,
                   std::initializer_list<int> drives) {
    const std::string list = R"([")" + request + R"("])";
    return {device_spell("sas", pointer + "/failing", list),
            device_spell("sas", pointer + "/unanswered", list), sas_drive_cells(drives)};
}

// In several lists only so that they run side by side.
const Answers kAnswers[] = {
    {"FibreChannel", fc_answers()},
    {"Sas",
     {
         // The PCI bus shows a SCSI function, but the driver of neither of our nodes took it.
         {missing_file("root/dev/mpt2ctl"),
          device_spell("sas", "/controllers/0/fault", R"("silent")"),
          {"5.1.3.0"},
          {10}},
         sas_refusal("/devices/sas", "exceptions", {1}),
         sas_refusal("/devices/sas", "modes", {1}),
         sas_refusal("/devices/sata", "modes", {2}),
         sas_refusal("/devices/sas", "logs", {1}),
         sas_refusal("/devices/sata", "identify", {2}),
         {device_spell("sas", "/devices/ssd/workload/signature", R"("QV02")"),
          device_spell("sas", "/devices/ssd/unanswered", R"(["workload"])"), sas_drive_cells({3})},
         sas_refusal("/devices/ssd", "workload", {3}),
         sas_refusal("/controllers/0", "carrier", {1, 2, 3}),
         sas_refusal("/controllers/0", "location", {1, 2, 3, 8}),
         sas_refusal("/controllers/0", "scsi_address", {1, 2, 3}),
         sas_refusal("/devices/shelf", "slots", {5, 6, 7, 8}),
         sas_refusal("/devices/shelf", "status", {5, 6, 7, 8}),
         sas_refusal("/devices/shelf", "configuration", {5, 6, 7, 8}),
         // Then the drives behind the expander are known from their RAID set alone.
         sas_refusal("/controllers/0", "smp", {5, 6, 7}),
         sas_refusal("/controllers/0", "phys", {1, 2, 3}),
         // A controller that will not tell its status is there all the same.
         {device_spell("sas", "/controllers/0/failing", R"(["status"])"),
          device_spell("sas", "/controllers/0/unanswered", R"(["status"])"),
          {"5.1.3.0"},
          {10}},
     }},
    {"SataAndNvme",
     {
         // No SATA controller on the system board, beside one whose device listing fails.
         {without_blocks(kPciListing, "Address: 0000:00:1f.2"),
          failing_listing(kDevices),
          {"14.1.3.0"},
          {12}},
         // A whole device listing without an ATA disk, beside the same listing failing.
         {without_blocks(listing(kDevices), "Local ATA Disk"),
          together(without_blocks(listing(kDevices), "Local ATA Disk"), failing_listing(kDevices)),
          {"14.1.3.0"},
          {12}},
         // The only ATA disk is on the SAS controller, which only the path listing tells.
         {without_blocks(listing(kDevices), "t10.ATA"),
          together(without_blocks(listing(kDevices), "t10.ATA"), failing_listing(kPaths)),
          {"14.1.3.0"},
          {12}},
         // A host without NVMe disks has neither their functions nor the driver.
         {together(without_blocks(kPciListing, "Module Name: nvme\n"), kNoNvmeDriver),
          kNoNvmeDriver,
          {"1.2.23.2.2.0"}},
         {together(without_blocks(kPciListing, "Module Name: nvme\n"), kNoNvmeDriver),
          together(pci_listing_cut_at("Module Name: nvme\n"), kNoNvmeDriver),
          {"1.2.23.2.2.0"}},
     }},
    {"Network",
     {
         // A legacy driver without the link query: its adapter has no link to lose, and the group
         // is ok; the same query unanswered says nothing.
         {device_spell("nic", "/vmnic2/unsupported", R"(["link"])"),
          device_spell("nic", "/vmnic2/failing", R"(["link"])"),
          {"18.1.3.0", "18.2.2.2.0"},
          {14}},
     }},
};

// A drive or controller that reports its own failure has not answered, unless it says "not
// supported" or that there is no such thing. Each case pairs such a twin, after which the drives
// read their own state (ok), with the errors that leave the same request unanswered.
struct Errors {
    Spell twin;
    std::vector<Spell> errors;
    std::vector<int> drives;
};

Spell sas_sense(const std::string& device, const std::string& command, const std::string& sense) {
    return device_spell("sas", "/devices/" + device + "/sense",
                        R"({")" + command + R"(": ")" + sense + R"("})");
}

Spell sas_return_code(const std::string& request, int code) {
    return device_spell("sas", "/controllers/0/return_codes",
                        R"({")" + request + R"(": )" + std::to_string(code) + "}");
}

// The return codes of a request that has no such thing, and of one that failed.
Errors sas_codes(const std::string& request, int none, const std::vector<int>& drives) {
    return {sas_return_code(request, none), {sas_return_code(request, 1)}, drives};
}

const Errors kSasErrors[] = {
    {sas_sense("sas", "exceptions", "illegal request"),
     {sas_sense("sas", "exceptions", "not ready"), sas_sense("sas", "exceptions", "medium error"),
      sas_sense("sas", "exceptions", "hardware error"),
      sas_sense("sas", "exceptions", "aborted command"), sas_sense("sas", "exceptions", "none")},
     {1}},
    {device_spell("sas", "/devices/sata/failing", R"(["identify"])"),
     {sas_sense("sata", "identify", "device fault"),
      sas_sense("sata", "identify", "uncorrectable")},
     {2}},
    {sas_sense("shelf", "status", "illegal request"),
     {sas_sense("shelf", "status", "not ready"),
      device_spell("sas", "/devices/shelf/short_pages", R"(["status"])")},
     {5, 6, 7, 8}},
    // A status page that parses is an answer, though it codes no array device slot; a slots page
    // cut short is none.
    {device_spell("sas", "/devices/shelf/slot_type", "1"),
     {device_spell("sas", "/devices/shelf/short_pages", R"(["slots"])")},
     {5, 6, 7, 8}},
    sas_codes("carrier", 2014, {1, 2, 3}),
    sas_codes("scsi_address", 2013, {1, 2, 3}),
    sas_codes("location", 2013, {1, 2, 3, 8}),
    // To a pass-through, "no SATA device" where the phys show one is no answer.
    {sas_return_code("stp", 2), {sas_return_code("stp", 1), sas_return_code("stp", 2009)}, {2}},
    {sas_return_code("raid_info", 2), {sas_return_code("raid_info", 1)}, {1, 2, 3, 5, 6, 7, 8}},
    // A set that does not tell its configuration may hold any drive, though every number answers
    // that it has none; a driver that does not serve the request leaves no set to tell.
    {sas_return_code("raid_set", 2),
     {sas_return_code("raid_set", 1), sas_return_code("raid_set", 1000)},
     {1, 2, 3, 5, 6, 7, 8}},
};

// Every cell reads `value` (2 or 1) for that many minutes of server time after the start.
void expect_cells(const SampleServer& server, const Answer& answer, int value, int minutes) {
    std::set<std::string> wrong;
    const std::string integer = "INTEGER: " + std::to_string(value);
    const std::string byte = "0" + std::to_string(value);
    while (minutes-- > 0) {
        server.let_minutes_pass(0);
        for (const std::string& cell : answer.cells) {
            const std::string read = server.get(enterprise(cell));
            if (read != integer) wrong.insert(cell + " read " + read);
        }
        const std::string health = server.get(enterprise("11.2.10.7.0"));
        for (const size_t at : answer.health_bytes) {
            const std::string read = health_byte(health, at);
            if (read != byte) wrong.insert("health byte " + std::to_string(at) + " read " + read);
        }
    }
    EXPECT_THAT(wrong, testing::IsEmpty());
}

// On a fresh server under the spell, every cell of the answer comes to 2 and stays so.
void expect_heard(const Spell& spell, const Answer& answer) {
    SCOPED_TRACE(spell.name);
    const SampleServer server{{.speed = 300}};
    spell.cast(server, [&] {
        server.start_agent();
        // The first answer may take a hook's period; from then on it stands.
        for (const std::string& cell : answer.cells) {
            ASSERT_TRUE(server.serves(enterprise(cell), "INTEGER: 2"));
        }
        expect_cells(server, answer, 2, 4);
    });
}

// On a fresh server under the spell, every cell of the answer reads 1 throughout.
void expect_unheard(const Spell& spell, const Answer& answer) {
    SCOPED_TRACE(spell.name);
    const SampleServer server{{.speed = 300}};
    spell.cast(server, [&] {
        server.start_agent();
        expect_cells(server, answer, 1, 4);
    });
}

using NoneIsAnAnswer = testing::TestWithParam<Answers>;

TEST_P(NoneIsAnAnswer, AndSilenceIsNot) {
    for (const Answer& answer : GetParam().each) {
        ASSERT_NO_FATAL_FAILURE(expect_heard(answer.none, answer));
        expect_unheard(answer.silent, answer);
    }
}

INSTANTIATE_TEST_SUITE_P(When, NoneIsAnAnswer, testing::ValuesIn(kAnswers),
                         [](const auto& answers) { return answers.param.name; });

using SasErrors = testing::TestWithParam<Errors>;

TEST_P(SasErrors, AreNoAnswer) {
    const Errors& errors = GetParam();
    const Answer answer = {.none = errors.twin, .cells = sas_drive_cells(errors.drives)};
    ASSERT_NO_FATAL_FAILURE(expect_heard(errors.twin, answer));
    for (const Spell& error : errors.errors) expect_unheard(error, answer);
}

INSTANTIATE_TEST_SUITE_P(When, SasErrors, testing::ValuesIn(kSasErrors));

}  // namespace
