// The Fibre Channel group: its scalars and the table of adapter ports.
#pragma once

#include "vrzFca/data_access/fc_adapters.h"  // vrzFca_deinit

void init_vrzFibreArray();

// The main loop's hook: reloads the table when it has not been loaded for two minutes.
int check_FcaHostCntlr_status();
