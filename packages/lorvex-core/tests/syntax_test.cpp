/*
 * Hand-picked cases for the scanning helpers of core/syntax. The predicates decide whether a
 * position is at top level, follows an operand, or opens a regex, date-time or type-argument list.
 * The splitters built on them cut expressions at commas, colons, keywords, arrows, operators, word
 * operators, brackets, if-else, calls and trailing selectors. Most tests are tables of text, an
 * occurrence and the expected answer, so each row pins one grammar rule. TopLevelScanner is
 * checked position by position against the standalone predicates, and find_unclosed_string against
 * texts whose strings do not close.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax.hpp"

namespace lorvex {
namespace {

using std::string_view_literals::operator""sv;

// Two-character operators come before their one-character prefixes, so at ">=" the longer operator
// is tried first.
constexpr std::array<std::string_view, 6> kComparisons = {"==", "!=", ">=", "<=", ">", "<"};
constexpr std::array<std::string_view, 4> kAdditive = {"++", "--", "+", "-"};
constexpr std::array<std::string_view, 2> kMultiplicative = {"*", "/"};

// The position of the n-th (0-based) occurrence of `needle`.
std::size_t nth(std::string_view text, std::string_view needle, int n = 0) {
    std::size_t at = text.find(needle);
    while (n-- > 0) at = text.find(needle, at + 1);
    return at;
}

// Every position of `text`, decided by a fresh scan from the start: the
// reference that the one-pass splits must agree with.
std::vector<bool> top_level_map(std::string_view text) {
    // Covers every byte, including those inside multi-byte characters, which the scanner test
    // below skips.
    std::vector<bool> map;
    for (std::size_t p = 0; p < text.size(); ++p) map.push_back(is_top_level(text, p));
    return map;
}

// Each row picks the n-th occurrence of a needle and states whether it is at top level. String,
// regex and date-time literals hide their contents, brackets nest, and an unmatched closer leaves
// the depth below zero. '<' opens type arguments in Array<...> but not in "a < b".
TEST(IsTopLevel, LiteralsBracketsAndTypeArguments) {
    struct Case {
        std::string_view text;
        std::string_view needle;
        int occurrence;
        bool top;
    } cases[] = {
        {R"({"a:b": 1})", ":", 0, false},
        {R"("a:b": 1)", ":", 0, false},
        {R"("a:b": 1)", ":", 1, true},
        {R"('it\'s', x)", ",", 0, true},
        {R"("a\"b,c", x)", ",", 0, false},
        {R"("a\"b,c", x)", ",", 1, true},
        {"`a,b`, x", ",", 0, false},
        {"[1, 2], 3", ",", 0, false},
        {"[1, 2], 3", ",", 1, true},
        {"f(a, b, c", ",", 0, false},
        {"f(a, b, c", ",", 1, false},
        {"a), b", ",", 0, false},  // depth below zero
        // regex literals: opened after "(", "," or an infix word, but not
        // after any other word
        {"f(/a,b/), x", ",", 1, true},
        {"x matches /a,b/", ",", 0, false},
        {"x matches /a,b/, y", ",", 1, true},
        {"x / a,b/", ",", 0, true},
        {"(/a,b/), x", ",", 0, false},
        {R"(f(/a\/,b/), x)", ",", 1, true},
        {"[/\"/, 1], 2", ",", 1, true},
        // date-time literals
        {"|2020-01-01|, x", ",", 0, true},
        {"|10:30,5|, x", ",", 0, false},
        {"String | Number, x", ",", 0, true},
        {"|PT1H, x", ",", 0, false},  // unclosed: everything after stays inside
        // type arguments
        {"Array<String>, x", ",", 0, true},
        {"Array<Key, Value>, x", ",", 0, false},
        {"Array<Key, Value>, x", ",", 1, true},
        {"a < b, c", ",", 0, true},
        {"a<b, c", ",", 0, false},
        {"Array<String> -> x, y", ",", 0, true},
        {"Array<T -> x, y", ",", 0, true},  // the ">" of "->" closes the level
    };
    for (const auto& c : cases) {
        std::size_t at = nth(c.text, c.needle, c.occurrence);
        ASSERT_NE(at, std::string_view::npos) << c.text;
        EXPECT_EQ(is_top_level(c.text, at), c.top) << c.text << " at " << at;
    }
}

// A position past the end answers for the whole text. The balanced "(a)" is top level at 3, the
// open "(a" is not even at 100, and an empty text is top level at 0.
TEST(IsTopLevel, PositionPastTheEnd) {
    EXPECT_TRUE(is_top_level("(a)", 3));
    EXPECT_FALSE(is_top_level("(a", 100));
    EXPECT_TRUE(is_top_level("", 0));
}

TEST(Predicates, RegexTemporalTypeArgs) {
    // Offsets point at the candidate '/': in "f(  /a/)" it follows '(' and two blanks at 4.
    EXPECT_TRUE(is_regex_start("/ab/", 0));
    EXPECT_TRUE(is_regex_start("f(  /a/)", 4));
    // The ideographic space takes three bytes, so the slash after "x =" sits at 6.
    EXPECT_TRUE(is_regex_start("x =\u3000/a/", 6));  // an ideographic space is a blank
    EXPECT_FALSE(is_regex_start("a / b", 2));
    EXPECT_FALSE(is_regex_start("f(x) / 2", 5));
    EXPECT_TRUE(is_regex_start("x matches /a/", 10));
    // The quoted "a b" and a blank take six bytes, "splitBy" seven more and another blank one,
    // putting the '/' at 14.
    EXPECT_TRUE(is_regex_start("\"a b\" splitBy /\\s+/", 14));
    // A word is infix only between two operands: a variable named like one
    // divides, and so does a key step.
    EXPECT_FALSE(is_regex_start("first / 2", 6));
    EXPECT_FALSE(is_regex_start("(first / 2)", 7));
    EXPECT_FALSE(is_regex_start("x.first / 2", 8));
    // A '/' followed by '*' or another '/' opens no regex, and neither does a '/' with nothing
    // after it.
    EXPECT_FALSE(is_regex_start("/* c */", 0));
    EXPECT_FALSE(is_regex_start("//", 0));
    EXPECT_FALSE(is_regex_start("(/", 1));  // nothing after it
    // A lambda or case body and a case pattern begin after "->" and "case".
    EXPECT_TRUE(is_regex_start("(s) -> /a,b/", 7));
    EXPECT_TRUE(is_regex_start("case /a,b/ -> 1", 5));
    EXPECT_FALSE(is_regex_start("x.case / 2", 7));
    EXPECT_FALSE(is_regex_start("x > / 2", 4));

    // A bar opens a date-time only before a digit, a sign, 'P' or 'T'. A letter, a blank or the
    // end of the text rules it out.
    for (char c : std::string_view("0123456789+-PT"))
        EXPECT_TRUE(is_temporal_start(std::string("|") + c, 0)) << c;
    EXPECT_FALSE(is_temporal_start("|a", 0));
    EXPECT_FALSE(is_temporal_start("| 1", 0));
    EXPECT_FALSE(is_temporal_start("|", 0));
    // After an operand the bar joins a union, except after an if's condition
    // before a text that reads as a date, time or period.
    EXPECT_FALSE(is_temporal_start("Number|Time", 6));
    EXPECT_FALSE(is_temporal_start("Number|T1", 6));
    EXPECT_FALSE(is_temporal_start("Array<Number>|Time", 13));
    EXPECT_FALSE(is_temporal_start("{a: String}|Time", 11));
    EXPECT_TRUE(is_temporal_start("x == |2020-01-01|", 5));
    EXPECT_TRUE(is_temporal_start("else |P1D|", 5));
    EXPECT_TRUE(is_temporal_start("if (c) |2020-01-01|", 7));
    EXPECT_TRUE(is_temporal_start("if (c) |PT1H|", 7));
    EXPECT_TRUE(is_temporal_start("if (c) |-P1D|", 7));
    // A parenthesised type before the bar is an operand too, so the bar joins a union.
    EXPECT_FALSE(is_temporal_start("(A)|Time", 3));

    // '<' opens type arguments after a name, even with a blank between, and after the '>' of an
    // earlier list. A digit on either side, a leading '<' or a spaced "a < b" do not open one.
    EXPECT_TRUE(is_type_args_start("Array<String>", 5));
    EXPECT_TRUE(is_type_args_start("Array <String>", 6));
    EXPECT_TRUE(is_type_args_start("Array<T><U>", 8));  // host ">"
    EXPECT_FALSE(is_type_args_start("a < b", 2));
    EXPECT_FALSE(is_type_args_start("1<b", 1));
    EXPECT_FALSE(is_type_args_start("<T>", 0));
    EXPECT_FALSE(is_type_args_start("a<1", 1));
}

// is_after_operand decides whether an operator sign is binary. The cases put it after a name, a
// closing bracket, a string, a number or a type-argument list. They rule it out at the start,
// after another operator, after an infix word, after '->' or a comparison, and inside a number's
// exponent.
TEST(Predicates, AfterOperand) {
    struct Case {
        std::string_view text;
        std::string_view needle;
        int occurrence;
        bool after;
    } cases[] = {
        {"a - b", "-", 0, true},
        {"-b", "-", 0, false},
        {"1 - - 1", "-", 0, true},
        {"1 - - 1", "-", 1, false},
        {"f(x) - 1", "-", 0, true},
        {"[1] - 1", "-", 0, true},
        {"\"a\" - 1", "-", 0, true},
        {"(-1)", "-", 0, false},
        {"a * -3", "-", 0, false},
        {"a == -3", "-", 0, false},
        {"a ++ -3", "-", 0, false},
        // an exponent sign is part of its number
        {"2 * 1e-3", "-", 0, false},
        {"1.5E+4 + 1", "+", 0, false},
        {"1.5E+4 + 1", "+", 1, true},
        {"x1e-3", "-", 0, true},  // a name ending in "e", then a minus
        {"a.e-3", "-", 0, true},
        {"1e - 3", "-", 0, true},
        // a sign right after an infix word belongs to the right operand
        {"xs splitAt -1", "-", 0, false},
        {"xs splitAt - 1", "-", 0, false},
        {"(xs) contains -1", "-", 0, false},
        {"1 to -1", "-", 0, false},
        {"last - 1", "-", 0, true},      // a variable named like a word
        {"a + last - 1", "-", 0, true},  // still an operand after "+"
        {"xs.last - 1", "-", 0, true},
        {"y - 1", "-", 0, true},
        {"x y - 1", "-", 0, true},  // not an infix word
        // a type argument list ends an operand; "->" and comparisons do not
        {"Array<Number> ++ [2]", "+", 0, true},
        {"Array<Array<Number>> == x", "=", 0, true},
        {"Array<String | Number> ++ x", "+", 0, true},
        {"(x) -> -1", "-", 1, false},
        {"a > -1", "-", 0, false},
        {"a < b > -1", "-", 0, false},
        {"Array<{a: B}> -1", "-", 0, false},  // "<{" opens no type arguments
    };
    // Each row's needle occurrence is located first; a row whose needle is missing fails outright
    // instead of testing npos.
    for (const auto& c : cases) {
        std::size_t at = nth(c.text, c.needle, c.occurrence);
        ASSERT_NE(at, std::string_view::npos) << c.text;
        EXPECT_EQ(is_after_operand(c.text, at), c.after) << c.text << " at " << at;
    }
}

// The accepted names use ASCII letters, digits and underscores and do not start with a digit. The
// rejected ones include the empty text, a non-ASCII letter, '$' and '::'.
TEST(Predicates, IsIdentifier) {
    for (std::string_view yes : {"a", "_", "_a1", "payload", "A_b_9"}) EXPECT_TRUE(is_identifier(yes)) << yes;
    for (std::string_view no : {"", "1a", "a-b", "a b", "a.b", "caf\u00e9", "$", "a::b"})
        EXPECT_FALSE(is_identifier(no)) << no;
}

// split_top_level always yields at least one untrimmed piece: an empty text gives one empty piece,
// and a trailing comma gives an empty last piece. Commas inside brackets, type arguments, strings,
// regexes, date-times and '$(' interpolations do not split. An interpolation that never closes
// swallows the rest of the text.
TEST(SplitTopLevel, Pieces) {
    struct Case {
        std::string_view text;
        char separator;
        std::vector<std::string_view> pieces;
    } cases[] = {
        {"", ',', {""}},
        {"a", ',', {"a"}},
        {"a,,b", ',', {"a", "", "b"}},
        {" a , b ", ',', {" a ", " b "}},
        {"f(a, b), [c, d], {e: 1, f: 2}", ',', {"f(a, b)", " [c, d]", " {e: 1, f: 2}"}},
        {R"("x,y", 'a\',b', `,`, 1)", ',', {R"("x,y")", R"( 'a\',b')", " `,`", " 1"}},
        {"/a,b/, |2020-01-01|, 3", ',', {"/a,b/", " |2020-01-01|", " 3"}},
        {"Map<K, V>, x", ',', {"Map<K, V>", " x"}},
        {"a,", ',', {"a", ""}},
        {"caf\u00e9,\u00e9", ',', {"caf\u00e9", "\u00e9"}},
        // Interpolations nest in strings, strings in interpolations.
        {R"t("$([1, 2] joinBy ", ")", x)t", ',', {R"t("$([1, 2] joinBy ", ")")t", " x"}},
        {R"t("<$("[$(a ++ ",")]")>", b)t", ',', {R"t("<$("[$(a ++ ",")]")>")t", " b"}},
        {R"t('$(f(")", 1))', 2)t", ',', {R"t('$(f(")", 1))')t", " 2"}},
        {R"t("\$(", 1)t", ',', {R"t("\$(")t", " 1"}},  // an escaped "$" opens nothing
        {R"t(/$(/, 1)t", ',', {R"t(/$(/)t", " 1"}},      // nor does one in a regex
        {R"t("$(", x)t", ',', {R"t("$(", x)t"}},          // an unclosed one hides the rest
    };
    for (const auto& c : cases) EXPECT_EQ(split_top_level(c.text, c.separator), c.pieces) << c.text;
}

// The first top-level colon splits, and the right side keeps its blank and any later colons.
TEST(SplitOnceTopLevelChar, FirstTopLevelAndColons) {
    auto s = split_once_top_level_char("a: b: c", ':');
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "a");
    EXPECT_EQ(s->after, " b: c");

    // Every colon before ": 1" belongs to a '::', so the qualified name stays whole on the left.
    s = split_once_top_level_char("dw::core::Strings::x: 1", ':');
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "dw::core::Strings::x");
    EXPECT_EQ(s->after, " 1");

    s = split_once_top_level_char(R"("a:b": {c: d})", ':');
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, R"("a:b")");

    // None of these has a qualifying colon: "a::b" only has '::', the empty text has nothing, and
    // the colon in "{a: 1}" is inside braces.
    EXPECT_FALSE(split_once_top_level_char("a::b", ':'));
    EXPECT_FALSE(split_once_top_level_char("", ':'));
    EXPECT_FALSE(split_once_top_level_char("{a: 1}", ':'));
}

// The keyword must stand apart, bounded by blanks or the text's ends, and lie at top level. The
// first such occurrence wins, and both halves come back trimmed, possibly empty. The 'to' inside
// "Array<a to b>" is hidden by the type arguments.
TEST(SplitOnceTopLevelKeyword, FirstQualifyingOccurrence) {
    struct Case {
        std::string_view text;
        std::string_view keyword;
        std::optional<std::pair<std::string_view, std::string_view>> split;
    } cases[] = {
        {"a and b and c", "and", {{"a", "b and c"}}},  // first occurrence: groups right
        {"band and c", "and", {{"band", "c"}}},
        {"(a and b) and c", "and", {{"(a and b)", "c"}}},
        {"a andb", "and", std::nullopt},
        {"\"a and b\"", "and", std::nullopt},
        {"and b", "and", {{"", "b"}}},
        {"a and", "and", {{"a", ""}}},
        {"x default\ty", "default", {{"x", "y"}}},
        {"x\u00a0default\u00a0y", "default", {{"x", "y"}}},  // no-break spaces are blanks
        {"f(x default 1) default 2", "default", {{"f(x default 1)", "2"}}},
        {"Array<a to b> to c", "to", {{"Array<a to b>", "c"}}},
    };
    for (const auto& c : cases) {
        auto s = split_once_top_level_keyword(c.text, c.keyword);
        ASSERT_EQ(s.has_value(), c.split.has_value()) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->before, c.split->first) << c.text;
        EXPECT_EQ(s->after, c.split->second) << c.text;
    }
}

// The first top-level '->' splits, and the blanks around it stay on both sides. An arrow inside a
// call's parentheses or a string is skipped, and "- >" is no arrow.
TEST(SplitLambdaArrow, FirstTopLevelArrow) {
    auto s = split_lambda_arrow("(a, b) -> a -> b");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "(a, b) ");
    EXPECT_EQ(s->after, " a -> b");
    s = split_lambda_arrow("f((x) -> x) -> y");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "f((x) -> x) ");
    EXPECT_FALSE(split_lambda_arrow("\"->\""));
    EXPECT_FALSE(split_lambda_arrow("a - > b"));
}

// split holds the left operand, the operator and the right operand when a split is expected, or
// nothing when none is.
struct OperatorCase {
    std::string_view text;
    std::optional<std::array<std::string_view, 3>> split;
};

// Runs split_last_top_level_operator with one operator set and checks each of the three trimmed
// parts.
void expect_operator_splits(std::span<const std::string_view> ops, std::span<const OperatorCase> cases) {
    for (const auto& c : cases) {
        auto s = split_last_top_level_operator(c.text, ops);
        ASSERT_EQ(s.has_value(), c.split.has_value()) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->left, (*c.split)[0]) << c.text;
        EXPECT_EQ(s->op, (*c.split)[1]) << c.text;
        EXPECT_EQ(s->right, (*c.split)[2]) << c.text;
    }
}

// The last top-level operator with an operand to its left wins, so "1 - 2 - 3" groups as "1 - 2"
// then "3". A trailing operator with nothing on its right gives no split at all instead of an
// earlier one.
TEST(SplitLastTopLevelOperator, Additive) {
    const OperatorCase cases[] = {
        {"1 - 2 - 3", {{"1 - 2", "-", "3"}}},  // last occurrence: groups left
        {"1 - - 1", {{"1", "-", "- 1"}}},
        {"a ++ b + c", {{"a ++ b", "+", "c"}}},
        {"a ++ b", {{"a", "++", "b"}}},
        {"a -- b", {{"a", "--", "b"}}},
        {"1 + 2 -", std::nullopt},  // ends with an operator: none at all
        {"-1", std::nullopt},
        {"(1 + 2)", std::nullopt},
        {"\"a + b\"", std::nullopt},
        {"f(a) + [b - c]", {{"f(a)", "+", "[b - c]"}}},
        {"|2020-01-01| + |P1D|", {{"|2020-01-01|", "+", "|P1D|"}}},
        {"/a-b/ ++ x", std::nullopt},  // "/" is no operand end, even closing a regex
        // exponent signs belong to their numbers
        {"2 * 1e-3", std::nullopt},
        {"1e-3 - 2E+5", {{"1e-3", "-", "2E+5"}}},
        {"x1e - 3", {{"x1e", "-", "3"}}},
        // a sign after an infix word or a symbol operator
        {"xs splitAt -1", std::nullopt},
        {"2 * -3", std::nullopt},
        {"a - xs splitAt -1", {{"a", "-", "xs splitAt -1"}}},
        {"caf\u00e9 + 1", {{"caf\u00e9", "+", "1"}}},
    };
    expect_operator_splits(kAdditive, cases);
}

// '<' between letters opens type arguments and hides what follows, and a doubled '<<' or '>>' is
// never split. In the multiplicative cases, operators inside a regex do not count.
TEST(SplitLastTopLevelOperator, ComparisonsMultiplicativeAndTypeArguments) {
    const OperatorCase comparisons[] = {
        {"a >= b", {{"a", ">=", "b"}}},
        {"a<=b", {{"a", "<=", "b"}}},
        {"a < b", {{"a", "<", "b"}}},
        {"a<b", std::nullopt},  // "<" opens type arguments here
        {"f(x) < g(y)", {{"f(x)", "<", "g(y)"}}},
        {"a<b == c", std::nullopt},  // "<" between letters hides the rest
        {"1 < 2 < 3", {{"1 < 2", "<", "3"}}},
        {"a == -1", {{"a", "==", "-1"}}},
        {"(x) -> x > 1", {{"(x) -> x", ">", "1"}}},  // the ">" of "->" follows "-"
        {"t >> \"UTC\"", std::nullopt},               // a shift is no comparison
        {"a << b > c", {{"a << b", ">", "c"}}},
    };
    expect_operator_splits(kComparisons, comparisons);
    const OperatorCase multiplicative[] = {
        {"2 * -3", {{"2", "*", "-3"}}},
        {"a / b / c", {{"a / b", "/", "c"}}},
        {"2 * 1e-3", {{"2", "*", "1e-3"}}},
        {"x matches /a*b/", std::nullopt},  // no literal after a word: ends with "/"
        {"f(/a*b/)", std::nullopt},
    };
    expect_operator_splits(kMultiplicative, multiplicative);
}

// split_leading_type always returns a pair. The first part is the leading type: a possibly
// qualified name, type arguments, a '{...}' options block and '|' alternatives. The second part is
// the rest, without its leading blank. Unclosed options or arguments keep the whole text as the
// type, and text that does not start with a name gives an empty type.
TEST(SplitLeadingType, NameArgumentsOptionsAndAlternatives) {
    struct Case {
        std::string_view text, type, rest;
    };
    const Case cases[] = {
        {"String", "String", ""},
        {"String ++ \"x\"", "String", "++ \"x\""},
        {"Number mod 3", "Number", "mod 3"},
        {"String {format: \"0.00\"} ++ x", "String {format: \"0.00\"}", "++ x"},
        {"Date{format: 'd'} as String", "Date{format: 'd'}", "as String"},
        {"Array<Array<Number>> ++ [2]", "Array<Array<Number>>", "++ [2]"},
        {"Number | String ++ y", "Number | String", "++ y"},
        {"Number|Null {a: 'b'} > 1", "Number|Null {a: 'b'}", "> 1"},
        {"dw::core::Types::T foo", "dw::core::Types::T", "foo"},
        {"Number <5", "Number", "<5"},          // no type arguments: a comparison follows
        {"Number| 1", "Number", "| 1"},         // no alternative after the bar
        {"Date {format: 'x'", "Date {format: 'x'", ""},  // unclosed: the coercion names it
        {"Array<String", "Array<String", ""},
        {"(String)", "", "(String)"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        TextSplit split = split_leading_type(c.text);
        EXPECT_EQ(split.before, c.type) << c.text;
        EXPECT_EQ(split.after, c.rest) << c.text;
    }
}

// With paren set, a word may be followed directly by '('; otherwise it needs a blank. The
// rightmost bounded word wins unless a top-level lambda arrow comes before it, so a lambda body
// stays whole on the right. A word at either end of the text, or inside a longer word, gives no
// split.
TEST(SplitLastTopLevelWordOperator, LastOccurrenceAndLambdaBodies) {
    constexpr std::array<std::string_view, 2> words = {"map", "filter"};
    struct Case {
        std::string_view text;
        bool paren;
        std::optional<std::array<std::string_view, 3>> split;
    } cases[] = {
        {"xs map f filter g", true, {{"xs map f", "filter", "g"}}},
        {"xs filter g map f", true, {{"xs filter g", "map", "f"}}},
        {"xs map(f)", true, {{"xs", "map", "(f)"}}},
        {"xs map(f)", false, std::nullopt},
        {"xs map (x) -> x filter y", true, {{"xs", "map", "(x) -> x filter y"}}},
        {"xs map", true, std::nullopt},
        {"map f", true, std::nullopt},
        {"xs remap f", true, std::nullopt},
        {"xs mapped f", true, std::nullopt},
        {"(xs map f) map g", true, {{"(xs map f)", "map", "g"}}},
        {"\"a map b\"", true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = split_last_top_level_word_operator(c.text, words, c.paren);
        ASSERT_EQ(s.has_value(), c.split.has_value()) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->left, (*c.split)[0]) << c.text;
        EXPECT_EQ(s->op, (*c.split)[1]) << c.text;
        EXPECT_EQ(s->right, (*c.split)[2]) << c.text;
    }
    // A word that is only the start of a longer one is not bounded there.
    constexpr std::array<std::string_view, 2> overlapping = {"or", "orElse"};
    // 'orElse' is not bounded after its 'or', so the later standalone 'or' wins. In the next text,
    // 'orElse' is the rightmost word.
    auto s = split_last_top_level_word_operator("a orElse b or c", overlapping, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->op, "or");
    s = split_last_top_level_word_operator("a or b orElse c", overlapping, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->op, "orElse");
    EXPECT_EQ(s->left, "a or b");
}

// Only '++' and '--' before the first top-level arrow count: the '++' in the first case's lambda
// body is ignored, and with none before the arrow there is no split. In "a -- -b" the split is at
// '--', and the lone '-' stays with the right operand.
TEST(SplitConcatOperator, StopsAtTheFirstArrow) {
    struct Case {
        std::string_view text;
        std::optional<std::array<std::string_view, 3>> split;
    } cases[] = {
        {"a ++ xs map (x) -> x ++ y", {{"a", "++", "xs map (x) -> x ++ y"}}},
        {"xs map (x) -> x ++ y", std::nullopt},
        {"a ++ b -- c", {{"a ++ b", "--", "c"}}},
        {"a -- -b", {{"a", "--", "-b"}}},
        {"++ a", std::nullopt},
        {"[a ++ b]", std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = split_concat_operator(c.text);
        ASSERT_EQ(s.has_value(), c.split.has_value()) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->left, (*c.split)[0]) << c.text;
        EXPECT_EQ(s->op, (*c.split)[1]) << c.text;
        EXPECT_EQ(s->right, (*c.split)[2]) << c.text;
    }
}

// Results are absolute positions in the text. The scan begins at start, so a leading ')' cannot
// match, and a start past the end finds nothing. Only the requested kind counts, so in "{a: [}]}"
// the '}' at 5 closes the brace.
TEST(FindMatchingBracket, SkipsLiteralsAndOtherKinds) {
    struct Case {
        std::string_view text;
        std::size_t start;
        char open, close;
        std::optional<std::size_t> found;
    } cases[] = {
        {"(a(b)c)d", 0, '(', ')', 6},
        {"(a(b)c)d", 2, '(', ')', 4},
        {"(\")\")", 0, '(', ')', 4},
        {"(/)/)", 0, '(', ')', 4},
        {"x / (a)", 4, '(', ')', 6},  // the "/" before start is division
        {"(|10:30)|)", 0, '(', ')', 9},
        {"{a: [}]}", 0, '{', '}', 5},  // other kinds are not counted
        {"(a", 0, '(', ')', std::nullopt},
        {")(", 0, '(', ')', std::nullopt},
        {"()", 5, '(', ')', std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_matching_bracket(c.text, c.start, c.open, c.close), c.found) << c.text;
}

// Whole-text parentheses peel off layer by layer, with trimming between layers. Text not wrapped
// by a single matching pair comes back exactly as given, blanks included.
TEST(StripOuterParens, Layers) {
    struct Case {
        std::string_view text;
        std::string_view stripped;
    } cases[] = {
        {"((a))", "a"},
        {"( ( a ) )", "a"},
        {"(a) + (b)", "(a) + (b)"},
        {"()", ""},
        {"(  )", ""},
        {" (a) ", " (a) "},  // untouched texts come back untrimmed
        {"(\"(\")", "\"(\""},  // a parenthesis inside a literal counts for nothing
        {"(\"x)\" ++ $)", "\"x)\" ++ $"},
        {"(\"$(f(\")\"))\")", "\"$(f(\")\"))\""},
        {"(/[(]/)", "/[(]/"},
        {"(\"(\") ++ (\")\")", "(\"(\") ++ (\")\")"},
        {"((a) + (b))", "(a) + (b)"},
        {"((a)", "((a)"},
        {"(a))", "(a))"},
        {"(\u00a0(a)\u3000)", "a"},
        {"(((((((((((x)))))))))))", "x"},
        {"(((x) (y)))", "(x) (y)"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_outer_parens(c.text), c.stripped) << c.text;
}

TEST(StripOuterParens, DeepNestingIsLinear) {
    // At 200000 layers, rescanning the text once per layer would take on the order of 200000
    // squared steps.
    std::string deep(200000, '(');
    deep += 'x';
    deep.append(200000, ')');
    EXPECT_EQ(strip_outer_parens(deep), "x");
    // With the last ')' turned into a blank, the text no longer ends in ')' and must come back
    // unchanged.
    deep.back() = ' ';
    EXPECT_EQ(strip_outer_parens(deep), deep);
}

// The rightmost top-level '[' in a text ending in ']' separates the base from the index, both
// trimmed. A bare list literal gives an empty base, and a ']' inside a string is skipped.
TEST(SplitIndexAccess, RightmostTopLevelBracket) {
    auto s = split_index_access("a[0][b[1]]");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "a[0]");
    EXPECT_EQ(s->after, "b[1]");
    s = split_index_access("[1, 2]");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "");
    EXPECT_EQ(s->after, "1, 2");
    s = split_index_access("xs[ \"]\" ]");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "xs");
    EXPECT_EQ(s->after, "\"]\"");
    // There is no split when the text does not end in ']' or holds no '[' at all.
    EXPECT_FALSE(split_index_access("a[0] + 1"));
    EXPECT_FALSE(split_index_access("]"));
}

// The condition is the parenthesised text after 'if', and the then-branch runs to the first
// top-level 'else'. The rest, including any further if-else, is the else branch. 'if' must be a
// whole word, and the condition must close and be followed by an else.
TEST(SplitIfElse, FirstElse) {
    auto s = split_if_else("if (a) b else if (c) d else e");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->condition, "a");
    EXPECT_EQ(s->then_branch, "b");
    EXPECT_EQ(s->else_branch, "if (c) d else e");
    s = split_if_else("if(x == \")\") 1 else 2");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->condition, "x == \")\"");
    EXPECT_EQ(s->then_branch, "1");
    EXPECT_FALSE(split_if_else("iffy (a) b else c"));
    EXPECT_FALSE(split_if_else("if (a) b"));
    EXPECT_FALSE(split_if_else("if (a b else c"));
    EXPECT_FALSE(split_if_else("if"));
}

// A call needs a plain or '::'-qualified name, optional type arguments and an argument list. The
// arguments are split at top-level commas and trimmed: "()" or blanks give an empty list, and
// empty pieces between commas are kept. Member calls, names placed side by side, parenthesised
// callees and a dangling '::' are refused.
TEST(SplitFunctionCall, CalleeAndArguments) {
    struct Case {
        std::string_view text;
        std::optional<std::pair<std::string_view, std::vector<std::string_view>>> call;
    } cases[] = {
        {"f()", {{"f", {}}}},
        {"f(  )", {{"f", {}}}},
        {"f(a, b,)", {{"f", {"a", "b", ""}}}},
        {"f(a,,b)", {{"f", {"a", "", "b"}}}},
        {"dw::core::Strings::pluralize(x)", {{"dw::core::Strings::pluralize", {"x"}}}},
        {"f<String>(x)", {{"f", {"x"}}}},
        {"f (g(1, 2), [3, 4], \"a,b\")", {{"f", {"g(1, 2)", "[3, 4]", "\"a,b\""}}}},
        {"f(a)(b)", {{"f", {"a)(b"}}}},
        {"f(a", std::nullopt},
        {"a.b(c)", std::nullopt},
        {"a b(c)", std::nullopt},
        {"(f)(x)", std::nullopt},
        {"::f(x)", std::nullopt},
        {"f::(x)", std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = split_function_call(c.text);
        ASSERT_EQ(s.has_value(), c.call.has_value()) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->callee, c.call->first) << c.text;
        EXPECT_EQ(s->arguments, c.call->second) << c.text;
    }
}

// Dots are tried from the right, and the first whose trimmed left side ends in ')' or ']' splits.
// So "f(x).a.b" keeps ".a.b" whole, "f(x).a(y) .b" splits before ".b", and a '?' before the dot
// moves to the right side.
TEST(SplitTrailingSelector, AfterCallOrIndex) {
    auto s = split_trailing_selector("f(x).a.b");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "f(x)");
    EXPECT_EQ(s->after, ".a.b");
    s = split_trailing_selector("xs[0]..name");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "xs[0]");
    EXPECT_EQ(s->after, "..name");
    s = split_trailing_selector("f(x).a(y) .b");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "f(x).a(y)");
    EXPECT_EQ(s->after, ".b");
    s = split_trailing_selector("xs[0]?.name.b");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->before, "xs[0]");
    EXPECT_EQ(s->after, "?.name.b");
    EXPECT_FALSE(split_trailing_selector("payload.a.b"));
    EXPECT_FALSE(split_trailing_selector("payload.a?.b"));
    EXPECT_FALSE(split_trailing_selector("f(\"x).y\")"));
}

// A whole object constructor, date-time or quoted string also qualifies as the base. A text that
// merely ends in such a literal, after an operator or a match, does not.
TEST(SplitTrailingSelector, AfterWholeLiteral) {
    struct Case {
        std::string_view text;
        std::optional<std::pair<std::string_view, std::string_view>> split;
    } cases[] = {
        {"{a: 1}.a", {{"{a: 1}", ".a"}}},
        {"{a: {b: 1}}.a.b", {{"{a: {b: 1}}", ".a.b"}}},
        {"|2020-01-01|.year", {{"|2020-01-01|", ".year"}}},
        {"|2020-01-01T10:00:00.5Z| .hour", {{"|2020-01-01T10:00:00.5Z|", ".hour"}}},
        // only a whole constructor or literal: no selector on what a match or
        // an operator ends with
        {"x match { case y -> y }.a", std::nullopt},
        {"{a: 1} ++ {b: 2}.b", std::nullopt},
        {"|2020| ++ |2021|.year", std::nullopt},
        {"String | Number.a", std::nullopt},
        {"\"abc\".key", {{"\"abc\"", ".key"}}},
        {"'a.b' ..x", {{"'a.b'", "..x"}}},
        {"`a\\`b`.*k", {{"`a\\`b`", ".*k"}}},
        {"\"a\" ++ \"b\".c", std::nullopt},
        {"\"a\"b\".c", std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = split_trailing_selector(c.text);
        ASSERT_EQ(s.has_value(), c.split.has_value()) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->before, c.split->first) << c.text;
        EXPECT_EQ(s->after, c.split->second) << c.text;
    }
}

// A '|' or '/' starts an operand at the text's start, after '(', after '==' or '>', after '->',
// after 'case' and after infix words such as 'matches' or 'contains'. After a name, a number, a
// call, a string or a type it is a union bar or a division.
TEST(Predicates, IsOperandStart) {
    struct Case {
        std::string_view text;
        std::string_view needle;
        bool start;
    } cases[] = {
        {"|2020-01-01|", "|", true},
        {"case |2020-01-01|", "|", true},
        {"x == |2020-01-01|", "|", true},
        {"-> |P1D|", "|", true},
        {"x if x contains /a|b/", "/", true},
        {"x matches /a/", "/", true},
        {"(/a/)", "/", true},
        {"is String | Number", "|", false},
        {"Number|Time", "|", false},
        {"Array<Number>|Time", "|", false},
        {"x > |2020-01-01|", "|", true},
        {"x / 2", "/", false},
        {"1 / 2", "/", false},
        {"f(x) / 2", "/", false},
        {"\"a\" / 2", "/", false},
        {"x.case |1|", "|", false},  // a key step, not the keyword
    };
    for (const auto& c : cases) {
        std::size_t at = c.text.find(c.needle);
        ASSERT_NE(at, std::string_view::npos) << c.text;
        EXPECT_EQ(is_operand_start(c.text, at), c.start) << c.text;
    }
}

// The one-pass scanner must give, at every position, the answer of a fresh
// scan from the start, also when it starts in the middle of a text.
TEST(TopLevelScanner, AgreesWithFreshScans) {
    const std::string_view texts[] = {
        R"(f(a, "b\"(", /x\/(/, |2020-01-01|) ++ Array<String> -> [1, 'q'] mod {a: `b`})",
        "x matches /a(/ , g(|P1D|, y<z) -> q > 1",
        "a\u00a0< b\u3000, c(d)]} ) , e",
        "xs splitAt -1 ++ 2 * 1e-3",
    };
    for (std::string_view text : texts) {
        std::vector<bool> expected = top_level_map(text);
        TopLevelScanner scan(text);
        for (std::size_t p = 0; p < text.size(); ++p) {
            // advance_to cannot stop inside a multi-byte character; there position() differs from
            // p, and the check is skipped.
            scan.advance_to(p);
            if (scan.position() != p) continue;  // inside a multi-byte character
            EXPECT_EQ(scan.at_top_level(), expected[p]) << text << " at " << p;
            EXPECT_EQ(scan.after_operand(), is_after_operand(text, p)) << text << " at " << p;
            EXPECT_EQ(scan.type_args_start(), is_type_args_start(text, p)) << text << " at " << p;
        }
        // Starting in the middle keeps the context of what came before.
        for (std::size_t start = 0; start < text.size(); ++start) {
            // A scanner built at start must still know what came before it, which is checked here
            // through after_operand.
            TopLevelScanner from(text, start);
            EXPECT_EQ(from.after_operand(), is_after_operand(text, start)) << text << " from " << start;
        }
    }
}

// Unclosed regex and date-time literals count as no string.
TEST(FindUnclosedString, WhereTheTextStopsBeingReadable) {
    constexpr std::size_t kNone = std::string_view::npos;
    struct Case {
        std::string_view text;
        std::size_t at;  // kNone: every string closes (or the open literal is no string)
        bool interpolation;
    } cases[] = {
        {R"~("a" ++ "b")~", kNone, false},
        {R"~(["abc])~", 1, false},
        {R"~(f('a, "b"))~", 2, false},
        {"x ++ `q", 5, false},
        {R"~("a\")~", 0, false},
        // The quote that looked like the end opens a string inside "$(".
        {R"~(["a$(x"])~", 3, true},
        {R"~("a$(x) b$(y")~", 8, true},
        {R"~("a$("b$(c")")~", 2, true},
        {R"~("a$("b") c)~", 0, false},
        // A regex or date literal that does not close is no string.
        {R"~(x matches /a"b)~", kNone, false},
        {"|2020-01-01", kNone, false},
        {R"~(/a"b/ ++ "c)~", 9, false},
    };
    // For the interpolation rows, the reported position is that of an interpolation's '$': 3 in
    // "["a$(x"]", and 8, the second '$', in the row after it. "a$("b") c" closes its
    // interpolation, so only the outer string at 0 stays open.
    for (const auto& c : cases) {
        std::optional<UnclosedString> open = find_unclosed_string(c.text);
        if (c.at == kNone) {
            EXPECT_FALSE(open) << c.text;
            continue;
        }
        ASSERT_TRUE(open) << c.text;
        EXPECT_EQ(open->at, c.at) << c.text;
        EXPECT_EQ(open->interpolation, c.interpolation) << c.text;
    }
}

}  // namespace
}  // namespace lorvex
