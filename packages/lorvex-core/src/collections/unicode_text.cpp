/*
 * Answers Unicode character-class questions through ICU properties and performs case mapping with
 * an empty locale. A pure-ASCII text is mapped byte by byte; any other text is decoded from UTF-8
 * into UTF-16 chunks, handed to an ICU case mapper, and encoded back to UTF-8. Character positions
 * are found by skipping continuation bytes, without decoding.
 */
#include "collections/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/utf8.hpp"

namespace lorvex {

namespace {

// ICU works on UTF-16 lengths that fit an int32_t; longer texts are mapped
// in pieces cut between characters.
constexpr std::size_t kCaseMapChunk = std::size_t{1} << 24;

void append_utf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Code points above the BMP become a surrogate pair: for U+1F600, c becomes 0xF600, the
        // high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

void append_from_utf16(std::string& out, const char16_t* units, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        char32_t c = units[i];
        // A high surrogate joins the next unit only when that unit is a low surrogate; any
        // unpaired surrogate is written as U+FFFD, so the output is always valid UTF-8.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
}

using CaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

void map_utf16(std::string& out, const std::u16string& source, CaseMapper mapper) {
    if (source.empty()) return;
    auto* src = reinterpret_cast<const UChar*>(source.data());
    auto length = static_cast<int32_t>(source.size());
    // The first buffer is 1.5 times the source plus 8 units, since one character may map to
    // several; for 10 units that is 23.
    std::u16string mapped(source.size() + source.size() / 2 + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = mapper(reinterpret_cast<UChar*>(mapped.data()),
                          static_cast<int32_t>(mapped.size()), src, length, "", &status);
    // On overflow ICU returns the size it needs, so a second call with exactly that size is
    // enough.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        mapped.assign(static_cast<std::size_t>(size), u'\0');
        status = U_ZERO_ERROR;
        size = mapper(reinterpret_cast<UChar*>(mapped.data()), size, src, length, "", &status);
    }
    if (U_FAILURE(status)) {
        // A mapping ICU cannot perform leaves the text as it was.
        append_from_utf16(out, source.data(), source.size());
        return;
    }
    append_from_utf16(out, mapped.data(), static_cast<std::size_t>(size));
}

std::string map_case(std::string_view text, CaseMapper mapper) {
    std::string out;
    out.reserve(text.size());
    std::u16string chunk;
    std::size_t pos = 0;
    while (pos < text.size()) {
        chunk.clear();
        // Whole characters are appended, so a chunk may run one unit past the limit but never ends
        // inside a surrogate pair.
        while (pos < text.size() && chunk.size() < kCaseMapChunk)
            append_utf16(chunk, decode_utf8(text, pos));
        map_utf16(out, chunk, mapper);
    }
    return out;
}

void append_mapped_char(std::string& out, char32_t c, CaseMapper mapper) {
    std::u16string one;
    append_utf16(one, c);
    map_utf16(out, one, mapper);
}

}  // namespace

bool is_alphabetic_char(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_lowercase_char(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_uppercase_char(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_numeric_char(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

namespace {

// ASCII maps letter by letter in every locale-free mapping; only other
// texts need ICU's full rules.
std::optional<std::string> map_ascii_case(std::string_view text, char from, char to) {
    std::string out(text);
    for (char& c : out) {
        // Any byte of 0x80 or more gives up, so the caller falls back to the full ICU mapping of
        // the whole text.
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        // from + 25 is the last letter of the range, 'z' or 'Z'.
        if (c >= from && c <= static_cast<char>(from + 25)) c = static_cast<char>(c - from + to);
    }
    return out;
}

}  // namespace

std::string unicode_upper(std::string_view text) {
    if (auto ascii = map_ascii_case(text, 'a', 'A')) return std::move(*ascii);
    return map_case(text, u_strToUpper);
}

std::string unicode_lower(std::string_view text) {
    if (auto ascii = map_ascii_case(text, 'A', 'a')) return std::move(*ascii);
    return map_case(text, u_strToLower);
}

void append_upper_char(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return;
    }
    append_mapped_char(out, c, u_strToUpper);
}

void append_lower_char(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return;
    }
    append_mapped_char(out, c, u_strToLower);
}

std::size_t char_offset(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    // Stops at the end of the text, so an n beyond the character count yields text.size(); with n
    // of 0 the result is 0.
    for (std::size_t i = 0; i < n && pos < text.size(); ++i) pos = next_char_end(text, pos);
    return pos;
}

std::vector<std::string_view> split_chars(std::string_view text) {
    std::vector<std::string_view> chars;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = next_char_end(text, pos);
        chars.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return chars;
}

}  // namespace lorvex
