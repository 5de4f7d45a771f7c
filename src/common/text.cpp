#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <iterator>
#include <utility>

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

std::string_view trim_front(std::string_view text) {
    return from_column(text, text.find_first_not_of(kWhiteSpace));
}

// Removes the first word from `text` and returns it.
std::string_view take_word(std::string_view& text) {
    text = trim_front(text);
    const std::string_view first = text.substr(0, text.find_first_of(kWhiteSpace));
    text.remove_prefix(first.size());
    return first;
}

constexpr std::pair<char, std::string_view> kXmlEntities[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};

}  // namespace

std::string xml_escaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        const auto* entity = std::find_if(std::begin(kXmlEntities), std::end(kXmlEntities),
                                          [&](const auto& known) { return known.first == c; });
        if (entity != std::end(kXmlEntities)) {
            escaped += entity->second;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string xml_unescaped(std::string_view text) {
    std::string plain;
    while (!text.empty()) {
        const auto* entity =
            std::find_if(std::begin(kXmlEntities), std::end(kXmlEntities),
                         [&](const auto& known) { return text.starts_with(known.second); });
        const bool known = entity != std::end(kXmlEntities);
        plain += known ? entity->first : text.front();
        text.remove_prefix(known ? entity->second.size() : 1);
    }
    return plain;
}

std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    std::string text = vformat(pattern, arguments);
    va_end(arguments);
    return text;
}

std::string vformat(const char* pattern, va_list arguments) {
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, pattern, measuring);
    va_end(measuring);
    std::string text(std::max(length, 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, pattern, arguments);
    return text;
}

std::string_view after(std::string_view text, std::string_view marker) {
    const size_t at = text.find(marker);
    return at == std::string_view::npos ? std::string_view() : text.substr(at + marker.size());
}

std::string_view before(std::string_view text, std::string_view marker) {
    return text.substr(0, text.find(marker));
}

std::optional<std::string_view> between(std::string_view text, std::string_view opening,
                                        std::string_view closing) {
    const std::string_view rest = after(text, opening);
    if (!contains(rest, closing)) return std::nullopt;
    return before(rest, closing);
}

std::string_view trim(std::string_view text) {
    text = trim_front(text);
    return text.substr(0, text.find_last_not_of(kWhiteSpace) + 1);
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    for (auto next = take_word(text); !next.empty(); next = take_word(text)) found.push_back(next);
    return found;
}

std::string_view word(std::string_view text, size_t position) {
    for (; position > 0; --position) take_word(text);
    return take_word(text);
}

std::optional<int64_t> parse_int64(std::string_view text, int base) {
    text = trim_front(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    int64_t value = 0;
    const std::errc error = std::from_chars(text.data(), text.data() + text.size(), value, base).ec;
    if (error == std::errc::invalid_argument) return std::nullopt;
    if (error == std::errc::result_out_of_range) return text[0] == '-' ? INT64_MIN : INT64_MAX;
    return value;
}

std::optional<int> parse_int(std::string_view text, int base) {
    const auto value = parse_int64(text, base);
    if (!value) return std::nullopt;
    return static_cast<int>(std::clamp<int64_t>(*value, INT_MIN, INT_MAX));
}

std::string_view labelled(std::string_view line, std::string_view label) {
    line = trim_front(line);
    return line.starts_with(label) ? trim(line.substr(label.size())) : std::string_view();
}

std::optional<std::string_view> Lines::next() {
    if (at_end()) return std::nullopt;
    const std::string_view line = before(std::string_view(text_).substr(position_), "\n");
    position_ += line.size() + 1;
    return line;
}

std::optional<std::string_view> Lines::next_containing(std::string_view piece) {
    while (const auto line = next()) {
        if (contains(*line, piece)) return line;
    }
    return std::nullopt;
}

void Lines::skip(size_t count) {
    while (count > 0 && next()) --count;
}
