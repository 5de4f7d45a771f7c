#include "vrzNic/vrzNic.h"

#include "common/hardware/smbios.h"
#include "common/text.h"
#include "mib/trap.h"
#include "vrzNic/tables.h"

namespace {

constexpr int kConnectivityRestored = 18011;
constexpr int kConnectivityLost = 18012;

Deadline timeToScan;

std::string server_system_id() {
    const auto records = getSmbiosRecordsByType<VZSMBIOS_SERV_SYS_ID>();
    return records.empty() ? "Not Available" : cut(records.front().serverSystemIdStr, 22);
}

void send_vrznic_trap(const vrzNicIfPhysical_t& adapter, const vrzNicIfLogical_t& logical) {
    using mib::Value;
    const bool restored = adapter.AdapterIfStatus == kIfUp;
    const Condition status = restored ? kConditionOk : kConditionFailed;
    const auto column = [&](oid number) {
        return mib::cell(vrzNicIfPhysAdapterTable_oid(), number, adapter.AdapterIndex);
    };
    const mib::Oid vrzSiServerSystemId = mib::enterprise({2, 2, 4, 17, 0});
    const mib::Oid vrzSePciSlotBoardName =
        mib::cell(mib::enterprise({1, 2, 13, 1}), 5, {adapter.PCI_Bus, adapter.PCI_Slot});
    const Bytes ipv4 = Bytes::of(logical.MapIPV4Address);
    const mib::Oid ipAdEntAddr =
        mib::cell(ipAddressTable_oid(), 1, {ipv4.u8(0), ipv4.u8(1), ipv4.u8(2), ipv4.u8(3)});
    const std::string ipv6 =
        logical.MapIPV6Address.empty() ? "0.0.0.0" : cut(logical.MapIPV6Address, 40);

    mib::send_trap(
        restored ? kConnectivityRestored : kConnectivityLost, status,
        {
            {column(5), Value::integer(adapter.AdapterSlot)},
            {column(10), Value::integer(adapter.AdapterPort)},
            {vrzSiServerSystemId, Value::octets(server_system_id())},
            {column(14), Value::integer(status)},
            {vrzSePciSlotBoardName, Value::octets(adapter.AdapterName)},
            {column(32), Value::octets(adapter.AdapterPartNumber)},
            {ipAdEntAddr, Value::ip_address(logical.MapIPV4Address)},
            {mib::cell(vrzNicIfLogMapTable_oid(), 20, adapter.AdapterIndex), Value::octets(ipv6)},
        });
}

// Whoever follows a trap up must not read a cached "ok".
void refresh_adapter_tables() {
    pstrGetNicMibVariables();
    mib::reload_table(vrzNicIfPhysAdapterTable_oid());
    mib::reload_table(vrzNicIfLogMapTable_oid());
    mib::reload_table(interfaceTable_oid());
}

}  // namespace

void init_vrzNic() {
    mib::kNicGroup.announce();
    InitLibVrzNic();
    initialize_table_vrzNicIfPhysAdapterTable();
    initialize_table_vrzNicIfLogMapTable();
    initialize_vrzNicIfLogMapOverallCondition();
    initialize_table_interfaceTable();
    initialize_interfaceIfNumber();
    initialize_table_ipAddressTable();
    initialize_table_ipRouteTable();
    mib::register_group_scalars("vrzNic", mib::kNicGroup);
}

void deinit_vrzNic() {
    deInitLibVrzNic();
}

int check_nic_link_status() {
    if (!timeToScan.renew_if_passed(30s)) return 0;
    vrzNic_t& model = pGetNICTable();
    // Links are watched even if nobody ever asks for a table. On an idle agent the next check may
    // be minutes away, so the listing's retry at the start must not hold this one off.
    if (model.pIfPhys.empty()) {
        vForceVariableRecache();
        refresh_adapter_tables();
    }

    std::vector<size_t> changed;
    bool first_answer = false;
    for (size_t i = 0; i < model.pIfPhys.size(); ++i) {
        vrzNicIfPhysical_t& adapter = model.pIfPhys[i];
        const bool heard = adapter.link_heard();
        if (update_link(adapter)) changed.push_back(i);
        first_answer = first_answer || (!heard && adapter.link_heard());
    }
    updateNIChealth();
    // A driver that answers late is described at once, not when somebody next reads a table:
    // until then its adapter, and with it the group, would read other.
    if (changed.empty() && !first_answer) return 0;

    vForceVariableRecache();
    refresh_adapter_tables();
    for (const size_t i : changed) send_vrznic_trap(model.pIfPhys[i], model.pIfLog[i]);
    return 0;
}
