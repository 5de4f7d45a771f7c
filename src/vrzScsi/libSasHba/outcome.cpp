#include "vrzScsi/libSasHba/outcome.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "common/bytes.h"
#include "common/hardware/scsi_info.h"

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

constexpr size_t kFisStatus = 2;
constexpr size_t kFisError = 3;

constexpr size_t kSmpFunctionResult = 2;
constexpr uint8_t kSmpAccepted = 0x00;
constexpr uint8_t kSmpUnknownFunction = 0x01;
constexpr uint8_t kSmpPhyVacant = 0x16;

// Only sense data that the response holds, within the length that it gives.
Bytes sense_of(const CSMI_SAS_SSP_PASSTHRU& answer) {
    if (answer.bDataPresent != kSspSenseDataPresent) return {};
    return Bytes(answer.bResponse).sub(0, Bytes(answer.bResponseLength).be16(0));
}

Outcome outcome_of(CommandEnd end) {
    switch (end) {
        case CommandEnd::completed:
            return Outcome::answered;
        case CommandEnd::refused:
            return Outcome::refused;
        case CommandEnd::failed:
            return Outcome::unanswered;
    }
    return Outcome::unanswered;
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
    return outcome_of(sense_end(sense_of(answer)));
}

Outcome stp_outcome(const CSMI_SAS_STP_PASSTHRU& answer) {
    if (answer.bConnectionStatus != 0) return Outcome::unanswered;
    return outcome_of(ata_end(answer.bStatusFIS[kFisStatus], answer.bStatusFIS[kFisError]));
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
