// Strict UTF-8: well-formed sequences only (no overlong forms, no surrogates,
// nothing above U+10FFFF), for the readers and writers that must not pass
// malformed text on, and the lossy decoding of raw bytes into text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvex {

// The length of the leading part of a sequence at `pos` that is well formed
// so far (at least 1), and whether it is a complete character. An invalid
// lead byte gives length 1, incomplete; a sequence broken after its lead gives
// the lead and its valid continuation bytes: the "maximal subpart" that one
// replacement character stands for.
struct Utf8Prefix {
    std::size_t length;
    bool complete;
};

inline Utf8Prefix read_utf8_prefix(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) return {1, true};
    std::size_t need;
    unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t length = 1;
    for (std::size_t k = 0; k < need; ++k) {
        std::size_t i = pos + 1 + k;
        if (i >= text.size()) return {length, false};
        unsigned char c = byte(i);
        unsigned char lo = k == 0 ? low : 0x80;
        unsigned char hi = k == 0 ? high : 0xBF;
        if (c < lo || c > hi) return {length, false};
        ++length;
    }
    return {length, true};
}

inline bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        Utf8Prefix p = read_utf8_prefix(text, pos);
        if (!p.complete) return false;
        pos += p.length;
    }
    return true;
}

// Raw bytes as text: each maximal ill-formed subpart becomes U+FFFD.
inline std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        Utf8Prefix p = read_utf8_prefix(bytes, pos);
        if (p.complete)
            out.append(bytes.substr(pos, p.length));
        else
            out += "\xEF\xBF\xBD";
        pos += p.length;
    }
    return out;
}

}  // namespace lorvex
