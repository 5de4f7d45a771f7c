#include "peld/log.h"

#include "common/processor/agentx_packets.h"
#include "common/utils.h"

namespace peld {
namespace {

constexpr char kReverseTag[] = "peld_rev";

const char* tag = "peld";
bool debug_mode = false;
bool debug_chif = false;
bool debug_agentx = false;

void dump_raw(Bytes bytes) {
    constexpr size_t kLine = 16;
    const size_t rest = bytes.size() % kLine;
    const size_t whole = bytes.size() - rest;
    debuglog("dump_raw(): size of buf is [%zu], count1 [%zu], count2 [%zu]\n", bytes.size(), whole,
             rest);
    std::string line;
    for (size_t at = 0; at < whole; ++at) {
        line += format("%02x", bytes.u8(at));
        if (at % kLine == kLine - 1) {
            debuglog("%s\n", line.c_str());
            line.clear();
        } else {
            line += at % 4 == 3 ? "  " : " ";
        }
    }
    for (const uint8_t byte : bytes.sub(whole)) line += format("%02x ", byte);
    if (rest > 0) debuglog("%s\n", line.c_str());
}

}  // namespace

void log_as_reverse_service() {
    tag = kReverseTag;
}

void init_debug_mode() {
    debug_mode = platform::owned_by_root("/tmp/peld.text");
    debug_chif = platform::owned_by_root("/tmp/chif.text");
    debug_agentx = platform::owned_by_root("/tmp/agentx.text");
}

void pellog(int priority, const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    tagged_syslog(tag, priority, pattern, arguments);
    va_end(arguments);
}

void debuglog(const char* pattern, ...) {
    if (!debug_mode) return;
    va_list arguments;
    va_start(arguments, pattern);
    tagged_syslog(tag, LOG_INFO, pattern, arguments);
    va_end(arguments);
}

void converter_log(const char* pattern, ...) {
    if (!debug_mode) return;
    va_list arguments;
    va_start(arguments, pattern);
    tagged_syslog(kReverseTag, LOG_INFO, pattern, arguments);
    va_end(arguments);
}

void announce(int priority, const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    platform::syslog(nullptr, LOG_USER, priority, vformat(pattern, arguments));
    va_end(arguments);
}

void dump_chif(Bytes packet) {
    if (!debug_chif) return;
    const auto [hdr, errcode, agentx_len] = packet.as<pkt_agentx_head>();
    debuglog("CHIF:\n");
    debuglog(" pktsize = %d, seqno = %d, cmdno = %x, svc = %x\n", hdr.pktsize, hdr.seqno, hdr.cmdno,
             hdr.svc);
    debuglog(" errcode = %d, pktsize = %d, agentx_resp_len = %d\n", static_cast<int>(errcode),
             hdr.pktsize, static_cast<int>(agentx_len));
}

void dump_agentx(Bytes pdu) {
    if (!debug_agentx) return;
    const auto header = pdu.as<pdu_hdr>();
    debuglog("dump_agentx()\n");
    debuglog(
        "AgentX: version = %d type = %d flags = %d payload_length = %d\n"
        "sessionID=%8x transactionID = %8x packetID = %8x\n",
        header.version, header.type, header.flags, static_cast<int>(header.payload_length),
        header.sessionID, header.transactionID, header.packetID);
    dump_raw(pdu.sub(0, sizeof header + pdu.sub(sizeof header, header.payload_length).size()));
}

}  // namespace peld
