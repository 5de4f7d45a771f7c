// What the sample server's firmware and PCI listing say. All of it is made up.
#pragma once

#include <string>

namespace sim {

std::string pci_listing(int generation);
std::string smbios_image();

}  // namespace sim
