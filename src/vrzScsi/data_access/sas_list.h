// The model that both SAS tables are loaded from, and when it is refreshed.
#pragma once

#include "vrzScsi/libSasHba/model.h"

extern SAS_LL_HEAD saslist;
// Makes the next refresh poll, however recent the last poll is.
extern bool forceRefreshSas;

// Counts the controllers on the PCI bus, once for the life of the process, and polls them.
void initialize_SasList();
void uninitialize_Sas();

// Polls the controllers, at most every 120 s, and first looks again for those that have never
// answered. Returns whether it did.
bool getSasData();

// Whether a controller has ever answered, or there is none: the PCI bus shows none, or no driver
// of ours has a node.
bool sas_source_answered();
