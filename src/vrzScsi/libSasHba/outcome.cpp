#include "vrzScsi/libSasHba/outcome.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "common/bytes.h"

namespace {

constexpr uint32_t kNoneCodes[] = {kCsmiRaidSetOutOfRange, kCsmiNoSataDevice, kCsmiNotAnEndDevice,
                                   kCsmiNoScsiAddress, kCsmiNoDeviceAddress};

// The requests that ask whether a thing is there: a RAID set of that number, a device's SCSI
// address or its location, a carrier. A pass-through goes to a device that this poll's discovery
// has just listed, so "no such device" contradicts that discovery and tells nothing. STP goes only
// to devices that the phys show as SATA, so "no SATA device" is never the driver's word that it
// offers no such path to a device that it presents as SCSI.
constexpr CsmiCode kAskWhetherThere[] = {kCsmiGetRaidConfig, kCsmiGetScsiAddress, kCsmiGetLocation,
                                         kCsmiGetBriskCarrierInfo};

template <class T, size_t N>
bool among(const T (&all)[N], T value) {
    return std::find(std::begin(all), std::end(all), value) != std::end(all);
}

constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;

enum SenseKey : uint8_t { kNoSense = 0x0, kRecoveredError = 0x1, kIllegalRequest = 0x5 };
// The sense keys of a command that completed: its data came.
constexpr uint8_t kCompleted[] = {kNoSense, kRecoveredError};

// Where each response code of current sense data keeps its sense key: fixed, then descriptor
// format. Deferred sense (0x71, 0x73) tells of an earlier command; the current one did not run.
constexpr std::pair<uint8_t, size_t> kSenseKeyOffsets[] = {{0x70, 2}, {0x72, 1}};

constexpr size_t kFisStatus = 2;
constexpr size_t kFisError = 3;
constexpr uint8_t kAtaError = 0x01;
constexpr uint8_t kAtaDeviceFault = 0x20;
constexpr uint8_t kAtaAborted = 0x04;  // in the error register: the drive does not offer it

constexpr size_t kSmpFunctionResult = 2;
constexpr uint8_t kSmpAccepted = 0x00;
constexpr uint8_t kSmpUnknownFunction = 0x01;
constexpr uint8_t kSmpPhyVacant = 0x16;

// Nothing unless the response holds current sense data, and the key lies within what it says it
// holds.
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

Outcome csmi_outcome(CsmiCode request, uint32_t return_code) {
    if (return_code == kCsmiSuccess) return Outcome::answered;
    if (return_code == kCsmiBadControlCode) return Outcome::refused;
    const bool none = among(kNoneCodes, return_code) && among(kAskWhetherThere, request);
    return none ? Outcome::none : Outcome::unanswered;
}

Outcome ssp_outcome(const CSMI_SAS_SSP_PASSTHRU& answer) {
    if (answer.bConnectionStatus != 0) return Outcome::unanswered;
    if (answer.bStatus == kScsiGood) return Outcome::answered;
    // BUSY, TASK SET FULL or a reservation conflict may pass; NOT READY, a medium or hardware
    // error, an aborted command or a unit attention is the device failing the command.
    if (answer.bStatus != kScsiCheckCondition) return Outcome::unanswered;
    const auto key = sense_key(answer);
    if (key && among(kCompleted, *key)) return Outcome::answered;
    return key == kIllegalRequest ? Outcome::refused : Outcome::unanswered;
}

Outcome stp_outcome(const CSMI_SAS_STP_PASSTHRU& answer) {
    if (answer.bConnectionStatus != 0) return Outcome::unanswered;
    const uint8_t status = answer.bStatusFIS[kFisStatus];
    if ((status & kAtaDeviceFault) != 0) return Outcome::unanswered;
    if ((status & kAtaError) == 0) return Outcome::answered;
    // A media error, or an abort that comes with one, tells nothing of what was asked.
    return answer.bStatusFIS[kFisError] == kAtaAborted ? Outcome::refused : Outcome::unanswered;
}

Outcome smp_outcome(const CSMI_SAS_SMP_PASSTHRU& answer) {
    if (answer.bConnectionStatus != 0) return Outcome::unanswered;
    // Only a function that the expander does not know says no; one that failed tells nothing.
    switch (answer.Response[kSmpFunctionResult]) {
        case kSmpAccepted:
            return Outcome::answered;
        case kSmpUnknownFunction:
            return Outcome::refused;
        case kSmpPhyVacant:
            return Outcome::none;
        default:
            return Outcome::unanswered;
    }
}
