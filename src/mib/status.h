// The two arrays in which the modules report their overall condition. The host module serves them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

enum Condition : uint8_t {
    kConditionOther = 1,
    kConditionOk = 2,
    kConditionDegraded = 3,
    kConditionFailed = 4,
};

struct MibStatusEntry {
    uint8_t stat;
    uint8_t cond;
    uint8_t major;
    uint8_t minor;
};
static_assert(sizeof(MibStatusEntry) == 4);

// Indexed by the group's number below the enterprise.
extern std::array<MibStatusEntry, 20> vrzHostMibStatusArray;
extern std::array<uint8_t, 64> vrzHostMibHealthStatusArray;

namespace mib {

// A module's place in the arrays.
struct Group {
    uint8_t number;
    std::optional<uint8_t> health_byte;
    uint8_t major;
    uint8_t minor;

    // Marks the group present, in condition other: only an answer of its source makes it ok.
    void announce() const;
    void report(int condition) const;
    int condition() const;
};

inline constexpr Group kSasGroup = {5, 10, 1, 43};
inline constexpr Group kHostGroup = {11, std::nullopt, 1, 35};
inline constexpr Group kIdeGroup = {14, 12, 1, 9};
inline constexpr Group kFcGroup = {16, 13, 1, 34};
inline constexpr Group kNicGroup = {18, 14, 1, 45};

// Serves the group's revision and condition as objects 1 to 3 of its subtree 1.
void register_group_scalars(const char* name, const Group& group);

}  // namespace mib
