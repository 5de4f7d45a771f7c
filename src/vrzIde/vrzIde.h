// The embedded SATA controller and its disks.
#pragma once

void init_vrzIde();
void vrzIde_deinit();

// The main loop's hook: reloads the disks once a minute, so that a change is trapped unasked.
int check_ide_drv_status();
