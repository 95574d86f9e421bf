// UTF-8 decoding and Unicode white space, shared by every text routine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

// Decodes the character at `pos` and advances past it. A malformed sequence
// yields U+FFFD and advances one byte, so scanning always makes progress.
inline char32_t decode_utf8(std::string_view text, std::size_t& pos) {
    unsigned char c0 = static_cast<unsigned char>(text[pos]);
    if (c0 < 0x80) {
        ++pos;
        return c0;
    }
    int length = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 0;
    if (length == 0 || c0 > 0xF4 || pos + static_cast<std::size_t>(length) > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    char32_t code = c0 & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        code = (code << 6) | (c & 0x3F);
    }
    pos += static_cast<std::size_t>(length);
    return code;
}

inline void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The Unicode White_Space property, as a fixed table.
constexpr bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Byte length of the white space character starting at `pos`, or 0.
inline std::size_t whitespace_length_at(std::string_view text, std::size_t pos) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return is_unicode_whitespace(c) ? 1 : 0;
    std::size_t next = pos;
    char32_t code = decode_utf8(text, next);
    return is_unicode_whitespace(code) ? next - pos : 0;
}

inline std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t n = whitespace_length_at(text, pos);
        if (n == 0) break;
        pos += n;
    }
    return text.substr(pos);
}

inline std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t n = whitespace_length_at(text, start);
        if (n == 0 || start + n != end) break;
        end = start;
    }
    return text.substr(0, end);
}

inline std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// The words of a text: the runs of characters between Unicode white space.
// `skip(pos, start)` may carry the word that began at `start` over a span
// from `pos` (a quoted value, say), returning where the word goes on.
template <class Skip>
std::vector<std::string_view> split_words(std::string_view text, Skip&& skip) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (std::size_t n = whitespace_length_at(text, pos)) {
            pos += n;
            continue;
        }
        std::size_t start = pos;
        while (pos < text.size() && whitespace_length_at(text, pos) == 0) {
            std::optional<std::size_t> end = skip(pos, start);
            pos = end ? *end : pos + 1;
        }
        words.push_back(text.substr(start, pos - start));
    }
    return words;
}

inline std::vector<std::string_view> split_whitespace_words(std::string_view text) {
    return split_words(text, [](std::size_t, std::size_t) { return std::optional<std::size_t>(); });
}

// Whether every byte is ASCII (so the text is valid UTF-8 whose characters
// are its bytes); eight bytes at a time.
inline bool is_ascii_text(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    unsigned char any = 0;
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
    return (any & 0x80) == 0;
}

// The high bit of each byte of the little-endian word `w` that a quoted text
// escapes: a control, the quote or the backslash. Bits above the lowest true
// one may be spurious (borrows), so only the lowest, or whether any, is read.
inline std::uint64_t escaped_byte_bits(std::uint64_t w) {
    constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    auto zero_bytes = [](std::uint64_t x) { return (x - kEveryByte) & ~x & kHighBits; };
    return ((w - 0x20 * kEveryByte) & ~w & kHighBits) | zero_bytes(w ^ ('"' * kEveryByte)) |
           zero_bytes(w ^ ('\\' * kEveryByte));
}

// Whether `text` equals `lower_word` (written in lower case) in any ASCII letter case.
inline bool equals_ascii_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i]) return false;
    }
    return true;
}

// Number of Unicode scalar values in a UTF-8 text.
inline std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace lorvex
