#include "tovhelper/modules.h"

#include <iterator>

#include "collector/producers.h"
#include "common/files.h"
#include "common/hardware/pci.h"
#include "common/hardware/smbios.h"
#include "common/host/ipc_files.h"
#include "common/host/os_type.h"
#include "common/host/software_table.h"
#include "common/processor/entity_file.h"
#include "common/timing.h"
#include "entityMIB/entityMIB.h"
#include "mib/guard.h"
#include "vrzFca/vrzFibreArray.h"
#include "vrzHost/vrzhost.h"
#include "vrzIde/vrzIde.h"
#include "vrzNic/vrzNic.h"
#include "vrzScsi/vrzScsi.h"
#include "vrzSe/vrzSePcieDiskTable.h"
#include "vrzSe/vrzSeUSBPortTable.h"
#include "vrzSe/vrzStdPciTable.h"

namespace {

bool has_entity_mib() {
    return isVMwareESXi_5 >= kEsxi51;
}

// One turn per wake-up of the library. Each hook keeps its own deadline and returns at once
// before it, so an interval is a lower bound.
constexpr int (*kHooks[])() = {
    check_nic_link_status,
    check_sasdrv_status,
    check_ide_drv_status,
    check_FcaHostCntlr_status,
    check_nvme_status,
    check_usb_device_events,
    [] { return has_entity_mib() ? update_ent_mib_xml() : 0; },
};

}  // namespace

void usb_init() {
    get_usb_dev();
    netsnmp_arch_usb_init();
    read_usb_log();
    remove_file(ipc::kUsbDevicesFlag);
}

void init_tov_modules() {
    init_vrzNic();
    init_vrzScsi();
    init_vrzIde();
    init_vrzFibreArray();
    init_vrzStdPciTable();
    init_vrzHost();
    init_vrzSeUSBPortTable();
    if (has_entity_mib()) {
        init_entityPhysical();
        init_entityLogical();
    }
}

void deinit_tov_modules() {
    deinit_vrzScsi();
    vrzIde_deinit();
    deinit_vrzStdPciTable();
    deinit_vrzNic();
    vrzFca_deinit();
    deinit_sw_installed_table();
    PCI_deInit();
    SmBiosDeinit();
    platform::sleep(2s);
}

void run_tov_loop() {
    for (size_t turn = 0; tov_running; turn = (turn + 1) % std::size(kHooks)) {
        if (agent_check_and_process(1) < 0) return;
        mib::guarded("hook", kHooks[turn]);
    }
}
