#include "bb/debug_log.h"

#include "common/files.h"
#include "common/text.h"

namespace {

constexpr char kSwitch[] = "/tmp/kiv.text";
constexpr char kLog[] = "/tmp/kiv.debug";

bool bb_debug_log = false;

}  // namespace

void BB_INIT_DEBUG() {
    remove_file(kLog);
    bb_debug_log = platform::owned_by_root(kSwitch);
}

void LOG(const char* pattern, ...) {
    if (!bb_debug_log) return;
    va_list arguments;
    va_start(arguments, pattern);
    append_to_file(kLog, vformat(pattern, arguments));
    va_end(arguments);
}
