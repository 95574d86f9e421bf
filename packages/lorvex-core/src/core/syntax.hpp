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

// One left-to-right pass over a text that knows, at each position, whether
// it lies inside a string, regex or date-time literal, the bracket depth and
// the type-argument depth. Every split below is one walk of this scanner, so
// its cost is linear in the text. What precedes a position (the previous
// non-blank character, the word before it) is looked up only at the few
// positions that need it, by stepping back over that stretch alone.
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

class TopLevelScanner {
public:
    explicit TopLevelScanner(std::string_view text, std::size_t start = 0)
        : text_(text), pos_(start < text.size() ? start : text.size()) {}

    std::string_view text() const { return text_; }
    std::size_t position() const { return pos_; }
    bool done() const { return pos_ >= text_.size(); }
    char current() const { return text_[pos_]; }
    bool continues_with(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

    bool in_literal() const { return quote_ != 0; }
    // Outside literals, at bracket depth 0 and outside type arguments.
    bool at_top_level() const { return quote_ == 0 && depth_ == 0 && type_depth_ == 0; }

    // The predicates of the same names, at the current position.
    bool after_operand() const;
    bool type_args_start() const;

    // Moves past the byte at the current position. Every character the
    // scanner reacts to is ASCII, and the bytes of a multi-byte character
    // are never one of them, so stepping by bytes gives the same states as
    // stepping by characters.
    void advance() {
        char c = text_[pos_];
        if (quote_ != 0) {
            step_in_quoted(c, quote_, escape_);
        } else {
            switch (c) {
                case '"': case '\'': case '`':
                    quote_ = c;
                    break;
                case '(': case '[': case '{':
                    ++depth_;
                    break;
                case ')': case ']': case '}':
                    --depth_;
                    break;
                case '/': case '|': case '<':
                    open_marked_run_or_level(c);
                    break;
                case '>':
                    if (type_depth_ > 0) --type_depth_;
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

    std::string_view text_;
    std::size_t pos_;
    char quote_ = 0;  // closing character of the open literal, 0 when none
    bool escape_ = false;
    std::int64_t depth_ = 0;
    std::int64_t type_depth_ = 0;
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

}  // namespace lorvex
