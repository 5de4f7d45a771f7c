// Taking listings apart. Nothing here reads outside its text or overflows on a long number.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);
[[gnu::format(printf, 1, 0)]] std::string vformat(const char* pattern, va_list arguments);

inline bool contains(std::string_view text, std::string_view piece) {
    return text.find(piece) != std::string_view::npos;
}

// At most the first `length` characters.
inline std::string cut(std::string_view text, size_t length) {
    return std::string(text.substr(0, length));
}

// The text from a column on; empty when the line is shorter.
inline std::string_view from_column(std::string_view text, size_t column) {
    return column < text.size() ? text.substr(column) : std::string_view();
}

// What follows or precedes the first `marker`. Without one, nothing follows and all precedes.
std::string_view after(std::string_view text, std::string_view marker);
std::string_view before(std::string_view text, std::string_view marker);
// What stands between the two markers, when both are there.
std::optional<std::string_view> between(std::string_view text, std::string_view opening,
                                        std::string_view closing);

std::string_view trim(std::string_view text);

// Words are separated by white space and counted from 0; a missing one is empty.
std::vector<std::string_view> words(std::string_view text);
std::string_view word(std::string_view text, size_t position);

// The number that the text starts with, after any white space; what follows it is ignored. Base 16
// accepts a leading "0x". A number out of range saturates.
std::optional<int64_t> parse_int64(std::string_view text, int base = 10);
std::optional<int> parse_int(std::string_view text, int base = 10);

// The five characters that XML reserves, as entities, and back. Another '&' stays as it is.
std::string xml_escaped(std::string_view text);
std::string xml_unescaped(std::string_view text);

// The value of a listing's line "   Label: value", given "Label:"; empty for another line.
std::string_view labelled(std::string_view line, std::string_view label);

// The one line reader. Lines come without their line feed and live as long as the reader.
class Lines {
public:
    explicit Lines(std::string text) : text_(std::move(text)) {}

    std::optional<std::string_view> next();
    // For listings read by position: past the end, every line is empty.
    std::string_view next_or_empty() { return next().value_or(""); }
    std::optional<std::string_view> next_containing(std::string_view piece);
    void skip(size_t count);
    void rewind() { position_ = 0; }
    bool at_end() const { return position_ >= text_.size(); }

private:
    std::string text_;
    size_t position_ = 0;
};
