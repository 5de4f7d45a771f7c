/*
 * Feeds one input to two SMBIOS decoders: bare to parse_smbios, then behind an entry point in the
 * file that is put in place before SmBiosInit.
 */
#include "common/hardware/smbios.h"

#include "sim/support/wire.h"
#include "tests/fuzz/fuzzing.h"

namespace {

template <class... Record>
void decode(Bytes image) {
    put_file("/vmfs/devices/char/mem/smbios", image);
    SmBiosInit(/*smbiosOnly=*/false);
    (getSmbiosRecordsByType<Record>(), ...);
    SmBiosDeinit();
}

}  // namespace

void fuzz(Bytes input) {
    parse_smbios(input);
    // The input starts right after the 31-byte header, which gives its own length at offset 5.
    const auto image =
        sim::Wire().put(0, "_SM_").put_u8(5, 31).put_le(22, 2, input.size()).put(31, input.chars());
    // The kinds that the firmware table does not decode already.
    decode<SMBIOS_BIOS_INFORMATION, SMBIOS_SYSTEM_INFORMATION, SMBIOS_SYSTEMSLOT,
           SMBIOS_ONBOARD_DEVICES_EX_INFORMATION, VZSMBIOS_SERV_SYS_ID, VZSMBIOS_VRZ_RACK_INFO,
           SMBIOS_NIC_PORT_MAP_INFO>(image.bytes);
}
