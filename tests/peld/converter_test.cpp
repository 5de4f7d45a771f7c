/*
 * Drives the path of a trap from notification PDU to SNMPv1 message: parsing, the choice of
 * enterprise and trap types, the size limit, and the targets read from the host's configuration. A
 * SampleHost supplies the files, so each test creates one before it calls the converter.
 */
#include "peld/snmp/host_config.h"
#include "peld/snmp/trap.h"
#include "sim/processor/notify_pdu.h"
#include "tests/support/sample_host.h"

using namespace peld;
using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

const std::string kTrap = "1.3.6.1.4.1.48960.0.7";

Notification parse(const std::vector<std::string>& words) {
    return parse_notification(sim::notify_pdu(words).bytes);
}

// Empty when there is no trap.
std::string encode(const std::vector<std::string>& words) {
    return std::string(Bytes(encode_trap(parse(words)).value_or(std::vector<uint8_t>())).chars());
}

TEST(Converter, ForwardsOnlyWholeVarBindsOfAPduThatEndsEarly) {
    SampleHost host;
    const std::string pdu = sim::notify_pdu({kTrap, "1.2.3", "s", "four", "1.2.4", "i", "9"}).bytes;
    for (size_t missing = 0; missing <= pdu.size(); ++missing) {
        // The last variable takes 24 bytes: 4 for its type and padding, 16 for the OID 1.2.4, 4
        // for the integer. With 25 missing, the string before it is cut too.
        const size_t expected = missing == 0 ? 2 : missing <= 24 ? 1 : 0;
        const Notification cut = parse_notification(Bytes(pdu).sub(0, pdu.size() - missing));
        EXPECT_EQ(cut.variables.size(), expected) << missing;
    }
    // The string's length stands in the four bytes before its text. A length past the end also
    // loses the variable behind it, since its start is unknown.
    const size_t length_field = pdu.find("four") - 4;
    EXPECT_TRUE(
        parse_notification(sim::Wire(pdu).put_le(length_field, 4, ~0U).bytes).variables.empty());
    EXPECT_EQ(
        parse_notification(sim::Wire(pdu).put_le(pdu.size() - 24, 2, 99).bytes).variables.size(),
        1U);
}

TEST(Converter, ComparesWholeSubIdentifiers) {
    SampleHost host;
    // Each OID begins, as text, like one with a special meaning, such as 1.3.6.1.2.1.1.3 for the
    // uptime. All three must stay ordinary variables and leave time stamp and trap OID alone.
    const Notification lookalikes =
        parse({kTrap, "1.3.6.1.2.1.1.30.0", "t", "5", "1.3.6.1.6.3.1.1.4.10", "o", "1.2",
               "1.3.6.1.6.3.18.1.40", "s", "x"});
    EXPECT_EQ(lookalikes.variables.size(), 3U);
    EXPECT_EQ(lookalikes.time_stamp, 4200U);
    EXPECT_EQ(dotted(lookalikes.trap_oid), kTrap);

    host.replace("root/etc/vmware/snmp.xml", "127.0.0.1@162 public", "");
    ASSERT_TRUE(host_snmp_enabled());
    EXPECT_TRUE(send_trap_to_host(sim::notify_pdu({"1.3.6.1.4.1.48960.0.6061"}).bytes));
    EXPECT_FALSE(send_trap_to_host(sim::notify_pdu({"1.3.6.1.4.1.48960.0.16061"}).bytes));
}

TEST(Converter, DerivesEnterpriseAndTrapTypes) {
    SampleHost host;
    // Enterprise, the agent address of a host without vmk0, generic type, specific type.
    const auto head = [](const std::string& enterprise, char generic, char specific) {
        // BER fields: tag 6 for the OID, 0x40 for the address, 2 for each one-byte integer.
        return "\6"s + static_cast<char>(enterprise.size()) + enterprise +
               "\x40\4\xFF\xFF\xFF\xFF\2\1" + generic + "\2\1" + specific;
    };
    // Standard traps 1 to 6 become generic types 0 to 5. Others are type 6, with the last number
    // as specific type; a zero before it is dropped, so 1.3.9.0.0.8 gives enterprise 1.3.9.0.
    EXPECT_THAT(encode({"1.3.6.1.6.3.1.1.5.1"}), HasSubstr(head("\0"s, 0, 0)));
    EXPECT_THAT(encode({"1.3.6.1.6.3.1.1.5.6"}), HasSubstr(head("\0"s, 5, 0)));
    EXPECT_THAT(encode({"1.3.6.1.6.3.1.1.5.7"}), HasSubstr(head("\x2B\6\1\6\3\1\1\5", 6, 7)));
    EXPECT_THAT(encode({"1.3.9.0.0.8"}), HasSubstr(head("\x2B\x09\0"s, 6, 8)));
    EXPECT_EQ(encode({"1"}), "");
    EXPECT_EQ(encode({""}), "");
}

TEST(Converter, SendsAtMost1500Bytes) {
    SampleHost host;
    const auto size_with = [](size_t length) {
        return encode({kTrap, "1.2.3", "s", std::string(length, 'x')}).size();
    };
    // The overhead measured at 1000 holds here too, as BER lengths from 256 to 65535 take the same
    // number of bytes.
    const size_t longest = 1500 - (size_with(1000) - 1000);
    EXPECT_EQ(size_with(longest), 1500U);
    EXPECT_EQ(size_with(longest + 1), 0U);
}

TEST(HostConfig, TakesTheFirstThreeTargetsWhole) {
    SampleHost host;
    const std::string name = "a-name-of-more-than-31-characters.example";
    host.write("root/etc/vmware/snmp.xml",
               "<targets>" + name +
                   "@1162 x; b public</targets>\n<targets>open@1\n"
                   "<enable>true</enable><targets>::1@162 y;d@162</targets>\n");
    EXPECT_TRUE(host_snmp_enabled());
    // The element left open on its line gives no target, and d comes fourth.
    EXPECT_THAT(host_config().trapTargets, ElementsAre(name, "b", "::1"));
}

}  // namespace
