// Answers that the stand-in's well-behaved devices never give.
#include "vrzScsi/libSasHba/commands.h"

#include <gmock/gmock.h>

#include "sim/support/wire.h"
#include "vrzScsi/libSasHba/drive_data.h"

using sim::Wire;

namespace {

// Two big-endian words go in, the last block's address and the block length, and whole MiB come
// out: (2097151 + 1) * 512 bytes make 1024.
TEST(SasCommands, Capacity) {
    const auto capacity = [](uint32_t last, uint32_t block_length) {
        return parse_capacity_10(Wire().put_be(0, 4, last).put_be(4, 4, block_length).bytes);
    };
    EXPECT_EQ(capacity(2097151, 512), 1024U);
    EXPECT_EQ(capacity(262143, 4096), 1024U);
    // A zero block length, or one just above 1 MiB, still gives an answer of 0, unlike the nullopt
    // below.
    EXPECT_EQ(capacity(262143, 0), 0U);
    EXPECT_EQ(capacity(262143, 1048577), 0U);
    // All ones is how READ CAPACITY (10) says that the drive outgrows a 32-bit address, so no size
    // may be computed from it.
    EXPECT_EQ(capacity(UINT32_MAX, 512), std::nullopt);
}

TEST(SasCommands, PageListEndsWithItsLengthOrItsBuffer) {
    // Bytes 2 and 3 count the page codes from byte 4 on. A count of 1 takes in 0x2F only, so the
    // 0x11 behind it must not be found.
    Wire pages = Wire().put_be(2, 2, 1).put_u8(4, 0x2F).put_u8(5, 0x11);
    EXPECT_FALSE(lists_page(pages.bytes, kSolidStatePage));
    pages.put_be(2, 2, 0xFFFF);
    EXPECT_TRUE(lists_page(pages.bytes, kSolidStatePage));
    EXPECT_FALSE(lists_page(pages.bytes, kWorkloadPage));
}

TEST(SasCommands, Wear) {
    struct Case {
        WorkloadLog log;
        WearStatus status;
        uint32_t hours_remaining;
        bool worn_out;
    };
    // Each log is hours, used share in hundredths of a percent, and limit flag. Hours left are
    // hours * (10000 - used) / used, rounded down: 1000 * 500 / 9500 gives 52. The share-based
    // states win over the few-hours one, which ends below 1368 hours (57 days). Worn out needs
    // both the flag and a share of at least 10000.
    const Case cases[] = {
        {{1000, 2500, false}, kWearOk, 3000, false},
        {{0, 2500, false}, kWearOk, kNotAvailable, false},
        {{1000, 0, true}, kWearOk, kNotAvailable, false},
        {{1367, 5000, false}, kWearFewHoursLeft, 1367, false},
        {{1368, 5000, false}, kWearOk, 1368, false},
        {{1000, 9500, false}, kWearFivePercentLeft, 52, false},
        {{1000, 9800, true}, kWearTwoPercentLeft, 20, false},
        {{1000, 20000, false}, kWearTwoPercentLeft, 0, false},
        {{1000, 10000, true}, kWearWornOut, 0, true},
        {{0xFFFF, 10, false}, kWearOther, kNotAvailable, false},
        {{1000, 0x8000, true}, kWearOther, kNotAvailable, true},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(&expected - cases);
        const SsdWear wear = UpdateSSDWearStatus(expected.log);
        EXPECT_EQ(wear.status, expected.status);
        EXPECT_EQ(wear.hours_remaining, expected.hours_remaining);
        EXPECT_EQ(wear.worn_out, expected.worn_out);
    }
    EXPECT_FALSE(parse_workload_log(Wire(128).put(64, "QV02").bytes));
}

// A configuration page with a fan type of two elements, then one of two slots.
TEST(SasCommands, SlotCodesComeOnlyFromAStatusPageThatHoldsThem) {
    // The enclosure descriptor starts at byte 8 and runs for 4 + 36 bytes, which puts the two type
    // headers at 48 and 52.
    Wire configuration = Wire(56).put_u8(10, 2).put_u8(11, 36);
    configuration.put_u8(48, 0x03).put_u8(49, 1).put_u8(52, 0x17).put_u8(53, 2);
    // Each type has an overall element before its own ones: 1 + 1 for the fan and 1 + 2 for the
    // slots make five. The slot type's overall element is therefore number 2 and its slots are 3
    // and 4.
    Wire status = Wire(8 + 5 * 4).put_u8(0, 0x02).put_be(2, 2, 4 + 5 * 4);
    status.put_u8(8 + 3 * 4, 0x01).put_u8(8 + 4 * 4, 0x03);
    EXPECT_THAT(parse_slot_codes(configuration.bytes, status.bytes),
                testing::Optional(testing::ElementsAre(0, 1, 3)));

    const Wire short_page = Wire(status).put_be(2, 2, 4 + 4 * 4);
    EXPECT_EQ(parse_slot_codes(configuration.bytes, short_page.bytes), std::nullopt);
    const Wire other_page = Wire(status).put_u8(0, 0x0A);
    EXPECT_EQ(parse_slot_codes(configuration.bytes, other_page.bytes), std::nullopt);
    // A page that parses is an answer, also where it codes no array device slot.
    const Wire no_slots = Wire(configuration).put_u8(52, 0x01);
    EXPECT_THAT(parse_slot_codes(no_slots.bytes, status.bytes),
                testing::Optional(testing::IsEmpty()));

    EXPECT_TRUE(is_configuration_page(Wire(configuration).put_u8(0, 0x01).put_be(2, 2, 52).bytes));
    // The page needs 52 bytes after its 4-byte header, so 51 cuts the last type header by one
    // byte.
    for (const size_t length : {0, 8, 51}) {
        const Wire cut = Wire(configuration).put_u8(0, 0x01).put_be(2, 2, length);
        EXPECT_FALSE(is_configuration_page(cut.bytes)) << length;
    }
    EXPECT_FALSE(is_configuration_page(Wire(configuration).put_be(2, 2, 52).bytes));
}

TEST(SasCommands, SlotsAreCountedAndTheirPhysStayInsideTheDescriptor) {
    Wire page = Wire(2054).put_u8(0, 0x0A).put_be(2, 2, 0xFFFF);
    page.put_u8(8, 0x16).put_u8(9, 6).put_u8(13, 0x40);    // an expander: not counted
    page.put_u8(16, 0x16).put_u8(17, 6);                   // a slot without phys
    page.put_u8(24, 0x06).put_u8(25, 30).put_u8(26, 200);  // no element index; claims 200 phys
    page.put_be(32, 8, 1).put_be(40, 8, 0x5A51000000000007);
    page.put(56, std::string(257, '\xFF'));

    const auto phys = parse_slot_phys(page.bytes);
    ASSERT_TRUE(phys);
    ASSERT_EQ(phys->size(), 1U);
    // The slot without phys was number 1. Leaving it out of the count would shift this drive to
    // the wrong slot.
    EXPECT_EQ(phys->at(0).slot, 2U);
    EXPECT_EQ(HexArrayToString(phys->at(0).device.bSASAddress), "5A51000000000007");
}

// A page that ends after its header, or inside a descriptor, or is another page, is no answer.
TEST(SasCommands, ASlotsPageCutShortIsNoAnswer) {
    Wire page = Wire(2054).put_u8(0, 0x0A).put_be(2, 2, 4 + 36);
    page.put_u8(8, 0x16).put_u8(9, 34).put_u8(12, 1).put_u8(15, 1);
    page.put_u8(16, 0x10).put_be(20, 8, 1).put_be(28, 8, 0x5A51000000000007);
    // The uncut page has to parse first, so that each nullopt below can only come from the one
    // field changed there.
    ASSERT_TRUE(parse_slot_phys(page.bytes));
    EXPECT_EQ(parse_slot_phys(page.bytes)->size(), 1U);
    // The descriptor takes 2 + 34 bytes after the 4 that complete the page header; 4 + 35 ends one
    // byte inside it.
    for (const size_t length : {0, 4, 8, 4 + 35}) {
        EXPECT_EQ(parse_slot_phys(Wire(page).put_be(2, 2, length).bytes), std::nullopt) << length;
    }
    EXPECT_EQ(parse_slot_phys(Wire(page).put_u8(0, 0x02).bytes), std::nullopt);
}

}  // namespace
