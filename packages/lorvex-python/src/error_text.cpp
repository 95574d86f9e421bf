/*
 * Builds the texts of exceptions for failed native runs: a parse message gets a line and column
 * appended, and any other message is replaced by a fixed coercion text or a report of the first "}
 * name {" line in the script, or else kept as is. The reference report comes from a scan of the
 * script text alone, not from where the run failed.
 */
#include "error_text.hpp"

#include <algorithm>
#include <iterator>

#include "core/evaluator.hpp"
#include "core/utf8.hpp"

namespace lorvex {

namespace {

// ASCII only, so any byte of a multi-byte UTF-8 character ends an identifier.
bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A word the language writes between two operands ("} else {"): a line
// holding one between two braces is well formed, whatever failed.
bool joins_operands(std::string_view word) {
    static constexpr std::string_view kKeywords[] = {
        "else", "and", "or",     "default", "orElse",  "orElseTry", "as",
        "is",   "to",  "match",  "update",  "matches", "mod",       "pow"};
    auto among = [&](const auto& words) {
        return std::find(std::begin(words), std::end(words), word) != std::end(words);
    };
    // A match in any of the three lists marks the brace line as well formed.
    return among(kKeywords) || among(kLambdaWords) || among(kInfixValueWords);
}

}  // namespace

std::string_view collect_identifier(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_identifier_char(text[n])) ++n;
    return text.substr(0, n);
}

std::string append_parse_location(std::string_view message, std::string_view script,
                                  std::size_t line, std::size_t column) {
    std::size_t position = script.size();
    if (std::size_t pair = script.find(",,"); pair != std::string_view::npos) position = pair + 1;
    if (line > 0) {
        position = 0;
    } else {
        line = 1;
        column = 1;
    }
    for (std::size_t i = 0; i < position;) {
        if (script[i] == '\n') {
            ++line;
            column = 1;
            ++i;
        } else {
            decode_utf8(script, i);
            ++column;
        }
    }
    std::string text(message);
    text += " (line: ";
    text += std::to_string(line);
    text += ", column: ";
    text += std::to_string(column);
    text += ')';
    return text;
}

std::optional<std::string> find_unresolved_reference_text(std::string_view script) {
    std::size_t start = 0;
    std::size_t number = 1;
    // The <= lets an empty script still be scanned as one empty line.
    while (start <= script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string_view::npos) end = script.size();
        std::string_view line = script.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (std::size_t brace = line.find('}'); brace != std::string_view::npos) {
            std::string_view rest = trim_start(line.substr(brace + 1));
            std::string_view name = collect_identifier(rest);
            if (!name.empty() && !joins_operands(name) &&
                trim_start(rest.substr(name.size())).starts_with('{')) {
                // A 1-based byte offset of the name within the line, e.g. 5 for "  } foo {".
                std::size_t column = static_cast<std::size_t>(name.data() - line.data()) + 1;
                std::string text = "Unable to resolve reference of `";
                text += name;
                text += "`.\n\n";
                text += std::to_string(number);
                text += "| ";
                text += line;
                text += "\n\nLocation:\nmain (line: ";
                text += std::to_string(number);
                text += ", column: ";
                text += std::to_string(column);
                text += ')';
                return text;
            }
        }
        if (end == script.size()) break;
        start = end + 1;
        ++number;
    }
    return std::nullopt;
}

std::string choose_evaluation_error_text(std::string_view message, std::string_view script) {
    // This runs before the script scan, so a matching message gives the fixed text even when the
    // script has a "} name {" line.
    if (message.find("expected number, got") != std::string_view::npos ||
        (message.find("cannot coerce string") != std::string_view::npos &&
         message.find("to Number") != std::string_view::npos))
        return std::string(kCannedCoercionText);
    if (auto reference = find_unresolved_reference_text(script)) return std::move(*reference);
    return std::string(message);
}

}  // namespace lorvex
