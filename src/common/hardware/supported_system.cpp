/*
 * Looks for the management processor's PCI identity in a device listing, then checks the SMBIOS
 * system record. system_is_supported() joins the two tests and reaches the second only when the
 * first succeeds; check_supported_system() wraps both in loading and releasing SMBIOS.
 */
#include "common/hardware/supported_system.h"

#include <array>

#include "common/files.h"
#include "common/hardware/pci.h"
#include "common/hardware/smbios.h"
#include "common/utils.h"

namespace {

// In the order of the listing's lines.
constexpr std::array kIdentityLabels = {
    "Vendor ID:", "Device ID:", "SubVendor ID:", "SubDevice ID:"};

struct Generation {
    int number;
    std::array<int, kIdentityLabels.size()> identity;
};

// Both generations have device 0x6D10, so only the subsystem ids tell them apart.
constexpr Generation kGenerations[] = {
    {4, {kVendorQv, 0x6D10, kVendorQv, kZel4Subsystem}},
    {5, {kVendorQv, 0x6D10, kVendorQvn, 0x00E4}},
};

// The ids must stand on four consecutive lines: one that lacks the next label or differs in value
// sets `matched` back to 0.
bool lists_processor(Lines listing, const Generation& generation) {
    size_t matched = 0;
    while (const auto line = listing.next()) {
        const auto id = parse_int(labelled(*line, kIdentityLabels[matched]), 16);
        matched = id == generation.identity[matched] ? matched + 1 : 0;
        if (matched == generation.identity.size()) return true;
    }
    return false;
}

}  // namespace

bool system_is_supported(int ZelGen) {
    if (const auto status = make_pci_listing()) {
        debugMsg("system_is_supported(): return from localcli hardware pci list command is [%d]\n",
                 *status);
    }
    const auto listing = read_file(pcilist);
    if (!listing) {
        tov_syslog("system_is_supported(): Error opening file [%s]\n", pcilist);
        return false;
    }
    for (const Generation& generation : kGenerations) {
        if (generation.number != ZelGen) continue;
        return lists_processor(Lines(*listing), generation) && family_is_supported();
    }
    return false;
}

// Only a manufacturer containing "Qv" is held to the two families; any other passes, and no system
// record fails.
bool family_is_supported() {
    const auto systems = getSmbiosRecordsByType<SMBIOS_SYSTEM_INFORMATION>();
    if (systems.empty()) return false;
    const auto& system = systems.front();
    return !contains(system.manufacturer, "Qv") || contains(system.family, "Korvane") ||
           contains(system.family, "Convexa");
}

bool check_supported_system(int ZelGen) {
    SmBiosInit(true);
    const bool supported = system_is_supported(ZelGen);
    SmBiosDeinit();
    return supported;
}
