// Wire formats by byte offset. The stand-in uses none of the programs' structures, so that a
// mistake in a layout cannot cancel itself out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sim {

// Reading past the end yields 0; writing past the end makes room.
struct Wire {
    std::string bytes;

    Wire() = default;
    explicit Wire(size_t size) : bytes(size, '\0') {}
    explicit Wire(std::string_view contents) : bytes(contents) {}
    Wire(const void* data, size_t size) : bytes(static_cast<const char*>(data), size) {}

    size_t size() const { return bytes.size(); }
    uint8_t u8(size_t at) const { return at < size() ? bytes[at] : 0; }
    std::string sub(size_t at, size_t length = std::string::npos) const {
        return at < size() ? bytes.substr(at, length) : "";
    }
    // Up to the first NUL.
    std::string text(size_t at, size_t length = std::string::npos) const {
        const std::string field = sub(at, length);
        return field.substr(0, field.find('\0'));
    }

    uint64_t le(size_t at, size_t width) const {
        uint64_t value = 0;
        while (width-- > 0) value = value << 8 | u8(at + width);
        return value;
    }
    uint64_t be(size_t at, size_t width) const {
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) value = value << 8 | u8(at + i);
        return value;
    }

    Wire& put(size_t at, std::string_view data) {
        bytes.resize(std::max(size(), at + data.size()));
        bytes.replace(at, data.size(), data);
        return *this;
    }
    Wire& put_u8(size_t at, uint8_t value) {
        return put(at, std::string(1, static_cast<char>(value)));
    }
    Wire& put_le(size_t at, size_t width, uint64_t value) {
        for (size_t i = 0; i < width; ++i, value >>= 8) put_u8(at + i, value);
        return *this;
    }
    Wire& put_be(size_t at, size_t width, uint64_t value) {
        for (; width-- > 0; value >>= 8) put_u8(at + width, value);
        return *this;
    }
    // A text field of a fixed width.
    Wire& put_text(size_t at, size_t width, std::string value, char padding = '\0') {
        value.resize(width, padding);
        return put(at, value);
    }

    void copy_to(void* buffer, size_t capacity) const {
        std::copy_n(bytes.data(), std::min(size(), capacity), static_cast<char*>(buffer));
    }
};

}  // namespace sim
