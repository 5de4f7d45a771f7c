#include "bb/requests.h"

#include <cstddef>
#include <map>
#include <optional>

#include "bb/state.h"
#include "common/snmp.h"
#include "common/timing.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kArrayFeeder = 0x8000000;
constexpr auto kPatience = 60s;

Device bb_device;
uint16_t s_sequence = 0;

void init_bb() {
    if (bb_device) return;
    HeldChannel held = hold_channel();
    bb_device = std::move(held.device);
    if (bb_device) {
        DEBUGMSGTL(("bb:arch", "Opened Qv Zel %s, fd = [%d].\n", channel_path(held.index).c_str(),
                    bb_device.fd()));
        return;
    }
    DEBUGMSGTL(("qv-tov-bb:", "Failed! No available Qv Zel channels\n"));
    sleep_while_running(30s);
}

void close_bb() {
    bb_device.reset();
    BB_HANDLE_ZEL_RESET();
}

void dump_chif(const pkt_hdr& header) {
    DEBUGMSGTL(("bb:bb_log", "pktsize %d, seqno %d, cmdno %d, svc %d\n", header.pktsize,
                header.seqno, header.cmdno, header.svc));
}

bool doWrite(const bb_chif_req& request, size_t size) {
    init_bb();
    dump_chif(request.header);
    DEBUGMSGTL(("bb:bb_log", "request: type %d, subtype %d\n", request.type, request.subtype));
    return bb_device &&
           platform::write_device(bb_device.fd(), &request, size) == static_cast<ssize_t>(size);
}

// What an exchange brought: an answer, or none, which may be one too short to hold a result code.
struct Reply {
    std::optional<bb_chif_resp> answer;
    bool cut_short = false;
};

Reply doRead() {
    bb_chif_resp answer{};
    // An answer that ends before its result code would read as a success.
    const int size = qvzel_read(bb_device.fd(), &answer, sizeof answer);
    if (size < static_cast<int>(offsetof(bb_chif_resp, data))) return {.cut_short = size >= 0};
    dump_chif(answer.header);
    DEBUGMSGTL(("bb:bb_log", "answer: rcode %d, handle %d\n", answer.rcode,
                Bytes(answer.data).as<BB_RESPONSE_DATA>().handle));
    return {answer};
}

// A stopping feeder has less patience, and does not ask again a processor that has used it up.
Reply exchange(const bb_chif_req& request, size_t size) {
    static bool given_up = false;
    if (given_up || !doWrite(request, size)) return {};
    bool answered = tov_running && await_packet(bb_device.fd(), kPatience);
    if (!answered && !tov_running) {
        answered = await_packet(bb_device.fd(), kReplyTimeout);
        given_up = !answered;
    }
    return answered ? doRead() : Reply{};
}

// A processor that knows the handle has not been reset: it is this one record that it does not
// want.
bool refuses_record(const bb_chif_req& request, int rcode) {
    return rcode != kInvalidHandle && request.type == BB_BLACKBOX &&
           (request.subtype == BB_DETAILS || request.subtype == BB_LOG_BLOB ||
            request.subtype == BB_LOG_ARRAY);
}

bool is_minute_query(const bb_chif_req& request) {
    return request.type == BB_CONTROL &&
           (request.subtype == BB_STATUS_GET || request.subtype == BB_INFO_GET);
}

// The status poll and the information query go out every minute. The first failure of one may be
// a reset, and renews the class; the same failure again is a refusal that stands, and the same
// round every minute would only fill the log. A success ends the refusal.
bool refusal_stands(const bb_chif_req& request, const Reply& reply) {
    static std::map<int32_t, int> standing;  // by subtype: the result code, or kCutShort
    constexpr int kCutShort = -2;
    if (!is_minute_query(request)) return false;
    if (reply.answer && reply.answer->rcode == 0) {
        standing.erase(request.subtype);
        return false;
    }
    // No answer at all is how a reset shows.
    if (!reply.answer && !reply.cut_short) return false;
    const int outcome = reply.answer ? reply.answer->rcode : kCutShort;
    // A processor that knows the handle has not been reset, as with a refused record.
    if (request.subtype == BB_STATUS_GET && reply.answer) return outcome != kInvalidHandle;
    const auto [known, first] = standing.try_emplace(request.subtype, outcome);
    return !first && std::exchange(known->second, outcome) == outcome;
}

// A failure is an answer without data.
bb_chif_resp doWriteRead(const bb_chif_req& request) {
    const Reply reply = exchange(request, sizeof request);
    const bool stands = refusal_stands(request, reply);
    const auto& answer = reply.answer;
    if (answer && answer->rcode == 0) return *answer;
    if (answer && refuses_record(request, answer->rcode)) {
        ++bb_refusals;
    } else if (!stands) {
        close_bb();
    }
    bb_chif_resp failure{};
    failure.rcode = answer ? answer->rcode : kExchangeFailed;
    return failure;
}

bb_chif_req make_request(BB_MESSAGE_TYPE type, int32_t subtype, Bytes message) {
    bb_chif_req request{};
    request.header.seqno = type == BB_BLACKBOX ? ++s_sequence : 0;
    request.header.svc = kHealthLogService;
    request.type = type;
    request.subtype = subtype;
    message.copy_to(request.message.data(), request.message.size());
    return request;
}

template <class Message>
bb_chif_resp command(BB_BLACKBOX_SUBTYPE subtype, const Message& message) {
    return doWriteRead(make_request(BB_BLACKBOX, subtype, Bytes::of(message)));
}

bb_chif_resp control(BB_CONTROL_SUBTYPE subtype, int parameter = 0) {
    return doWriteRead(make_request(BB_CONTROL, subtype, Bytes::of(BB_CONTROL_MSG{parameter})));
}

int register_feeder(std::string_view name, BB_REGISTER_MSG message, int& handle) {
    set_text(message.name, name);
    const bb_chif_resp answer = command(BB_REGISTER, message);
    if (answer.rcode == 0) handle = Bytes(answer.data).as<BB_RESPONSE_DATA>().handle;
    return answer.rcode;
}

int describe(int handle, BB_DESCRIBE_SELECTION what, const BLACKBOX_DESCRIPTOR_RECORD& record) {
    return command(BB_DESCRIPTOR, BB_DESCRIBE_MSG{handle, what, sizeof record, record}).rcode;
}

int log_data(BB_BLACKBOX_SUBTYPE subtype, int handle, Bytes data, uint32_t instance = 0) {
    BB_LOG_MSG message{};
    message.handle = handle;
    message.instance = instance;
    message.size = data.copy_to(message.data, sizeof message.data);
    return command(subtype, message).rcode;
}

}  // namespace

int bb_class_allocate(std::string_view name) {
    BB_ALLOC_MSG message{};
    set_text(message.name, name);
    bb_chif_req request = make_request(BB_BLACKBOX, BB_OS_ALLOCATE, Bytes::of(message));
    // The one request that is written short, and that states its size.
    request.header.pktsize = offsetof(bb_chif_req, message) + sizeof message;
    DEBUGMSGTL(("bb:bb_log", "allocating class %s\n", message.name));
    if (const auto answer = exchange(request, request.header.pktsize).answer) return answer->rcode;
    close_bb();
    return kExchangeFailed;
}

int bb_register(std::string_view name, uint32_t cls, uint32_t flags, uint32_t size, int& handle) {
    return register_feeder(name, {{}, cls, flags, size, 0}, handle);
}

int bb_register_array(std::string_view name, uint32_t cls, uint32_t flags, uint32_t size,
                      uint32_t count, int& handle) {
    return register_feeder(name, {{}, cls, flags | kArrayFeeder, size, count}, handle);
}

int bb_unregister(int handle) {
    return command(BB_UNREGISTER, BB_UNREGISTER_MSG{handle}).rcode;
}

int bb_descriptor_class(int handle, const BLACKBOX_DESCRIPTOR_RECORD& record) {
    return describe(handle, BB_SELECT_CLASS, record);
}

int bb_descriptor_code(int handle, const BLACKBOX_DESCRIPTOR_RECORD& record) {
    return describe(handle, BB_SELECT_CODE, record);
}

int bb_descriptor_field(int handle, const BLACKBOX_DESCRIPTOR_RECORD& record) {
    return describe(handle, BB_SELECT_FIELD, record);
}

int bb_filter(int handle, std::span<const uint32_t> words) {
    BB_FILTER_MSG message{};
    message.handle = handle;
    message.bytes = std::min(words.size(), std::size(message.words));
    std::copy_n(words.begin(), message.bytes, message.words);
    return command(BB_FILTER, message).rcode;
}

int bb_code_set(int handle, uint32_t code) {
    return command(BB_DETAILS, BB_DETAIL_MSG{handle, BB_MODIFY_CODE, 0, code, 0}).rcode;
}

int bb_log(int handle, Bytes data) {
    return log_data(BB_LOG_BLOB, handle, data);
}

int bb_log_array(int handle, Bytes data) {
    return log_data(BB_LOG_ARRAY, handle, data);
}

int bb_log_instance(int handle, uint32_t instance, Bytes data) {
    return log_data(BB_LOG_INSTANCE, handle, data, instance);
}

int bb_log_static(int handle, Bytes data) {
    return log_data(BB_LOG_STATIC, handle, data);
}

uint32_t bb_status(int handle) {
    return Bytes(control(BB_STATUS_GET, handle).data).as<BB_CONTROL_RESPONSE>().bytes;
}

int bb_supported() {
    return control(BB_SUPPORTED).rcode;
}

int bb_disabled() {
    const bb_chif_resp answer = control(BB_INFO_GET);
    const BB_INFO info = Bytes(answer.data).as<BB_CONTROL_RESPONSE>().info;
    return info.sw_disable != 0 || info.hw_disable != 0 ? kLogDisabled : answer.rcode;
}
