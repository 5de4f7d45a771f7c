/*
 * Runs update_ent_mib_xml against a fake processor and checks the file it leaves behind. A second
 * thread answers the IPv6 query and then the IPv4 query with prepared messages, and the tests read
 * the file back from the sample host. The clock is moved on before an update, because a call too
 * soon after the last one asks nothing.
 */
#include "common/processor/entity_file.h"

#include <arpa/inet.h>

#include <thread>

#include "common/processor/processor_address.h"
#include "common/timing.h"
#include "platform/platform.h"
#include "tests/support/fake_channel.h"
#include "tests/support/sample_host.h"

using sim::Wire;
using testing::HasSubstr;

namespace {

const std::string kFile = "root/etc/config/ent_mib/tov.xml";

// Zero stands for no IPv4 address. 0xC0A80105 goes out as the bytes 05 01 A8 C0 and is expected
// back as 192.168.1.5.
Wire ipv4_reply(uint32_t address) {
    return Wire(276).put_le(32, 4, address);
}

// The first address is not usable, the second is 2001::0007.
Wire ipv6_reply(uint32_t options, uint32_t error = 0) {
    // The two addresses start at 20 and 40. Byte 55 is the last of the sixteen from 40, which
    // gives the final group 0007.
    Wire reply(512);
    reply.put_le(8, 4, error).put_le(12, 4, options);
    return reply.put_be(20, 2, 0xfe80).put_u8(38, 1).put_be(40, 2, 0x2001).put_u8(55, 7);
}

class EntityFile : public testing::Test {
protected:
    EntityFile() {
        host.write(kFile, "old");
        sim::wait_for_peers();
    }

    // Half an hour later. A query without a reply is hung up on.
    int update(const std::optional<Wire>& ipv6, const std::optional<Wire>& ipv4) {
        platform::sleep(1800s);
        // The thread borrows the arguments by reference. It is joined at the end of the scope,
        // after the result is computed, so they outlive it.
        const std::jthread processor([&] {
            for (const auto& reply : {ipv6, ipv4}) {
                channel.receive();
                // The message carries its own size in front: 276 is 0x0114, sent as 14 01.
                if (reply) channel.send(Wire(*reply).put_le(0, 2, reply->size()));
                if (reply) channel.receive();
                if (!reply) channel.hang_up();
            }
        });
        return update_ent_mib_xml();
    }

    SampleHost host;
    FakeChannel channel{0};
};

TEST_F(EntityFile, NamesTheIpv6AddressOnlyWithoutAnIpv4One) {
    const std::tuple<std::optional<Wire>, uint32_t, std::string> cases[] = {
        {ipv6_reply(3), 0xC0A80105, "192.168.1.5"}, {ipv6_reply(3), 0x0A000000, "10.0.0.0"},
        {ipv6_reply(1), 0, "2001::0007"},           {ipv6_reply(2), 0, ""},
        {std::nullopt, 0xC0A80105, "192.168.1.5"},  {ipv6_reply(1, /*error=*/5), 0, ""},
    };
    // The community goes back into XML as the agent knows it.
    setenv("TOVHELPER_COMMUNITY", "pub&lic", 1);
    for (const auto& [ipv6, ipv4, address] : cases) {
        EXPECT_EQ(update(ipv6, ipv4_reply(ipv4)), 0);
        const std::string domain = ipv4 != 0 ? "1" : "2";
        EXPECT_THAT(host.read(kFile),
                    HasSubstr("<Community>pub&amp;lic</Community>\n<TAddress>" + address +
                              "</TAddress>\n<TDomain>1.3.6.1.2.1.100.1." + domain + "</TDomain>"));
    }
    unsetenv("TOVHELPER_COMMUNITY");
}

TEST_F(EntityFile, AFailureLeavesTheFileAloneForHalfAnHour) {
    EXPECT_EQ(update(std::nullopt, ipv4_reply(0)), 0);
    EXPECT_EQ(update(ipv6_reply(3), std::nullopt), 1);
    // Ten seconds short of the half hour. No thread answers here, so the 0 means that no query was
    // made.
    platform::sleep(1790s);
    EXPECT_EQ(update_ent_mib_xml(), 0);
    EXPECT_EQ(host.read(kFile), "old");

    host.remove("root/etc/config");
    EXPECT_EQ(update(ipv6_reply(3), ipv4_reply(1)), 1);
    EXPECT_THAT(host.read("log/syslog"),
                HasSubstr("Failed to create file /etc/config/ent_mib/tov.xml"));
}

TEST(Ipv6Text, ShortensTheFirstRunOfZeroGroups) {
    // The fifth text shows that the first run is shortened even if it is a single group and a
    // longer one follows.
    for (const std::string text : {"fe80::020c:29ff:fe12:3456", "::0001",
                                   "2001::", "::", "2001:0db8::0001:0000:0000:0000:0001",
                                   "0001:0002:0003:0004:0005:0006:0007:0008"}) {
        std::array<uint8_t, 16> address{};
        ASSERT_EQ(inet_pton(AF_INET6, text.c_str(), address.data()), 1);
        EXPECT_EQ(ipv6_text(address), text);
    }
}

}  // namespace
