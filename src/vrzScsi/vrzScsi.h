// The SAS group: controllers, and the drives behind them.
#pragma once

void init_vrzScsi();
void deinit_vrzScsi();

// The main loop's hook: polls every 120 s, so that a change is trapped without anybody asking.
int check_sasdrv_status();
