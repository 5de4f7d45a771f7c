// The management processor's own network addresses, asked for over the channel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// Both give nothing when there is no free device or the exchange fails.
// "0.0.0.0" when IPv4 is not configured.
std::optional<std::string> get_Zel_IPv4();
// The first usable address; empty when there is none.
std::optional<std::string> get_Zel_IPv6();

// Groups keep their leading zeros, and it is the first run of zero groups that becomes "::".
std::string ipv6_text(const std::array<uint8_t, 16>& address);
