// The feeder's files and listings. There is no processor, so every record is built and then
// dropped.
#include "bb/inventory_files.h"
#include "bb/inventory_records.h"
#include "bb/os_records.h"
#include "bb/volumes.h"
#include "common/ipc_files.h"
#include "tests/fuzz/fuzzing.h"

namespace {

void put_listing(const std::string& name, Bytes contents) {
    sim::write_text(sim::server_directory() / "listings" / (name + ".txt"), contents.chars());
}

}  // namespace

void fuzz(Bytes input) {
    parse_volumes(Lines(std::string(input.chars())));
    put_file(ipc::kUsage, input);
    // The count and one entry: each record costs a search for a device.
    const Bytes head = input.sub(0, input.chars().find('\n', input.chars().find('\n') + 1));
    put_file(ipc::kDrivers, head);
    put_file(ipc::kServices, head);
    get_usage_data();
    BB_LOG_MEMORY_USAGE();
    BB_LOG_PROCESSOR_USAGE();
    BB_LOG_DRIVER();
    BB_LOG_SERVICE();

    // The rest starts commands, which is too slow for every input.
    if (input.size() % 32 != 0) return;
    put_listing("localcli-system-module-list", "Name\n----\nfuzzed\n");
    for (const char* name : {"localcli-system-module-get-m-fuzzed", "ps-C", "df-u"}) {
        put_listing(name, input);
    }
    BB_GET_DRIVER_DATA();
    BB_GET_SERVICE_DATA();
    bb_get_volumes(/*volInit=*/true);
}
