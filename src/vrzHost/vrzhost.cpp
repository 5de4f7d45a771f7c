#include "vrzHost/vrzhost.h"

#include "common/host/distro.h"
#include "common/host/ipc_files.h"
#include "common/host/os_type.h"
#include "common/utils.h"
#include "mib/scalars.h"
#include "mib/status.h"
#include "mib/table.h"
#include "platform/platform.h"
#include "vrzHost/data_access/file_systems.h"
#include "vrzHost/data_access/memory.h"
#include "vrzHost/software_tables.h"

namespace {

constexpr int kOsTypeClassic = 24;
constexpr int kOsTypeEsxi = 25;
constexpr char kGenericTrapData[] = "Generic Trap Data";

void init_vrzHoFileSysTable() {
    using Row = FileSystem;
    constexpr int kUnknown = -1;  // df tells nothing about inodes
    mib::register_table<Row>({
        .name = "vrzHoFileSysTable",
        .container_name = "filesys_table container",
        .oid = mib::enterprise({11, 2, 4, 1}),
        .cache = {ipc::kHostListingPeriod, mib::Cache::rebuilt},
        .load = netsnmp_arch_filesys_table_container_load,
        .columns =
            {
                mib::integer(1, &Row::index),
                mib::octets(2, &Row::description),
                mib::integer(3, &Row::size),
                mib::integer(4, &Row::used),
                mib::integer(5, &Row::percent_used),
                mib::integer(6, kUnknown),
                mib::integer(7, kUnknown),
                mib::integer(8, kConditionOk),
                mib::octets(9, &Row::description),
            },
    });
}

void init_vrzHostOsMem() {
    mib::register_scalars({
        .name = "vrzHostOsMem",
        .oid = mib::enterprise({11, 2, 13}),
        .objects =
            {
                mib::integer(1, [] { return update_mem_info().TotalPhysMemSz; }),
                mib::integer(2, [] { return update_mem_info().FreePhysMemSz; }),
                mib::integer(3, [] { return update_mem_info().TotalPagingMemSz; }),
                mib::integer(4, [] { return update_mem_info().FreePagingMemSz; }),
            },
    });
}

std::string host_name() {
    return platform::uname().value_or(platform::Uname{}).nodename;
}

// Asked for at each request, because the collector may deliver it only after the start.
auto identity(std::string distro_id_t::*text) {
    return [text] { return getDistro().*text; };
}

void register_vrzHostOs() {
    constexpr char kName[] = "vrzHostOs";
    // Each subtree stands whole in its call, so that a search of the source finds it.
    const auto serve = [&](mib::Oid subtree, std::vector<mib::Object<>> objects) {
        mib::register_scalars({kName, std::move(subtree), std::move(objects)});
    };
    mib::register_group_scalars(kName, mib::kHostGroup);
    serve(mib::enterprise({11, 2, 2}),
          {
              mib::octets(1, identity(&distro_id_t::Description)),
              mib::octets(2, identity(&distro_id_t::VersionString)),
              mib::octets(3, identity(&distro_id_t::LongDistro)),
              mib::integer(4, isVMwareClassic ? kOsTypeClassic : kOsTypeEsxi),
              mib::integer(5, 3),
              mib::octets(6, identity(&distro_id_t::Role)),
              mib::octets(7, identity(&distro_id_t::Role)),
              mib::octets(12, host_name),
              mib::octets(13, identity(&distro_id_t::SysDescr)),
          });
    serve(mib::enterprise({11, 2, 4}), {mib::integer(2, kConditionOk)});
    serve(mib::enterprise({11, 2, 7}), {mib::octets(3, before(TOVVERSION, "-"))});
    // The text with its closing NUL.
    serve(mib::enterprise({11, 2, 8}), {mib::octets(1, Bytes::of(kGenericTrapData))});
    serve(mib::enterprise({11, 2, 10}),
          {
              mib::octets(1, [] { return Bytes::of(vrzHostMibStatusArray); }),
              mib::octets(7, [] { return Bytes::of(vrzHostMibHealthStatusArray); }),
          });
}

}  // namespace

void init_distro() {
    getDistro();
}

void init_vrzHost() {
    // Before the tables: one that loads as it registers may report to the group, and announcing
    // after it would wipe that out.
    mib::kHostGroup.announce();
    // The host is its own source: what serves the group runs on it.
    mib::kHostGroup.report(kConditionOk);
    init_vrzHoFileSysTable();
    init_vrzHostTables();
    init_vrzHostOsMem();
    register_vrzHostOs();
}
