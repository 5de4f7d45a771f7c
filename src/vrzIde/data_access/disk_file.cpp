#include "vrzIde/data_access/disk_file.h"

#include <cctype>
#include <optional>
#include <utility>

#include "common/text.h"

namespace {

constexpr size_t kPathLength = 255;
constexpr size_t kSerialNumberLength = 40;
constexpr size_t kModelLength = 40;
constexpr size_t kRevisionLength = 8;
constexpr size_t kStateLength = 31;

constexpr char kEmptyField[] = "-";

// A field is one word, so a blank, a control character, '%' and a lone "-" go as "%XX".
bool needs_escape(unsigned char letter, std::string_view text) {
    return letter <= ' ' || letter == '%' || letter >= 0x7F || text == kEmptyField;
}

std::string to_field(std::string_view text, size_t length) {
    if (text.empty()) return kEmptyField;
    text = text.substr(0, length);
    std::string field;
    for (const unsigned char letter : text) {
        field += needs_escape(letter, text) ? format("%%%02X", letter) : std::string(1, letter);
    }
    return field;
}

std::string from_field(std::string_view field, size_t length) {
    if (field == kEmptyField) return "";
    const auto is_hex = [](char letter) {
        return std::isxdigit(static_cast<unsigned char>(letter));
    };
    std::string text;
    for (size_t at = 0; at < field.size(); ++at) {
        const std::string_view code = field.substr(at + 1, 2);
        if (field[at] != '%' || code.size() != 2 || !is_hex(code[0]) || !is_hex(code[1])) {
            text += field[at];
            continue;
        }
        text += static_cast<char>(parse_int(code, 16).value_or(0));
        at += code.size();
    }
    return cut(text, length);
}

// Reads the two lines that follow `head`.
std::optional<SataDisk> parse_record(std::string_view head, Lines& lines) {
    const auto host = parse_int(word(head, 1));
    const auto number = parse_int(word(head, 3));
    if (!host || !number || *number < 1) return std::nullopt;
    const std::string_view name = lines.next_or_empty();
    if (word(name, 0) != "dname") return std::nullopt;
    const auto fields = words(lines.next_or_empty());
    if (fields.size() != 6) return std::nullopt;
    return SataDisk{
        .host = *host,
        .number = *number,
        .megabytes = parse_int(word(head, 5)).value_or(0),
        .device_path = from_field(word(name, 1), kPathLength),
        .serial_number = from_field(fields[0], kSerialNumberLength),
        .model = from_field(fields[1], kModelLength),
        .revision = from_field(fields[2], kRevisionLength),
        .path_state = from_field(fields[3], kStateLength),
        .solid_state = parse_int(fields[4]).value_or(0) != 0,
        .rated_temperature = parse_int(fields[5]).value_or(0),
    };
}

}  // namespace

std::string format_disk_record(const SataDisk& disk) {
    return format("Host %d  Disk %d Size %d \r\n", disk.host, disk.number, disk.megabytes) +
           format("dname %s \r\n", to_field(disk.device_path, kPathLength).c_str()) +
           format("%s  %s  %s  %s  %d  %d\r\n",
                  to_field(disk.serial_number, kSerialNumberLength).c_str(),
                  to_field(disk.model, kModelLength).c_str(),
                  to_field(disk.revision, kRevisionLength).c_str(),
                  to_field(disk.path_state, kStateLength).c_str(), disk.solid_state ? 1 : 0,
                  disk.rated_temperature);
}

std::vector<SataDisk> parse_disk_file(std::string text) {
    std::vector<SataDisk> disks;
    Lines lines(std::move(text));
    while (const auto head = lines.next()) {
        if (word(*head, 0) != "Host") continue;
        if (auto disk = parse_record(*head, lines)) disks.push_back(std::move(*disk));
    }
    return disks;
}
