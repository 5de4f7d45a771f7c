/*
 * Produces two fixed descriptions of the sample server's hardware: a text listing of its PCI
 * functions and a binary SMBIOS image. The listing passes each row of one table through one printf
 * template. The image is built by appending structures to a table that hands out a handle for
 * each, and later structures point back to earlier ones by handle, so a device has to be added
 * before it is described. The entry point is filled in last, because it holds the table's final
 * length and count. Bus numbers tie the two outputs together: the slots marked in use have the
 * buses of rows in the PCI table.
 */
#include "sim/tovsim/hardware.h"

#include <cstdio>
#include <vector>

#include "sim/support/wire.h"

namespace sim {
namespace {

// One row of the PCI table. Rows are initialised by position, so a field added or moved here
// shifts the meaning of each row.
struct Function {
    int bus, device, function;
    int vendor, product, subvendor, subproduct;
    int device_class, interface, irq;
    const char* kernel_name;
    const char* module;
    const char* name;
    const char* slot_description;
};

// Matches the product of the row at 01:00.2 and no other, which is how pci_listing() finds the one
// function that differs by generation.
constexpr int kProcessorProduct = 0x6D10;

// clang-format off
constexpr Function kFunctions[] = {
    {0x00, 0x00, 0, 0x7b01, 0x0100, 0x0000, 0x0000, 0x0600, 0x00, 255, "",       "None",      "Host Bridge",           ""},
    {0x00, 0x14, 0, 0x7b01, 0x0140, 0x7a51, 0x0030, 0x0c03, 0x30, 5,   "vmhba32", "xhci",     "USB Host Controller",   ""},
    {0x00, 0x1f, 2, 0x7b01, 0x01f2, 0x7a51, 0x0030, 0x0106, 0x01, 10,  "vmhba0", "ahci",      "SATA Controller",       ""},
    {0x01, 0x00, 0, 0x7a51, 0x6d0f, 0x7a51, 0x6d11, 0x0880, 0x00, 11,  "",       "None",      "Zel System Support",    ""},
    {0x01, 0x00, 1, 0x7b02, 0x0200, 0x7a51, 0x0030, 0x0300, 0x00, 11,  "",       "None",      "<class> Console Video", ""},
    {0x01, 0x00, 2, 0x7a51, 0x6d10, 0x7a51, 0x6d11, 0x0880, 0x00, 7,   "",       "qvzel",     "Zel Channel Interface", ""},
    {0x02, 0x00, 0, 0x14e4, 0xe100, 0x7a51, 0x5100, 0x0200, 0x00, 5,   "vmnic0", "nwren",     "Gigabit Ethernet",      ""},
    {0x02, 0x00, 1, 0x14e4, 0xe100, 0x7a51, 0x5100, 0x0200, 0x00, 10,  "vmnic1", "nwren",     "Gigabit Ethernet",      ""},
    {0x04, 0x00, 0, 0x8086, 0xe100, 0x7a51, 0x5101, 0x0200, 0x00, 5,   "vmnic2", "wren10",    "10 Gigabit Ethernet",   "PCI-E Slot 1"},
    {0x04, 0x00, 1, 0x8086, 0xe100, 0x7a51, 0x5101, 0x0200, 0x00, 10,  "vmnic3", "wren10",    "10 Gigabit Ethernet",   "PCI-E Slot 1"},
    {0x05, 0x00, 0, 0x7b03, 0x0300, 0x7a53, 0x4100, 0x0107, 0x00, 7,   "vmhba1", "mpt2sas",   "SAS Controller",        "PCI-E Slot 2"},
    {0x08, 0x00, 0, 0x7b04, 0x0400, 0x7a51, 0x6100, 0x0c04, 0x00, 5,   "vmhba2", "heronfc",   "Fibre Channel Adapter", "PCI-E Slot 3"},
    {0x08, 0x00, 1, 0x7b04, 0x0400, 0x7a51, 0x6100, 0x0c04, 0x00, 10,  "vmhba3", "heronfc",   "Fibre Channel Adapter", "PCI-E Slot 3"},
    {0x0b, 0x00, 0, 0x7b05, 0x0500, 0x7b05, 0x0001, 0x0108, 0x02, 11,  "vmhba4", "nvme",      "NVMe Disk",             "NVMe Bay 1; relative bdf 2:00.0"},
    {0x0c, 0x00, 0, 0x7b05, 0x0500, 0x7b05, 0x0001, 0x0108, 0x02, 11,  "vmhba5", "nvme",      "NVMe Disk",             "NVMe Bay 2; relative bdf 3:00.0"},
};
// clang-format on

constexpr char kFunctionBlock[] = R"(%s:
   Address: %s
   Segment: 0x0000
   Bus: 0x%02x
   Slot: 0x%02x
   Function: 0x%x
   VMkernel Name: %s
   Vendor Name: Sample Vendor
   Device Name: %s
   Configured Owner: Unknown
   Current Owner: VMkernel
   Vendor ID: 0x%04x
   Device ID: 0x%04x
   SubVendor ID: 0x%04x
   SubDevice ID: 0x%04x
   Device Class: 0x%04x
   Device Class Name: Sample class
   Programming Interface: 0x%02x
   Revision ID: 0x01
   Interrupt Line: 0x%02x
   IRQ: %d
   Interrupt Vector: 0x00
   PCI Pin: 0x00
   Spawned Bus: 0x00
   Flags: 0x0201
   Module ID: -1
   Module Name: %s
   Chassis: 0
   Physical Slot: 4294967295
   Slot Description: %s
   Passthru Capable: false
   Parent Device:
   Dependent Device:
   Reset Method: None
   FPT Sharable: false

)";

// Structures lie back to back in `bytes`. `count` is both their number and the handle of the
// newest, so handles run 1, 2, 3 without gaps.
class SmbiosTable {
public:
    // Appends a structure and returns its handle.
    uint16_t add(uint8_t type, size_t length, Wire fields,
                 const std::vector<std::string>& strings) {
        // Pads with zeros up to the declared length, since a Wire grows only as far as its last
        // written field. A reader skips by that length to reach the strings, so the two must
        // agree.
        fields.bytes.resize(length);
        // The header takes bytes 0 to 3: type, length, then the handle as a little-endian word.
        // Callers therefore start their own fields at offset 4.
        bytes += fields.put_u8(0, type).put_u8(1, length).put_le(2, 2, ++count).bytes;
        for (const auto& text : strings) bytes += text + '\0';
        // An empty string closes the set: after "N104" and its NUL comes one more NUL. A structure
        // without strings still needs two. Fields refer to strings by position from 1, with 0 for
        // none.
        bytes.append(strings.empty() ? 2 : 1, '\0');
        return count;
    }

    // The segment at 13 and the device and function at 16 stay zero, so a slot points to function
    // 0 of device 0 on its bus. The handle returned is what describe() needs.
    uint16_t add_slot(const std::string& name, int id, int bus, int width, int usage) {
        constexpr int kPciExpress3 = 0xB1;
        Wire slot;
        slot.put_u8(4, 1).put_u8(5, kPciExpress3).put_u8(6, width).put_u8(7, usage);
        return add(9, 17, slot.put_le(9, 2, id).put_u8(15, bus), {name});
    }

    // Names a slot or onboard device, and gives it a firmware package.
    void describe(uint16_t device, const std::string& name, const std::string& location,
                  const std::string& firmware) {
        // The link runs backwards through two structures: the one of type 240 holds this one's
        // handle, and this one holds the device's. For the embedded LAN, whose handle is 4, this
        // becomes 5 and points to 4, and the firmware structure becomes 6 and points to 5.
        const uint16_t correlation =
            add(203, 34, Wire().put_le(4, 2, device).put_u8(30, 1).put_u8(31, 2), {name, location});
        add(240, 11, Wire().put_le(4, 2, correlation).put_u8(10, 1), {firmware});
    }

    std::string bytes;
    uint16_t count = 0;
};

}  // namespace

std::string pci_listing(int generation) {
    std::string listing;
    // Each row is copied, so the change for generation 5 touches only this listing and not the
    // constant table.
    for (Function f : kFunctions) {
        if (f.product == kProcessorProduct && generation == 5) {
            f.subvendor = 0x7A53;
            f.subproduct = 0x00E4;
        }
        char address[16];
        char block[2048];
        // An address such as 0000:01:00.2 takes 12 characters and a NUL, which fits in 16.
        std::snprintf(address, sizeof address, "0000:%02x:%02x.%x", f.bus, f.device, f.function);
        // The arguments must follow the template's order exactly. The address goes in twice, as
        // heading and as field, and so does the IRQ, first in hexadecimal and then in decimal: 255
        // prints as 0xff and 255.
        std::snprintf(block, sizeof block, kFunctionBlock, address, address, f.bus, f.device,
                      f.function, f.kernel_name, f.name, f.vendor, f.product, f.subvendor,
                      f.subproduct, f.device_class, f.interface, f.irq, f.irq, f.module,
                      f.slot_description);
        listing += block;
    }
    return listing;
}

std::string smbios_image() {
    enum Width { x4 = 0x0A, x8 = 0x0B, x16 = 0x0D };
    enum Usage { unknown = 2, available = 3, in_use = 4 };
    SmbiosTable table;
    table.add(0, 24, Wire().put_u8(4, 1).put_u8(5, 2).put_u8(8, 3), {"Qvn", "K42", "03/01/2016"});
    // Big-endian writes lay the bytes down as they are spelled, so 0x01020304 sets the string
    // numbers 1 to 4. SMBIOS stores the first three parts of a UUID little-endian, so these bytes
    // read as 01234567-89AB-4DEF-8123-456789ABCDEF.
    table.add(1, 27,
              Wire()
                  .put_be(4, 4, 0x01020304)
                  .put_be(8, 8, 0x67452301AB89EF4D)
                  .put_be(16, 8, 0x8123456789ABCDEF)
                  .put_be(24, 3, 0x060506),
              {"Qvn", "Korvane R240 Era9", "1.0", "QVS0012345", "K240-001", "Korvane"});
    table.add(195, 5, Wire().put_u8(4, 1), {"$7A51A240"});

    // In the device type 0x85, the top bit means enabled and 5 means Ethernet. Bus 2 is where the
    // PCI table has vmnic0 and vmnic1.
    const uint16_t lan =
        table.add(41, 11, Wire().put_u8(4, 1).put_u8(5, 0x85).put_u8(9, 2), {"Embedded LAN"});
    table.describe(lan, "Qv Wren 100", "Embedded LAN", "20.6.41");
    table.describe(table.add_slot("PCI-E Slot 1", 1, 0x04, x8, in_use), "Qv Wren 101", "Slot 1",
                   "1.12.0");
    // Added without describe(), so this occupied slot has neither a product name nor a firmware
    // version.
    table.add_slot("PCI-E Slot 2", 2, 0x05, x8, in_use);
    table.describe(table.add_slot("PCI-E Slot 3", 3, 0x08, x16, in_use), "Qv Heron 200", "Slot 3",
                   "8.4.2");
    // Neither this slot's bus nor the next one's has a row in the PCI table. They supply the
    // usages other than in use.
    table.add_slot("PCI-E Slot 4", 4, 0x09, x16, available);
    table.add_slot("PCI-E Slot 5", 5, 0x80, x8, unknown);
    table.describe(table.add_slot("NVMe Bay 1", 11, 0x0B, x4, in_use), "NVMe Disk", "Box 1 Bay 1",
                   "N104");
    // The end-of-table structure is a bare header and must stay last, as readers stop at it.
    table.add(127, 4, {}, {});

    // The 31-byte entry point is followed directly by the table, so the first structure starts at
    // offset 31. The version is written big-endian to put major 2 in byte 6 and minor 8 in byte 7.
    // The table's length has a 16-bit field, so the table must stay below 64 KiB.
    Wire entry(31);
    entry.put(0, "_SM_").put_u8(5, 31).put_be(6, 2, 0x0208).put(16, "_DMI_");
    return entry.put_le(22, 2, table.bytes.size()).put_le(28, 2, table.count).bytes + table.bytes;
}

}  // namespace sim
