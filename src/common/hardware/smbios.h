// The server's SMBIOS table: read once, then handed out as decoded records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/hardware/smbios_records.h"

// Returns 0, or -1 when the device holds no table. Unless `smbiosOnly`, builds the firmware table.
int SmBiosInit(bool smbiosOnly);
void SmBiosDeinit();

// The structures in what the device returned: an entry point followed by the table.
std::optional<std::vector<SmbiosStructure>> parse_smbios(Bytes image);

// Every record of one of the kinds in smbios_records.h, in table order; none without a table.
template <class Record>
std::vector<Record> getSmbiosRecordsByType();

struct TOV_FW_TBL {
    bool located;  // false when no slot or onboard device matched: the address is then unknown
    uint8_t busNumber;
    uint8_t deviceNumber;
    uint8_t functionNumber;
    std::string fwPackageVerStr;
    std::string Name;
    std::string uefiLoc;
};

std::vector<TOV_FW_TBL> getFwTable();

// The firmware package version of the adapter at that PCI bus and device.
std::optional<std::string> getFwVersionfromBios(uint8_t bus, uint8_t device);
