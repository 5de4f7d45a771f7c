// What peld takes from outside: channel packets, a local client's stream, and the host's settings.
#include <sys/socket.h>

#include "peld/bmc.h"
#include "peld/local_socket.h"
#include "peld/snmp/host_config.h"
#include "peld/snmp/trap.h"
#include "tests/fuzz/fuzzing.h"

namespace {

// Stops short of sending, since the targets are the fuzzer's too.
bool convert(Bytes pdu) {
    const auto message = peld::encode_trap(peld::parse_notification(pdu));
    if (message && message->size() > 1500) abort();
    return true;
}

// Random bytes hardly ever name a trap, and without one nothing reaches the encoder.
void convert_as_varbinds(Bytes list) {
    const pdu_hdr header{.payload_length = UINT32_MAX};
    const uint32_t trap_oid[] = {6, 0x0605, 3, 1, 1, 4, 1, 2, 1, 3};
    std::vector<uint8_t> pdu;
    for (const Bytes part : {Bytes::of(header), Bytes::of(trap_oid), list}) append(pdu, part);
    convert(pdu);
}

void read_as_stream(Bytes input) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) abort();
    const UniqueFd ours(ends[0]);
    send(ends[1], input.data(), input.size(), 0);
    close(ends[1]);
    peld::PduReader reader(ours.fd(), peld::PduReader::ByteOrder::as_flagged, kMaxAssembledPdu);
    while (reader.receive(convert)) continue;
}

}  // namespace

void fuzz(Bytes input) {
    convert_as_varbinds(input);
    read_as_stream(input);
    // A shutdown request would leave a process behind.
    if (input.as<pkt_hdr>().cmdno != peld::kCmdShutdown)
        for (const Bytes pdu : peld::take_packet(peld::Bmc{Device()}, input).pdus) convert(pdu);

    put_file("/etc/vmware/snmp.xml", input);
    put_file("/opt/tov/ipv4.txt", input);
    peld::host_snmp_enabled();
    peld::get_host_ipaddress();
}
