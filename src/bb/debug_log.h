// The feeder's own log, /tmp/kiv.debug. It is written when root owns a file /tmp/kiv.text.
#pragma once

// Starts the log afresh and looks at the switch.
void BB_INIT_DEBUG();

[[gnu::format(printf, 1, 2)]] void LOG(const char* pattern, ...);
