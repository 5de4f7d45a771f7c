// The PCI listing, the name files, package descriptions and esxtop's output.
#include "collector/usage.h"
#include "common/hardware/pci.h"
#include "common/hardware/supported_system.h"
#include "common/host/software_table.h"
#include "tests/fuzz/fuzzing.h"

void fuzz(Bytes input) {
    parse_esxtop(input.chars());
    parse_vib(std::string(input.chars()));

    if (input.empty()) return;  // an empty listing would be made anew
    put_file(pcilist, input);
    put_file("/etc/vmware/pci.ids", input);
    system_is_supported(4);
    PCIinit();
    PCI_deInit();
}
