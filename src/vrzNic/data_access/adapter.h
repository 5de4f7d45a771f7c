// One network adapter, and how it is loaded from its driver and the PCI tables.
#pragma once

#include <span>

#include "mib/status.h"
#include "vrzNic/data_access/probes.h"

enum Duplex : int {
    kDuplexUnknown = 1,
    kDuplexHalf = 2,
    kDuplexFull = 3,
};

enum IfStatus : int {
    kIfUp = 1,
    kIfDown = 2,
    kIfUnknown = 4,
};

inline constexpr int kSpeedDuplexOther = 1;

// What the card at the driver's PCI address is, as far as the PCI records and model tables know.
struct CardFacts {
    int PCI_Bus = 0;
    int PCI_Slot = 0;  // device and function in one byte
    int VendorID = 0;
    int AdapterIrq = 0;
    int AdapterSlot = -1;
    std::string AdapterHwLocation;
    int AdapterPort = -1;  // from 1
    std::string AdapterName = "EMPTY";
    std::string AdapterPartNumber = "UNKNOWN";
};

// Every value stays as the last request that was answered left it.
struct vrzNicIfPhysical_t : InterfaceMap, DriverFacts, nic_stats_t, CardFacts {
    int AdapterIndex = 0;  // the position in the NIC listing, from 1
    std::string InterfaceName;
    std::string busdevfuncStr;
    bool native = false;  // else a legacy driver, which speaks ethtool

    std::string AdapterHwPciLocation;
    std::string AdapterFWVersion;
    MacAddress AdapterMACAddress{};

    int AdapterMTU = 0;
    uint32_t AdapterMapSpeedMbps = 0;
    Duplex AdapterDuplexState = kDuplexUnknown;
    int AdapterConfiguredSpeedDuplex = kSpeedDuplexOther;
    bool AdapterStatsValid = false;  // from the first good probe on

    // After the first reading only the link monitor changes these, so no change goes untrapped.
    // The first link that the driver reports, however late, is its state at boot; that counts as
    // up from the moment that the link was first seen up.
    link_status_t link_status_at_boot = link_unanswered;
    IfStatus AdapterIfStatus = kIfUnknown;
    long ulLastChanged = 0;  // the host's uptime in seconds

    bool was_ever_up() const { return link_status_at_boot == link_up; }
    bool link_heard() const { return link_status_at_boot != link_unanswered; }
    // Also its state and its status. A port that nobody ever plugged in has not failed.
    Condition AdapterCondition() const;
};

// `earlier` are the adapters before this one in the listing.
void iLoadPhysStruct(vrzNicIfPhysical_t& adapter, std::span<const vrzNicIfPhysical_t> earlier);

// Asks the driver for the link. Returns whether it came up or went away, and then saves that.
bool update_link(vrzNicIfPhysical_t& adapter);
