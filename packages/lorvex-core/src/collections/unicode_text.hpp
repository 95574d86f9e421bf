// Unicode character classes and full case mappings (ICU), and character
// positions in UTF-8 text, for the text built-ins.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

bool is_alphabetic_char(char32_t c);
bool is_lowercase_char(char32_t c);
bool is_uppercase_char(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric_char(char32_t c);

// Full mappings without a locale: one character may become several, and
// lower-casing a text turns a word-final capital sigma into the final sigma.
std::string unicode_upper(std::string_view text);
std::string unicode_lower(std::string_view text);
void append_upper_char(std::string& out, char32_t c);
void append_lower_char(std::string& out, char32_t c);

// A character starts at every byte that is not a UTF-8 continuation byte, as
// utf8_length counts them.
inline bool is_char_start(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// The byte position just past the character that starts at `pos`.
inline std::size_t next_char_end(std::string_view text, std::size_t pos) {
    ++pos;
    while (pos < text.size() && !is_char_start(text[pos])) ++pos;
    return pos;
}

// The byte offset of character `n` (the text's size when it has no more).
std::size_t char_offset(std::string_view text, std::size_t n);
// The characters of a text, each a view of its bytes.
std::vector<std::string_view> split_chars(std::string_view text);

}  // namespace lorvex
