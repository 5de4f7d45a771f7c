// What every fuzz target stands on: the sample server's files behind the seam, and virtual time.
// A target includes this once and defines fuzz().
#pragma once

#include <unistd.h>

#include "common/bytes.h"
#include "common/snmp.h"
#include "sim/platform/virtual_time.h"
#include "sim/tovsim/server.h"

void fuzz(Bytes input);

// For a decoder that reads its input from a file of the host.
inline void put_file(const char* host_path, Bytes contents) {
    sim::write_text(sim::in_root(host_path), contents.chars());
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    sim::select_server(sim::fs::temp_directory_path() / ("fuzz-" + std::to_string(getpid())));
    sim::lay_out({});
    sim::use_virtual_time();
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_EMERG);
    sim::fs::remove(sim::server_directory() / "log/syslog");
    sim::fs::create_symlink("/dev/null", sim::server_directory() / "log/syslog");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz(Bytes(data, size));
    return 0;
}
