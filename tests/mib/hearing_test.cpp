/*
 * Checks when a source that has stopped answering counts as unheard, and what verdict is then
 * served in place of an OK. The fixture runs on virtual time, so the polls, 121 seconds apart,
 * cost no real waiting.
 */
#include "mib/hearing.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "sim/platform/virtual_time.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPoll = 120s;

class HearingTest : public testing::Test {
protected:
    void SetUp() override { sim::use_virtual_time(); }
    // A poll that finds the source as `answers` says, a little later than its interval asks.
    bool poll(bool answers) {
        // The sleep comes first, so silent polls look 121, 242 and 363 seconds after the last
        // answer, and an answered one looks at once.
        platform::sleep(kPoll + 1s);
        if (answers) source.answered();
        return source.heard(kPoll);
    }

    mib::Hearing source;
};

TEST_F(HearingTest, UnheardUntilTheFirstAnswer) {
    EXPECT_FALSE(source.ever());
    EXPECT_FALSE(source.heard(kPoll));
    EXPECT_TRUE(poll(true));
    EXPECT_TRUE(source.ever());
}

TEST_F(HearingTest, ThreeSilentPollsAndTheSourceIsUnheardUntilItAnswers) {
    ASSERT_TRUE(poll(true));
    EXPECT_TRUE(poll(false));
    EXPECT_TRUE(poll(false));
    EXPECT_FALSE(poll(false));
    EXPECT_FALSE(poll(false));
    EXPECT_TRUE(source.ever());
    EXPECT_TRUE(poll(true));
}

TEST_F(HearingTest, OneAnswerBetweenSilentPollsStartsTheWaitAgain) {
    ASSERT_TRUE(poll(true));
    // Without the fresh start, the second round's first silent poll would come 484 seconds after
    // the first answer and fail.
    for (int round = 0; round < 4; ++round) {
        EXPECT_TRUE(poll(false));
        EXPECT_TRUE(poll(false));
        EXPECT_TRUE(poll(true));
    }
}

TEST_F(HearingTest, AnAnswerLateInOneLoadAndACheckEarlyInTheThirdStillCount) {
    ASSERT_TRUE(poll(true));
    platform::sleep(20s);  // the answer came late in its load
    source.answered();
    platform::sleep(3 * kPoll - 20s);  // the third poll after, checked at its start
    // 340 seconds of silence are too many although three intervals make 360; the 242 seconds of
    // two silent polls are not.
    EXPECT_FALSE(source.heard(kPoll));
}

TEST(Vouched, OnlyAnOkIsWithheld) {
    struct Case {
        int verdict;
        bool heard;
        int served;
    };
    constexpr Case kCases[] = {
        {2, true, 2}, {2, false, 1}, {3, false, 3}, {4, false, 4}, {1, true, 1}};
    for (const auto& [verdict, heard, served] : kCases) {
        EXPECT_EQ(mib::vouched(verdict, heard, 2, 1), served) << verdict << " heard " << heard;
    }
}

}  // namespace
