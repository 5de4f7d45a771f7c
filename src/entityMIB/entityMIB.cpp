#include "entityMIB/entityMIB.h"

#include "entityMIB/data_access/logical_entity.h"
#include "entityMIB/data_access/physical_entity.h"
#include "mib/table.h"

void init_entityPhysical() {
    using Row = entityPhysical_entry;
    netsnmp_arch_entityPhysical_init();
    mib::register_table<Row>({
        .name = "entityPhysical",
        .container_name = "entityPhysical container",
        .oid = mib::mib2({47, 1, 1, 1}),
        .cache = {1200s, mib::Cache::rebuilt},
        .load = netsnmp_arch_entityPhysical_container_load,
        .columns =
            {
                mib::integer(1, Row::entPhysicalIndex),
                mib::octets(2, &Row::entPhysicalDescr),
                mib::object_id(3, mib::Oid{0, 0}),  // entPhysicalVendorType
                mib::integer(4, 0),                 // entPhysicalContainedIn
                mib::integer(5, 4),                 // entPhysicalClass
                mib::integer(6, -1),                // entPhysicalParentRelPos
                mib::octets(7, "smbios"),           // entPhysicalName
                mib::octets(8, ""),                 // entPhysicalHWRev
                mib::octets(9, &Row::entPhysicalFWRev),
                mib::octets(10, ""),  // entPhysicalSWRev
                mib::octets(11, &Row::entPhysicalSerialNum),
                mib::octets(12, &Row::entPhysicalMfgName),
                mib::octets(13, &Row::entPhysicalModelName),
                mib::octets(14, ""),  // entPhysicalAlias
                mib::octets(15, ""),  // entPhysicalAssetID
                mib::integer(16, 1),  // entPhysicalIsFRU
                mib::octets(17, &Row::entPhysicalMfgDate),
                mib::octets(18, &Row::entPhysicalUris),
            },
    });
}

void init_entityLogical() {
    using Row = entityLogical_entry;
    mib::register_table<Row>({
        .name = "entityLogical",
        .container_name = "entityLogical container",
        .oid = mib::mib2({47, 1, 2, 1}),
        .cache = {300s, mib::Cache::rebuilt},
        .load = netsnmp_arch_entityLogical_container_load,
        .columns =
            {
                mib::integer(1, Row::entLogicalIndex), mib::octets(2, &Row::entLogicalDescr),
                mib::object_id(3, mib::mib2({})),  // entLogicalType
                mib::octets(4, &Row::entLogicalCommunity), mib::octets(5, &Row::entLogicalTAddress),
                mib::object_id(6, &Row::entLogicalTDomain),
                mib::octets(7, &Row::entLogicalContextEngineID),
                mib::octets(8, ""),  // entLogicalContextName
            },
    });
}
