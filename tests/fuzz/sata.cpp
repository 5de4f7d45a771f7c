// The storage listings, the disk file and the pages that a drive answers with.
#include "common/hardware/pci.h"
#include "common/hardware/scsi_info.h"
#include "common/host/ipc_files.h"
#include "tests/fuzz/fuzzing.h"
#include "vrzIde/data_access/collect.h"
#include "vrzIde/data_access/controllers.h"
#include "vrzIde/data_access/disks.h"

void fuzz(Bytes input) {
    const std::string text(input.chars());
    sas_parse_current(input);
    sas_parse_mcot(input);
    parse_rated_temperature(text);

    // Whatever a listing and a drive say, the record arrives with its fields in place.
    std::string records;
    for (auto& [identifier, disk] : parse_ata_disks(text).value_or(std::vector<ListedDisk>())) {
        disk.number = 1;
        disk.serial_number = parse_unit_sn(input).value_or("");
        disk.path_state = find_path(text, "sata.", identifier).state;
        disk.rated_temperature = 60;
        const std::string record = format_disk_record(disk);
        const auto read = parse_disk_file(record);
        if (read.size() != 1 || format_disk_record(read[0]) != record) abort();
        records += record;
    }

    pSataHostDeviceTbl.emplace();
    put_file(ipc::kSataDisks, records + text);
    put_file(ipc::kIdeFlag, "");
    mib::Container<vrzIdeAtaDiskTable_entry> rows;
    forceRefreshIde = true;
    netsnmp_arch_idedisk_container_load(rows);
}
