#include "vrzScsi/libSasHba/outcome.h"

#include <optional>
#include <utility>

#include "common/bytes.h"

namespace {

constexpr std::pair<uint32_t, Outcome> kReturnCodes[] = {
    {kCsmiSuccess, Outcome::answered},       {kCsmiBadControlCode, Outcome::refused},
    {kCsmiRaidSetOutOfRange, Outcome::none}, {kCsmiNoSataDevice, Outcome::none},
    {kCsmiNotAnEndDevice, Outcome::none},    {kCsmiNoScsiAddress, Outcome::none},
    {kCsmiNoDeviceAddress, Outcome::none},
};

constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;
constexpr uint8_t kIllegalRequest = 0x5;

// Where each response code of sense data keeps its sense key: fixed formats, then descriptor ones.
constexpr std::pair<uint8_t, size_t> kSenseKeyOffsets[] = {
    {0x70, 2}, {0x71, 2}, {0x72, 1}, {0x73, 1}};

constexpr size_t kFisStatus = 2;
constexpr size_t kFisError = 3;
constexpr uint8_t kAtaError = 0x01;
constexpr uint8_t kAtaDeviceFault = 0x20;
constexpr uint8_t kAtaAborted = 0x04;  // in the error register: the drive does not offer it

// Nothing unless the response holds sense data, and the key lies within what it says it holds.
std::optional<uint8_t> sense_key(const CSMI_SAS_SSP_PASSTHRU& answer) {
    if (answer.bDataPresent != kSspSenseDataPresent) return std::nullopt;
    const Bytes sense = Bytes(answer.bResponse).sub(0, Bytes(answer.bResponseLength).be16(0));
    const uint8_t format = sense.u8(0) & 0x7F;  // without the fixed formats' VALID bit
    for (const auto& [code, offset] : kSenseKeyOffsets) {
        if (code == format && offset < sense.size()) return sense.u8(offset) & 0x0F;
    }
    return std::nullopt;
}

}  // namespace

Outcome csmi_outcome(uint32_t return_code) {
    for (const auto& [code, outcome] : kReturnCodes) {
        if (code == return_code) return outcome;
    }
    return Outcome::unanswered;
}

Outcome ssp_outcome(const CSMI_SAS_SSP_PASSTHRU& answer) {
    if (answer.bConnectionStatus != 0) return Outcome::unanswered;
    if (answer.bStatus == kScsiGood) return Outcome::answered;
    // BUSY, TASK SET FULL or a reservation conflict may pass; NOT READY, a medium or hardware
    // error, an aborted command or a unit attention is the device failing the command.
    const bool refused =
        answer.bStatus == kScsiCheckCondition && sense_key(answer) == kIllegalRequest;
    return refused ? Outcome::refused : Outcome::unanswered;
}

Outcome stp_outcome(const CSMI_SAS_STP_PASSTHRU& answer) {
    if (answer.bConnectionStatus != 0) return Outcome::unanswered;
    const uint8_t status = answer.bStatusFIS[kFisStatus];
    if ((status & kAtaDeviceFault) != 0) return Outcome::unanswered;
    if ((status & kAtaError) == 0) return Outcome::answered;
    // A media error, or an abort that comes with one, tells nothing of what was asked.
    return answer.bStatusFIS[kFisError] == kAtaAborted ? Outcome::refused : Outcome::unanswered;
}
