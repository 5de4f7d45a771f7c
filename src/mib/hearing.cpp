#include "mib/hearing.h"

#include "platform/platform.h"

namespace mib {

void Hearing::answered() {
    last_ = platform::steady_clock();
}

bool Hearing::heard(std::chrono::seconds poll_interval) const {
    if (!last_) return false;
    // A poll comes no earlier than its interval after the last one, but the answer that it times
    // may have come late in a load and the check early in another: half an interval absorbs that,
    // and still leaves the second silent poll short of the limit.
    const auto limit = kPollsOfSilence * poll_interval - poll_interval / 2;
    return platform::steady_clock() - *last_ < limit;
}

}  // namespace mib
