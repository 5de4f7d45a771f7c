// Whether this server has the maker's management processor. SMBIOS must be loaded first.
#pragma once

bool system_is_supported(int ZelGen);
bool family_is_supported();

// The check for a program that has no other use for SMBIOS: loads it, and releases it again.
bool check_supported_system(int ZelGen);
