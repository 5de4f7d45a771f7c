// The hypervisor's names for the drives, from the collector's adapter and path listings.
#pragma once

#include <string>

#include "vrzScsi/libSasHba/model.h"

// The drives of an adapter that the listings do not show keep their names.
void assign_device_names(SAS_LL_HEAD& list, const std::string& adapter_listing,
                         std::string path_listing);

// Every poll clears the names, and not every poll finds fresh listings.
void restore_device_names(SAS_LL_HEAD& list);
