// The one way to read bytes that came from outside: a view that yields 0 past its end.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "wire structures are declared with native little-endian fields");

class Bytes {
public:
    static constexpr size_t kRest = SIZE_MAX;

    Bytes() = default;
    Bytes(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    Bytes(std::string_view text) : Bytes(text.data(), text.size()) {}
    Bytes(const std::string& text) : Bytes(text.data(), text.size()) {}
    Bytes(const char* text) : Bytes(std::string_view(text)) {}
    Bytes(const std::vector<uint8_t>& bytes) : Bytes(bytes.data(), bytes.size()) {}
    template <size_t N>
    Bytes(const std::array<uint8_t, N>& bytes) : Bytes(bytes.data(), N) {}

    // The memory of a wire structure.
    template <class Record>
    static Bytes of(const Record& record) {
        static_assert(std::is_trivially_copyable_v<Record> && !std::is_pointer_v<Record>);
        return {&record, sizeof record};
    }

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }

    uint8_t u8(size_t at) const { return at < size_ ? data_[at] : 0; }
    uint16_t le16(size_t at) const { return as<uint16_t>(at); }
    uint32_t le32(size_t at) const { return as<uint32_t>(at); }
    uint64_t le64(size_t at) const { return as<uint64_t>(at); }
    uint16_t be16(size_t at) const { return __builtin_bswap16(le16(at)); }
    uint32_t be32(size_t at) const { return __builtin_bswap32(le32(at)); }
    uint64_t be64(size_t at) const { return __builtin_bswap64(le64(at)); }

    // As much of the range as there is.
    Bytes sub(size_t at, size_t length = kRest) const {
        if (at >= size_) return {};
        return {data_ + at, std::min(length, size_ - at)};
    }

    // A wire structure, zero-filled where the bytes end early.
    template <class Record>
    Record as(size_t at = 0) const {
        static_assert(std::is_trivially_copyable_v<Record>);
        Record record{};
        sub(at).copy_to(&record, sizeof record);
        return record;
    }

    // Returns the number of bytes copied.
    size_t copy_to(void* buffer, size_t capacity) const {
        const size_t count = std::min(size_, capacity);
        if (count > 0) std::memcpy(buffer, data_, count);
        return count;
    }

    // Every byte, NULs included.
    std::string_view chars() const { return {reinterpret_cast<const char*>(data_), size_}; }

    // A text field, which ends at its first NUL but need not have one.
    std::string text(size_t at = 0, size_t length = kRest) const {
        const std::string_view field = sub(at, length).chars();
        return std::string(field.substr(0, field.find('\0')));
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

inline void append(std::vector<uint8_t>& buffer, Bytes bytes) {
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}
