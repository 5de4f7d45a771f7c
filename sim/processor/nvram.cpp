// IPMI, of which only the NVRAM command is known. The variables are kept in devices/nvram.json.
#include "sim/processor/services.h"
#include "sim/support/devices.h"
#include "sim/support/server_files.h"

namespace sim {
namespace {

constexpr uint8_t kInvalidCommand = 0xC1;
constexpr uint8_t kUnspecifiedError = 0xFF;

// Both start at the sub-type.
Wire access_variable(const Wire& request) {
    // Read again for each request, so an edited file counts from the next one. A missing file
    // reads as empty text, which fails to parse and ends as kUnspecifiedError in handle().
    const fs::path file = server_directory() / "devices/nvram.json";
    Json nvram = Json::parse(read_text(file));
    Json& variables = nvram.at("variables");
    const std::string name = request.text(3);
    Wire reply = Wire(4).put_u8(0, request.u8(0));

    // A nonzero status in the file is the whole answer, and comes before the write branch, so it
    // blocks writes too.
    if (const int status = nvram.at("status"); status != 0) return reply.put_u8(1, status);
    if (request.u8(0) == 5) {
        // The value follows three fixed bytes, the name and its terminator: a name of 4 letters
        // puts it at offset 8.
        const std::string value = request.sub(3 + name.size() + 1, request.le(1, 2));
        variables[name] = std::vector<uint8_t>(value.begin(), value.end());
        write_text(file, nvram.dump(2) + "\n");
        return reply;
    }
    // Checked first because operator[] would add a null entry for an unknown name.
    if (!variables.contains(name)) return reply.put_u8(1, 0x88);
    for (const uint8_t byte : variables[name]) reply.put_u8(reply.size(), byte);
    return reply.put_le(2, 2, variables[name].size());
}

class Nvram : public Service {
public:
    using Service::Service;

    bool handle(Connection& channel, const Wire& packet) override {
        // From here on the packet counts as taken: an unknown request is answered with
        // kInvalidCommand and not passed on to later services.
        if (command_of(packet) != 0 || service_of(packet) != 1) return false;
        // The function code is the upper six bits of the byte, and the reply carries the next
        // higher one: 0xD8 holds 0x36, and is answered with 0x37, which is 0xDC.
        const int netfn = packet.u8(8) >> 2;
        Wire reply = Wire(11).put_u8(8, (netfn + 1) << 2).put_u8(9, packet.u8(9));
        try {
            if (netfn == 0x36 && packet.u8(9) == 0x02) {
                reply.put(11, access_variable(Wire(packet.sub(10))).bytes);
            } else {
                reply.put_u8(10, kInvalidCommand);
            }
        } catch (const Json::exception& error) {
            log_line("tovsim", std::string("nvram: ") + error.what());
            // Byte 10 is written only on failure. The exception came before reply.put(), so no
            // part of an answer follows the code.
            reply.put_u8(10, kUnspecifiedError);
        }
        channel.send(make_packet(0x8000, seqno_of(packet), 1, reply));
        return true;
    }
};

}  // namespace

std::unique_ptr<Service> make_nvram(Processor& processor) {
    return std::make_unique<Nvram>(processor);
}

}  // namespace sim
