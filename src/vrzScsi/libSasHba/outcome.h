// What the status of a request to a controller tells, before its data is read. Only "not
// supported" is a refusal: a device or controller that reports its own failure has not answered.
#pragma once

#include "vrzScsi/libSasHba/csmi.h"

enum class Outcome : uint8_t {
    answered,    // the data is the answer
    refused,     // an answer with nothing to tell
    none,        // an answer that there is no such thing
    unanswered,  // nothing was heard
};

Outcome csmi_outcome(uint32_t return_code);
// After a CSMI success: CHECK CONDITION refuses only with sense key ILLEGAL REQUEST.
Outcome ssp_outcome(const CSMI_SAS_SSP_PASSTHRU& answer);
// After a CSMI success: only an abort, with no other error and no device fault, refuses.
Outcome stp_outcome(const CSMI_SAS_STP_PASSTHRU& answer);
