// The NVMe disks: their table, their overall condition and their traps.
#pragma once

void init_vrzSePcieDiskTable();

// The main loop's hook.
int check_nvme_status();
