#pragma once

#include "common/snmp.h"

inline constexpr char kNicDebugToken[] = "vrzNic";
