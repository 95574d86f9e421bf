/*
 * Checks how lambda bodies are recognised before they are evaluated. parse_lambda_path decides
 * whether a text is a plain path from the item, and compile_lambda_plan sorts a body into one of a
 * fixed set of forms or marks it not compilable. The single-entry helpers take apart a one-entry
 * object body. Each test compares only the outcome, such as whether a path exists, which variant
 * index is chosen or which key class comes back, so the accepted grammar is pinned down without
 * running an evaluator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "collections/lambdas.hpp"

namespace lorvex {
namespace {

// The index name passed is always "$$", which is why "$$" alone parses while "$$.a" does not. "$"
// starts a path even when the item is named "x". Indexes must be unsigned decimals without a sign
// or a leading zero.
TEST(LambdaPath, Grammar) {
    struct Case {
        const char* text;
        const char* item;
        bool is_path;
    } cases[] = {
        {"$", "$", true},          {"$$", "$", true},          {"$.a.b", "$", true},
        {"$[0].name", "$", true},  {"x.items[2]", "x", true},  {"$.@id", "$", false},
        {"$.a_1.B2", "x", true},
        // Texts the evaluator reads otherwise: an attribute, a subtraction, a
        // signed index, a word it splits at, a name it answers itself.
        {"$.first-name", "$", false}, {"$[+7]", "$", false},   {"$[07]", "$", false},
        {"$.map", "$", false},     {"$.payload", "$", false},  {"$.__x", "$", false},
        {"$.a b", "$", false},     {"$$.a", "$", false},       {"$[-1]", "$", false},
        {"$.a()", "$", false},     {"xs.a", "x", false},       {"$['a']", "$", false},
        {"$[]", "$", false},       {"$[+]", "$", false},       {"$[1", "$", false},
        {"$.", "$", false},        {"$.@", "$", false},        {"$[18446744073709551616]", "$", false},
        {"a.b", "$", false},       {"$ .a", "$", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_lambda_path(c.text, c.item, "$$").has_value(), c.is_path) << c.text;
    // The largest 64-bit unsigned index still parses, while one more, in the case list, is
    // refused, so the index is read without wrapping.
    auto biggest = parse_lambda_path("$[18446744073709551615]", "$", "$$");
    ASSERT_TRUE(biggest);
    EXPECT_EQ(biggest->steps[0].index, 18446744073709551615u);
}

// index_argument is set when the text is the index name given as the third argument, or "$$". It
// is not set when the text is the item name.
TEST(LambdaPath, IndexArgument) {
    EXPECT_TRUE(parse_lambda_path("i", "x", "i")->index_argument);
    EXPECT_TRUE(parse_lambda_path("$$", "x", "i")->index_argument);
    EXPECT_FALSE(parse_lambda_path("x", "x", "i")->index_argument);
}

// form.index() is the position of the alternative the plan's variant holds, and the constants give
// that order. Reordering the variant's alternatives changes every expectation here.
TEST(LambdaPlan, FormsInOrder) {
    auto form_of = [](const char* body) {
        return compile_lambda_plan(body, "$", "$$", Scope()).form.index();
    };
    constexpr std::size_t kPath = 0, kUpper = 1, kUpperDefault = 2, kSumOfMap = 3,
                          kFilterMap = 4, kCompare = 5, kObjectLiteral = 6,
                          kNotCompilable = 7;
    EXPECT_EQ(form_of("($.name)"), kPath);
    EXPECT_EQ(form_of("upper($.n)"), kUpper);
    EXPECT_EQ(form_of("upper( $.n default 'x' )"), kUpperDefault);
    // A default must be a quoted literal; a bare name leaves the body not compilable.
    EXPECT_EQ(form_of("upper($.n default x)"), kNotCompilable);
    EXPECT_EQ(form_of("upper($.n) ++ upper($.m)"), kNotCompilable);
    EXPECT_EQ(form_of("upper($.n default 'x') ++ upper('y')"), kNotCompilable);
    // A default holding an interpolation form is refused, while a plain escape such as \t in the
    // next case is accepted.
    EXPECT_EQ(form_of("upper($.n default 'a$(1)')"), kNotCompilable);
    EXPECT_EQ(form_of("upper($.n default 'a\\tb')"), kUpperDefault);
    EXPECT_EQ(form_of("sum($.l map (x) -> x.v)"), kSumOfMap);
    // The body mapped inside sum must be a lambda reading a path from its parameter; an arithmetic
    // body is refused.
    EXPECT_EQ(form_of("sum($.l map $.v + 1)"), kNotCompilable);
    EXPECT_EQ(form_of("$.l filter ($.v >= 15) map $.id"), kFilterMap);
    EXPECT_EQ(form_of("$.l filter ($.v >= 1) map $$"), kNotCompilable);
    // The filter's right side must be a number literal of the accepted shape; this signed exponent
    // form and the word inf are both refused.
    EXPECT_EQ(form_of("$.l filter ($.v >= -1.5e3) map $.id"), kNotCompilable);
    EXPECT_EQ(form_of("$.l filter ($.v < inf) map $.id"), kNotCompilable);
    // Parentheses around the filter part still give the filter-map form.
    EXPECT_EQ(form_of("($.l filter ($.v > 1)) map $.id"), kFilterMap);
    EXPECT_EQ(form_of("$.l filter ($.v > x) map $.id"), kNotCompilable);
    EXPECT_EQ(form_of("$.l filter ($.v == 1) map (x, i) -> i"), kNotCompilable);
    EXPECT_EQ(form_of("$.on == false"), kCompare);
    EXPECT_EQ(form_of("$.age > 30"), kCompare);
    // A number beyond the range of a double is refused as a comparison operand.
    EXPECT_EQ(form_of("$.age > 1e400"), kNotCompilable);
    EXPECT_EQ(form_of("{a: $.x == true}"), kObjectLiteral);
    // Repeated keys, empty entries, backtick, dashed, namespaced, computed and dollar keys, and
    // constant values all leave an object body not compilable.
    EXPECT_EQ(form_of("{a: $.x, a: $.y}"), kNotCompilable);
    EXPECT_EQ(form_of("{a: $.x,, b: $.y}"), kNotCompilable);
    EXPECT_EQ(form_of("{`k`: $.x}"), kNotCompilable);
    EXPECT_EQ(form_of("{a-b: $.x}"), kNotCompilable);
    EXPECT_EQ(form_of("{ns0#a: $.x}"), kNotCompilable);
    EXPECT_EQ(form_of("{a: $.x} ++ {b: $.y}"), kNotCompilable);
    // Keys may be bare, double- or single-quoted. Values may themselves be compilable forms,
    // including an empty object.
    EXPECT_EQ(form_of("{a: $.x, \"b\": upper($.y), 'c': {}}"), kObjectLiteral);
    EXPECT_EQ(form_of("{}"), kObjectLiteral);
    EXPECT_EQ(form_of("{(k): $.v}"), kNotCompilable);
    EXPECT_EQ(form_of("{\"$$\": $.v}"), kNotCompilable);
    EXPECT_EQ(form_of("{$: $.v}"), kNotCompilable);
    EXPECT_EQ(form_of("{a: 1}"), kNotCompilable);
    EXPECT_EQ(form_of("{: $.v}"), kNotCompilable);
    EXPECT_EQ(form_of("$.name ++ \"x\""), kNotCompilable);
}

TEST(LambdaPlan, NamesTheEvaluatorAnswersItself) {
    Scope scope;
    // An item named "payload", or an index named "null", makes the body fall back to the
    // evaluator.
    EXPECT_FALSE(compile_lambda_plan("payload.x", "payload", "$$", scope).compiled());
    EXPECT_FALSE(compile_lambda_plan("x.a", "x", "null", scope).compiled());
    // A call whose name the scope rebinds is no built-in call.
    Scope rebound = scope.bind("upper", Value::string("f"));
    EXPECT_TRUE(compile_lambda_plan("upper($.n)", "$", "$$", scope).compiled());
    // Binding "upper" in the scope turns the call into a call of that binding, so the plan refuses
    // it.
    EXPECT_FALSE(compile_lambda_plan("upper($.n)", "$", "$$", rebound).compiled());
}

// Whitespace next to the braces is dropped, while whitespace next to the colon is kept. "{ a : 1
// }" therefore splits into "a " and " 1".
TEST(SingleEntryBody, Split) {
    auto split = split_single_entry_body("{ a : 1 }");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->before, "a ");
    EXPECT_EQ(split->after, " 1");
    EXPECT_FALSE(split_single_entry_body("{(k): v, x: 1}"));
    EXPECT_FALSE(split_single_entry_body("{}"));
    EXPECT_FALSE(split_single_entry_body("{a}"));
    EXPECT_FALSE(split_single_entry_body("a: 1"));
    // A double colon belongs to the key, not the separator, so the split falls at the last single
    // colon.
    auto qualified = split_single_entry_body("{a::b: 1}");
    ASSERT_TRUE(qualified);
    EXPECT_EQ(qualified->before, "a::b");
}

// A parenthesised key naming the item or "$$" gives Key, and one naming the index or "$$$" gives
// Index. Extra parentheses and spaces are allowed. Any other name, or more than one entry, gives
// Neither.
TEST(SingleEntryBody, KeyClass) {
    EXPECT_EQ(classify_map_object_key("{(k): v}", "k", "i"), MapObjectKey::Key);
    EXPECT_EQ(classify_map_object_key("{($$): v}", "k", "i"), MapObjectKey::Key);
    EXPECT_EQ(classify_map_object_key("{ ((i)) : v}", "k", "i"), MapObjectKey::Index);
    EXPECT_EQ(classify_map_object_key("{$$$: v}", "k", "i"), MapObjectKey::Index);
    EXPECT_EQ(classify_map_object_key("{(v): v}", "k", "i"), MapObjectKey::Neither);
    EXPECT_EQ(classify_map_object_key("{(k): v, a: 1}", "k", "i"), MapObjectKey::Neither);
}

}  // namespace
}  // namespace lorvex
