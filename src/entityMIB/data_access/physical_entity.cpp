#include "entityMIB/data_access/physical_entity.h"

#include "common/hardware/smbios.h"
#include "common/text.h"

namespace {

entityPhysical_entry entmibphys;

// From MM/DD/YYYY; all zero for any other form.
mib::DateAndTime release_date(std::string_view text) {
    constexpr std::string_view kForm = "00/00/0000";
    const auto fits = [](char form, char c) { return form == '/' || (c >= '0' && c <= '9'); };
    if (text.size() < kForm.size() || !std::equal(kForm.begin(), kForm.end(), text.begin(), fits)) {
        return {};
    }
    const auto number = [text](size_t at, size_t length) {
        return parse_int(text.substr(at, length)).value_or(0);
    };
    return mib::date_and_time(number(6, 4), number(0, 2), number(3, 2));
}

entityPhysical_entry get_entphysdata() {
    const auto systems = getSmbiosRecordsByType<SMBIOS_SYSTEM_INFORMATION>();
    if (systems.empty()) return {};
    const auto bioses = getSmbiosRecordsByType<SMBIOS_BIOS_INFORMATION>();
    const auto& systemInfo = systems.front();
    const auto biosInfo = bioses.empty() ? SMBIOS_BIOS_INFORMATION{} : bioses.front();
    return {
        .entPhysicalDescr = cut(systemInfo.manufacturer + " " + systemInfo.productName, 255),
        .entPhysicalFWRev = cut(biosInfo.version, 255),
        .entPhysicalSerialNum = cut(systemInfo.serialNumber, 31),
        .entPhysicalMfgName = cut(systemInfo.manufacturer, 255),
        .entPhysicalModelName = cut(systemInfo.productName, 255),
        .entPhysicalMfgDate = release_date(biosInfo.releaseDate),
        .entPhysicalUris = "urn:uuid:" + systemInfo.systemUUID,
    };
}

}  // namespace

void netsnmp_arch_entityPhysical_init() {
    entmibphys = get_entphysdata();
}

int netsnmp_arch_entityPhysical_container_load(mib::Container<entityPhysical_entry>& container) {
    container.createEntry(entityPhysical_entry::entPhysicalIndex, entmibphys);
    return 0;
}
