// The network module: adapters, interfaces, addresses, routes and link traps.
#pragma once

void init_vrzNic();
void deinit_vrzNic();

// The main loop's hook. Every 30 s it reads each link, and traps those that changed.
int check_nic_link_status();
