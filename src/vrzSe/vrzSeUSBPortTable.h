// The USB port table, whose one row is the dual-SD boot module, and that module's traps.
#pragma once

// Looks for the module, and tells the collector which device holds its event log. A further call
// makes up for whatever is still missing.
void netsnmp_arch_usb_init();

void init_vrzSeUSBPortTable();

// The main loop's hook.
int check_usb_device_events();
