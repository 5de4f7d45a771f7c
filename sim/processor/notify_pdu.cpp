/*
 * Encodes a trap notification from the bottom up: each helper returns a finished piece as a
 * string, varbind joins type code, name and value, and notify_pdu puts the header before the list.
 * Numbers go through number(), so byte order is decided in one place. Malformed words are not
 * checked for separately; at() and the std::sto functions throw, and nothing here catches it.
 */
#include "sim/processor/notify_pdu.h"

#include <map>
#include <sstream>

namespace sim {
namespace {

std::string number(uint64_t value, size_t width = 4) {
    return Wire().put_le(0, width, value).bytes;
}

std::vector<uint32_t> dotted_numbers(const std::string& text) {
    std::vector<uint32_t> numbers;
    std::istringstream stream(text.substr(text.starts_with('.') ? 1 : 0));
    for (std::string item; std::getline(stream, item, '.');) numbers.push_back(std::stoul(item));
    return numbers;
}

// An OID under 1.3.6.1.x, with x from 1 to 255, drops those five numbers and keeps x in the prefix
// byte. 1.3.6.1.2.1.1.3.0 becomes count 4, prefix 2, then 1, 1, 3, 0.
std::string object_id(const std::string& text) {
    const auto ids = dotted_numbers(text);
    const bool prefixed = ids.size() > 4 && ids[0] == 1 && ids[1] == 3 && ids[2] == 6 &&
                          ids[3] == 1 && ids[4] >= 1 && ids[4] <= 255;
    const size_t first = prefixed ? 5 : 0;
    Wire wire = Wire(4).put_u8(0, ids.size() - first).put_u8(1, prefixed ? ids[4] : 0);
    for (size_t i = first; i < ids.size(); ++i) wire.bytes += number(ids[i]);
    return wire.bytes;
}

std::string octets(const std::string& bytes) {
    // Negating the unsigned size gives the distance to the next multiple of four: 5 bytes get 3
    // zeros, 8 get none. The length in front leaves the padding out.
    return number(bytes.size()) + bytes + std::string(-bytes.size() % 4, '\0');
}

std::string value_of(char type, const std::string& text) {
    std::string bytes;
    switch (type) {
        case 'n':
            return "";
        case 'o':
            return object_id(text);
        case 's':
            return octets(text);
        case 'a':
            for (const uint32_t part : dotted_numbers(text)) bytes += number(part, 1);
            return octets(bytes);
        case 'x':
            // With an odd number of digits the last one makes a byte alone: "abc" gives 0xab,
            // 0x0c.
            for (size_t at = 0; at < text.size(); at += 2)
                bytes += number(std::stoul(text.substr(at, 2), nullptr, 16), 1);
            return octets(bytes);
        default:
            return number(std::stoll(text), type == 'C' ? 8 : 4);
    }
}

std::string varbind(const std::string& name, const std::string& type, const std::string& value) {
    static const std::map<std::string, int> kTypes = {{"i", 2},  {"s", 4},  {"x", 4},  {"n", 5},
                                                      {"o", 6},  {"a", 64}, {"c", 65}, {"u", 66},
                                                      {"t", 67}, {"C", 70}};
    // Throws std::out_of_range for an unknown or empty type, so type[0] below is a known letter.
    const int code = kTypes.at(type);
    return number(code) + object_id(name) + value_of(type[0], value);
}

}  // namespace

Wire notify_pdu(const std::vector<std::string>& words, uint32_t uptime) {
    std::string list = varbind("1.3.6.1.2.1.1.3.0", "t", std::to_string(uptime)) +
                       varbind("1.3.6.1.6.3.1.1.4.1.0", "o", words.at(0));
    // An incomplete last group of three makes at() throw.
    for (size_t i = 1; i < words.size(); i += 3)
        list += varbind(words[i], words.at(i + 1), words.at(i + 2));
    return Wire().put_u8(0, 1).put_u8(1, 12).put_le(16, 4, list.size()).put(20, list);
}

}  // namespace sim
