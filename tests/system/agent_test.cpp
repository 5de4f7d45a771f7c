// tovhelper as a whole: its processes, its connection, and the PCI tables as the first thing
// served.
#include "tests/support/sample_server.h"
#include "tests/system/stream_faults.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>

using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

const std::string kSlots = enterprise("1.2.13.1.1");
const std::string kFunctions = enterprise("1.2.13.2.1");
const std::string kFirstNicName = kSlots + ".5.2.0.0.0";
const std::string kFirstNicValue = "STRING: \"Qv Wren 100 1Gb 2-port\"";

TEST(Agent, ServesThePciTablesAndAnnouncesItself) {
    SampleServer server;
    server.start_agent();

    const Bindings expected = {
        {kFirstNicName, kFirstNicValue},
        {kSlots + ".5.1.0.0.0", "STRING: \"Zel System Support (Zel 4)\""},
        {kSlots + ".5.0.31.2.0", "STRING: \"M9 6-port SATA Controller\""},
        {kSlots + ".4.8.0.0.3", "STRING: \"7B040400\""},
        {kSlots + ".5.8.0.0.3", "STRING: \"Qv Heron 200 16Gb FC Adapter\""},
        {kSlots + ".6.8.0.0.3", "INTEGER: 11"},
        {kSlots + ".7.8.0.0.3", "No Such Object available on this agent at this OID"},
        {kSlots + ".8.8.0.0.3", "INTEGER: 2"},
        {kSlots + ".9.8.0.0.3", "INTEGER: 6"},
        {kSlots + ".12.8.0.0.3", "INTEGER: -1"},
        {kSlots + ".4.9.0.0.4", "Hex-STRING: FF FF FF FF FF FF FF FF"},
        {kSlots + ".5.9.0.0.4", "STRING: \"(Empty)\""},
        {kSlots + ".5.128.0.0.5", "STRING: \"(No PCI Bus Controller)\""},
        {kFunctions + ".4.0.31.2", "Hex-STRING: 01 06 01"},
        {kFunctions + ".5.0.31.2", "STRING: \"SATA Contrller\""},
        {kFunctions + ".6.4.0.1", "INTEGER: 20737"},
        {kFunctions + ".7.4.0.1", "INTEGER: 31313"},
        {kFunctions + ".1.0.0.0", "No Such Instance currently exists at this OID"},
    };
    for (const auto& [oid, value] : expected) EXPECT_EQ(server.get(oid), value) << oid;
    EXPECT_EQ(server.walk(kSlots).size(), 11 * 12U);
    EXPECT_EQ(server.walk(kFunctions).size(), 14 * 10U);
    server.expect_gets_match_walk(enterprise("1.2.13"));
    EXPECT_TRUE(eventually([&] { return server.traps(".1.3.6.1.6.3.1.1.5.1").size() == 1; }));
}

TEST(Agent, ComesBackAfterAProcessorReset) {
    SampleServer server;
    server.start_agent();
    for (size_t resets = 1; resets <= 2; ++resets) {
        ASSERT_EQ(server.tovsim("reset").exit_code, 0);
        ASSERT_TRUE(
            eventually([&] { return server.count("log/output", "detected Zel reset") == resets; }));
        ASSERT_TRUE(server.serves(kFirstNicName, kFirstNicValue));
    }
}

TEST(Agent, StaysConnectedThroughOversizePdusAndAnEventLine) {
    SampleServer server;
    server.start_agent();
    EXPECT_THAT(server.snmp("snmpget", Words(40, kFirstNicName)).err, HasSubstr("tooBig"));
    // A request of 70 objects takes some 3,660 bytes, here in one packet. It is answered, and so is
    // the next.
    ASSERT_EQ(server.tovsim("mangle", {"whole"}).exit_code, 0);
    EXPECT_THAT(server.snmp("snmpget", Words(70, kFirstNicName)).err, HasSubstr("tooBig"));
    EXPECT_EQ(server.get(kFirstNicName), kFirstNicValue);
    ASSERT_EQ(server.tovsim("event", {"fan 3 at 100%s"}).exit_code, 0);
    EXPECT_EQ(server.get(kFirstNicName), kFirstNicValue);
    EXPECT_THAT(server.read("log/syslog"), testing::ContainsRegex("alert .*: fan 3 at 100%s"));
    EXPECT_EQ(server.count("log/output", "snmpZELDomain"), 0U);
    EXPECT_EQ(server.count("log/output", "Opened Zel"), 1U);
}

// Each leaves the stream at a place where no PDU can be found: a header that cannot be one, a
// length beyond any PDU's, one that lies long and stalls, one that lies short. Each costs one
// reconnection, after which requests are answered again; nothing is answered that nobody asked.
TEST(Agent, AStreamThatCannotBeFollowedCostsOneReconnection) {
    SampleServer server;
    server.start_agent();
    ASSERT_EQ(server.tovsim("mangle", {"stream", "333"}).exit_code, 0);
    size_t sessions = 1;
    for (const auto& [mangling, line] : kStreamFaults) {
        ASSERT_EQ(server.tovsim("mangle", mangling).exit_code, 0);
        // Whatever its answer: the session ends under it.
        server.get(kFirstNicName);
        EXPECT_TRUE(server.serves(kFirstNicName, kFirstNicValue)) << line;
        EXPECT_EQ(server.count("log/output", "Lost the AgentX stream " + line), 1U) << line;
        EXPECT_EQ(server.count("log/output", "Opened Zel"), ++sessions) << line;
    }
    EXPECT_EQ(server.count("log/output", "Lost the AgentX stream"), kStreamFaults.size());
    EXPECT_EQ(server.count("log/tovsim", "agentx"), 0U);
}

// 128 OIDs of 128 sub-identifiers take some 67 KB of AgentX, which the master cuts into 46
// packets. Their sub-identifiers make each piece that starts with one a row of empty Gets: none is
// taken for a request, and the next request is answered on its first try.
TEST(Agent, SkipsARequestTooLongToKeepAndAnswersTheNext) {
    SampleServer server;
    server.start_agent();
    std::string oid = kFirstNicName;
    while (std::count(oid.begin(), oid.end(), '.') + 5 <= 128) oid += ".1281.0.0.0.0";
    while (std::count(oid.begin(), oid.end(), '.') < 128) oid += ".0";
    Words request = {"-Cf"};
    for (int i = 0; i < 128; ++i) request.push_back(oid);
    // The master's error answer repeats the request's objects, and so is too big itself.
    EXPECT_THAT(server.snmp("snmpgetnext", request).err, HasSubstr("tooBig"));
    EXPECT_EQ(server.get(kFirstNicName), kFirstNicValue);
    EXPECT_EQ(server.count("log/output", "Dropped an AgentX PDU of type 6 that announces"), 1U);
    EXPECT_EQ(server.count("log/output", "Dropped"), 1U);

    // Two whole PDUs in one packet, a request and whatever the master sends next: both are taken.
    ASSERT_EQ(server.tovsim("mangle", {"pair"}).exit_code, 0);
    EXPECT_EQ(server.get(kFirstNicName), kFirstNicValue);
    EXPECT_EQ(server.count("log/output", "Dropped"), 1U);
    EXPECT_EQ(server.count("log/output", "Opened Zel"), 1U);
}

// SNMPv2c by hand: the command-line clients wait for each answer, and these requests have to reach
// the master together, so that it sends their PDUs as one burst.
std::string ber(uint8_t tag, const std::string& value) {
    std::string length(1, static_cast<char>(value.size()));
    if (value.size() >= 0x80)
        length = {'\x82', static_cast<char>(value.size() >> 8), static_cast<char>(value.size())};
    return static_cast<char>(tag) + length + value;
}

std::string ber_oid(const std::string& dotted) {
    std::vector<uint32_t> arcs;
    for (size_t at = 1; at < dotted.size(); at = dotted.find('.', at) + 1) {
        arcs.push_back(std::stoul(dotted.substr(at)));
        if (dotted.find('.', at) == std::string::npos) break;
    }
    std::string bytes(1, static_cast<char>(arcs[0] * 40 + arcs[1]));
    for (size_t i = 2; i < arcs.size(); ++i) {
        std::string arc(1, static_cast<char>(arcs[i] & 0x7F));
        for (uint32_t rest = arcs[i] >> 7; rest != 0; rest >>= 7)
            arc.insert(0, 1, static_cast<char>(0x80 | (rest & 0x7F)));
        bytes += arc;
    }
    return ber(0x06, bytes);
}

std::string get_request(uint8_t id, const Words& oids) {
    std::string bindings;
    for (const std::string& oid : oids) bindings += ber(0x30, ber_oid(oid) + ber(0x05, ""));
    const std::string zero = ber(0x02, std::string(1, '\0'));
    const std::string pdu =
        ber(0x02, std::string(1, static_cast<char>(id))) + zero + zero + ber(0x30, bindings);
    return ber(0x30, ber(0x02, "\x01") + ber(0x04, "public") + ber(0xA0, pdu));
}

// The request id and error status of an answer to one of those.
std::pair<int, int> answer_of(const std::string& message) {
    size_t at = 0;
    const auto length = [&] {
        const auto byte = [&] { return static_cast<uint8_t>(message.at(at++)); };
        size_t size = byte();
        if (size >= 0x80) {
            const size_t bytes = size & 0x7F;
            size = 0;
            for (size_t i = 0; i < bytes; ++i) size = size << 8 | byte();
        }
        return size;
    };
    const auto enter = [&] { ++at, length(); };
    const auto skip = [&] { ++at, at += length(); };
    const auto integer = [&] {
        ++at;
        int value = 0;
        for (size_t bytes = length(); bytes > 0; --bytes)
            value = value << 8 | static_cast<uint8_t>(message.at(at++));
        return value;
    };
    enter();
    skip();
    skip();
    enter();
    const int id = integer();
    return {id, integer()};
}

// Sends the requests at once, and returns the error status of each answer by its position.
std::map<int, int> ask_at_once(const SampleServer& server, const std::vector<Words>& requests) {
    const std::string agent = server.read("agent");
    sockaddr_in address{.sin_family = AF_INET,
                        .sin_port = htons(std::stoi(agent.substr(agent.find(':') + 1)))};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string request = get_request(static_cast<uint8_t>(i + 1), requests[i]);
        send(fd, request.data(), request.size(), 0);
    }
    std::map<int, int> answers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answers.size() < requests.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 1000) <= 0) continue;
        std::string message(65536, '\0');
        message.resize(std::max<ssize_t>(0, recv(fd, message.data(), message.size(), 0)));
        const auto [id, status] = answer_of(message);
        answers[id - 1] = status;
    }
    close(fd);
    return answers;
}

// An OID in the slot table that takes that many bytes in an AgentX Get: 8 and 4 for each
// sub-identifier after the first five.
std::string oid_taking(size_t bytes) {
    std::string oid = kSlots;
    const std::vector<std::string> suffix = {".5", ".2"};
    for (size_t taken = 8 + 4 * 7, i = 0; taken < bytes; taken += 4, ++i)
        oid += i < suffix.size() ? suffix[i] : ".0";
    return oid;
}

// Objects whose Get PDU takes that many bytes. Its answer is too big for a packet.
Words taking(size_t bytes) {
    Words oids;
    size_t left = bytes - 20;
    for (; left >= 56 + 36; left -= 56) oids.push_back(kFirstNicName);
    oids.push_back(oid_taking(left));
    return oids;
}

// OIDs whose Get takes that many bytes of AgentX in ranges of these many words each, after the
// prefix 1.3.6.1.4 that the master leaves out: a range takes 4 + 4 * words + 4 bytes. Each OID
// starts with the first NIC name's 12 words; at each place given, the words hold a whole Get PDU of
// 60 bytes, with packet ID 777 and up.
Words planting(size_t size, const std::vector<size_t>& ranges, const std::vector<size_t>& places) {
    std::vector<std::vector<uint32_t>> words;
    size_t at = 20;
    for (const size_t count : ranges) {
        words.push_back({1, 48960, 1, 2, 13, 1, 1, 5, 2, 0, 0, 0});
        words.back().resize(count);
        uint32_t id = 777;
        for (const size_t place : places) {
            const size_t first = (place - at - 4) / 4;
            if (place < at + 4 + 4 * 12 || place + 60 > at + 4 + 4 * count) continue;
            const uint32_t get[] = {0x0501, 0, 0, id++, 40};
            std::copy(std::begin(get), std::end(get), words.back().begin() + first);
        }
        at += 8 + 4 * count;
    }
    EXPECT_EQ(at, size);
    Words oids;
    for (const auto& oid : words) {
        oids.push_back(".1.3.6.1.4");
        for (const uint32_t word : oid) oids.back() += "." + std::to_string(word);
    }
    return oids;
}

// Relayed as one stream and cut anywhere, down to a byte: each request is answered, the walks give
// the same rows as before, the session stays, and no PDU planted inside another is taken.
TEST(Agent, AnswersEveryRequestOfAStreamCutAnywhere) {
    SampleServer server;
    server.start_agent();
    const Words nic = {kFirstNicName};
    const auto oids = [](const Bindings& bindings) {
        std::vector<std::string> all;
        for (const auto& [oid, value] : bindings) all.push_back(oid);
        return all;
    };
    const auto lines = [](const std::string& text) {
        std::vector<std::string> all;
        for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
            all.push_back(text.substr(at, text.find(" = ", at) - at));
            if (text.find('\n', at) == std::string::npos) break;
        }
        return all;
    };
    // A table asked before the collector's listing is there stays empty until its cache times out.
    for (const std::string item :
         {"dist", "ent", "fc", "fsys", "hrsw", "ide", "sysmd", "usb", "vrzsw"})
        ASSERT_TRUE(eventually([&] { return server.exists("root/tmp/tov" + item + ".done"); }));
    // And the network tables' rows lag their model by up to a minute.
    server.let_minutes_pass(3);
    std::vector<std::string> walked;
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> before =
            std::exchange(walked, oids(server.walk(".1.3.6.1")));
        return before == walked;
    }));
    const std::vector<std::string> bulk = lines(server.snmp("snmpbulkwalk", {".1.3.6.1"}).out);
    EXPECT_GT(bulk.size(), 500U);

    // Requests that reach the master together, so that their PDUs follow each other closely.
    std::vector<std::pair<std::string, std::vector<Words>>> bursts;
    for (const size_t cut : {4, 8, 12, 16})
        bursts.push_back({"ending " + std::to_string(cut) + " short", {taking(1472 - cut), nic}});
    bursts.push_back({"a long one and two more", {taking(3000), nic, {kSlots + ".5.1.0.0.0"}}});
    bursts.push_back({"thirty short ones", std::vector<Words>(30, nic)});
    // Whole Gets at its bytes 1000 and 2000, where packets of 1000 bytes may end.
    const Words planted = planting(3100, {123, 60, 123, 123, 123, 123, 81}, {1000, 2000});
    for (const size_t size : {1472, 1000, 333, 7}) {
        const std::string mode = "stream " + std::to_string(size);
        ASSERT_EQ(server.tovsim("mangle", {"stream", std::to_string(size)}).exit_code, 0);
        for (const auto& [what, requests] : bursts) {
            const std::map<int, int> answers = ask_at_once(server, requests);
            ASSERT_EQ(answers.size(), requests.size()) << mode << ", " << what;
            for (const auto& [index, status] : answers) {
                // The long ones are answered tooBig: an answer repeats its objects.
                const bool too_big = requests[index].size() > 1;
                EXPECT_EQ(status, too_big ? 1 : 0) << mode << ", " << what << ", " << index;
            }
        }
        for (int times = 0; times < 3; ++times)
            EXPECT_THAT(server.snmp("snmpget", planted).err, HasSubstr("tooBig")) << mode;
        EXPECT_EQ(oids(server.walk(".1.3.6.1")), walked) << mode;
        const Outcome streamed_bulk = server.snmp("snmpbulkwalk", {".1.3.6.1"});
        EXPECT_EQ(streamed_bulk.exit_code, 0) << mode << streamed_bulk.err;
        EXPECT_EQ(lines(streamed_bulk.out), bulk) << mode;
        EXPECT_EQ(server.count("log/output", "snmpZELDomain"), 0U) << mode;
    }
    EXPECT_EQ(server.get(kFirstNicName), kFirstNicValue);
    EXPECT_EQ(server.count("log/output", "Opened Zel"), 1U);
    EXPECT_EQ(server.count("log/tovsim", "agentx"), 0U);
}

// One receive of the library takes 65,536 bytes: a request that it cannot take with the one before
// is handed to it at once, without another packet.
TEST(Agent, AnswersAGetOf65500BytesAndTheOneThatSharesItsLastPacket) {
    SampleServer server;
    server.start_agent();
    Words big;
    for (int oid = 0; oid < 130; ++oid) big.push_back(oid_taking(8 + 4 * 123));
    big.push_back(oid_taking(8 + 4 * 118));
    ASSERT_EQ(server.tovsim("mangle", {"pair"}).exit_code, 0);
    const std::map<int, int> answers = ask_at_once(server, {big, {kFirstNicName}});
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(answers.at(0), 1);  // tooBig: the answer repeats its objects
    EXPECT_EQ(answers.at(1), 0);
    EXPECT_EQ(server.count("log/output", "snmpZELDomain"), 0U);
    EXPECT_EQ(server.count("log/output", "Opened Zel"), 1U);
    EXPECT_EQ(server.count("log/tovsim", "agentx"), 0U);
}

TEST(Agent, RetriesWhileEveryDeviceIsHeld) {
    SampleServer server;
    std::vector<int> held;
    for (int index = 0; index < 16; ++index) {
        held.push_back(sim::open_channel(sim::kChannelStem + std::to_string(index)));
        ASSERT_GE(held.back(), 0);
    }
    server.start_agent();
    ASSERT_TRUE(eventually(
        [&] { return server.count("log/output", "Failed: no available Zel devicess") >= 2; }));
    for (const int fd : held) close(fd);
    EXPECT_TRUE(server.serves(kFirstNicName, kFirstNicValue));
}

TEST(Agent, DaemonisesAndEachProcessStopsOnItsOwnSignal) {
    SampleServer server;
    const Outcome start = server.run({"tovhelper"});
    EXPECT_EQ(start.exit_code, 0);
    EXPECT_EQ(start.out + start.err, "");
    ASSERT_TRUE(server.serves(kFirstNicName, kFirstNicValue));
    EXPECT_THAT(server.read("log/syslog"), HasSubstr("tov ver 650.40.2.7-3 is running..."));

    for (const char* name : {"tov-dc", "tov-main", "tov-kiv"}) {
        ASSERT_TRUE(eventually([&] { return server.processes(name).size() == 1; })) << name;
        const pid_t process = server.processes(name).at(0);
        kill(process, SIGTERM);
        EXPECT_EQ(server.wait_for_exit(process), 0) << name;
    }
    EXPECT_THAT(server.read("log/syslog"), HasSubstr("tovhelper has shutdown."));
    EXPECT_FALSE(server.exists("root/tmp/tov-distro.txt"));
    EXPECT_THAT(server.get(kFirstNicName), StartsWith("No Such Object"));
}

TEST(Agent, ANewStartWaitsForTheOldAgentAndLeavesARunningOneAlone) {
    // An agent's goodbye to a silent processor takes some 80 s of the 180 s that a new start waits,
    // both on the server's clock; the slower clock leaves the old agent's own work room to finish
    // on a loaded machine.
    const SampleServer server{{.speed = 20}};
    server.start_agent();
    // Also when the processor has fallen silent, and answers neither the agent's goodbye nor the
    // new one's hello.
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "answering");
        const std::string answering = silent ? "nothing" : "all";
        ASSERT_EQ(server.tovsim("answer", {answering}).exit_code, 0);
        const auto old = server.terminate({"tov-main", "tov-dc", "tov-kiv"});
        server.start_agent();
        for (const pid_t process : old) EXPECT_EQ(server.wait_for_exit(process), 0);
        ASSERT_EQ(server.tovsim("answer", {"all"}).exit_code, 0);
        EXPECT_TRUE(server.serves(kFirstNicName, kFirstNicValue));
    }
    EXPECT_EQ(server.count("log/syslog", "is still running"), 0U);
    server.let_minutes_pass(1);

    // The lock does not live in /tmp.
    for (const auto& file : sim::fs::directory_iterator(server.path("root/tmp"))) {
        sim::fs::remove(file);
    }
    server.write("root/tmp/tov-mine.txt", "");
    EXPECT_EQ(server.run({"tovhelper"}).exit_code, 1);
    EXPECT_EQ(server.count("log/syslog", "is still running"), 1U);
    EXPECT_TRUE(server.exists("root/tmp/tov-mine.txt"));
    EXPECT_EQ(server.get(kFirstNicName), kFirstNicValue);
}

TEST(Agent, OneCollectorAndOneFeederWorkAndOneOfEachStandsBy) {
    SampleServer server;
    const auto feeders_begun = [&] { return server.count("log/syslog", "Logger is running"); };
    const auto are_there = [&](size_t count) {
        return eventually([&] {
            return server.processes("tov-dc").size() == count &&
                   server.processes("tov-kiv").size() == count;
        });
    };
    server.start_agent();
    ASSERT_TRUE(eventually([&] { return feeders_begun() == 1; }) && are_there(1));
    const pid_t workers[] = {server.processes("tov-dc").at(0), server.processes("tov-kiv").at(0)};

    for (int restart = 0; restart < 2; ++restart) {
        server.terminate({"tov-main"});
        server.start_agent();
    }
    ASSERT_TRUE(are_there(2));
    EXPECT_EQ(feeders_begun(), 1U);
    // Each collector that begins asks for the version, as does each start.
    EXPECT_EQ(server.count("log/commands", "grep Version:"), 3 + 1U);

    for (const pid_t worker : workers) kill(worker, SIGKILL);
    EXPECT_TRUE(eventually([&] { return feeders_begun() == 2; }));
    server.let_minutes_pass(1);
}

TEST(Agent, StopsWhileTheProcessorIsSilentAndACommandHangs) {
    SampleServer server;
    server.hang("df-u");
    server.start_agent();
    ASSERT_TRUE(eventually([&] { return server.count("log/commands", "df -u") > 0; }));
    ASSERT_EQ(server.tovsim("answer", {"nothing"}).exit_code, 0);
    ASSERT_EQ(server.tovsim("reset").exit_code, 0);
    ASSERT_TRUE(eventually([&] { return server.count("log/output", "Opened Zel") > 2; }));

    for (const pid_t process : server.terminate({"tov-main", "tov-dc", "tov-kiv"})) {
        // The children become the test's own once the sub-agent is gone.
        EXPECT_EQ(server.wait_for_exit(process), 0);
    }
    EXPECT_TRUE(eventually([&] { return server.processes("cat").empty(); }));
}

TEST(Agent, RegistersEverythingAfterASessionThatBrokeInMidRegistration) {
    SampleServer server;
    // Sanitizers do not see into net-snmp; this makes its use of freed memory a crash.
    setenv("MALLOC_PERTURB_", "165", 1);
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    server.start_agent();
    ASSERT_EQ(server.tovsim("garble", {"30"}).exit_code, 0);
    ASSERT_EQ(server.tovsim("reset").exit_code, 0);
    ASSERT_TRUE(eventually([&] { return server.count("log/output", "subagent connected") == 3; }));
    // The first module to register, and the last.
    EXPECT_TRUE(server.serves(enterprise("18.1.3.0"), "INTEGER: 2"));
    EXPECT_TRUE(server.serves(".1.3.6.1.2.1.47.1.1.1.1.7.1", "STRING: \"smbios\""));
}

TEST(Agent, DownLeavesNoProcessBehind) {
    SampleServer server;
    ASSERT_EQ(server.run({"tovhelper"}).exit_code, 0);
    ASSERT_TRUE(server.serves(kFirstNicName, kFirstNicValue));
    const pid_t agent = server.processes("tov-main").at(0);
    const pid_t processor = sim::setting("processor", 0);
    ASSERT_EQ(server.tovsim("down").exit_code, 0);
    EXPECT_EQ(server.wait_for_exit(agent), 128 + SIGKILL);
    EXPECT_EQ(server.wait_for_exit(processor), 128 + SIGKILL);
    EXPECT_THAT(sim::members(), IsEmpty());
}

TEST(Agent, Options) {
    SampleServer server;
    const Outcome unknown = server.run({"tovhelper", "-O"});
    EXPECT_EQ(unknown.exit_code, 0);
    EXPECT_EQ(unknown.err, "unknown option O\n");
    EXPECT_THAT(unknown.out, StartsWith("usage: tovhelper [-D<tokens>] [-f] [-L]\n"));

    const Outcome interval = server.run({"tovhelper", "-I5"});
    EXPECT_EQ(interval.out, unknown.out);
    EXPECT_EQ(interval.err, "");

    EXPECT_EQ(server.run({"tovhelper", "-I", "2", "-L", "-S", "-O"}).exit_code, 0);
    EXPECT_TRUE(sim::fs::is_empty(server.path("root/tmp")));

    server.remove("root/opt/tov/pcilist.txt");
    const Words ignoring = {
        "env", "--ignore-signal=CHLD", TOVSIM, "run", server.path(), "tovhelper", "-S"};
    EXPECT_EQ(server.execute(ignoring).exit_code, 0);

    server.start({"tovhelper", "-f", "-Ddomain:zel"});
    EXPECT_TRUE(eventually([&] { return server.count("log/output", "Recv Packet") > 0; }));
}

TEST(Agent, RefusesAnotherGeneration) {
    SampleServer server({.generation = 5});
    EXPECT_EQ(server.run({"tovhelper", "-S"}).exit_code, 1);
    EXPECT_EQ(server.run({"tovhelper"}).exit_code, 1);
    EXPECT_THAT(server.read("log/syslog"), HasSubstr("Server not supported."));
}

}  // namespace
