// The feeder process, which writes the operating system's records into the management processor's
// health log.
#pragma once

// Forks the feeder; only the parent returns.
void bb_main_daemon();

// The status poll, at most once a minute. After a reset of the processor or a clearing of the log
// it logs the static records again, and returns true: the volume records are then due as well.
bool bb_check_kiv_status();
