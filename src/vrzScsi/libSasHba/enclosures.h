// Enclosures, which know the slot of each of their drives and the state of its carrier.
#pragma once

#include "vrzScsi/libSasHba/model.h"

// Reads the enclosure whose services device is attached to `entity`, at most once in a poll.
// `host_expander` is the expander whose virtual phy leads to it, if any.
void ProcessBox(SAS_LL_HBA& hba, const CSMI_SAS_PHY_ENTITY& entity, uint32_t host_expander = 0);

// Drops those that are known to be gone. A storage system with target-based management is kept for
// one more poll.
void drop_lost_boxes(SAS_LL_HBA& hba);

// For the drives that answered but that no enclosure listed in this poll: the last word of their
// enclosure stands, and they stay in their slot, unless an answer shows that they have left it.
void review_slot_verdicts(SAS_LL_HBA& hba);
