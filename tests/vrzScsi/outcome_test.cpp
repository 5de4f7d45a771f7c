// What a status says: data, a refusal, that there is none, or nothing at all.
#include "vrzScsi/libSasHba/outcome.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

TEST(SasOutcome, OnlyABadControlCodeRefusesAndOnlyNoSuchThingIsNone) {
    const std::pair<uint32_t, Outcome> cases[] = {
        {0, Outcome::answered},      {2, Outcome::refused},       {1000, Outcome::none},
        {2009, Outcome::none},       {2012, Outcome::none},       {2013, Outcome::none},
        {2014, Outcome::none},       {1, Outcome::unanswered},    {3, Outcome::unanswered},
        {1001, Outcome::unanswered}, {2008, Outcome::unanswered}, {UINT32_MAX, Outcome::unanswered},
    };
    for (const auto& [code, outcome] : cases) EXPECT_EQ(csmi_outcome(code), outcome) << code;
}

CSMI_SAS_SSP_PASSTHRU ssp_status(uint8_t status, uint8_t present, uint16_t length,
                                 std::vector<uint8_t> sense) {
    CSMI_SAS_SSP_PASSTHRU answer{};
    answer.bStatus = status;
    answer.bDataPresent = present;
    answer.bResponseLength = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    std::copy(sense.begin(), sense.end(), answer.bResponse.begin());
    return answer;
}

TEST(SasOutcome, CheckConditionRefusesOnlyWithIllegalRequestInItsSenseData) {
    constexpr uint8_t kCheck = 0x02;
    constexpr uint8_t kSense = 2;
    const std::vector<uint8_t> fixed_illegal = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20};
    struct Case {
        const char* name;
        CSMI_SAS_SSP_PASSTHRU answer;
        Outcome outcome;
    };
    const Case cases[] = {
        {"good", ssp_status(0, 0, 0, {}), Outcome::answered},
        {"fixed, illegal request", ssp_status(kCheck, kSense, 18, fixed_illegal), Outcome::refused},
        {"fixed with VALID, illegal request", ssp_status(kCheck, kSense, 18, {0xF0, 0, 0x05}),
         Outcome::refused},
        {"deferred, illegal request", ssp_status(kCheck, kSense, 18, {0x71, 0, 0x05}),
         Outcome::refused},
        {"descriptor, illegal request", ssp_status(kCheck, kSense, 8, {0x72, 0x05, 0x20}),
         Outcome::refused},
        {"a length past the buffer", ssp_status(kCheck, kSense, 0xFFFF, {0x72, 0x05}),
         Outcome::refused},
        {"fixed, not ready", ssp_status(kCheck, kSense, 18, {0x70, 0, 0x02}), Outcome::unanswered},
        {"fixed, medium error", ssp_status(kCheck, kSense, 18, {0x70, 0, 0x03}),
         Outcome::unanswered},
        {"fixed, hardware error", ssp_status(kCheck, kSense, 18, {0x70, 0, 0x04}),
         Outcome::unanswered},
        {"descriptor, unit attention", ssp_status(kCheck, kSense, 8, {0x72, 0x06, 0x29}),
         Outcome::unanswered},
        {"descriptor, aborted command", ssp_status(kCheck, kSense, 8, {0x72, 0x0B}),
         Outcome::unanswered},
        {"no sense data", ssp_status(kCheck, 0, 0, {}), Outcome::unanswered},
        {"response data, not sense", ssp_status(kCheck, 1, 18, fixed_illegal), Outcome::unanswered},
        {"its key past its length", ssp_status(kCheck, kSense, 2, fixed_illegal),
         Outcome::unanswered},
        {"no length at all", ssp_status(kCheck, kSense, 0, fixed_illegal), Outcome::unanswered},
        {"a vendor's format", ssp_status(kCheck, kSense, 18, {0x7F, 0x05, 0x05}),
         Outcome::unanswered},
        {"busy", ssp_status(0x08, 0, 0, {}), Outcome::unanswered},
        {"a reservation conflict with sense", ssp_status(0x18, kSense, 18, fixed_illegal),
         Outcome::unanswered},
    };
    for (const Case& test : cases) EXPECT_EQ(ssp_outcome(test.answer), test.outcome) << test.name;

    CSMI_SAS_SSP_PASSTHRU unconnected = ssp_status(kCheck, kSense, 18, fixed_illegal);
    unconnected.bConnectionStatus = 1;
    EXPECT_EQ(ssp_outcome(unconnected), Outcome::unanswered);
}

TEST(SasOutcome, AnAtaAbortRefusesOnlyAloneAndWithoutADeviceFault) {
    struct Case {
        const char* name;
        uint8_t status;
        uint8_t error;
        Outcome outcome;
    };
    const Case cases[] = {
        {"done", 0x50, 0x00, Outcome::answered},
        {"aborted", 0x51, 0x04, Outcome::refused},
        {"aborted, uncorrectable", 0x51, 0x44, Outcome::unanswered},
        {"aborted, no such sector", 0x51, 0x14, Outcome::unanswered},
        {"aborted with a device fault", 0x71, 0x04, Outcome::unanswered},
        {"a device fault alone", 0x70, 0x00, Outcome::unanswered},
        {"uncorrectable", 0x51, 0x40, Outcome::unanswered},
        {"an error without a cause", 0x51, 0x00, Outcome::unanswered},
    };
    for (const Case& test : cases) {
        CSMI_SAS_STP_PASSTHRU answer{};
        answer.bStatusFIS = {0x34, 0x40, test.status, test.error};
        EXPECT_EQ(stp_outcome(answer), test.outcome) << test.name;
    }
    CSMI_SAS_STP_PASSTHRU unconnected{};
    unconnected.bConnectionStatus = 1;
    EXPECT_EQ(stp_outcome(unconnected), Outcome::unanswered);
}

}  // namespace
