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

// The return code of that request. "There is none" answers only a request that asks whether such a
// thing is there; to any other it is no answer.
Outcome csmi_outcome(CsmiCode request, uint32_t return_code);
// After a CSMI success: CHECK CONDITION refuses only with current sense of key ILLEGAL REQUEST, and
// with RECOVERED ERROR or NO SENSE the command completed.
Outcome ssp_outcome(const CSMI_SAS_SSP_PASSTHRU& answer);
// After a CSMI success: only an abort, with no other error and no device fault, refuses.
Outcome stp_outcome(const CSMI_SAS_STP_PASSTHRU& answer);
// After a CSMI success: an expander that does not know the function refuses; a vacant phy is none.
Outcome smp_outcome(const CSMI_SAS_SMP_PASSTHRU& answer);
