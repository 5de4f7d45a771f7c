// The model that both SAS tables are loaded from, and when it is refreshed.
#pragma once

#include "vrzScsi/libSasHba/model.h"

extern SAS_LL_HEAD saslist;
// Makes the next refresh poll, however recent the last poll is.
extern bool forceRefreshSas;

// Finds the controllers, once for the life of the process, and polls them.
void initialize_SasList();
void uninitialize_Sas();

// Polls the controllers, at most every 120 s. Returns whether it did.
bool getSasData();
