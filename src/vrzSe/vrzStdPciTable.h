// The PCI tables of the standard-equipment group.
#pragma once

void init_vrzStdPciTable();
void deinit_vrzStdPciTable();
