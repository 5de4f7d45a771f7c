// The file from which the host's own SNMP agent learns of the management processor's agent, to list
// it as a logical entity.
#pragma once

inline constexpr char ent_mib_file[] = "/etc/config/ent_mib/tov.xml";

// Rewrites the file, at most once in 30 minutes. Returns 1 when the processor does not tell its
// IPv4 settings or the file cannot be written, else 0.
int update_ent_mib_xml();
