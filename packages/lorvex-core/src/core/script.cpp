#include "core/script.hpp"

#include <algorithm>
#include <vector>

#include "core/syntax.hpp"
#include "core/utf8.hpp"

namespace lorvex {

namespace {

bool is_quote(char32_t c) { return c == '"' || c == '\'' || c == '`'; }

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

namespace {

struct ByteRange {
    std::size_t begin;
    std::size_t end;
};

// The script's comments, found by the scanner every other reading walks, so
// that a literal (a string with its interpolations, a regex, a date) hides
// a comment mark or a separator alike everywhere. The scan reads a copy in
// which each comment found is blanked byte for byte, line feeds kept, so a
// regex after a comment sees what came before the comment. A "//" right
// after a ":" starts no comment when `uri_after_colon` is set ("http://").
// Stops early where `stop` answers true for a top-level position.
template <typename Stop>
std::vector<ByteRange> find_comments(std::string_view text, bool uri_after_colon, Stop stop) {
    std::vector<ByteRange> comments;
    std::string work(text);
    auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (work[i] != '\n') work[i] = ' ';
        comments.push_back({from, to});
    };
    const std::size_t n = work.size();
    // Whether the text before `i`, trailing white space trimmed, ends with
    // ":". Each question walks back only to the one before: comments blanked
    // one after another leave long runs of blanks, and walking them all
    // again at each "//" made many comment lines quadratic.
    std::size_t asked = 0, solid_end = 0;
    auto colon_before = [&](std::size_t i) {
        std::size_t end = asked + trim_end(std::string_view(work).substr(asked, i - asked)).size();
        if (end > asked) solid_end = end;
        asked = i;
        return solid_end > 0 && work[solid_end - 1] == ':';
    };
    TopLevelScanner scan(work);
    while (!scan.done()) {
        std::size_t i = scan.position();
        char c = work[i];
        if (!scan.in_literal()) {
            char next = i + 1 < n ? work[i + 1] : '\0';
            if (c == '/' && next == '*') {
                int nesting = 0;
                std::size_t j = i;
                while (j < n) {
                    if (work[j] == '/' && j + 1 < n && work[j + 1] == '*') {
                        ++nesting;
                        j += 2;
                    } else if (work[j] == '*' && j + 1 < n && work[j + 1] == '/') {
                        j += 2;
                        if (--nesting == 0) break;
                    } else {
                        ++j;
                    }
                }
                blank(i, j);
                continue;
            }
            if (c == '/' && next == '/' && !(uri_after_colon && colon_before(i))) {
                std::size_t line_feed = work.find('\n', i);
                blank(i, line_feed == std::string::npos ? n : line_feed);
                continue;
            }
            // A bare quote option value opens no string.
            if (is_quote(static_cast<unsigned char>(c)) && is_bare_directive_quote(text, i)) {
                work[i] = ' ';
                continue;
            }
            if (stop(scan)) break;
        }
        scan.advance();
    }
    return comments;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> find_header_separator(std::string_view text) {
    std::optional<std::pair<std::size_t, std::size_t>> found;
    find_comments(text, false, [&](const TopLevelScanner& scan) {
        std::size_t i = scan.position();
        if (scan.depth() != 0 || !scan.continues_with("---")) return false;
        std::string_view work = scan.text();
        if ((i == 0 || blank_before(work, i)) && (i + 3 == work.size() || blank_at(work, i + 3)))
            found = std::pair{i, i + 3};
        return found.has_value();
    });
    return found;
}

std::string strip_comments(std::string_view text) {
    std::vector<ByteRange> comments =
        find_comments(text, true, [](const TopLevelScanner&) { return false; });
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const ByteRange& comment : comments) {
        out.append(text.substr(copied, comment.begin - copied));
        // One blank per character, line feeds kept.
        for (std::size_t i = comment.begin; i < comment.end;) {
            out += text[i] == '\n' ? '\n' : ' ';
            decode_utf8(text, i);
        }
        copied = comment.end;
    }
    out.append(text.substr(copied));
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
    // A line that begins inside a string running over lines is the string's.
    std::vector<std::size_t> outside;
    find_comments(text, true, [&](const TopLevelScanner& scan) {
        std::size_t i = scan.position();
        if (i == 0 || text[i - 1] == '\n') outside.push_back(i);
        return false;
    });
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (line.starts_with(kOutputWord) &&
            std::binary_search(outside.begin(), outside.end(), start))
            return std::string(trim(line.substr(kOutputWord.size())));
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
