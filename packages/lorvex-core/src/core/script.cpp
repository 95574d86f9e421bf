#include "core/script.hpp"

#include "core/syntax.hpp"
#include "core/utf8.hpp"

namespace lorvex {

namespace {

constexpr int kNoCharacter = -1;
constexpr int kNonAsciiCharacter = 0x100;

bool is_quote(char32_t c) { return c == '"' || c == '\'' || c == '`'; }

// Characters after which a "/" opens a regular-expression literal.
bool is_regex_opener(int last) {
    return last == kNoCharacter || last == '(' || last == ',' || last == ':' || last == '=' ||
           last == '[' || last == '{';
}

int significant_code(char32_t c) { return c < 0x80 ? static_cast<int>(c) : kNonAsciiCharacter; }

bool blank_before(std::string_view text, std::size_t pos) {
    if (pos == 0) return false;
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    std::size_t n = whitespace_length_at(text, start);
    return n != 0 && start + n == pos;
}

bool blank_at(std::string_view text, std::size_t pos) {
    return pos < text.size() && whitespace_length_at(text, pos) != 0;
}

// A quote character that is a whole option value of an output or input line
// (`quote='`): part of the directive, not the start of a string.
bool is_bare_directive_quote(std::string_view text, std::size_t pos) {
    if (pos == 0 || text[pos - 1] != '=') return false;
    if (pos + 1 < text.size() && !blank_at(text, pos + 1)) return false;
    if (find_directive_quoted_value_end(text, pos)) return false;
    std::size_t line_start = text.rfind('\n', pos);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    std::string_view line = trim_start(text.substr(line_start, pos - line_start));
    return line.starts_with("output ") || line.starts_with("input ");
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> find_header_separator(std::string_view text) {
    const std::size_t n = text.size();
    std::int64_t depth = 0;
    char quote = 0;
    bool escape = false;
    int comment_depth = 0;
    // The last character outside comments that is no blank, kept so that a
    // regex literal is skipped like a string: a quote or bracket inside one
    // must not hide the separator.
    int last = kNoCharacter;
    std::size_t i = 0;
    while (i < n) {
        char c = text[i];
        char next = i + 1 < n ? text[i + 1] : '\0';
        if (comment_depth > 0) {
            if (c == '*' && next == '/') {
                --comment_depth;
                i += 2;
            } else if (c == '/' && next == '*') {
                ++comment_depth;
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        if (quote != 0) {
            if (escape) {
                escape = false;
            } else if (c == '\\') {
                escape = true;
            } else if (c == quote) {
                quote = 0;
                last = static_cast<unsigned char>(c);
            }
            ++i;
            continue;
        }
        if (c == '/' && next == '*') {
            comment_depth = 1;
            i += 2;
            continue;
        }
        if (c == '/' && next == '/') {
            std::size_t line_feed = text.find('\n', i + 2);
            if (line_feed == std::string_view::npos) return std::nullopt;
            i = line_feed + 1;
            continue;
        }
        if (c == '-' && depth == 0 && text.substr(i, 3) == "---" && (i == 0 || blank_before(text, i)) &&
            (i + 3 == n || blank_at(text, i + 3)))
            return std::pair{i, i + 3};
        std::size_t after = i + 1;
        char32_t code = static_cast<unsigned char>(c);
        if (code >= 0x80) {
            after = i;
            code = decode_utf8(text, after);
        }
        if (is_quote(code) && !is_bare_directive_quote(text, i)) {
            quote = c;
        } else if (c == '/' && i + 1 < n &&
                   (is_regex_opener(last) || ends_with_infix_word(text.substr(0, i)))) {
            quote = '/';
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        }
        if (!is_unicode_whitespace(code)) last = significant_code(code);
        i = after;
    }
    return std::nullopt;
}

std::string strip_comments(std::string_view text) {
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    char quote = 0;
    bool escape = false;
    int comment_depth = 0;
    int last = kNoCharacter;
    std::size_t i = 0;
    while (i < n) {
        char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Never a character this routine looks for: one blank inside a
            // comment, copied elsewhere, and it ends a pending escape.
            std::size_t after = i;
            char32_t code = decode_utf8(text, after);
            if (comment_depth > 0) {
                out += ' ';
            } else {
                out.append(text.substr(i, after - i));
                if (quote != 0) {
                    escape = false;
                } else if (!is_unicode_whitespace(code)) {
                    last = kNonAsciiCharacter;
                }
            }
            i = after;
            continue;
        }
        char next = i + 1 < n ? text[i + 1] : '\0';
        if (comment_depth > 0) {
            if (c == '\n') {
                out += '\n';
                ++i;
            } else if (c == '*' && next == '/') {
                out += "  ";
                --comment_depth;
                i += 2;
            } else if (c == '/' && next == '*') {
                out += "  ";
                ++comment_depth;
                i += 2;
            } else {
                out += ' ';
                ++i;
            }
            continue;
        }
        ++i;
        if (quote != 0) {
            out += c;
            if (escape) {
                escape = false;
            } else if (c == '\\') {
                escape = true;
            } else if (c == quote) {
                quote = 0;
                last = static_cast<unsigned char>(c);
            }
            continue;
        }
        if (is_quote(static_cast<unsigned char>(c)) && !is_bare_directive_quote(text, i - 1)) {
            out += c;
            quote = c;
            last = static_cast<unsigned char>(c);
        } else if (c == '/' && next == '*') {
            out += "  ";
            comment_depth = 1;
            ++i;
        } else if (c == '/' && next == '/' && last != ':') {
            // A line comment; "http://" after a colon is a URI, not a comment.
            out += "  ";
            ++i;
            while (i < n && text[i] != '\n') {
                decode_utf8(text, i);
                out += ' ';
            }
        } else if (c == '/' && i < n && next != '*' && next != '/' &&
                   (is_regex_opener(last) || ends_with_infix_word(out))) {
            out += '/';
            quote = '/';
            last = '/';
        } else {
            out += c;
            if (!is_unicode_whitespace(static_cast<unsigned char>(c))) last = static_cast<unsigned char>(c);
        }
    }
    return out;
}

std::optional<std::size_t> find_directive_quoted_value_end(std::string_view text, std::size_t pos) {
    const char quote = text[pos];
    for (std::size_t i = pos + 1; i < text.size() && text[i] != '\n'; ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] != quote) continue;
        if (i + 1 == text.size() || blank_at(text, i + 1)) return i + 1;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> find_output_directive(std::string_view text) {
    constexpr std::string_view kOutputWord = "output ";
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (line.starts_with(kOutputWord)) return std::string(trim(line.substr(kOutputWord.size())));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

// What the output line is read from, comments stripped: the header, or the
// whole script when it has no separator.
std::string directive_part(std::string_view script,
                           const std::optional<std::pair<std::size_t, std::size_t>>& separator) {
    return strip_comments(separator ? script.substr(0, separator->first) : script);
}

}  // namespace

std::optional<std::string> read_output_directive(std::string_view script) {
    return find_output_directive(directive_part(script, find_header_separator(script)));
}

TextPlace advance_place(TextPlace from, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\n') {
            ++from.line;
            from.column = 1;
            ++i;
        } else {
            decode_utf8(text, i);
            ++from.column;
        }
    }
    return from;
}

ScriptParts split_script(std::string_view script) {
    ScriptParts parts;
    auto separator = find_header_separator(script);
    std::string header = directive_part(script, separator);
    parts.output = find_output_directive(header);
    std::string_view kept = trim(header);
    TextPlace kept_start =
        advance_place({}, std::string_view(header).substr(0, kept.data() - header.data()));
    if (separator) {
        parts.header = std::string(kept);
        parts.header_start = kept_start;
        std::string body = strip_comments(script.substr(separator->second));
        std::string_view body_kept = trim(body);
        parts.body_start =
            advance_place(advance_place({}, script.substr(0, separator->second)),
                          std::string_view(body).substr(0, body_kept.data() - body.data()));
        parts.body = std::string(body_kept);
    } else {
        parts.body = std::string(kept);
        parts.body_start = kept_start;
    }
    return parts;
}

}  // namespace lorvex
