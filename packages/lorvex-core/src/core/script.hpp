// Splitting a script into header and body, comments and the output line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lorvex {

// A line and column in a script, from 1: a line feed starts a line, every
// other character (not byte) moves one column.
struct TextPlace {
    std::size_t line = 1;
    std::size_t column = 1;
};
// The place just past `text` when it begins at `from`.
TextPlace advance_place(TextPlace from, std::string_view text);

// Header and body are copies (comments blanked, one blank per character, so
// every line and column stays where it was) with the places where they begin.
struct ScriptParts {
    std::string header;
    std::string body;
    std::optional<std::string> output;
    TextPlace header_start;
    TextPlace body_start;
};

ScriptParts split_script(std::string_view script);
// The output line's text after "output", as `split_script` reads it (comments
// stripped), without splitting the body.
std::optional<std::string> read_output_directive(std::string_view script);
// (start, end) of the first "---" separator outside brackets, string and
// regex literals and comments, with a blank or a text edge on both sides.
std::optional<std::pair<std::size_t, std::size_t>> find_header_separator(std::string_view text);
std::string strip_comments(std::string_view text);
std::optional<std::string> find_output_directive(std::string_view text);
// Just past the closing quote of an output option value quoted at `pos`
// (`separator=" "`): the first unescaped quote of its kind on the line, when
// white space or the line's end follows it. None for a quote that is the
// whole value itself (`quote='`).
std::optional<std::size_t> find_directive_quoted_value_end(std::string_view text, std::size_t pos);

}  // namespace lorvex
