// The PCI tables of the standard-equipment group. The NVMe disks start and stop with them.
#pragma once

void init_vrzStdPciTable();
void deinit_vrzStdPciTable();
