#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "collections/lambdas.hpp"

namespace lorvex {
namespace {

TEST(LambdaPath, Grammar) {
    struct Case {
        const char* text;
        const char* item;
        bool is_path;
    } cases[] = {
        {"$", "$", true},          {"$$", "$", true},          {"$.a.b", "$", true},
        {"$[0].name", "$", true},  {"x.items[2]", "x", true},  {"$.@id", "$", true},
        {"$.first-name", "$", true}, {"$[+7]", "$", true},     {"$.a_1.B2", "x", true},
        {"$.a b", "$", false},     {"$$.a", "$", false},       {"$[-1]", "$", false},
        {"$.a()", "$", false},     {"xs.a", "x", false},       {"$['a']", "$", false},
        {"$[]", "$", false},       {"$[+]", "$", false},       {"$[1", "$", false},
        {"$.", "$", false},        {"$.@", "$", false},        {"$[18446744073709551616]", "$", false},
        {"a.b", "$", false},       {"$ .a", "$", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_lambda_path(c.text, c.item, "$$").has_value(), c.is_path) << c.text;
    auto biggest = parse_lambda_path("$[18446744073709551615]", "$", "$$");
    ASSERT_TRUE(biggest);
    EXPECT_EQ(biggest->steps[0].index, 18446744073709551615u);
}

TEST(LambdaPath, IndexArgument) {
    EXPECT_TRUE(parse_lambda_path("i", "x", "i")->index_argument);
    EXPECT_TRUE(parse_lambda_path("$$", "x", "i")->index_argument);
    EXPECT_FALSE(parse_lambda_path("x", "x", "i")->index_argument);
}

TEST(LambdaPlan, FormsInOrder) {
    auto form_of = [](const char* body) {
        return compile_lambda_plan(body, "$", "$$").form.index();
    };
    constexpr std::size_t kPath = 0, kUpper = 1, kUpperDefault = 2, kSumOfMap = 3,
                          kFilterMap = 4, kEqualsBoolean = 5, kObjectLiteral = 6,
                          kNotCompilable = 7;
    EXPECT_EQ(form_of("($.name)"), kPath);
    EXPECT_EQ(form_of("upper($.n)"), kUpper);
    EXPECT_EQ(form_of("upper( $.n default 'x' )"), kUpperDefault);
    EXPECT_EQ(form_of("upper($.n default x)"), kNotCompilable);
    EXPECT_EQ(form_of("upper($.n) ++ upper($.m)"), kNotCompilable);
    EXPECT_EQ(form_of("sum($.l map (x) -> x.v)"), kSumOfMap);
    EXPECT_EQ(form_of("sum($.l map $.v + 1)"), kNotCompilable);
    EXPECT_EQ(form_of("$.l filter ($.v >= -1.5e3) map $$"), kFilterMap);
    EXPECT_EQ(form_of("($.l filter ($.v > 1)) map $.id"), kFilterMap);
    EXPECT_EQ(form_of("$.l filter ($.v > x) map $.id"), kNotCompilable);
    EXPECT_EQ(form_of("$.l filter ($.v == 1) map (x, i) -> i"), kNotCompilable);
    EXPECT_EQ(form_of("$.on == false"), kEqualsBoolean);
    EXPECT_EQ(form_of("{a: $.x == true}"), kNotCompilable);
    EXPECT_EQ(form_of("{a: $.x, \"b\": upper($.y), 'c': {}}"), kObjectLiteral);
    EXPECT_EQ(form_of("{}"), kObjectLiteral);
    EXPECT_EQ(form_of("{(k): $.v}"), kNotCompilable);
    EXPECT_EQ(form_of("{\"$$\": $.v}"), kNotCompilable);
    EXPECT_EQ(form_of("{$: $.v}"), kNotCompilable);
    EXPECT_EQ(form_of("{a: 1}"), kNotCompilable);
    EXPECT_EQ(form_of("{: $.v}"), kNotCompilable);
    EXPECT_EQ(form_of("$.name ++ \"x\""), kNotCompilable);
}

TEST(LambdaPlan, FilterMapNumber) {
    LambdaPlan plan = compile_lambda_plan("$.l filter ($.v < -InFiNiTy) map $", "$", "$$");
    ASSERT_TRUE(std::holds_alternative<PlanFilterMap>(plan.form));
    const auto& filter_map = std::get<PlanFilterMap>(plan.form);
    EXPECT_EQ(filter_map.comparison, PlanComparison::Less);
    EXPECT_LT(filter_map.number, 0);
    EXPECT_TRUE(std::isinf(filter_map.number));
    // Blanks inside the number make it unreadable.
    EXPECT_FALSE(compile_lambda_plan("$.l filter ($.v < 1 0) map $", "$", "$$").compiled());
}

TEST(SingleEntryBody, Split) {
    auto split = split_single_entry_body("{ a : 1 }");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->before, "a ");
    EXPECT_EQ(split->after, " 1");
    EXPECT_FALSE(split_single_entry_body("{(k): v, x: 1}"));
    EXPECT_FALSE(split_single_entry_body("{}"));
    EXPECT_FALSE(split_single_entry_body("{a}"));
    EXPECT_FALSE(split_single_entry_body("a: 1"));
    auto qualified = split_single_entry_body("{a::b: 1}");
    ASSERT_TRUE(qualified);
    EXPECT_EQ(qualified->before, "a::b");
}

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
