/*
 * Derives three globals from uname; when that fails, the names are empty and the globals become
 * false and kEsxiOther.
 */
#include "common/host/os_type.h"

#include "common/text.h"
#include "platform/platform.h"

namespace {

// Releases after 6.x print their listings as 6.x does. "7.5.0" holds a "5." too.
EsxiLevel esxi_level(std::string_view release) {
    // This test must come first: "6.5.0" holds "5." as well and would end as kEsxi5x.
    if (parse_int(release).value_or(0) >= 7 || contains(release, "6.")) return kEsxi6x;
    if (contains(release, "5.0.0")) return kEsxi50;
    if (contains(release, "5.1.0")) return kEsxi51;
    return contains(release, "5.") ? kEsxi5x : kEsxiOther;
}

}  // namespace

bool isVMwareHypervisor = false;
bool isVMwareClassic = false;
// Also kEsxiOther on a classic host, whatever its release.
EsxiLevel isVMwareESXi_5 = kEsxiOther;

void init_osType() {
    const auto names = platform::uname().value_or(platform::Uname{});
    isVMwareHypervisor = names.sysname.starts_with("VMkern");
    isVMwareClassic = contains(names.release, "ESX");
    isVMwareESXi_5 =
        isVMwareHypervisor && !isVMwareClassic ? esxi_level(names.release) : kEsxiOther;
}
