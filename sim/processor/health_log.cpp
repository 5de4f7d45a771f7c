// The health-log service. It writes each record to log/health, decoded with the descriptors that
// it was sent, and everything else that happens to the log as a line that starts with "#".
#include <sstream>
#include <stdexcept>
#include <utility>

#include "sim/processor/services.h"
#include "sim/support/server_files.h"

namespace sim {
namespace {

using std::to_string;

// Answers the requests of programs that keep a health log, and turns the binary records they send
// into readable lines. A program allocates a class, registers a feeder to get a handle, describes
// its codes and their fields, selects a code for the feeder and then sends records. Queries and
// commands come in through one entry point, which sends back a fixed-size answer with the result
// at offset 8. Feeders and descriptions are kept for the service as a whole, not per channel, so a
// code described through one feeder also decodes the records of another.
constexpr uint16_t kService = 17;
constexpr size_t kPacketSize = 1008;
constexpr int kRefused = 1;
constexpr int kUnknownHandle = 5;
constexpr int kTovClass = 0x41;

struct Field {
    std::string name;
    int type;
    size_t width;
};

struct Code {
    std::string name;
    std::map<int, Field> fields;
};

void note(const std::string& event) {
    log_line("health", "# " + event);
}

// Reads one value and moves `at` past it.
std::string take_value(const Field& field, const Wire& blob, size_t& at) {
    constexpr int kText = 1;
    constexpr int kBits = 6;
    std::ostringstream value;
    if (field.type == kText) {
        const std::string text = blob.text(at);
        value << '"' << text << '"';
        // Steps over the text and its terminating zero: "ab" at offset 0 leaves `at` at 3.
        at += text.size() + 1;
    } else {
        if (field.type == kBits) value << "0x" << std::hex;
        value << blob.le(at, field.width);
        // A width of 0 still counts as one byte, so each value moves `at` forward.
        at += std::max<size_t>(field.width, 1);
    }
    return value.str();
}

// In an array the fields repeat. Elsewhere, texts beyond the described fields are shown unnamed.
std::string decode(const Code& code, const Wire& blob, bool array) {
    std::string line = code.name;
    const char* separator = ": ";
    // Stays 0 for a code without fields, which ends the loop below after one pass even for an
    // array.
    size_t at = 0;
    do {
        for (const auto& [number, field] : code.fields) {
            // The exchange hands out the current separator once and leaves a comma for the next
            // field, so an array with fields a and b reads "NAME: a=1, b=2; a=3, b=4". The map
            // puts fields in the order of their numbers, whatever order they were described in.
            line += std::exchange(separator, ", ") + field.name + "=" + take_value(field, blob, at);
        }
        separator = "; ";
    } while (array && at > 0 && at < blob.size());
    while (blob.u8(at) != 0) line += ", " + take_value({"", 1, 0}, blob, at);
    return line;
}

class HealthLog : public Service {
public:
    using Service::Service;

    bool handle(Connection& channel, const Wire& packet) override {
        if (command_of(packet) != 0 || service_of(packet) != kService) return false;
        Wire answer(kPacketSize);
        // The handlers write their own results from offset 12 on, so the result code put in at 8
        // afterwards overwrites none of them.
        const int result = packet.le(8, 4) == 3 ? control(packet, answer) : command(packet, answer);
        channel.send(make_packet(0x8000, seqno_of(packet), kService, answer.put_le(8, 4, result)));
        return true;
    }

    void reset() override {
        // A program has to start again from the class allocation: without it, registering is
        // refused. The state set by the verb and the handle counter carry over.
        allocated_ = cleared_ = false;
        feeders_.clear();
        codes_.clear();
        note("reset");
    }

    std::vector<Verb> verbs() override {
        return {{"health", "cleared|disabled|enabled|unsupported|refusing",
                 "clear the health log, or set its state; refusing turns down the status and "
                 "information queries until enabled",
                 [this](const auto& arguments) { change(arguments.at(0)); }}};
    }

private:
    void change(const std::string& state) {
        if (state == "cleared") {
            cleared_ = true;
        } else if (state == "refusing") {
            // Kept apart from `state_`, which stays as it was; setting any of the three states
            // lifts the refusal.
            refusing_ = true;
        } else if (state == "disabled" || state == "enabled" || state == "unsupported") {
            state_ = state;
            refusing_ = false;
        } else {
            throw std::invalid_argument(state);
        }
        note(state);
    }

    int control(const Wire& request, Wire& answer) {
        const uint64_t subtype = request.le(12, 4);
        // Checked before the status query reads `cleared_`, so a clearing made while refusing is
        // still there to report afterwards.
        if (refusing_ && (subtype == 7 || subtype == 11)) return kRefused;
        switch (subtype) {
            case 7:  // information
                answer.put_le(28, 4, state_ == "disabled" ? 1 : 0);
                return 0;
            case 11:  // status, which tells of a clearing once
                if (!feeders_.contains(request.le(16, 4))) return kUnknownHandle;
                // One flag serves all feeders: the first to ask gets 0x8000, and the next gets 0
                // until the log is cleared again.
                answer.put_le(12, 4, std::exchange(cleared_, false) ? 0x8000 : 0);
                return 0;
            case 13:  // supported
                // Here the result itself is the reply, so 1 means supported, although it has the
                // same value as kRefused.
                return state_ == "unsupported" ? 0 : 1;
            default:
                return kRefused;
        }
    }

    // Records are taken in any state, so that one which should not have been sent shows.
    int command(const Wire& request, Wire& answer) {
        const uint64_t subtype = request.le(12, 4);
        // Comes before the size check because this request may have any length; the others must
        // fill exactly 1008 bytes.
        if (subtype == 13) return allocate_class(request);
        if (request.size() != kPacketSize) return kRefused;
        if (subtype == 1) return register_feeder(request, answer);

        // From here on each subtype needs a registered handle, so an unknown handle is reported
        // even when the subtype is unknown too.
        const auto feeder = feeders_.find(request.le(16, 4));
        if (feeder == feeders_.end()) return kUnknownHandle;
        switch (subtype) {
            case 2:
                // Has to precede the erase, which invalidates the iterator.
                note("unregistered feeder " + to_string(feeder->first));
                feeders_.erase(feeder);
                return 0;
            case 3:
                // Without bit 2 in the mask the feeder keeps the code it had.
                if ((request.le(20, 4) & 2) != 0) feeder->second.code = request.le(28, 4);
                return 0;
            case 4:
                return describe(request.le(20, 4), Wire(request.sub(28, request.le(24, 4))));
            case 6:
            case 7:
                // An array feeder takes records by subtype 7 and a plain one by subtype 6; the
                // other pairing is refused.
                if (feeder->second.array != (subtype == 7)) return kRefused;
                store(feeder->second, Wire(request.sub(32, request.le(20, 4))));
                return 0;
            default:
                return kRefused;
        }
    }

    int allocate_class(const Wire& request) {
        allocated_ = true;
        note("allocated class " + request.text(20, 32));
        return kTovClass;
    }

    int register_feeder(const Wire& request, Wire& answer) {
        if (!allocated_ || request.le(48, 4) != kTovClass) return kRefused;
        const bool array = (request.le(52, 4) & 0x8000000) != 0;
        feeders_[++last_handle_].array = array;
        // For an array the line reads like "registered feeder 1 for 4 x 32 bytes", with the count
        // from offset 60 and the size from 56.
        note("registered feeder " + to_string(last_handle_) + " for " +
             (array ? to_string(request.le(60, 4)) + " x " : "") + to_string(request.le(56, 4)) +
             " bytes");
        answer.put_le(12, 4, last_handle_);
        return 0;
    }

    int describe(uint64_t selection, const Wire& descriptor) {
        if (descriptor.u8(1) != kTovClass) return kRefused;
        const int code = descriptor.u8(2);
        const std::string name = descriptor.text(8);
        if (selection == 2) {
            // Replaces the whole entry, fields included, so a code has to be described before its
            // fields.
            codes_[code] = {name, {}};
            note("described code " + to_string(code) + " as " + name);
        } else if (selection == 3) {
            // The type is the high half of byte 4: 0x60 gives 6, which is printed in hex.
            // Describing the same field number again replaces the field.
            codes_[code].fields[descriptor.u8(3)] = {name, descriptor.u8(4) >> 4, descriptor.u8(5)};
        }
        return 0;
    }

    struct Feeder {
        bool array = false;
        int code = 0;
    };

    // A feeder that has not selected a code has code 0, which is looked up like any other.
    void store(const Feeder& feeder, const Wire& blob) const {
        const auto code = codes_.find(feeder.code);
        log_line("health", code != codes_.end() ? decode(code->second, blob, feeder.array)
                                                : "Undescribed code " + to_string(feeder.code));
    }

    std::string state_ = "enabled";
    bool cleared_ = false;
    bool refusing_ = false;
    bool allocated_ = false;
    // Raised before use, so handles start at 1, and kept over a reset, so a handle from before it
    // is not given out again.
    uint64_t last_handle_ = 0;
    std::map<uint64_t, Feeder> feeders_;
    std::map<int, Code> codes_;
};

}  // namespace

std::unique_ptr<Service> make_health_log(Processor& processor) {
    return std::make_unique<HealthLog>(processor);
}

}  // namespace sim
