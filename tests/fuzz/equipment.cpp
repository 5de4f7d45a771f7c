// The storage and USB device lists, the boot module's event log and an NVMe namespace's identity.
#include "tests/fuzz/fuzzing.h"
#include "vrzSe/data_access/nvme_disks.h"
#include "vrzSe/data_access/usb_events.h"

void fuzz(Bytes input) {
    nvme_capacity(input);
    const std::string text(input.chars());
    find_mudskip(text);
    vrzSeUSBPortTable_entry device;
    read_usb_identity(text, device);

    // A first read of half the log, then a later read of all of it.
    sim::fs::remove(sim::in_root("/opt/tov/tovusb-tstamp.txt"));
    UsbLogPosition position;
    for (const Bytes copy : {input.sub(0, input.size() / 2), input}) {
        get_latest_events(copy.chars(), position, device, [](UsbTrap, const auto&) {});
    }
}
