// Cutting constructor bodies into entries: pure scanning, shared by the
// constructors and the JSON fast path so both read a body alike.
#include "core/entries.hpp"

#include <algorithm>
#include <array>

#include "core/syntax.hpp"
#include "core/utf8.hpp"

namespace lorvex {

namespace {

// A line ending after one of these words continues on the next line.
constexpr std::array<std::string_view, 36> kContinuationWords = {
    "map",
    "then",
    "some",
    "scan",
    "wait",
    "pluck",
    "every",
    "sumBy",
    "filter",
    "reduce",
    "onNull",
    "failIf",
    "groupBy",
    "flatMap",
    "orderBy",
    "countBy",
    "mapObject",
    "takeWhile",
    "dropWhile",
    "mapString",
    "firstWith",
    "partition",
    "someEntry",
    "distinctBy",
    "indexWhere",
    "splitWhere",
    "everyEntry",
    "nodeExists",
    "substringBy",
    "filterObject",
    "someCharacter",
    "mapLeafValues",
    "everyCharacter",
    "filterArrayLeafs",
    "countCharactersBy",
    "filterObjectLeafs",
};

constexpr std::array<std::string_view, 1> kIfWord = {"if"};

// The start of the character that ends at `end` (exclusive).
std::size_t char_start_before(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return start;
}

std::string_view last_word(std::string_view text) {
    std::size_t end = text.size();
    std::size_t pos = end;
    while (pos > 0) {
        std::size_t start = char_start_before(text, pos);
        std::size_t n = whitespace_length_at(text, start);
        if (n != 0 && start + n == pos) break;
        pos = start;
    }
    return text.substr(pos, end - pos);
}

// Whether the entry in progress ends at the line feed at `lf`.
bool ends_at_line_feed(std::string_view body, std::size_t entry_start, std::size_t lf) {
    std::string_view so_far = trim(body.substr(entry_start, lf - entry_start));
    if (so_far.ends_with(':')) return false;
    auto colon = split_once_top_level_char(so_far, ':');
    if (!colon || trim(colon->after).empty()) return false;
    std::string_view word = last_word(so_far);
    if (std::find(kContinuationWords.begin(), kContinuationWords.end(), word) !=
        kContinuationWords.end())
        return false;
    std::string_view rest = trim_start(body.substr(lf + 1));
    if (rest.empty()) return false;
    std::string_view line = rest.substr(0, rest.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return split_once_top_level_char(line, ':').has_value();
}

}  // namespace

std::optional<KeyAttributes> split_key_attributes(std::string_view key) {
    key = trim(key);
    if (!key.ends_with(')')) return std::nullopt;
    for (TopLevelScanner scan(key); !scan.done(); scan.advance()) {
        if (!scan.at_top_level() || !scan.continues_with("@(")) continue;
        std::size_t at = scan.position();
        auto close = find_matching_bracket(key, at + 1, '(', ')');
        std::string_view name = trim(key.substr(0, at));
        if (!close || *close != key.size() - 1 || name.empty()) return std::nullopt;
        return KeyAttributes{name, key.substr(at + 2, *close - at - 2)};
    }
    return std::nullopt;
}

std::optional<ConditionalEntry> split_conditional_entry(std::string_view text) {
    auto split = split_last_top_level_word_operator(text, kIfWord, true);
    if (!split || !split->left.starts_with('(')) return std::nullopt;
    auto close = find_matching_bracket(split->left, 0, '(', ')');
    if (!close || *close != split->left.size() - 1) return std::nullopt;
    return ConditionalEntry{split->left, split->right};
}

std::vector<std::string_view> split_object_entries(std::string_view body) {
    std::vector<std::string_view> entries;
    std::size_t start = 0;
    // The last line feed of the entry in progress asked about. One after it
    // with only blanks between reads the same text before and after it, so
    // it answers the same (no end) without reading them again: each answer
    // trims the entry so far, and a run of blank lines made that quadratic.
    std::optional<std::size_t> asked;
    for (TopLevelScanner scan(body); !scan.done(); scan.advance()) {
        char c = scan.current();
        if ((c != ',' && c != '\n') || !scan.at_top_level()) continue;
        std::size_t i = scan.position();
        bool ends = c == ',';
        if (!ends) {
            bool same = asked && *asked >= start &&
                        trim(body.substr(*asked + 1, i - *asked - 1)).empty();
            ends = !same && ends_at_line_feed(body, start, i);
            asked = i;
        }
        if (ends) {
            entries.push_back(body.substr(start, i - start));
            start = i + 1;
        }
    }
    entries.push_back(body.substr(start));
    return entries;
}

}  // namespace lorvex
