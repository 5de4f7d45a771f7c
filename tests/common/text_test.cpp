/*
 * Checks the small text and number helpers at their edges: reads past the end of a buffer, numbers
 * too large for their type, padded fields from devices and overlong log messages. The helpers are
 * called directly; just the logging test needs a sample host, to read back its log.
 */
#include "common/text.h"

#include <climits>

#include "common/bytes.h"
#include "common/utils.h"
#include "platform/platform.h"
#include "tests/support/sample_host.h"

using namespace std::string_literals;

namespace {

TEST(Bytes, YieldsZeroPastTheEnd) {
    const Bytes bytes("\x01\x02\x03", 3);
    // From offset 1 the bytes are 02 03 and two zeros past the end. Below, offset or length
    // SIZE_MAX would wrap round if it were simply added up.
    EXPECT_EQ(bytes.le32(1), 0x0302U);
    EXPECT_EQ(bytes.be32(1), 0x02030000U);
    EXPECT_EQ(bytes.le64(SIZE_MAX), 0U);
    EXPECT_EQ(bytes.text(2, SIZE_MAX), "\x03");
}

TEST(Text, NumbersSaturateAndIgnoreWhatFollows) {
    EXPECT_EQ(parse_int("  -12 MB"), -12);
    EXPECT_EQ(parse_int("0x7a51", 16), 0x7A51);
    // Too large a number gives the limit; only text without a number gives nothing.
    EXPECT_EQ(parse_int("99999999999999999999999"), INT_MAX);
    EXPECT_EQ(parse_int(" N/A"), std::nullopt);
    EXPECT_EQ(parse_int(""), std::nullopt);
}

TEST(Text, Trimmers) {
    EXPECT_EQ(cleanStr("abc ~\xC3\r\n"), "abc");
    EXPECT_EQ(cleanStr(" "), " ");
    // NUL ends a field as any byte that is not printable does; blanks pad it.
    for (const auto& [field, text] : {std::pair{"SWIFT 800N U.2      "s, "SWIFT 800N U.2"},
                                      {"SWF0C3002-A\0\0 "s, "SWF0C3002-A"},
                                      {"AB CD\x01"
                                       "EF"s,
                                       "AB CD"},
                                      {"AB\xC3GH"s, "AB"},
                                      {"    "s, ""}}) {
        // The literal after \x01 is split because E and F are hex digits and would join the
        // escape.
        EXPECT_EQ(getStr(field), text) << field;
    }
}

TEST(Logging, CutsLongMessagesAndFormatsOnlyOnce) {
    SampleHost host;
    // The cut leaves 511 characters: 6 of "100%s " and 505 of x. The %s inside the argument stays
    // as it is, and the silent debug message would break the match.
    tov_syslog("%s%s", "100%s ", std::string(600, 'x').c_str());
    debugMsg("silent");
    EXPECT_THAT(host.read("log/syslog"),
                testing::MatchesRegex("info tovd\\[[0-9]+\\]: 100%s x{505}\n"));

    platform::sleep(std::chrono::microseconds(42));
    // Day, hour and minute depend on the time zone, the seconds do not. The 42 is the microseconds
    // just slept.
    EXPECT_THAT(_getTime(), testing::MatchesRegex("2023-11-1[45] ..:..:20:42"));
}

}  // namespace
