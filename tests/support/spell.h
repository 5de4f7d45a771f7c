// A blind spell: a while in which one source of a status gives no answer, or half of one.
#pragma once

#include <functional>
#include <string>

#include "tests/support/server_folder.h"

struct Spell {
    std::string file;
    std::function<void(const ServerFolder&)> begin;
    std::string name = file;

    // Begins the spell, calls `meanwhile`, and puts the file back.
    void cast(const ServerFolder& server, const std::function<void()>& meanwhile) const;
};

// Sets a value of devices/NAME.json.
Spell device_spell(const std::string& name, const std::string& pointer, const std::string& json);
// The command of listings/NAME.txt prints half of that, and then fails or does not notice.
Spell failing_listing(const std::string& name);
Spell cut_listing(const std::string& name);
// Every copy of the boot module's log fails half-way.
Spell failing_copy();
Spell missing_file(const std::string& file);

inline constexpr char kBootModuleLog[] = "root/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1";

inline constexpr char kPciListing[] = "listings/localcli-hardware-pci-list.txt";
// The listing at `file` (blocks parted by a blank line) lacks every block that contains `mark`.
Spell without_blocks(const std::string& file, const std::string& mark);
// Both at once; only the first's file is put back.
Spell together(const Spell& first, const Spell& second);
// The PCI listing cut after the address line of the first block that holds `text`.
Spell pci_listing_cut_at(const std::string& text);
