// The header separator search, standing in until the script module lands.
#include <cstdint>

#include "core/script.hpp"
#include "core/utf8.hpp"

namespace lorvex {

namespace {

// Whether a white-space character ends exactly at byte `end`. It steps back over UTF-8
// continuation bytes to the first byte of the character before `end`, then checks that the white
// space measured there stops at `end`. It is true at the text's start.
bool whitespace_ends_at(std::string_view text, std::size_t end) {
    if (end == 0) return true;
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t n = whitespace_length_at(text, start);
    return n != 0 && start + n == end;
}

}  // namespace

// Scans the text once, keeping the bracket depth, the open quote with its escape state, and the
// block-comment depth; a "---" counts only at depth 0.
std::optional<std::pair<std::size_t, std::size_t>> find_header_separator(std::string_view text) {
    std::int32_t depth = 0;
    char quote = 0;
    bool escaped = false;
    std::int32_t comment_depth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        char n = i + 1 < text.size() ? text[i + 1] : '\0';
        bool has_next = i + 1 < text.size();
        if (comment_depth > 0) {
            if (c == '*' && has_next && n == '/') {
                --comment_depth;
                i += 2;
            } else if (c == '/' && has_next && n == '*') {
                ++comment_depth;
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        // Inside a quote, a backslash escapes the next character, so in `"\""` the inner quote
        // does not close it.
        if (quote != 0) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == quote) quote = 0;
            ++i;
            continue;
        }
        if (c == '/' && has_next && n == '*') {
            comment_depth = 1;
            i += 2;
            continue;
        }
        if (c == '/' && has_next && n == '/') {
            std::size_t line_end = text.find('\n', i + 2);
            // A line comment with no line feed after it runs to the end, so no separator can
            // follow.
            if (line_end == std::string_view::npos) return std::nullopt;
            i = line_end + 1;
            continue;
        }
        // Example: in "a\n---\nb" the dashes at 2 follow a line feed and precede one, giving (2,
        // 5).
        if (depth == 0 && text.substr(i, 3) == "---" && whitespace_ends_at(text, i) &&
            (i + 3 == text.size() || whitespace_length_at(text, i + 3) != 0)) {
            return std::pair{i, i + 3};
        }
        switch (c) {
            case '"':
            case '\'':
            case '`':
                quote = c;
                break;
            case '(':
            case '[':
            case '{':
                ++depth;
                break;
            case ')':
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
        ++i;
    }
    return std::nullopt;
}

}  // namespace lorvex
