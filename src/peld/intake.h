// The reverse service's second process, which takes notifications from a local management service.
#pragma once

namespace peld {

// Starts the process.
void pel_rev_proxy_tov();

}  // namespace peld
