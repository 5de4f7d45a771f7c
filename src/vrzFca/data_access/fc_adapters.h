// The Fibre Channel adapters and their ports, as the vendors' libraries last described them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mib/hearing.h"
#include "vrzFca/data_access/hba_api.h"

struct FCHBAPORT {
    int index = 0;  // of its row
    uint32_t portNumber = 0;
    std::string portWWNstr;  // empty until the port has answered
    uint32_t portState = 0;
    mib::Hearing hearing;  // the port's attributes, and the adapter's before them

    // The table's loader keeps these three.
    bool answered = false;  // at an earlier load
    std::optional<uint32_t> portState_at_boot;
    struct Correction {
        uint32_t from = 0;
        uint32_t to = 0;
    } lastCorrection;

    // For the trace only.
    HBA_PORTATTRIBUTES attributes{};
    HBA_PORTSTATISTICS counters{};
};

struct FCHBA_ADAPTER {
    uint32_t adapterNumber = 0;
    std::string adapterName;
    std::string manufacturer;
    std::string serialNumber;
    std::string model;
    std::string nodeWWNstr;
    std::string nodeSymbolicName;
    std::string hardwareVersion;
    std::string driverVersion;
    std::string optionROMVersion;
    std::string firmwareVersion;
    std::string driverName;
    uint32_t numberOfPorts = 0;

    bool tenikPass = false;  // the vendor extension has told `pci`
    FcPciInfo pci{};
    int slotnum = 0;

    // As many as the adapter had when it first answered, whatever it says later. Until then, one.
    bool portsCounted = false;
    std::vector<FCHBAPORT> ports;
    bool garbledCountLogged = false;
};

// Loads the vendors' libraries and counts the ports. Returns true when that has to wait.
bool vrzFca_init();
void vrzFca_deinit();

// Catches up on a delayed start once it is due, and tries again while no adapter is known. Returns
// false while the start is not due.
bool finish_delayed_load();

// Reads every adapter and port again. One that does not answer keeps what was known of it.
std::vector<FCHBA_ADAPTER>& updateFcHbaTable();
