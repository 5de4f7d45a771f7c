// The MIB modules: their start, their hooks in the main loop, and their stop.
#pragma once

// Finds the dual-SD boot device. Runs before the forks, so that every process knows the result.
void usb_init();

void init_tov_modules();
void deinit_tov_modules();

// Serves requests and runs the hooks until the process is to stop.
void run_tov_loop();
