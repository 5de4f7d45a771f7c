// The ENTITY-MIB tables: the server as a physical entity, the host's SNMP agent as a logical one.
#pragma once

void init_entityPhysical();
void init_entityLogical();
