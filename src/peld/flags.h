// The files through which the command modes and the reverse service see each other.
#pragma once

#include "common/files.h"

namespace peld {

inline constexpr char pel_rev_file[] = "/opt/tov/pel_rev.text";
inline constexpr char stop_pel_rev[] = "/opt/tov/stop_pel_rev.text";

inline bool pel_rev_running() {
    return file_exists(pel_rev_file);
}

}  // namespace peld
