// The name under which a process shows in listings.
#pragma once

#include <sys/prctl.h>

inline constexpr char main_process_name[] = "tov-main";
inline constexpr char collector_process_name[] = "tov-dc";
inline constexpr char bb_process_name[] = "tov-kiv";

// Children and threads that are started afterwards inherit it.
inline void set_process_name(const char* name) {
    prctl(PR_SET_NAME, name);
}
