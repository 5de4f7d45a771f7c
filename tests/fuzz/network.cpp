// The network listings, through a whole refresh of the model.
#include "common/ipc_files.h"
#include "common/os_type.h"
#include "common/text.h"
#include "tests/fuzz/fuzzing.h"
#include "vrzNic/data_access/model.h"
#include "vrzNic/data_access/port_map.h"

void fuzz(Bytes input) {
    getBusDevFunc(input.chars());

    // Form feeds divide the input among the listings; the last piece serves for all that are left.
    std::string_view rest = input.chars();
    for (const char* listing : {ipc::kNics, ipc::kIpv4Addresses, ipc::kIpv6Addresses,
                                ipc::kIpInterfaces, ipc::kVswitches, ipc::kRoutes}) {
        put_file(listing, before(rest, "\f"));
        if (contains(rest, "\f")) rest = after(rest, "\f");
    }
    isVMwareHypervisor = true;
    deInitLibVrzNic();
    const vrzNic_t& model = pstrGetNicMibVariables();

    if (model.pIfLog.size() != model.pIfPhys.size()) abort();
    for (const auto& logical : model.pIfLog) {
        if (logical.MapIPV6Address.size() > 256) abort();
    }
    for (const auto& row : model.pIpTable) {
        if (row.ifIndex.size() > 32) abort();
    }
}
