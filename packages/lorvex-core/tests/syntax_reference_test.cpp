// The one-pass scanners against direct, position-by-position readings of
// their rules, over many generated texts: the splits must agree exactly.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.hpp"
#include "core/utf8.hpp"

namespace lorvex {
namespace {

// Only these three delimiters make a string. '/' and '|' also open literals, but is_regex_start
// and is_temporal_start decide those, and only the strings allow '$(' interpolation below.
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// What a fresh scan from `from` knows before `p`: the open literal, the
// depths, and the interpolations open inside strings (each keeps the state
// of the string around it).
struct RefState {
    // Saved when an interpolation opens: the string's quote and the depths outside it. The
    // interpolation's closing ')' restores them.
    struct Around {
        char quote;
        long depth, type_depth;
    };
    // 0 outside any literal; otherwise the character that opened it, which may be '/' for a regex
    // or '|' for a date-time.
    char quote = 0;
    // depth counts '(', '[' and '{' together and can go negative after a stray closer, which then
    // keeps top_level false.
    long depth = 0, type_depth = 0;
    std::vector<Around> around;
    // An open interpolation counts as literal even though quote was reset to 0 inside it.
    bool in_literal() const { return quote != 0 || !around.empty(); }
    bool top_level() const { return quote == 0 && depth == 0 && type_depth == 0 && around.empty(); }
};

// Reads from `from` up to, but not including, `p`, one UTF-8 character at a time; a p past the end
// just ends the scan. Inside a literal only escapes, the closing delimiter and, in strings, '$('
// matter. Outside a literal, quotes open literals, and brackets and type-argument angles change
// the depths.
RefState reference_state(std::string_view text, std::size_t from, std::size_t p) {
    RefState s;
    bool escape = false;
    // In "a$(x)" the '$' at 2 sets this, so the '(' at 3 opens an interpolation.
    std::size_t dollar_at = std::string_view::npos;  // an unescaped "$" in a string
    for (std::size_t i = from; i < p && i < text.size();) {
        std::size_t next = i;
        // next moves past the whole UTF-8 character, while c takes only its first byte. For a
        // multi-byte character that byte is never an ASCII delimiter.
        decode_utf8(text, next);
        char c = text[i];
        if (s.quote != 0) {
            bool string = is_quote(s.quote);
            // The !escape test keeps a backslash-escaped '$' from being recorded.
            if (string && c == '$' && !escape) dollar_at = i;
            if (escape) {
                escape = false;
            } else if (string && c == '(' && dollar_at + 1 == i) {
                // The interpolation body is scanned as fresh code at depth 0, while the string's
                // own state waits on the stack.
                s.around.push_back({s.quote, s.depth, s.type_depth});
                s.quote = 0;
                s.depth = s.type_depth = 0;
            } else if (c == '\\') {
                escape = true;
            } else if (c == s.quote) {
                s.quote = 0;
            }
        } else if (is_quote(c)) {
            s.quote = c;
        } else if (c == '/' && is_regex_start(text, i)) {
            s.quote = '/';
        } else if (c == '|' && is_temporal_start(text, i)) {
            s.quote = '|';
        } else if (c == ')' && s.depth == 0 && !s.around.empty()) {
            s.quote = s.around.back().quote;
            s.depth = s.around.back().depth;
            s.type_depth = s.around.back().type_depth;
            s.around.pop_back();
        } else if (c == '(' || c == '[' || c == '{') {
            ++s.depth;
        } else if (c == ')' || c == ']' || c == '}') {
            // This can drop below zero: in "a), b" the ',' sees depth -1 and is not at top level.
            --s.depth;
        } else if (c == '<' && is_type_args_start(text, i)) {
            ++s.type_depth;
        } else if (c == '>' && s.type_depth > 0) {
            --s.type_depth;
        }
        i = next;
    }
    return s;
}

// Top level at `p`, by a fresh scan of the characters before it.
bool reference_top_level(std::string_view text, std::size_t p) {
    return reference_state(text, 0, p).top_level();
}

// Character starts of a text.
std::vector<std::size_t> positions(std::string_view text) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < text.size();) {
        out.push_back(i);
        decode_utf8(text, i);
    }
    return out;
}

bool blank_before(std::string_view text, std::size_t p) {
    // True when the character just before p is blank as trim_end judges it, that is, when trimming
    // the prefix shortens it. False at position 0.
    return p > 0 && trim_end(text.substr(0, p)).size() != p;
}
bool blank_after(std::string_view text, std::size_t p) {
    // The mirror of blank_before, using trim_start on the rest of the text. False at the end of
    // the text.
    return p < text.size() && trim_start(text.substr(p)).size() != text.size() - p;
}

// Always returns at least one piece, untrimmed. A separator at the very end leaves an empty last
// piece, so "a," gives "a" and "".
std::vector<std::string_view> ref_split_top_level(std::string_view text, char c) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (std::size_t p : positions(text)) {
        if (text[p] == c && reference_top_level(text, p)) {
            pieces.push_back(text.substr(from, p - from));
            from = p + 1;
        }
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

std::optional<TextSplit> ref_split_once_char(std::string_view text, char c) {
    for (std::size_t p : positions(text)) {
        if (text[p] != c || !reference_top_level(text, p)) continue;
        // For ':', a colon with another colon on either side is part of '::' and is passed over,
        // so a::b never splits.
        if (c == ':' && ((p > 0 && text[p - 1] == ':') || (p + 1 < text.size() && text[p + 1] == ':')))
            continue;
        return TextSplit{text.substr(0, p), text.substr(p + 1)};
    }
    return std::nullopt;
}

// Candidates come from a raw find that restarts one byte past the last hit. A candidate must be
// bounded by blanks or the text's ends and lie at top level, and the first that passes wins, with
// both sides trimmed. This lets "band and c" reject the 'and' inside 'band'.
std::optional<TextSplit> ref_split_keyword(std::string_view text, std::string_view k) {
    for (std::size_t p = text.find(k); p != std::string_view::npos; p = text.find(k, p + 1)) {
        if (p > 0 && !blank_before(text, p)) continue;
        if (p + k.size() < text.size() && !blank_after(text, p + k.size())) continue;
        if (!reference_top_level(text, p)) continue;
        return TextSplit{trim(text.substr(0, p)), trim(text.substr(p + k.size()))};
    }
    return std::nullopt;
}

std::optional<TextSplit> ref_split_arrow(std::string_view text) {
    // The first top-level '->' wins, and the untrimmed text is kept on both sides.
    for (std::size_t p = text.find("->"); p != std::string_view::npos; p = text.find("->", p + 1))
        if (reference_top_level(text, p)) return TextSplit{text.substr(0, p), text.substr(p + 2)};
    return std::nullopt;
}

// Every top-level position is tried, and a later fit replaces any earlier record, so operators
// group to the left. At a single position the first listed operator that fits wins, which is why
// '++' must be listed before '+'.
std::optional<OperatorSplit> ref_split_last_operator(std::string_view text,
                                                     std::span<const std::string_view> ops) {
    std::optional<OperatorSplit> record;
    for (std::size_t p : positions(text)) {
        if (!reference_top_level(text, p)) continue;
        for (std::string_view op : ops) {
            if (!text.substr(p).starts_with(op)) continue;
            // A '<' that opens type arguments is not a comparison.
            if (op == "<" && is_type_args_start(text, p)) continue;
            // A '<' or '>' that starts a doubled pair such as '>>' is not a comparison.
            if ((op == "<" || op == ">") && text.substr(p).starts_with(std::string(2, op[0])))
                continue;
            // An operand must stand to the left, so a sign at the start or after another operator
            // is never a split point.
            if (!is_after_operand(text, p)) continue;
            record = OperatorSplit{trim(text.substr(0, p)), op, trim(text.substr(p + op.size()))};
            break;
        }
    }
    // An empty side cancels the split entirely instead of falling back to an earlier operator: "1
    // + 2 -" gives none.
    if (record && (record->left.empty() || record->right.empty())) return std::nullopt;
    return record;
}

// A word needs a blank or the text's start before it, and after it a blank, the text's end or,
// when paren is set, a '('. It must also lie at top level and not follow a lambda arrow. Across
// all words the rightmost start wins.
std::optional<OperatorSplit> ref_split_last_word(std::string_view text,
                                                 std::span<const std::string_view> words, bool paren) {
    std::optional<std::size_t> at;
    std::optional<OperatorSplit> record;
    for (std::string_view w : words) {
        for (std::size_t p = text.find(w); p != std::string_view::npos; p = text.find(w, p + 1)) {
            std::size_t end = p + w.size();
            if (p > 0 && !blank_before(text, p)) continue;
            if (!(end == text.size() || blank_after(text, end) || (paren && text[end] == '(')))
                continue;
            if (!reference_top_level(text, p)) continue;
            // A top-level '->' before the word puts the word inside a lambda body. So "xs map (x)
            // -> x filter y" splits only at map.
            if (ref_split_arrow(text.substr(0, p))) continue;
            // Only a start strictly further right replaces the record; at an equal start the word
            // listed first stays.
            if (at && *at >= p) continue;
            at = p;
            record = OperatorSplit{trim(text.substr(0, p)), w, trim(text.substr(end))};
        }
    }
    if (record && (record->left.empty() || record->right.empty())) return std::nullopt;
    return record;
}

// Only '++' and '--' count, and only up to the first top-level arrow, since what follows belongs
// to a lambda body. The last qualifying position before that limit wins.
std::optional<OperatorSplit> ref_split_concat(std::string_view text) {
    auto arrow = ref_split_arrow(text);
    std::size_t limit = arrow ? arrow->before.size() : text.size();
    std::optional<OperatorSplit> record;
    for (std::size_t p : positions(text)) {
        if (p > limit) break;
        if (!reference_top_level(text, p)) continue;
        for (std::string_view op : {std::string_view("++"), std::string_view("--")})
            if (text.substr(p).starts_with(op) && is_after_operand(text, p))
                record = OperatorSplit{trim(text.substr(0, p)), op, trim(text.substr(p + 2))};
    }
    if (record && (record->left.empty() || record->right.empty())) return std::nullopt;
    return record;
}

// Counts only the requested bracket kind and skips positions inside literals, as seen by a scan
// that starts at `start`, so a quote or slash before start has no effect. A closer met first drops
// depth to -1 and never matches, so ")(" from 0 gives none.
std::optional<std::size_t> ref_matching(std::string_view text, std::size_t start, char open, char close) {
    long depth = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (reference_state(text, start, i).in_literal()) continue;
        if (text[i] == open) {
            ++depth;
        } else if (text[i] == close && --depth == 0) {
            return i;
        }
    }
    return std::nullopt;
}

// Parentheses inside literals count for nothing.
std::string_view ref_strip_parens(std::string_view text) {
    // Peels one layer per round while the text is wrapped. If the first '(' closes before the last
    // character, as in "(a) + (b)", the parentheses belong to two groups and the text comes back
    // as it is.
    while (!text.empty() && text.front() == '(' && text.back() == ')') {
        long depth = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (reference_state(text, 0, i).in_literal()) continue;
            if (text[i] == '(') ++depth;
            if (text[i] == ')' && --depth == 0 && i + 1 != text.size()) return text;
        }
        // With unbalanced parentheses inside, no layer can be removed.
        if (depth != 0) return text;
        // Trims after each layer, so "( ( a ) )" reaches "a", while text that is never peeled
        // keeps its blanks.
        text = trim(text.substr(1, text.size() - 2));
    }
    return text;
}

// Only a text ending in ']' qualifies. The rightmost top-level '[' is taken, stepping back past
// any '[' that sits in a literal or a nested bracket: "a[0][b[1]]" skips the '[' at 6 and splits
// at 4.
std::optional<TextSplit> ref_index_access(std::string_view text) {
    if (text.empty() || text.back() != ']') return std::nullopt;
    // After trying position 0 the loop ends, since searching from p - 1 there would wrap around.
    for (std::size_t p = text.rfind('['); p != std::string_view::npos; p = p ? text.rfind('[', p - 1) : std::string_view::npos)
        if (reference_top_level(text, p))
            return TextSplit{trim(text.substr(0, p)), trim(text.substr(p + 1, text.size() - p - 2))};
    return std::nullopt;
}

// One object constructor, date-time literal or string literal.
bool ref_whole_literal(std::string_view text) {
    // A trailing ')' or ']' rules out a whole literal. An object constructor must have its first
    // '{' matched by the last character. A date-time needs a valid start and no other '|'. A
    // quoted literal must stay open at every inner position and close exactly at the end.
    if (text.size() < 2 || text.back() == ')' || text.back() == ']') return false;
    if (text.front() == '{' && text.back() == '}')
        return ref_matching(text, 0, '{', '}') == text.size() - 1;
    if (text.front() == '|' && text.back() == '|')
        return is_temporal_start(text, 0) && text.find('|', 1) == text.size() - 1;
    if (!is_quote(text.front()) || text.back() != text.front()) return false;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (!reference_state(text, 0, i).in_literal()) return false;
    return !reference_state(text, 0, text.size()).in_literal();
}

std::optional<TextSplit> ref_trailing_selector(std::string_view text) {
    for (std::size_t p = text.rfind('.'); p != std::string_view::npos; p = p ? text.rfind('.', p - 1) : std::string_view::npos) {
        // "?." starts its step at the "?".
        std::size_t at = p > 0 && text[p - 1] == '?' ? p - 1 : p;
        std::string_view before = trim(text.substr(0, at));
        // Dots are tried from the right, and the first whose trimmed left side ends in ')', ']' or
        // a whole literal wins. So "f(x).a.b" skips the dot after 'a' and returns ".a.b", while
        // "payload.a.b" gives no split.
        if (reference_top_level(text, at) && !before.empty() &&
            (before.back() == ')' || before.back() == ']' || ref_whole_literal(before)))
            return TextSplit{before, text.substr(at)};
    }
    return std::nullopt;
}

// Compares the views by address and length, not content, so both results must point at the same
// place in the same text.
bool same(const std::optional<TextSplit>& a, const std::optional<TextSplit>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->before.data() == b->before.data() && a->before.size() == b->before.size() &&
                  a->after.data() == b->after.data() && a->after.size() == b->after.size());
}
bool same(const std::optional<OperatorSplit>& a, const std::optional<OperatorSplit>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->left.data() == b->left.data() && a->left.size() == b->left.size() && a->op == b->op &&
                  a->right.data() == b->right.data() && a->right.size() == b->right.size());
}

// Fragments picked to collide with one another: string, regex and date-time delimiters, brackets,
// ASCII and non-ASCII blanks, operators and word operators, number and period pieces, and
// interpolation openers.
constexpr std::array<std::string_view, 45> kPieces = {
    "a", "b", "x", " ", " ", "  ", "(", ")", "[", "]", "{", "}", "\"", "'", "`", "\\", "/", "|",
    "<", ">", "-", "+", "=", ",", ":", ".", "1", "e", "2020-01-01", "P1D", "->", "++", "--", "map",
    "and", "splitAt", "\u00a0", "\u00e9", "*", "Array<", "1e-3", "?", "$(", "\"$(", "$"};

// Joins from zero to 24 fragments, so an empty text can occur.
std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> length(0, 24), piece(0, kPieces.size() - 1);
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n) text += kPieces[piece(rng)];
    return text;
}

// 6000 random texts from a fixed seed. Every scanner is checked against its reference on each
// text, and the first disagreement stops the test and prints the text.
TEST(ScannersAgainstReference, GeneratedTexts) {
    std::mt19937 rng(20240601);
    constexpr std::array<std::string_view, 4> additive = {"++", "--", "+", "-"};
    constexpr std::array<std::string_view, 6> comparisons = {"==", "!=", ">=", "<=", ">", "<"};
    constexpr std::array<std::string_view, 3> words = {"map", "and", "splitAt"};
    for (int round = 0; round < 6000; ++round) {
        std::string owned = random_text(rng);
        std::string_view text = owned;
        // Checked only at character starts, since positions skips the inner bytes of multi-byte
        // characters.
        for (std::size_t p : positions(text))
            ASSERT_EQ(is_top_level(text, p), reference_top_level(text, p)) << text << " at " << p;
        ASSERT_EQ(split_top_level(text, ','), ref_split_top_level(text, ',')) << text;
        ASSERT_TRUE(same(split_once_top_level_char(text, ':'), ref_split_once_char(text, ':'))) << text;
        ASSERT_TRUE(same(split_once_top_level_keyword(text, "and"), ref_split_keyword(text, "and"))) << text;
        ASSERT_TRUE(same(split_lambda_arrow(text), ref_split_arrow(text))) << text;
        ASSERT_TRUE(same(split_last_top_level_operator(text, additive), ref_split_last_operator(text, additive)))
            << text;
        ASSERT_TRUE(same(split_last_top_level_operator(text, comparisons),
                         ref_split_last_operator(text, comparisons)))
            << text;
        for (bool paren : {false, true})
            ASSERT_TRUE(same(split_last_top_level_word_operator(text, words, paren),
                             ref_split_last_word(text, words, paren)))
                << text;
        ASSERT_TRUE(same(split_concat_operator(text), ref_split_concat(text))) << text;
        for (std::size_t p : positions(text)) {
            if (text[p] != '(' && text[p] != '[') continue;
            char close = text[p] == '(' ? ')' : ']';
            ASSERT_EQ(find_matching_bracket(text, p, text[p], close), ref_matching(text, p, text[p], close))
                << text << " from " << p;
        }
        // The added parentheses give at least one outer pair, so the peel loop runs even for texts
        // that do not start with '('.
        std::string wrapped = "(" + owned + ")";
        ASSERT_EQ(strip_outer_parens(wrapped), ref_strip_parens(wrapped)) << wrapped;
        ASSERT_EQ(strip_outer_parens(text), ref_strip_parens(text)) << text;
        // The appended ']' gives every text the ending that index access requires, so the search
        // for a top-level '[' always runs.
        std::string indexed = owned + "]";
        ASSERT_TRUE(same(split_index_access(indexed), ref_index_access(indexed))) << indexed;
        ASSERT_TRUE(same(split_trailing_selector(text), ref_trailing_selector(text))) << text;
    }
}

}  // namespace
}  // namespace lorvex
