// A SAS controller whose every answer comes from the input, and the listings that name its drives.
#include <fcntl.h>

#include "common/host/os_type.h"
#include "sim/platform/drivers.h"
#include "tests/fuzz/fuzzing.h"
#include "vrzScsi/data_access/device_names.h"
#include "vrzScsi/libSasHba/poll.h"

namespace {

Bytes answers;

// An answer is a count, and that many patches to the request's buffer: an offset and a byte each.
std::optional<int> controller(const std::string& node, unsigned long code, void* argument) {
    if (node != "/dev/fuzzed" || code == kMptGetHostInfo) return std::nullopt;
    if (answers.empty()) return sim::fail_with(EIO);
    auto* const buffer = static_cast<uint8_t*>(argument);
    const uint32_t length = Bytes(buffer, sizeof(IOCTL_HEADER)).as<IOCTL_HEADER>().Length;
    const size_t patches = answers.u8(0) % 32;
    for (size_t at = 1; at < 3 * patches; at += 3) {
        buffer[sizeof(IOCTL_HEADER) + answers.le16(at) % length] = answers.u8(at + 2);
    }
    answers = answers.sub(1 + 3 * patches);
    return 0;
}

}  // namespace

void fuzz(Bytes input) {
    parse_inquiry(input);
    parse_serial_number(input);
    parse_capacity_10(input);
    parse_capacity_16(input);
    parse_defect_count(input);
    parse_workload_log(input);
    lists_page(input, kWorkloadPage);
    is_configuration_page(input);
    parse_slot_codes(input, input);
    parse_slot_phys(input);

    // The sample's drives first, so that the input has something to change.
    [[maybe_unused]] static const bool prepared =
        (put_file("/dev/fuzzed", ""), sim::add_driver(controller));
    static const SAS_LL_HEAD sample = [] {
        SAS_LL_HEAD list;
        CreateSasLists(list, 1);
        UpdateSasData(list);
        return list;
    }();
    SAS_LL_HEAD list;
    list.push_back({.hHBA = {open_device("/dev/fuzzed", O_RDONLY)},
                    .Data = sample.at(0).Data,
                    .drives = sample.at(0).drives,
                    .expanders = sample.at(0).expanders,
                    .NextIndex = sample.at(0).NextIndex});

    const std::string text(input.chars());
    isVMwareESXi_5 = input.size() % 2 == 0 ? kEsxi6x : kEsxi5x;
    assign_device_names(list, text + "\nsas.5a51000000001000 (0:5:0.0)", text);

    answers = input;
    for (int polls = 0; polls < 3; ++polls) UpdateSasData(list);
}
