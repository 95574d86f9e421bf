/*
 * Checks object and array constructors as evaluated text. It covers empty and trailing commas,
 * conditional entries, repeated keys kept as an ordered list under "__lorvex_object_pairs",
 * attribute lists, interpolated and dynamic keys, spreads and line breaks as separators. It also
 * checks the helpers that split entries and key attributes, and the static evaluation of entry
 * values that the empty-scope fast path uses. expect_cases evaluates each text with an optional
 * payload and compares the outcome text.
 */
#include "eval/constructors.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/entries.hpp"
#include "eval_helpers.hpp"

namespace lorvex {
namespace {

using testing::run;
using testing::value_of;

using testing::Case;
using testing::expect_cases;

TEST(Constructors, EntriesConditionsAndErrors) {
    // One trailing comma is dropped, but an empty entry elsewhere is a parse error. A false or
    // null condition drops its entry, while an error in the condition ends the whole constructor.
    // Any repeated key switches the object to the pair list, keeping every value in order.
    expect_cases({
        {"{}", "{}"},
        {"{ }", "{}"},
        {"[]", "[]"},
        {"[ ]", "[]"},
        {"{a: 1,}", "{\"a\":1}"},
        {"{a: 1,,b: 2}", "Parse: empty object entry"},
        {"[1,]", "[1]"},
        {"[,1]", "Parse: empty array entry"},
        {"{a: }", "Parse: object entry missing value in a:"},
        {"{a: 1, (b: 2) if false}", "{\"a\":1}"},
        {"{(a: 1) if true}", "{\"a\":1}"},
        {"{(b: ) if true}", "Parse: object entry missing value in b:"},
        {"{(a: 1) if nope}", "Unsupported: nope"},
        {"[(1) if true, (2) if null, 3]", "[1,3]"},
        {"[([1]) if true]", "[[1]]"},
        {"[1, [2, 3], {a: [4]}]", "[1,[2,3],{\"a\":[4]}]"},
        {"{a: 1, a: 2}",
         R"dw({"__lorvex_object_pairs":[{"key":"a","value":1},{"key":"a","value":2}]})dw"},
        {"{a: 1, b: 2, a: 3}",
         R"dw({"__lorvex_object_pairs":[{"key":"a","value":1},{"key":"b","value":2},{"key":"a","value":3}]})dw"},
        {"{name @(lang: \"en\"): \"x\"}", "{\"name\":{\"@lang\":\"en\",\"#text\":\"x\"}}"},
        {"{\"k$(1 + 1)\": 1}", "{\"k2\":1}"},
        {"{(\"dyn\" ++ \"amic\"): 1}", "{\"dynamic\":1}"},
        {"{a-b: 1}", "Unsupported: dynamic object key a-b"},
    });
}

// An array of objects spreads into one object, and any non-object item stops it with its type and
// value named. Spreads that repeat a key also fall back to the pair list.
TEST(Constructors, Spreads) {
    expect_cases({
        {"{([{a: 1}, {b: 2}])}", "{\"a\":1,\"b\":2}"},
        {"{([{a: 1}, 2])}", "Parse: object spread array item must be an object, got Number(2)"},
        {"{({a: 1, a: 2})}",
         R"dw({"__lorvex_object_pairs":[{"key":"a","value":1},{"key":"a","value":2}]})dw"},
        {"{x: 0, ({x: 1})}",
         R"dw({"__lorvex_object_pairs":[{"key":"x","value":0},{"key":"x","value":1}]})dw"},
    });
    expect_cases({{"{(payload)}", "{\"p\":1}"}}, value_of("{p: 1}"));
    // With a string payload, the spread is read as an entry without a colon.
    expect_cases({{"{(payload)}", "Parse: object entry missing ':' in (payload)"}},
                 Value::string("s"));
}

TEST(Constructors, LineBreaksBetweenEntries) {
    // A line break separates entries unless the next line continues an expression, as with a
    // leading operator, a value after a colon, or a lambda after map.
    expect_cases({
        {"{\n  a: 1\n  b: 2\n}", "{\"a\":1,\"b\":2}"},
        {"{\r\n  a: 1\r\n  b: 2\r\n}", "{\"a\":1,\"b\":2}"},
        {"{a: 1\n + 2}", "{\"a\":3}"},
        {"{a:\n 1}", "{\"a\":1}"},
        {"{a: [1, 2] map\n (x) -> x, b: 1}", "{\"a\":[1,2],\"b\":1}"},
    });
    EXPECT_EQ(split_object_entries("a: payload map\n(x) -> x").size(), 1u);
    // Without spaces, "x<y, b: 1" is read as an open angle bracket, so its comma does not split;
    // with spaces, it is a comparison.
    EXPECT_EQ(split_object_entries("a: x<y, b: 1").size(), 1u);
    EXPECT_EQ(split_object_entries("a: x < y, b: 1").size(), 2u);
    // A bar opens a literal only where a date, time or period begins, as
    // every scanner reads it.
    EXPECT_EQ(split_object_entries("a: |2020-01-01|, b: 1").size(), 2u);
    EXPECT_EQ(split_object_entries("a: x is String | Number, b: 1").size(), 2u);
    // Commas inside an interpolated string or a regex literal never split entries.
    EXPECT_EQ(split_object_entries("a: \"$([1, 2] joinBy \", \")\", b: 1").size(), 2u);
    EXPECT_EQ(split_object_entries("a: x splitBy /[,(]/, b: 1").size(), 2u);
}

// The name keeps its own parentheses and quotes. The attribute text is what lies inside @( ... ),
// with nested parentheses and a quoted ")" kept whole.
TEST(Constructors, KeyAttributeLists) {
    struct Case {
        std::string_view key;
        std::string_view name;
        std::string_view attributes;
    } found[] = {
        {"b @(x: 1)", "b", "x: 1"},
        {" b@() ", "b", ""},
        {"(k) @(a: (1), b: 2)", "(k)", "a: (1), b: 2"},
        {R"~("k" @(x: ")"))~", R"("k")", R"~(x: ")")~"},
    };
    for (const auto& c : found) {
        auto split = split_key_attributes(c.key);
        ASSERT_TRUE(split) << c.key;
        EXPECT_EQ(split->name, c.name) << c.key;
        EXPECT_EQ(split->attributes, c.attributes) << c.key;
    }
    // Refused cases: an @ inside quotes, text after the list, no name, a key inside parentheses,
    // or a second group after the list.
    for (std::string_view key :
         {R"~("a@(b)")~", "b @(x: 1) c", "@(x: 1)", "f(x)", "(x @(y: 1))", "b @(x: 1)(y)"})
        EXPECT_FALSE(split_key_attributes(key)) << key;
}

// The fast path of an empty scope gives what the general road gives.
TEST(Constructors, EmptyScopeFastPathMatchesGeneralRoad) {
    // "e" is an element-like object whose "#text" is what a field selecting it yields.
    Value payload = value_of(R"dw({x: "v", e: {"@id": "1", "#text": "t"}})dw");
    // The unused binding makes the scope non-empty, forcing the general road for comparison.
    Scope bound = Scope().bind("unused", Value::null());
    for (
        const char* text : {
            R"dw({"a\tb": payload.x, 'c\'d': payload.x})dw",
            R"dw({"a$b": payload.x})dw",
            R"dw({"$(1 + 1)": payload.x})dw",
            R"dw({a: payload.missing default "n", b: payload.x default "n", c: payload.missing default 3})dw",
            R"dw({a: payload.x, a: payload.x})dw",
            R"dw({a: payload.e, c: (payload.e) default 1})dw",
            R"dw({a: upper(payload.missing), b: upper(payload.e), c: upper([payload.x])})dw",
            R"dw({a: payload.missing default "R-" ++ payload.x})dw",
            R"dw({a: payload.missing default "O $(payload.x)"})dw",
            R"dw({a: payload.missing default "D " ++ payload.x ++ "!"})dw",
            R"dw({a: payload.missing default 'it\'s', b: payload.missing default `t`})dw",
        }) {
        EXPECT_EQ(run(text, payload, Scope()), run(text, payload, bound)) << text;
    }
    // An escaped tab in a key is kept and written back as \t.
    EXPECT_EQ(run(R"dw({"a\tb": payload.x})dw", payload), "{\"a\\tb\":\"v\"}");
    // Upper case of a missing field gives "NULL".
    EXPECT_EQ(run("{a: upper(payload.missing)}", payload), "{\"a\":\"NULL\"}");
    EXPECT_EQ(run("{a: payload.e}", payload), R"dw({"a":"t"})dw");
}

TEST(Constructors, StaticEntryValues) {
    Value payload = value_of(R"dw({x: "straße"})dw");
    // Renders "none" where static evaluation declines, else the outcome text of its value.
    auto settle = [&](const char* text) -> std::string {
        auto value = eval_static_entry_value(text, payload);
        if (!value) return "none";
        return testing::outcome(*value);
    };
    // "straße" becomes "STRASSE", so the case mapping may lengthen text.
    EXPECT_EQ(settle("upper(payload.x)"), "\"STRASSE\"");
    EXPECT_EQ(settle("(payload.x)"), "\"straße\"");
    // A default is settled only when it is a plain literal; an unknown name, a bad escape or a
    // concatenation is declined.
    EXPECT_EQ(settle("payload.y default \"d\""), "\"d\"");
    EXPECT_EQ(settle("payload.y default nope"), "none");
    EXPECT_EQ(settle("payload.y default \"bad\\\""), "none");
    EXPECT_EQ(settle("payload.y default \"a\" ++ \"b\""), "none");
    EXPECT_EQ(settle("upper(payload.y)"), "\"NULL\"");
    EXPECT_EQ(settle("payload.x y"), "none");
    EXPECT_EQ(settle("payload.x[0]"), "none");
    EXPECT_EQ(settle("1"), "none");
    // What the general road reads otherwise, or fails on, is left to it.
    EXPECT_EQ(settle("payload."), "none");
    EXPECT_EQ(settle("payload.x-y"), "none");
    EXPECT_EQ(settle("payload.x*2"), "none");
    // A multi-value selector is settled and gives an array.
    EXPECT_EQ(settle("payload.*x"), "[\"straße\"]");
}

}  // namespace
}  // namespace lorvex
