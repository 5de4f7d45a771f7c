// Enclosures, which know the slot of each of their drives and the state of its carrier.
#pragma once

#include "vrzScsi/libSasHba/model.h"

// Reads the enclosure whose services device is attached to `entity`, at most once in a poll.
void ProcessBox(SAS_LL_HBA& hba, const CSMI_SAS_PHY_ENTITY& entity);

// Ends a poll. A storage system with target-based management is kept for one more.
void drop_lost_boxes(SAS_LL_HBA& hba);
