// The scan shared by the JSON reader and writers: the run of bytes that a
// string literal holds as they are, found eight bytes at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/utf8.hpp"

namespace lorvex {

// Bytes that end a plain run: controls, the quote, the backslash and every
// byte of a non-ASCII character.
inline bool is_json_string_stop_byte(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

// The high bit of each stop byte of the little-endian word `w`. Bits above
// the lowest true one may be spurious (borrows), so only the lowest is read.
inline std::uint64_t json_string_stop_bits(std::uint64_t w) {
    return escaped_byte_bits(w) | (w & 0x8080808080808080ULL);
}

// The index of the first stop byte at or after `i`, or `size`.
inline std::size_t skip_json_plain_bytes(const char* data, std::size_t size, std::size_t i) {
    static_assert(std::endian::native == std::endian::little);
    while (i + 8 <= size) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        if (std::uint64_t stops = json_string_stop_bits(w))
            return i + static_cast<std::size_t>(std::countr_zero(stops) >> 3);
        i += 8;
    }
    while (i < size && !is_json_string_stop_byte(static_cast<unsigned char>(data[i]))) ++i;
    return i;
}

}  // namespace lorvex
