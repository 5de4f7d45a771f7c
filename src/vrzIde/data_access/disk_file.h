// The file in which the collector hands the SATA disks to the sub-agent: three lines a disk.
#pragma once

#include <string>
#include <vector>

#include "common/text.h"

struct SataDisk {
    int host = 0;
    int number = 0;  // from 1, in the order in which the collector first saw the disks
    int megabytes = 0;
    std::string device_path;
    std::string serial_number;
    std::string model;
    std::string revision;
    std::string path_state;  // empty when unknown
    bool solid_state = false;
    int rated_temperature = 0;  // 0 when unknown

    bool is_dead() const { return contains(path_state, "dead"); }
};

// Each text is cut to its field and written as one word: "-" when it is empty, and with "%XX" (the
// byte in hexadecimal) for a blank, a control character, '%' and a lone "-".
std::string format_disk_record(const SataDisk& disk);

// Damaged records are left out.
std::vector<SataDisk> parse_disk_file(std::string text);
