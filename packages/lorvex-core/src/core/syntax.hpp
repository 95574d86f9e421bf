// Top-level text scanners. The engine never tokenises: every form is found by
// scanning text for split points outside string, regex and date-time
// literals, at bracket depth 0 and outside type arguments. Scanners are pure,
// never allocate values and never fail; positions are byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvex {

struct TextSplit {
    std::string_view before;
    std::string_view after;
};

struct OperatorSplit {
    std::string_view left;
    std::string_view op;
    std::string_view right;
};

struct IfElseSplit {
    std::string_view condition;
    std::string_view then_branch;
    std::string_view else_branch;
};

struct CallArguments {
    std::string_view callee;
    std::vector<std::string_view> arguments;
};

// One character inside a quoted stretch closed by `quote`: a backslash
// escapes the next character, and `quote` itself ends the stretch (`quote`
// becomes 0).
inline void step_in_quoted(char c, char& quote, bool& escape) {
    if (escape)
        escape = false;
    else if (c == '\\')
        escape = true;
    else if (c == quote)
        quote = 0;
}

// What a scan knows at a position: the open literal, the bracket and type
// argument depths, and the string interpolations open around it. A scan
// may stop and go on later from it over a text that has grown.
struct ScanState {
    // An interpolation "$(...)" open inside a string: the string's state,
    // taken up again at the ")" that closes it.
    struct Interpolation {
        char quote;
        std::int64_t depth;
        std::int64_t type_depth;
    };
    char quote = 0;  // closing character of the open literal, 0 when none
    bool escape = false;
    bool dollar = false;  // a "$" just read inside a string
    std::int64_t depth = 0;
    std::int64_t type_depth = 0;
    std::vector<Interpolation> interpolations;
};

// One left-to-right pass over a text that knows, at each position, whether
// it lies inside a string (its interpolations included, nested to any
// depth), regex or date-time literal, the bracket depth and the
// type-argument depth. Every scanner that looks for split points, brackets
// or keywords walks this one, so a literal is skipped alike everywhere; its
// cost is linear in the text. What precedes a position (the previous
// non-blank character, the word before it) is looked up only at the few
// positions that need it, by stepping back over that stretch alone.
class TopLevelScanner {
public:
    explicit TopLevelScanner(std::string_view text, std::size_t start = 0)
        : text_(text), pos_(start < text.size() ? start : text.size()) {}
    // Goes on from a state a scan of the same text, up to `start`, left.
    TopLevelScanner(std::string_view text, std::size_t start, ScanState state)
        : text_(text), pos_(start < text.size() ? start : text.size()), s_(std::move(state)) {}

    std::string_view text() const { return text_; }
    std::size_t position() const { return pos_; }
    bool done() const { return pos_ >= text_.size(); }
    char current() const { return text_[pos_]; }
    bool continues_with(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
    ScanState take_state() { return std::move(s_); }

    // Inside a literal, an interpolation included.
    bool in_literal() const { return s_.quote != 0 || !s_.interpolations.empty(); }
    // The string interpolations open around the current position.
    std::size_t open_interpolations() const { return s_.interpolations.size(); }
    // Outside literals, at bracket depth 0 and outside type arguments.
    bool at_top_level() const {
        return s_.quote == 0 && s_.depth == 0 && s_.type_depth == 0 && s_.interpolations.empty();
    }
    // The bracket depth outside literals (inside an interpolation, that of
    // the text around the string).
    std::int64_t depth() const {
        return s_.interpolations.empty() ? s_.depth : s_.interpolations.front().depth;
    }

    // The predicates of the same names, at the current position.
    bool after_operand() const;
    bool type_args_start() const;

    // Moves past the byte at the current position. Every character the
    // scanner reacts to is ASCII, and the bytes of a multi-byte character
    // are never one of them, so stepping by bytes gives the same states as
    // stepping by characters.
    void advance() {
        char c = text_[pos_];
        if (s_.quote != 0) {
            step_in_string(c);
        } else {
            switch (c) {
                case '"': case '\'': case '`':
                    s_.quote = c;
                    break;
                case '(': case '[': case '{':
                    ++s_.depth;
                    break;
                case ')':
                    if (s_.depth == 0 && !s_.interpolations.empty()) {
                        close_interpolation();
                        break;
                    }
                    --s_.depth;
                    break;
                case ']': case '}':
                    --s_.depth;
                    break;
                case '/': case '|': case '<':
                    open_marked_run_or_level(c);
                    break;
                case '>':
                    if (s_.type_depth > 0) --s_.type_depth;
                    break;
                default:
                    break;
            }
        }
        ++pos_;
    }
    // Advances until the current position is at least `target`.
    void advance_to(std::size_t target) {
        while (pos_ < target && !done()) advance();
    }

private:
    // A "/" that opens a regex, a "|" that opens a date-time literal, or a
    // "<" that opens type arguments.
    void open_marked_run_or_level(char c);
    // One character of a string, regex or date-time literal; "$(" opens an
    // interpolation in a string.
    void step_in_string(char c) {
        bool dollar = s_.dollar;
        s_.dollar = false;
        if (c == '(' && dollar) {
            open_interpolation();
            return;
        }
        if (c == '$' && !s_.escape && s_.quote != '/' && s_.quote != '|') s_.dollar = true;
        step_in_quoted(c, s_.quote, s_.escape);
    }
    void open_interpolation();
    void close_interpolation();

    std::string_view text_;
    std::size_t pos_;
    ScanState s_;
};

bool is_top_level(std::string_view text, std::size_t position);
bool is_regex_start(std::string_view text, std::size_t position);
// `before` ends with an infix word written between two operands (`x splitBy`),
// so what follows it begins the right operand.
bool ends_with_infix_word(std::string_view before);
bool is_temporal_start(std::string_view text, std::size_t position);
bool is_type_args_start(std::string_view text, std::size_t position);
// An operand ends before `position`: the previous non-blank character is no
// operator or opener. A sign that belongs to what follows is never after an
// operand: the exponent sign of a number ("1e-3") and a sign right after an
// infix word (`xs splitAt -1`).
bool is_after_operand(std::string_view text, std::size_t position);
// An operand can begin at `position`: nothing but blanks, an operator, an
// opener, a separator or an infix or keyword word precedes it. Where an
// operand has just ended ("String |", "x /") a character is an operator.
bool is_operand_start(std::string_view text, std::size_t position);
bool is_identifier(std::string_view text);

std::vector<std::string_view> split_top_level(std::string_view text, char separator);
std::optional<TextSplit> split_once_top_level_char(std::string_view text, char separator);
std::optional<TextSplit> split_once_top_level_keyword(std::string_view text, std::string_view keyword);
std::optional<TextSplit> split_lambda_arrow(std::string_view text);
std::optional<OperatorSplit> split_last_top_level_operator(std::string_view text,
                                                           std::span<const std::string_view> operators);
std::optional<OperatorSplit> split_last_top_level_word_operator(std::string_view text,
                                                                std::span<const std::string_view> words,
                                                                bool allow_paren);
std::optional<OperatorSplit> split_concat_operator(std::string_view text);
std::optional<std::size_t> find_matching_bracket(std::string_view text, std::size_t start, char open,
                                                 char close);
std::string_view strip_outer_parens(std::string_view text);
std::optional<TextSplit> split_index_access(std::string_view text);
std::optional<IfElseSplit> split_if_else(std::string_view text);
std::optional<CallArguments> split_function_call(std::string_view text);
std::optional<TextSplit> split_trailing_selector(std::string_view text);
// The type at the start of a text, as `as` reads it, and the trimmed rest: a
// name (parts joined by "::") with type arguments and the ".field" steps of
// a type path right after it and an options block, or an options block
// alone; alternatives joined by "|".
// `before` is empty when the text begins with no type.
TextSplit split_leading_type(std::string_view text);

// The text is one string literal: the quote that opens it is closed by its
// last character and by no character before.
bool is_whole_string_literal(std::string_view text);

// A string literal the text ends inside: where its first unclosed
// interpolation's "$(" begins, when one is open at the end (the quote that
// looked like its end lies inside it), else where its opening quote is.
struct UnclosedString {
    std::size_t at;
    bool interpolation;
};
std::optional<UnclosedString> find_unclosed_string(std::string_view text);

}  // namespace lorvex
