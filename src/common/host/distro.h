// The identity of the host's operating system.
#pragma once

#include <optional>
#include <string>

struct distro_id_t {
    std::string Vendor;      // "VMware ESXi"
    std::string LongDistro;  // "VMware ESXi 6.5.0 Build-1234567 Update 1 Patch 26"
    std::string Description;
    std::string Role;
    std::string Code;
    std::string VersionString;  // "6.5.0 Build-1234567 Update 1 Patch 26"
    std::string SysDescr;       // the uname line
    int Version = 0;
    int SubVersion = 0;
    int BuildNumber = 0;
    int ServicePack = 0;
};

// The version listing followed by the uname line. Nothing when the text is something else.
std::optional<distro_id_t> parse_distro(std::string listing);

// Parses the distribution file once per process. Until that succeeds the record is empty, and the
// next call tries again.
distro_id_t getDistro();
