#include "core/syntax.hpp"

#include <algorithm>
#include <array>

#include "core/utf8.hpp"

namespace lorvex {

namespace {

// What lies just before a position: the previous non-blank character and,
// when that ends a word, where the word starts and what precedes it.
struct CharContext {
    static constexpr int kNone = -1;         // nothing but blanks before
    static constexpr int kNonAscii = 0x100;  // a non-blank, non-ASCII character

    int prev = kNone;               // previous non-blank character
    std::size_t prev_pos = 0;       // its position
    std::size_t word_start = 0;     // start of the word that ends at prev_pos
    bool word_after_blank = false;  // that word follows a blank
    int word_prev = kNone;          // previous non-blank character before that word
};

using Ctx = CharContext;

bool is_ascii_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_word_char(int c) { return is_ascii_letter(c) || is_digit(c) || c == '_'; }
bool is_ascii_blank(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

bool is_regex_opener(int prev) {
    return prev == Ctx::kNone || prev == '(' || prev == ',' || prev == ':' || prev == '=' ||
           prev == '[' || prev == '{';
}
bool is_temporal_starter(char c) { return is_digit(c) || c == '+' || c == '-' || c == 'P' || c == 'T'; }
// The start of a date, time or period text rather than of a name: a digit, a
// signed digit or period, or "P"/"T" followed by a digit ("P1D", "PT1H", "T10:00").
bool reads_as_temporal(std::string_view text) {
    auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    std::size_t i = at(0) == '+' || at(0) == '-' ? 1 : 0;
    if (is_digit(at(i))) return true;
    if (at(i) == 'P') return is_digit(at(i + 1)) || (at(i + 1) == 'T' && is_digit(at(i + 2)));
    return at(i) == 'T' && is_digit(at(i + 1));
}
bool is_type_arg_starter(char c) { return is_ascii_letter(c) || c == '_'; }
bool is_type_arg_host(int prev) { return is_ascii_letter(prev) || prev == '_' || prev == '>'; }

// Characters after which an operator cannot be infix: the previous operand
// has not ended yet.
bool is_operand_ender(int prev) {
    switch (prev) {
        case Ctx::kNone:
        case '!': case '(': case '*': case '+': case ',': case '-': case '.': case '/':
        case ':': case '<': case '=': case '>': case '[': case '{':
            return false;
        default:
            return true;
    }
}

// Words written between two operands. A sign right after one of them
// belongs to the right operand (`xs splitAt -1`).
bool is_infix_word(std::string_view word) {
    static constexpr std::string_view kWords[] = {
        // lambda-taking built-ins
        "groupBy", "map", "pluck", "mapObject", "filter", "filterObject", "flatMap", "distinctBy",
        "orderBy", "reduce", "then", "onNull", "takeWhile", "dropWhile", "some", "every",
        "countCharactersBy", "everyCharacter", "mapString", "someCharacter", "substringBy",
        "countBy", "maxBy", "minBy", "sumBy", "firstWith", "indexWhere", "partition", "splitWhere",
        "everyEntry", "someEntry", "readLinesWith", "writeLinesWith", "scan", "mapLeafValues",
        "nodeExists", "filterArrayLeafs", "filterObjectLeafs", "failIf", "wait",
        // two-operand built-ins
        "contains", "appendIfMissing", "charCodeAt", "countMatches", "joinBy", "splitBy",
        "startsWith", "endsWith", "find", "match", "first", "hammingDistance", "last", "leftPad",
        "levenshteinDistance", "prependIfMissing", "repeat", "remove", "rightPad",
        "substringAfter", "substringAfterLast", "substringBefore", "substringBeforeLast",
        "substringEvery", "withMaxSize", "unwrap", "wrapIfMissing", "wrapWith", "divideBy", "zip",
        "splitAt", "indexOf", "lastIndexOf",
        // keyword operators
        "and", "or", "default", "orElse", "orElseTry", "to", "as", "is", "matches", "mod", "pow",
        "update", "mask", "with", "replace", "else", "case"};
    return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

struct CharInfo {
    std::size_t start;  // first byte (backward) or next position (forward)
    int code;           // ASCII byte, or Ctx::kNonAscii
    bool blank;
};

// The character at `pos`; `start` is the position after it.
CharInfo char_at(std::string_view text, std::size_t pos) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return {pos + 1, c, is_ascii_blank(c)};
    std::size_t next = pos;
    char32_t code = decode_utf8(text, next);
    return {next, Ctx::kNonAscii, is_unicode_whitespace(code)};
}

// The character that ends at `end` (> 0); a malformed byte counts alone.
CharInfo char_before(std::string_view text, std::size_t end) {
    unsigned char last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) return {end - 1, last, is_ascii_blank(last)};
    std::size_t start = end - 1;
    std::size_t limit = end >= 4 ? end - 4 : 0;
    while (start > limit && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    char32_t code = decode_utf8(text, next);
    if (next != end) return {end - 1, Ctx::kNonAscii, false};
    return {start, Ctx::kNonAscii, is_unicode_whitespace(code)};
}

bool blank_at(std::string_view text, std::size_t pos) {
    return pos < text.size() && char_at(text, pos).blank;
}

bool blank_before(std::string_view text, std::size_t pos) {
    return pos > 0 && char_before(text, pos).blank;
}

// The first characters of a list of operators or words, so that most
// positions are passed over with one test.
class FirstChars {
public:
    explicit FirstChars(std::span<const std::string_view> texts) {
        for (std::string_view t : texts)
            if (!t.empty()) add(static_cast<unsigned char>(t[0]));
    }
    bool contains(char c) const {
        auto u = static_cast<unsigned char>(c);
        return (bits_[u >> 6] >> (u & 63)) & 1;
    }

private:
    void add(unsigned char u) { bits_[u >> 6] |= std::uint64_t{1} << (u & 63); }
    std::uint64_t bits_[4] = {};
};

// A blank right before `pos`, tested on the byte first.
bool follows_blank(std::string_view text, std::size_t pos) {
    if (pos == 0) return false;
    auto b = static_cast<unsigned char>(text[pos - 1]);
    if (b < 0x80) return is_ascii_blank(b);
    return blank_before(text, pos);
}

// The previous non-blank character of `pos`: (code, position); kNone when
// only blanks precede.
std::pair<int, std::size_t> previous_nonblank(std::string_view text, std::size_t pos) {
    std::size_t end = std::min(pos, text.size());
    while (end > 0) {
        CharInfo c = char_before(text, end);
        if (!c.blank) return {c.code, c.start};
        end = c.start;
    }
    return {Ctx::kNone, 0};
}

Ctx context_before(std::string_view text, std::size_t pos) {
    Ctx ctx;
    auto [prev, prev_pos] = previous_nonblank(text, pos);
    ctx.prev = prev;
    ctx.prev_pos = prev_pos;
    if (is_word_char(prev)) {
        std::size_t start = prev_pos;
        while (start > 0 && is_word_char(static_cast<unsigned char>(text[start - 1]))) --start;
        ctx.word_start = start;
        ctx.word_after_blank = blank_before(text, start);
        ctx.word_prev = previous_nonblank(text, start).first;
    }
    return ctx;
}

// The sign of an exponent inside a number literal ("1e-3", "2.5E+4"): part
// of the number, never an operator.
bool is_exponent_sign(std::string_view text, std::size_t pos) {
    if (pos < 2 || pos + 1 >= text.size()) return false;
    if (text[pos] != '-' && text[pos] != '+') return false;
    if (text[pos - 1] != 'e' && text[pos - 1] != 'E') return false;
    if (!is_digit(text[pos + 1])) return false;
    std::size_t i = pos - 1;
    int digits = 0, points = 0;
    while (i > 0) {
        char c = text[i - 1];
        if (is_digit(c)) {
            ++digits;
        } else if (c == '.') {
            if (++points > 1) return false;
        } else {
            break;
        }
        --i;
    }
    if (digits == 0) return false;
    // Digits that end a name ("x1e-3") are no number.
    return i == 0 || !(is_word_char(text[i - 1]) || text[i - 1] == '$');
}

// The ">" at `pos` closes type arguments ("Array<Number>"): stepping back
// over type text reaches the "<" that opened them. The ">" of "->" and of a
// comparison closes nothing.
bool closes_type_arguments(std::string_view text, std::size_t pos) {
    std::int64_t depth = 0;
    for (std::size_t i = pos + 1; i > 0; --i) {
        char c = text[i - 1];
        if (c == '>') {
            if (i >= 2 && text[i - 2] == '-') return false;
            ++depth;
        } else if (c == '<') {
            if (!is_type_args_start(text, i - 1)) return false;
            if (--depth == 0) return true;
        } else if (!(is_word_char(c) || is_ascii_blank(static_cast<unsigned char>(c)) || c == ',' ||
                     c == '|' || c == ':' || c == '.' || c == '?')) {
            return false;
        }
    }
    return false;
}

// The text before ends with an infix word written between two operands
// (after a blank and an operand), so what follows begins the right operand.
bool ends_with_infix_word(const Ctx& ctx, std::string_view text) {
    return is_word_char(ctx.prev) && ctx.word_after_blank && is_operand_ender(ctx.word_prev) &&
           is_infix_word(text.substr(ctx.word_start, ctx.prev_pos + 1 - ctx.word_start));
}

bool after_operand_at(const Ctx& ctx, std::string_view text, std::size_t pos) {
    // A type argument list ends the type operand of `as` or `is`, so an
    // operator may follow it: `[1] as Array<Number> ++ [2]`.
    if (ctx.prev == '>') return closes_type_arguments(text, ctx.prev_pos);
    if (!is_operand_ender(ctx.prev)) return false;
    if (is_exponent_sign(text, pos)) return false;
    return !ends_with_infix_word(ctx, text);
}


}  // namespace

// ---- The scanner --------------------------------------------------------------

bool TopLevelScanner::after_operand() const {
    return after_operand_at(context_before(text_, pos_), text_, pos_);
}

bool TopLevelScanner::type_args_start() const { return is_type_args_start(text_, pos_); }

void TopLevelScanner::open_marked_run_or_level(char c) {
    switch (c) {
        case '/':
            if (is_regex_start(text_, pos_)) s_.quote = '/';
            break;
        case '|':
            if (is_temporal_start(text_, pos_)) s_.quote = '|';
            break;
        case '<':
            if (is_type_args_start(text_, pos_)) ++s_.type_depth;
            break;
        default:
            break;
    }
}

void TopLevelScanner::open_interpolation() {
    s_.interpolations.push_back({s_.quote, s_.depth, s_.type_depth});
    s_.quote = 0;
    s_.depth = 0;
    s_.type_depth = 0;
}

void TopLevelScanner::close_interpolation() {
    const ScanState::Interpolation& around = s_.interpolations.back();
    s_.quote = around.quote;
    s_.depth = around.depth;
    s_.type_depth = around.type_depth;
    s_.escape = false;
    s_.interpolations.pop_back();
}

// ---- Predicates ---------------------------------------------------------------

bool is_top_level(std::string_view text, std::size_t position) {
    TopLevelScanner scan(text);
    scan.advance_to(position);
    return scan.at_top_level();
}

bool is_regex_start(std::string_view text, std::size_t position) {
    if (position + 1 >= text.size() || text[position] != '/') return false;
    char next = text[position + 1];
    if (next == '*' || next == '/') return false;
    // After an infix word the right operand begins: `"a b" splitBy /\s+/`.
    Ctx ctx = context_before(text, position);
    // After "->" a body begins (`(s) -> /a,b/`), after "case" a pattern.
    if (ctx.prev == '>' && ctx.prev_pos > 0 && text[ctx.prev_pos - 1] == '-') return true;
    if (is_word_char(ctx.prev) &&
        text.substr(ctx.word_start, ctx.prev_pos + 1 - ctx.word_start) == "case" &&
        (ctx.word_start == 0 || text[ctx.word_start - 1] != '.'))
        return true;
    return is_regex_opener(ctx.prev) || ends_with_infix_word(ctx, text);
}

bool ends_with_infix_word(std::string_view before) {
    return ends_with_infix_word(context_before(before, before.size()), before);
}

bool is_temporal_start(std::string_view text, std::size_t position) {
    if (!(position + 1 < text.size() && text[position] == '|' &&
          is_temporal_starter(text[position + 1])))
        return false;
    // Where an operand has just ended, a "|" joins the alternatives of a union
    // type ("Number|Time"), except after the condition of an `if`, where a
    // literal that reads as a date, time or period may follow: `if (c) |P1D|`.
    if (is_operand_start(text, position)) return true;
    return previous_nonblank(text, position).first == ')' &&
           reads_as_temporal(text.substr(position + 1));
}

bool is_type_args_start(std::string_view text, std::size_t position) {
    if (position + 1 >= text.size() || text[position] != '<' || !is_type_arg_starter(text[position + 1]))
        return false;
    int prev = previous_nonblank(text, position).first;
    return prev != Ctx::kNone && is_type_arg_host(prev);
}

bool is_after_operand(std::string_view text, std::size_t position) {
    return after_operand_at(context_before(text, position), text, position);
}

bool is_operand_start(std::string_view text, std::size_t position) {
    Ctx ctx = context_before(text, position);
    switch (ctx.prev) {
        case Ctx::kNone:
            return true;
        case ')': case ']': case '}': case '"': case '\'': case '`': case '|': case Ctx::kNonAscii:
            return false;
        case '>':
            // Type arguments end an operand ("Array<Number>|Time").
            return !closes_type_arguments(text, ctx.prev_pos);
        default:
            break;
    }
    if (!is_word_char(ctx.prev)) return true;
    // A word begins an operand only when it is a keyword or an infix word,
    // and not a key step such as ".case".
    if (ctx.word_start > 0 && text[ctx.word_start - 1] == '.') return false;
    std::string_view word = text.substr(ctx.word_start, ctx.prev_pos + 1 - ctx.word_start);
    return is_infix_word(word) || word == "if" || word == "when" || word == "not";
}

bool is_identifier(std::string_view text) {
    if (text.empty() || !(is_ascii_letter(text[0]) || text[0] == '_')) return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) { return is_word_char(c); });
}

// ---- Splits ---------------------------------------------------------------------

std::vector<std::string_view> split_top_level(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t piece_start = 0;
    for (TopLevelScanner scan(text); !scan.done(); scan.advance()) {
        if (scan.current() == separator && scan.at_top_level()) {
            pieces.push_back(text.substr(piece_start, scan.position() - piece_start));
            piece_start = scan.position() + 1;
        }
    }
    pieces.push_back(text.substr(piece_start));
    return pieces;
}

std::optional<TextSplit> split_once_top_level_char(std::string_view text, char separator) {
    for (TopLevelScanner scan(text); !scan.done(); scan.advance()) {
        std::size_t p = scan.position();
        if (text[p] != separator || !scan.at_top_level()) continue;
        // "dw::core" is a qualified name, not a key and a value.
        if (separator == ':' && ((p > 0 && text[p - 1] == ':') ||
                                 (p + 1 < text.size() && text[p + 1] == ':')))
            continue;
        return TextSplit{text.substr(0, p), text.substr(p + 1)};
    }
    return std::nullopt;
}

std::optional<TextSplit> split_once_top_level_keyword(std::string_view text,
                                                      std::string_view keyword) {
    if (keyword.empty()) return std::nullopt;
    for (TopLevelScanner scan(text); !scan.done(); scan.advance()) {
        std::size_t p = scan.position();
        if (text[p] != keyword[0] || !scan.continues_with(keyword)) continue;
        if (p > 0 && !follows_blank(text, p)) continue;
        std::size_t end = p + keyword.size();
        if (end < text.size() && !blank_at(text, end)) continue;
        if (!scan.at_top_level()) continue;
        return TextSplit{trim(text.substr(0, p)), trim(text.substr(end))};
    }
    return std::nullopt;
}

std::optional<TextSplit> split_lambda_arrow(std::string_view text) {
    for (TopLevelScanner scan(text); !scan.done(); scan.advance()) {
        std::size_t p = scan.position();
        if (text[p] == '-' && p + 1 < text.size() && text[p + 1] == '>' && scan.at_top_level())
            return TextSplit{text.substr(0, p), text.substr(p + 2)};
    }
    return std::nullopt;
}

namespace {

std::optional<OperatorSplit> make_operator_split(std::string_view text, std::size_t at,
                                                 std::string_view op) {
    std::string_view left = trim(text.substr(0, at));
    std::string_view right = trim(text.substr(at + op.size()));
    if (left.empty() || right.empty()) return std::nullopt;
    return OperatorSplit{left, op, right};
}

}  // namespace

std::optional<OperatorSplit> split_last_top_level_operator(
    std::string_view text, std::span<const std::string_view> operators) {
    // Only the last match counts, so remember where it was and trim once.
    std::optional<std::size_t> found_at;
    std::string_view found_op;
    const FirstChars starts(operators);
    for (TopLevelScanner scan(text); !scan.done(); scan.advance()) {
        if (!starts.contains(scan.current()) || !scan.at_top_level()) continue;
        std::optional<bool> operand;  // decided once per position, when needed
        for (std::string_view op : operators) {
            if (op.empty() || scan.current() != op[0] || !scan.continues_with(op)) continue;
            if (op == "<" && scan.type_args_start()) continue;
            // The first character of a shift is no comparison: `t >> "UTC"`.
            if (op.size() == 1 && (op[0] == '<' || op[0] == '>') &&
                scan.continues_with(op[0] == '<' ? "<<" : ">>"))
                continue;
            if (!operand) operand = scan.after_operand();
            if (!*operand) break;
            found_at = scan.position();
            found_op = op;
            break;
        }
    }
    if (!found_at) return std::nullopt;
    return make_operator_split(text, *found_at, found_op);
}

std::optional<OperatorSplit> split_last_top_level_word_operator(
    std::string_view text, std::span<const std::string_view> words, bool allow_paren) {
    std::optional<std::size_t> found_at;
    std::string_view found_word;
    // A word after the first top-level "->" lies in a lambda body.
    bool past_arrow = false;
    const FirstChars starts(words);
    for (TopLevelScanner scan(text); !scan.done(); scan.advance()) {
        std::size_t p = scan.position();
        char c = text[p];
        bool top = scan.at_top_level();
        if (c == '-' && top && p + 1 < text.size() && text[p + 1] == '>') past_arrow = true;
        if (!top || past_arrow || !starts.contains(c) || (p > 0 && !follows_blank(text, p))) continue;
        for (std::string_view word : words) {
            if (word.empty() || c != word[0] || !scan.continues_with(word)) continue;
            std::size_t end = p + word.size();
            bool bounded = end == text.size() || blank_at(text, end) ||
                           (allow_paren && text[end] == '(');
            if (!bounded) continue;
            found_at = p;
            found_word = word;
            break;
        }
    }
    if (!found_at) return std::nullopt;
    return make_operator_split(text, *found_at, found_word);
}

std::optional<OperatorSplit> split_concat_operator(std::string_view text) {
    std::optional<std::size_t> found_at;
    std::string_view found_op;
    for (TopLevelScanner scan(text); !scan.done(); scan.advance()) {
        std::size_t p = scan.position();
        char c = text[p];
        if ((c != '+' && c != '-') || !scan.at_top_level() || p + 1 >= text.size()) continue;
        char n = text[p + 1];
        if (n == c && scan.after_operand()) {
            found_at = p;
            found_op = c == '+' ? std::string_view("++") : std::string_view("--");
        }
        // Nothing after the first arrow: it belongs to the lambda body.
        if (c == '-' && n == '>') break;
    }
    if (!found_at) return std::nullopt;
    return make_operator_split(text, *found_at, found_op);
}

std::optional<std::size_t> find_matching_bracket(std::string_view text, std::size_t start,
                                                 char open, char close) {
    std::int64_t depth = 0;
    for (TopLevelScanner scan(text, start); !scan.done(); scan.advance()) {
        if (scan.in_literal()) continue;
        char c = scan.current();
        if (c == open) {
            ++depth;
        } else if (c == close && --depth == 0) {
            return scan.position();
        }
    }
    return std::nullopt;
}

namespace {

// Positions kept on the stack while there are few of them: texts are read
// per item, and most open with a layer or two.
class SmallPositions {
  public:
    void push_back(std::size_t p) {
        if (size_ < kInline) {
            inline_[size_] = p;
        } else {
            if (spilled_.empty()) spilled_.assign(inline_.begin(), inline_.end());
            spilled_.push_back(p);
        }
        ++size_;
    }
    std::size_t& operator[](std::size_t i) { return size_ > kInline ? spilled_[i] : inline_[i]; }
    std::size_t size() const { return size_; }

  private:
    static constexpr std::size_t kInline = 8;
    std::array<std::size_t, kInline> inline_{};
    std::vector<std::size_t> spilled_;
    std::size_t size_ = 0;
};

}  // namespace

std::string_view strip_outer_parens(std::string_view text) {
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return text;
    // Layer k strips when the k-th leading "(" is closed by the k-th trailing
    // ")". One pass finds, for every leading "(", the ")" that closes it.
    SmallPositions opens;
    opens.push_back(0);
    for (std::size_t p = char_at(text, 0).start; p < text.size();) {
        CharInfo c = char_at(text, p);
        if (c.blank) {
            p = c.start;
        } else if (c.code == '(') {
            opens.push_back(p);
            p = c.start;
        } else {
            break;
        }
    }
    SmallPositions closes_of;
    for (std::size_t i = 0; i < opens.size(); ++i) closes_of.push_back(text.size());
    std::int64_t depth = 0;
    const auto leading = static_cast<std::int64_t>(opens.size());
    // Parentheses inside literals count for nothing: `("(" ++ x)`.
    for (TopLevelScanner scan(text); !scan.done(); scan.advance()) {
        if (scan.in_literal()) continue;
        std::size_t p = scan.position();
        if (text[p] == '(') {
            ++depth;
        } else if (text[p] == ')') {
            --depth;
            if (depth >= 0 && depth < leading && p > opens[static_cast<std::size_t>(depth)] &&
                closes_of[static_cast<std::size_t>(depth)] == text.size())
                closes_of[static_cast<std::size_t>(depth)] = p;
            if (depth == 0) break;  // the first "(" is closed; nothing further matters
        }
    }
    std::string_view current = text;
    std::size_t begin = 0;  // offset of `current` in `text`
    for (std::size_t layer = 0; layer < opens.size(); ++layer) {
        if (current.size() < 2 || current.front() != '(' || current.back() != ')') break;
        if (begin != opens[layer]) break;
        std::size_t last = begin + current.size() - 1;
        if (closes_of[layer] != last) break;
        std::string_view inner = current.substr(1, current.size() - 2);
        std::string_view trimmed = trim(inner);
        begin = begin + 1 + static_cast<std::size_t>(trimmed.data() - inner.data());
        current = trimmed;
    }
    return current;
}

std::optional<TextSplit> split_index_access(std::string_view text) {
    if (text.empty() || text.back() != ']') return std::nullopt;
    std::optional<std::size_t> open;
    for (TopLevelScanner scan(text); !scan.done(); scan.advance())
        if (scan.current() == '[' && scan.at_top_level()) open = scan.position();
    if (!open) return std::nullopt;
    return TextSplit{trim(text.substr(0, *open)),
                     trim(text.substr(*open + 1, text.size() - 1 - (*open + 1)))};
}

std::optional<IfElseSplit> split_if_else(std::string_view text) {
    if (text.size() < 2 || !text.starts_with("if")) return std::nullopt;
    std::string_view rest = trim_start(text.substr(2));
    if (rest.empty() || rest.front() != '(') return std::nullopt;
    auto close = find_matching_bracket(rest, 0, '(', ')');
    if (!close) return std::nullopt;
    std::string_view condition = trim(rest.substr(1, *close - 1));
    std::string_view after = trim(rest.substr(*close + 1));
    auto branches = split_once_top_level_keyword(after, "else");
    if (!branches) return std::nullopt;
    return IfElseSplit{condition, branches->before, branches->after};
}

std::optional<CallArguments> split_function_call(std::string_view text) {
    std::size_t open = text.find('(');
    if (open == std::string_view::npos || text.empty() || text.back() != ')') return std::nullopt;
    std::string_view callee = trim(text.substr(0, open));
    if (callee.find('<') != std::string_view::npos) {
        std::size_t close = callee.rfind('>');
        if (close != std::string_view::npos && close + 1 == callee.size())
            callee = trim(callee.substr(0, callee.find('<')));
    }
    for (std::size_t from = 0;;) {
        std::size_t sep = callee.find("::", from);
        if (!is_identifier(callee.substr(from, sep == std::string_view::npos ? sep : sep - from)))
            return std::nullopt;
        if (sep == std::string_view::npos) break;
        from = sep + 2;
    }
    CallArguments call{callee, {}};
    std::string_view inside = trim(text.substr(open + 1, text.size() - 1 - (open + 1)));
    if (!inside.empty()) {
        call.arguments = split_top_level(inside, ',');
        for (auto& argument : call.arguments) argument = trim(argument);
    }
    return call;
}

bool is_whole_string_literal(std::string_view text) {
    if (text.size() < 2 || !(text.front() == '"' || text.front() == '\'' || text.front() == '`'))
        return false;
    TopLevelScanner scan(text);
    scan.advance();
    while (!scan.done() && scan.in_literal()) scan.advance();
    return !scan.in_literal() && scan.position() == text.size();
}

namespace {

// The text is one object constructor, date-time literal or string literal,
// after whose closer a selector may follow as after a bracket.
bool is_whole_closed_literal(std::string_view text) {
    if (text.size() < 2) return false;
    if (is_whole_string_literal(text)) return true;
    if (text.front() == '{' && text.back() == '}')
        return find_matching_bracket(text, 0, '{', '}') == text.size() - 1;
    if (text.front() == '|' && text.back() == '|')
        return is_temporal_start(text, 0) && text.find('|', 1) == text.size() - 1;
    return false;
}

// `null`, `true` and `false`: literals that a selector may follow, as it
// follows every other literal.
bool is_keyword_literal(std::string_view text) {
    return text == "null" || text == "true" || text == "false";
}

}  // namespace

namespace {

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && char_at(text, at).blank) at = char_at(text, at).start;
    return at;
}

// The ">" that closes the type arguments opened at `open`, as every scanner
// reads them; npos when none does.
std::size_t close_of_type_arguments(std::string_view text, std::size_t open) {
    TopLevelScanner scan(text, open);
    scan.advance();
    if (scan.at_top_level()) return std::string_view::npos;  // no type arguments open here
    while (!scan.done()) {
        scan.advance();
        if (scan.at_top_level()) return scan.position() - 1;
    }
    return std::string_view::npos;
}

// Where one alternative of a type that starts at `at` ends; `at` when none
// starts there. An unclosed bracket runs to the end, where the coercion
// names it.
std::size_t type_alternative_end(std::string_view text, std::size_t at) {
    auto name_starts = [&](std::size_t i) {
        return i < text.size() && (is_ascii_letter(text[i]) || text[i] == '_');
    };
    std::size_t end = at;
    if (name_starts(at)) {
        for (;;) {
            while (end < text.size() && is_word_char(text[end])) ++end;
            if (!text.substr(end).starts_with("::") || !name_starts(end + 2)) break;
            end += 2;
        }
        // Type arguments as the scanners know them: "<" and a name right after one.
        if (end + 1 < text.size() && text[end] == '<' && is_type_arg_starter(text[end + 1])) {
            std::size_t close = close_of_type_arguments(text, end);
            if (close == std::string_view::npos) return text.size();
            end = close + 1;
        }
        // The field steps of a type path ("User.address.city"), written
        // right after the name or its arguments.
        while (end + 1 < text.size() && text[end] == '.' && name_starts(end + 1)) {
            end += 2;
            while (end < text.size() && is_word_char(text[end])) ++end;
        }
    }
    std::size_t options = skip_blanks(text, end);
    if (options >= text.size() || text[options] != '{') return end;
    auto close = find_matching_bracket(text, options, '{', '}');
    return close ? *close + 1 : text.size();
}

}  // namespace

TextSplit split_leading_type(std::string_view text) {
    text = trim(text);
    std::size_t end = type_alternative_end(text, 0);
    if (end == 0) return TextSplit{{}, text};
    for (;;) {
        std::size_t bar = skip_blanks(text, end);
        if (bar >= text.size() || text[bar] != '|') break;
        std::size_t next = skip_blanks(text, bar + 1);
        std::size_t alternative = type_alternative_end(text, next);
        if (alternative == next) break;
        end = alternative;
    }
    return TextSplit{text.substr(0, end), trim(text.substr(end))};
}

std::optional<TextSplit> split_trailing_selector(std::string_view text) {
    std::optional<std::size_t> dot;
    for (TopLevelScanner scan(text); !scan.done(); scan.advance()) {
        if (!scan.at_top_level()) continue;
        // "?." is a key step too: the selection may be missing.
        bool maybe = scan.current() == '?' && text.substr(scan.position()).starts_with("?.");
        if (scan.current() != '.' && !maybe) continue;
        if (scan.current() == '.' && scan.position() > 0 && text[scan.position() - 1] == '?')
            continue;
        auto [prev, prev_pos] = previous_nonblank(text, scan.position());
        if (prev == ')' || prev == ']' || is_keyword_literal(trim(text.substr(0, prev_pos + 1))) ||
            ((prev == '}' || prev == '|' || prev == '"' || prev == '\'' || prev == '`') &&
             is_whole_closed_literal(trim(text.substr(0, prev_pos + 1)))))
            dot = scan.position();
    }
    if (!dot) return std::nullopt;
    return TextSplit{trim(text.substr(0, *dot)), text.substr(*dot)};
}

std::optional<UnclosedString> find_unclosed_string(std::string_view text) {
    TopLevelScanner scan(text);
    std::size_t literal_start = 0;
    std::size_t interpolation_start = 0;
    bool in_literal = false;
    std::size_t interpolations = 0;
    while (!scan.done()) {
        std::size_t here = scan.position();
        scan.advance();
        if (!in_literal && scan.in_literal()) literal_start = here;
        // An interpolation opens at the "(" after its "$".
        if (interpolations == 0 && scan.open_interpolations() > 0) interpolation_start = here - 1;
        in_literal = scan.in_literal();
        interpolations = scan.open_interpolations();
    }
    if (!in_literal) return std::nullopt;
    char open = text[literal_start];
    if (open != '"' && open != '\'' && open != '`') return std::nullopt;
    if (interpolations > 0) return UnclosedString{interpolation_start, true};
    return UnclosedString{literal_start, false};
}

}  // namespace lorvex
