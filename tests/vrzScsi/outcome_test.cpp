// What a status says: data, a refusal, that there is none, or nothing at all.
#include "vrzScsi/libSasHba/outcome.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

// "There is none" answers only a request that asks whether such a thing is there: to a
// pass-through it is a device that this poll's discovery has just listed failing to answer.
TEST(SasOutcome, OnlyABadControlCodeRefusesAndOnlyNoSuchThingIsNone) {
    // The same five codes are run against both lists of requests, because their meaning depends on
    // what was asked.
    constexpr uint32_t kNoneCodes[] = {1000, 2009, 2012, 2013, 2014};
    constexpr CsmiCode kAsksWhetherThere[] = {kCsmiGetRaidConfig, kCsmiGetScsiAddress,
                                              kCsmiGetLocation, kCsmiGetBriskCarrierInfo};
    constexpr CsmiCode kAsksForData[] = {kCsmiSspPassThru, kCsmiStpPassThru,
                                         kCsmiSmpPassThru, kCsmiGetPhyInfo,
                                         kCsmiGetRaidInfo, kCsmiGetControllerStatus};
    for (const CsmiCode request : kAsksWhetherThere) {
        for (const uint32_t code : kNoneCodes) {
            EXPECT_EQ(csmi_outcome(request, code), Outcome::none) << request << " " << code;
        }
    }
    for (const CsmiCode request : kAsksForData) {
        for (const uint32_t code : kNoneCodes) {
            EXPECT_EQ(csmi_outcome(request, code), Outcome::unanswered) << request << " " << code;
        }
    }
    // These codes read alike whatever the request, so one request from each list is enough. 1001
    // and 2008 are neighbours of codes that mean "none" and catch a comparison by range.
    const std::pair<uint32_t, Outcome> kEveryRequest[] = {
        {0, Outcome::answered},
        {2, Outcome::refused},
        {1, Outcome::unanswered},
        {3, Outcome::unanswered},
        {1001, Outcome::unanswered},
        {2008, Outcome::unanswered},
        {UINT32_MAX, Outcome::unanswered},
    };
    for (const CsmiCode request : {kCsmiGetRaidConfig, kCsmiStpPassThru}) {
        for (const auto& [code, outcome] : kEveryRequest) {
            EXPECT_EQ(csmi_outcome(request, code), outcome) << request << " " << code;
        }
    }
}

// Builds an answer whose stated length is independent of the sense bytes given, so that a case can
// claim too few or too many. The rest of the response stays zero. The sense bytes must fit into
// bResponse, since the copy does not check.
CSMI_SAS_SSP_PASSTHRU ssp_status(uint8_t status, uint8_t present, uint16_t length,
                                 std::vector<uint8_t> sense) {
    CSMI_SAS_SSP_PASSTHRU answer{};
    answer.bStatus = status;
    answer.bDataPresent = present;
    // The length is stored high byte first: 18 becomes {0, 18}.
    answer.bResponseLength = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    std::copy(sense.begin(), sense.end(), answer.bResponse.begin());
    return answer;
}

// The first sense byte picks the layout. 0x70 is fixed format with the key in the low half of byte
// 2, 0x72 is descriptor format with the key in byte 1, and 0x71 and 0x73 are their deferred forms.
// The top bit of the first byte is the VALID flag, so 0xF0 has to be read as 0x70.
TEST(SasOutcome, CheckConditionRefusesOnlyWithIllegalRequestInItsSenseData) {
    constexpr uint8_t kCheck = 0x02;
    // The value of bDataPresent that marks the response as sense data; 1 marks response data,
    // whose bytes must not be searched for a key.
    constexpr uint8_t kSense = 2;
    const std::vector<uint8_t> fixed_illegal = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20};
    struct Case {
        const char* name;
        CSMI_SAS_SSP_PASSTHRU answer;
        Outcome outcome;
    };
    // A key counts only if the stated length reaches it: with a length of 2, byte 2 of a fixed
    // answer is out of reach and the outcome is unanswered. A length of 0xFFFF must be held to the
    // buffer, where the key in byte 1 is still found.
    const Case cases[] = {
        {"good", ssp_status(0, 0, 0, {}), Outcome::answered},
        {"fixed, illegal request", ssp_status(kCheck, kSense, 18, fixed_illegal), Outcome::refused},
        {"fixed with VALID, illegal request", ssp_status(kCheck, kSense, 18, {0xF0, 0, 0x05}),
         Outcome::refused},
        // Deferred sense tells of an earlier command: the current one did not run.
        {"deferred, illegal request", ssp_status(kCheck, kSense, 18, {0x71, 0, 0x05}),
         Outcome::unanswered},
        {"deferred descriptor, illegal request", ssp_status(kCheck, kSense, 8, {0x73, 0x05}),
         Outcome::unanswered},
        // The command completed, and its data came.
        {"fixed, recovered error", ssp_status(kCheck, kSense, 18, {0x70, 0, 0x01}),
         Outcome::answered},
        {"descriptor, no sense", ssp_status(kCheck, kSense, 8, {0x72, 0x00}), Outcome::answered},
        {"recovered error past its length", ssp_status(kCheck, kSense, 2, {0x70, 0, 0x01}),
         Outcome::unanswered},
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

    // The same sense data was a refusal above. Without a connection it cannot have come from the
    // drive, so the connection status has to outrank it.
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
    // Status bit 0x01 is error and 0x20 is device fault, so 0x71 is 0x51 with a fault added. In
    // the error byte 0x04 is abort, 0x40 uncorrectable and 0x10 no such sector. A refusal is 0x04
    // exactly: 0x44 also tells of a read that went wrong.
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
        // Bytes 2 and 3 of the FIS that the device sends back are its status and error registers.
        answer.bStatusFIS = {0x34, 0x40, test.status, test.error};
        EXPECT_EQ(stp_outcome(answer), test.outcome) << test.name;
    }
    // The zeroed FIS shows neither an error nor a fault, and must still not pass for success.
    CSMI_SAS_STP_PASSTHRU unconnected{};
    unconnected.bConnectionStatus = 1;
    EXPECT_EQ(stp_outcome(unconnected), Outcome::unanswered);
}

TEST(SasOutcome, AnExpanderRefusesOnlyAFunctionThatItDoesNotKnow) {
    // 0x16 says that the phy is vacant, which is a full answer: nothing is there. 0x02, a function
    // that failed, tells nothing about the phy.
    const std::pair<uint8_t, Outcome> cases[] = {
        {0x00, Outcome::answered},   {0x01, Outcome::refused},    {0x16, Outcome::none},
        {0x02, Outcome::unanswered}, {0x10, Outcome::unanswered}, {0xFF, Outcome::unanswered},
    };
    for (const auto& [result, outcome] : cases) {
        CSMI_SAS_SMP_PASSTHRU answer{};
        // An SMP response carries its function result in byte 2.
        answer.Response[2] = result;
        EXPECT_EQ(smp_outcome(answer), outcome) << int(result);
        // The answer is reused with only the connection status changed, which shows that it
        // overrides every result in the table, success included.
        answer.bConnectionStatus = 1;
        EXPECT_EQ(smp_outcome(answer), Outcome::unanswered) << int(result);
    }
}

}  // namespace
