// One record for each driver, service and software package. Each function returns whether it
// logged any.
#pragma once

#include <array>
#include <string_view>

// A line of the driver file. The blanks around the separators are part of the fields as the log
// holds them.
std::array<std::string_view, 6> driver_fields(std::string_view line);

// Both consume their file (bb/inventory_files.h). A missing one counts as a success, so that a
// collector that cannot write it does not have the other records repeated every minute.
bool BB_LOG_DRIVER();
bool BB_LOG_SERVICE();

bool BB_LOG_SOFTWARE();
