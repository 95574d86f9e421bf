/*
 * Tests the literal readers and the string interpolation built on them. parse_scalar_literal turns
 * a whole text into a Value or nothing. parse_string_literal and split_quoted read quoted text and
 * report parse errors that point into the input. eval_interpolated_string and eval_object_key walk
 * a quoted text or a key, handing each $( ) form to an evaluator callback and each bare $name to a
 * lookup callback. The Interpolation fixture wires both callbacks to one StubEvaluator whose scope
 * and fixed answers SetUp rebuilds before each test, so a test that edits the scope affects only
 * itself.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/literals.hpp"
#include "lorvex/markers.hpp"
#include "core/periods.hpp"

namespace lorvex {
namespace {

// A parse error with its message, placed `offset` bytes into `text`.
void expect_parse_error(const EvalError& error, std::string_view message, std::string_view text,
                        std::size_t offset) {
    EXPECT_EQ(error.kind, ErrorKind::Parse) << text;
    EXPECT_EQ(error.message, message) << text;
    // error.at is compared as a pointer, so text must be the very buffer that was parsed, not a
    // copy of it.
    EXPECT_EQ(error.at, text.data() + offset) << text;
}

TEST(ParseScalarLiteral, Values) {
    struct Case {
        std::string_view text;
        std::optional<Value> value;
    } cases[] = {
        {"null", Value::null()},
        {"true", Value::boolean(true)},
        {"false", Value::boolean(false)},
        // JSON numbers keep their exact text
        {"1.50", Value::number("1.50")},
        {"-0", Value::number("-0")},
        {"1E5", Value::number("1E5")},
        {"1e-3", Value::number("1e-3")},
        {"1e400", Value::number("1e400")},
        {"9223372036854775808", Value::number("9223372036854775808")},
        {"123456789012345678901234567890", Value::number("123456789012345678901234567890")},
        // other integers are normalised
        {"+5", Value::number("5")},
        {"007", Value::number("7")},
        {"-007", Value::number("-7")},
        // other decimals go through a double
        {"5.", Value::number("5.0")},
        {".5", Value::number("0.5")},
        {"+.5", Value::number("0.5")},
        {"+99999999999999999999", Value::number("1e+20")},
        {"-.25e1", Value::number("-2.5")},
        // regex and date-time literals
        {"/ab+c/", Value::string("/ab+c/")},
        {"/a/ ++ /b/", Value::string("/a/ ++ /b/")},
        {"//", Value::string("//")},
        {"|2020-01-01|", Value::string("2020-01-01")},
        {"|10:30:00Z|", Value::string("10:30:00Z")},
        {"||", Value::string("")},
        {"|PD|", Value::string("PD")},  // no number before the unit: no period
        // not scalar literals
        {"|2020-01-01| + |P1D|", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"+1e400", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1_000", std::nullopt},
        {"abc", std::nullopt},
        {"1 + 2", std::nullopt},
        {"01.5x", std::nullopt},
        {"/", std::nullopt},
        {"|", std::nullopt},
        {"Null", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<Value> value = parse_scalar_literal(c.text);
        // ASSERT stops this case on a mismatch, so *c.value below is only read when both sides
        // hold a value.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
        if (!value) continue;
        EXPECT_EQ(value->kind(), c.value->kind()) << c.text;
        // Comparing compact JSON compares the number text itself, so "1.50" would not match "1.5".
        EXPECT_EQ(to_compact_json(*value), to_compact_json(*c.value)) << c.text;
    }
}

// The JSON shows each period's parts and its rewritten text. "P1DT12H" folds its day into 36 hours
// and is no longer date-based. "P2M1Y" is rewritten with years first. "PT-90M" keeps minutes at
// -90 but is written as "PT-1H-30M".
TEST(ParseScalarLiteral, PeriodLiterals) {
    struct Case {
        std::string_view text;
        std::string_view json;
    } cases[] = {
        {"|P1D|",
         R"({"__lorvex_period":true,"years":0,"months":0,"days":1,"hours":0,"minutes":0,"seconds":0,"dateBased":true,"text":"P1D"})"},
        {"|PT1H30M|",
         R"({"__lorvex_period":true,"years":0,"months":0,"days":0,"hours":1,"minutes":30,"seconds":0,"dateBased":false,"text":"PT1H30M"})"},
        {"|P1DT12H|",
         R"({"__lorvex_period":true,"years":0,"months":0,"days":1,"hours":12,"minutes":0,"seconds":0,"dateBased":false,"text":"PT36H"})"},
        {"|P1.5D|",
         R"({"__lorvex_period":true,"years":0,"months":0,"days":1.5,"hours":0,"minutes":0,"seconds":0,"dateBased":true,"text":"P1.5D"})"},
        {"|P2M1Y|",
         R"({"__lorvex_period":true,"years":1,"months":2,"days":0,"hours":0,"minutes":0,"seconds":0,"dateBased":true,"text":"P1Y2M"})"},
        {"|PT-90M|",
         R"({"__lorvex_period":true,"years":0,"months":0,"days":0,"hours":0,"minutes":-90,"seconds":0,"dateBased":false,"text":"PT-1H-30M"})"},
        {"|P1W|",
         R"({"__lorvex_period":true,"years":0,"months":0,"days":0,"hours":0,"minutes":0,"seconds":0,"dateBased":true,"text":"P0D"})"},
        {"|PT0.3S|",
         R"({"__lorvex_period":true,"years":0,"months":0,"days":0,"hours":0,"minutes":0,"seconds":0.3,"dateBased":false,"text":"PT0.3S"})"},
    };
    for (const auto& c : cases) {
        std::optional<Value> value = parse_scalar_literal(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(to_compact_json(*value), c.json) << c.text;
    }
    // A doubled decimal point and a text not starting with P are both refused.
    EXPECT_FALSE(parse_period_text("P1..5D"));
    EXPECT_FALSE(parse_period_text("Q1D"));
    // The sum 0.1 + 0.2 is written in its shortest form, "0.3", not with its full binary tail.
    EXPECT_EQ(format_period_number(0.1 + 0.2), "0.3");
    // No overflow while rounding, and written whole rather than saturated.
    EXPECT_EQ(format_period_number(1e300), "1" + std::string(300, '0'));
}

// The outer result carries parse errors. The inner optional is empty when the text is not a quoted
// literal at all.
TEST(ParseStringLiteral, EscapesAndErrors) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> value;  // none: not a quoted text
    } cases[] = {
        {R"('a\"b')", "a\"b"},
        {R"("a\qb")", "aqb"},
        {R"("a\nb\tc\rd")", "a\nb\tc\rd"},
        {R"("\\")", "\\"},
        {R"("\u0041")", "u0041"},  // no escape by code point
        {"\"\\\u00e9\"", "\u00e9"},
        {R"("it's "quoted"")", "it's \"quoted\""},  // only the last character closes
        {R"(`a$x`)", "a$x"},  // interpolation forms stay plain here
        {R"("")", ""},
        {"\"", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = parse_string_literal(c.text);
        ASSERT_TRUE(result) << c.text;
        ASSERT_EQ(result->has_value(), c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_EQ(**result, *c.value) << c.text;
        }
    }
    // A single quote does not close a double-quoted text, so the literal is unterminated and the
    // error points at offset 0, the opening quote.
    std::string_view open = R"("abc')";
    expect_parse_error(parse_string_literal(open).error(), R"(unterminated string literal "abc')",
                       open, 0);
    std::string_view dangling = R"("abc\")";
    // Offset 4 is the backslash: it escapes the last quote, leaving the escape with nothing after
    // it.
    expect_parse_error(parse_string_literal(dangling).error(), "dangling string escape", dangling, 4);

    // split_quoted gives the quote character and the inner text raw, with escapes left unresolved.
    auto quoted = split_quoted(R"('a\nb')");
    ASSERT_TRUE(quoted && *quoted);
    EXPECT_EQ((*quoted)->quote, '\'');
    EXPECT_EQ((*quoted)->inner, R"(a\nb)");
    std::string_view backtick = "`ab";
    expect_parse_error(split_quoted(backtick).error(), "unterminated string literal `ab", backtick, 0);
    // An unquoted text succeeds with an empty optional rather than failing.
    EXPECT_TRUE(split_quoted("ab") && !*split_quoted("ab"));
}

// A stand-in for the evaluator: names from the scope, literals, and a few
// fixed texts. It records what it was asked to evaluate.
struct StubEvaluator {
    std::map<std::string, Value, std::less<>> scope;
    std::map<std::string, EvalResult<Value>, std::less<>> fixed;
    std::vector<std::string> asked;

    // Each asked text is recorded first. Fixed answers then win over scope names, scope names over
    // scalar literals, and those over quoted strings; anything else is unsupported.
    EvalResult<Value> operator()(std::string_view text) {
        asked.emplace_back(text);
        if (auto it = fixed.find(text); it != fixed.end()) return it->second;
        if (auto it = scope.find(text); it != scope.end()) return it->second;
        if (auto literal = parse_scalar_literal(text)) return *literal;
        LORVEX_TRY(std::optional<std::string> string, parse_string_literal(text));
        if (string) return Value::string(*string);
        return unsupported(std::string(text));
    }
    // Reads the scope only, with no literal parsing, serving the bare $name forms.
    std::optional<Value> lookup(std::string_view name) const {
        if (auto it = scope.find(name); it != scope.end()) return it->second;
        return std::nullopt;
    }
};

class Interpolation : public ::testing::Test {
protected:
    StubEvaluator stub;

    void SetUp() override {
        stub.scope = {{"x", Value::integer(1)}, {"$", Value::string("v")}, {"name", Value::string("Ann")}};
        stub.fixed.emplace("x + 1", Value::integer(2));
        stub.fixed.emplace("(1)", Value::integer(1));
        // Fixed errors let tests check that an evaluator failure is passed through unchanged.
        stub.fixed.emplace("boom", unsupported("boom failed"));
        stub.fixed.emplace("{a: 1}", Value::object(ObjectMap{{"a", Value::integer(1)}}));
    }

    EvalResult<std::optional<Value>> run(std::string_view text) {
        return eval_interpolated_string(
            text, [&](std::string_view e) { return stub(e); },
            [&](std::string_view n) { return stub.lookup(n); });
    }
    EvalResult<std::string> key(std::string_view text) {
        return eval_object_key(
            text, [&](std::string_view e) { return stub(e); },
            [&](std::string_view n) { return stub.lookup(n); });
    }
};

// An unbound $name such as $y is written back unchanged, and a lone trailing $ is looked up as the
// name "$". A $( ) form is evaluated, and an object result is written as compact JSON.
// Single-quoted and backtick texts interpolate too.
TEST_F(Interpolation, Forms) {
    struct Case {
        std::string_view text;
        std::string_view result;
    } cases[] = {
        {R"("a$x")", "a1"},
        {R"("a$y")", "a$y"},
        {R"("$x$x")", "11"},
        {R"("$name's")", "Ann's"},
        {R"~("$(x + 1)")~", "2"},
        {R"~("$( (1) )")~", "1"},
        {R"("\$x")", "$x"},
        {R"("a$")", "av"},
        {R"~("$(')')")~", ")"},
        {R"~("$('\')(')")~", "')("},  // the quoted part keeps its escape
        {R"("$({a: 1})!")", R"({"a":1}!)"},
        {R"("cost: $5")", "cost: $5"},
        {R"("$$x")", "$1"},  // "$$" unbound: a "$", then "$x"
        {R"("$$")", "$v"},
        {R"("$-")", "$-"},
        {R"("a\tb\n")", "a\tb\n"},
        {R"('$x')", "1"},
        {"`$x`", "1"},
    };
    for (const auto& c : cases) {
        auto result = run(c.text);
        ASSERT_TRUE(result) << c.text << ": " << result.error().message;
        // Every case is quoted, so an empty inner optional would mean the text was not read as a
        // literal.
        ASSERT_TRUE(*result) << c.text;
        EXPECT_EQ((*result)->as_string(), c.result) << c.text;
    }
}

// The longest run of dollars bound in the scope wins. Once "$$$" is erased, that text reads as
// "$$" then "$", giving "twov".
TEST_F(Interpolation, DollarBindings) {
    stub.scope.emplace("$$", Value::string("two"));
    stub.scope.emplace("$$$", Value::string("three"));
    auto result = run(R"("$$$|$$|$")");
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->as_string(), "three|two|v");
    stub.scope.erase("$$$");
    result = run(R"("$$$")");
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->as_string(), "twov");
}

TEST_F(Interpolation, ErrorsAndNone) {
    // Each error lies where the text stops being readable: the "$(" that
    // nothing closes, the backslash with nothing to escape, the quote that
    // nothing closes.
    struct Case {
        std::string_view text;
        std::string_view message;
        std::size_t at;
    } cases[] = {
        {R"(" $(x")", "unterminated string interpolation", 2},
        {R"~("$(')")")~", "unterminated string interpolation", 1},
        {R"("ab\")", "dangling string escape", 3},
        {R"("ab')", R"(unterminated string literal "ab')", 0},
    };
    for (const auto& c : cases) expect_parse_error(run(c.text).error(), c.message, c.text, c.at);
    // An error from evaluating $( ) is returned as the evaluator gave it.
    EXPECT_EQ(run(R"("a$(boom)b")").error(), EvalError::unsupported("boom failed"));
    // Unquoted text is not interpolated and yields an empty optional, not an error.
    auto none = run("abc");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // Expressions are handed over raw: escapes inside are not resolved.
    stub.asked.clear();
    (void)run(R"~("$(f('\n'))")~");
    // Only one call reaches the evaluator, with the text between the parentheses exactly as
    // written.
    ASSERT_EQ(stub.asked.size(), 1u);
    EXPECT_EQ(stub.asked[0], R"(f('\n'))");
}

TEST_F(Interpolation, ObjectKeys) {
    // Rebinding x to a string makes both the (x) and "k$x" keys depend on it.
    stub.scope["x"] = Value::string("k");
    struct Case {
        std::string_view text;
        std::string_view key;
    } cases[] = {
        {"(x)", "k"},
        {"(x + 1)", "2"},
        {R"("k$x")", "kk"},
        {R"("a b")", "a b"},
        {"plain_key", "plain_key"},
        {R"("$")", "v"},
    };
    for (const auto& c : cases) {
        auto result = key(c.text);
        ASSERT_TRUE(result) << c.text << ": " << result.error().message;
        EXPECT_EQ(*result, c.key) << c.text;
    }
    // A key that is neither parenthesised, quoted nor a plain word is refused with its text in the
    // message.
    EXPECT_EQ(key("a-b").error(), EvalError::unsupported("dynamic object key a-b"));
    // An attribute list is split off by the constructor before the key is read.
    EXPECT_EQ(key("name @(lang: 1)").error(),
              EvalError::unsupported("dynamic object key name @(lang: 1)"));
    EXPECT_EQ(key("ns0#name @(a: 1)").error(),
              EvalError::unsupported("dynamic object key ns0#name @(a: 1)"));
    EXPECT_EQ(key("(boom)").error(), EvalError::unsupported("boom failed"));
    std::string_view dangling = R"("a\")";
    // Offset 2 is the backslash, which escapes the closing quote.
    expect_parse_error(key(dangling).error(), "dangling string escape", dangling, 2);
}

}  // namespace
}  // namespace lorvex
