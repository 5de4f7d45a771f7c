// peld's syslog lines and debug dumps.
#pragma once

#include <syslog.h>

#include "common/bytes.h"

namespace peld {

// From now on under the reverse service's own tag.
void log_as_reverse_service();

// Each kind of debug output is switched on by a marker file in /tmp that belongs to root.
void init_debug_mode();

[[gnu::format(printf, 2, 3)]] void pellog(int priority, const char* pattern, ...);
[[gnu::format(printf, 1, 2)]] void debuglog(const char* pattern, ...);
// The trap converter's debug lines, which always carry the reverse service's tag.
[[gnu::format(printf, 1, 2)]] void converter_log(const char* pattern, ...);
// Without a tag of its own: for what is said on behalf of the management processor.
[[gnu::format(printf, 2, 3)]] void announce(int priority, const char* pattern, ...);

void dump_chif(Bytes packet);
void dump_agentx(Bytes pdu);

}  // namespace peld
