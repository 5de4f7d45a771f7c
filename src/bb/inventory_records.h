// One record for each driver, service and software package. Each function returns whether it
// logged any.
#pragma once

// Both consume their file (bb/inventory_files.h). A missing one counts as a success, so that a
// collector that cannot write it does not have the other records repeated every minute.
bool BB_LOG_DRIVER();
bool BB_LOG_SERVICE();

bool BB_LOG_SOFTWARE();
