#include "mib/status.h"

#include "mib/scalars.h"

std::array<MibStatusEntry, 20> vrzHostMibStatusArray{};
std::array<uint8_t, 64> vrzHostMibHealthStatusArray{};

namespace mib {

void Group::announce() const {
    vrzHostMibStatusArray[number] = {.stat = 1, .major = major, .minor = minor};
    report(kConditionOther);
}

void Group::report(int condition) const {
    vrzHostMibStatusArray[number].cond = condition;
    if (health_byte) vrzHostMibHealthStatusArray[*health_byte] = condition;
}

int Group::condition() const {
    return vrzHostMibStatusArray[number].cond;
}

void register_group_scalars(const char* name, const Group& group) {
    register_scalars({
        .name = name,
        .oid = enterprise({group.number, 1}),
        .objects = {integer(1, group.major), integer(2, group.minor),
                    integer(3, [group] { return group.condition(); })},
    });
}

}  // namespace mib
