// The SAS library's front: finding the controllers, and bringing their model up to date.
#pragma once

#include "vrzScsi/libSasHba/model.h"

// Those of the first `host_count` positions of the enumeration at which a controller answers.
SAS_LL_HEAD CreateSasLists(size_t host_count);

// A request that fails leaves its part of the model as it was, or its devices missing. It never
// improves a status, and no drive is forgotten because of it.
void UpdateSasData(SAS_LL_HEAD& list);
