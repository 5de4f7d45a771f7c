// The SAS library's front: finding the controllers, and bringing their model up to date.
#pragma once

#include "vrzScsi/libSasHba/model.h"

// Adds, after those in the list, the controllers at the first `host_count` positions of the
// enumeration that are not yet in it and now answer. One that was silent at start thus comes with
// a later poll.
void CreateSasLists(SAS_LL_HEAD& list, size_t host_count);

// A request that fails leaves its part of the model as it was, or its devices missing. It never
// improves a status, and no drive is forgotten because of it.
void UpdateSasData(SAS_LL_HEAD& list);
