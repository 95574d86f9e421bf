/*
 * Tests the operator functions on Values through one table, where apply routes each operator text
 * to the multiplicative, additive, range or comparison function and each row states the exact
 * expected value or error. Further tests cover object-pair values kept through ++, refusal of
 * ranges too large to build, array difference on a long input, and the calendar day-count helpers.
 */
#include <gtest/gtest.h>

#include "value_builders.hpp"

#include "ops/operators.hpp"
#include "time/calendar.hpp"

namespace lorvex {
namespace {

using testing::num;
using testing::str;
using testing::arr;
using testing::obj;

// expected is an EvalResult, so a row can require an error as well as a value.
struct OperatorCase {
    Value left;
    const char* op;
    Value right;
    EvalResult<Value> expected;
};

// Any operator not routed above reaches compare_by_operator, which is where "%" is reported as
// unsupported.
EvalResult<Value> apply(const Value& l, std::string_view op, const Value& r) {
    if (op == "*" || op == "/") return apply_multiplicative_operator(l, op, r);
    if (op == "+" || op == "-" || op == "++" || op == "--") return apply_additive_operator(l, op, r);
    if (op == "to") return make_range(l, r);
    return compare_by_operator(l, op, r);
}

TEST(Operators, Table) {
    // Numbers written differently are unequal under ==. Objects compare regardless of key order,
    // but arrays compare in order. "+" on arrays appends the right side as one element, while "++"
    // joins them. "to" truncates decimal ends, so 1.9 to 3.7 gives 1, 2, 3, and a falling range
    // such as 5 to 1 counts down.
    const OperatorCase cases[] = {
        {num("1"), "==", num("1.0"), Value::boolean(false)},
        {obj({{"a", num("1")}, {"b", num("2")}}), "==", obj({{"b", num("2")}, {"a", num("1")}}), Value::boolean(true)},
        {arr({num("1"), num("2")}), "!=", arr({num("2"), num("1")}), Value::boolean(true)},
        {str("ab"), "<", str("abc"), Value::boolean(true)},
        {num("2"), "<", num("10"), Value::boolean(true)},
        {str("2"), "<", str("10"), Value::boolean(false)},
        {num("1"), "<", str("2"), unsupported("comparison between Number(1) and String(\"2\")")},
        {str("1"), "+", str("2"), num("3")},
        {Value::boolean(true), "+", Value::boolean(true), num("2")},
        {str("a"), "+", num("1"), unsupported("cannot coerce string 'a' to Number")},
        {Value::null(), "+", num("1"), unsupported("expected number, got Null")},
        {arr({num("1")}), "+", arr({num("2")}), arr({num("1"), arr({num("2")})})},
        {arr({num("1")}), "++", arr({num("2")}), arr({num("1"), num("2")})},
        {str("a"), "++", Value::null(), str("a")},
        {num("1"), "++", num("2"), str("12")},
        {obj({{"a", num("1")}, {"b", num("2")}}), "++", obj({{"a", num("3")}, {"c", num("4")}}),
         obj({{"a", num("3")}, {"b", num("2")}, {"c", num("4")}})},
        {str("2020-01-31"), "+", str("P1D"), str("2020-02-01")},
        {str("P-1D"), "+", str("2020-03-01"), str("2020-02-29")},
        {str("2020-01-31T10:00:00"), "+", str("P1D"), str("2020-02-01")},
        {str("5"), "-", num("3"), str("5")},
        {num("5"), "-", str("3"), num("2")},
        {str("banana"), "--", str("an"), str("ba")},
        {arr({num("1"), num("2"), num("1"), num("3")}), "--", num("1"), arr({num("2"), num("3")})},
        {arr({num("1"), num("2"), num("3")}), "--", arr({num("2"), num("3")}), arr({num("1")})},
        {obj({{"a", num("1")}, {"b", num("2")}}), "--", arr({str("a")}), obj({{"b", num("2")}})},
        {obj({{"1", num("1")}}), "--", arr({num("1")}), Value::object()},
        {Value::null(), "--", num("7"), Value::null()},
        {num("5"), "--", num("1"), unsupported("difference between Number(5) and Number(1)")},
        {obj({{"a", num("1")}}), "--", num("1"), unsupported("object difference with Number(1)")},
        {num("1"), "/", num("0"), invalid_json("inf")},
        {num("0"), "/", num("0"), invalid_json("NaN")},
        {num("6"), "/", num("4"), num("1.5")},
        {num("5"), "to", num("1"), arr({num("5"), num("4"), num("3"), num("2"), num("1")})},
        {str("1"), "to", num("3"), arr({num("1"), num("2"), num("3")})},
        {num("1.9"), "to", num("3.7"), arr({num("1"), num("2"), num("3")})},
        {num("1"), "%", num("3"), unsupported("%")},
    };
    for (const auto& c : cases) {
        auto result = apply(c.left, c.op, c.right);
        // to_text of both operands labels the failing row.
        EXPECT_EQ(result, c.expected) << to_text(c.left) << " " << c.op << " " << to_text(c.right);
    }
}

// An object-pairs value keeps both "a" entries through ++, giving two pairs, where plain objects
// would replace the key.
TEST(Operators, ObjectPairsSurviveConcatenation) {
    Value pairs = make_object_pairs({{"a", num("1")}});
    auto result = apply_additive_operator(pairs, "++", obj({{"a", num("2")}}));
    ASSERT_TRUE(result);
    auto read = read_object_pairs(*result);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 2u);
}

// A range of 1e18 items, and one whose ends lie far beyond integer range, both give an error
// instead of a result.
TEST(Operators, HugeRangesAreRefused) {
    auto result = make_range(num("0"), num("1e18"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Unsupported);
    auto extreme = make_range(num("-1e300"), num("1e300"));
    ASSERT_FALSE(extreme);
}

// The left side cycles 0 to 9 a hundred times. Removing 0 to 7 and the string "9", which matches
// no number, leaves a hundred 8s and a hundred 9s in their original order: 200 items starting 8,
// 9.
TEST(Operators, DifferenceOfLargeArraysKeepsDuplicatesAndOrder) {
    Array left, removal;
    for (int i = 0; i < 1000; ++i) left.push_back(Value::integer(i % 10));
    for (int i = 0; i < 8; ++i) removal.push_back(Value::integer(i));
    removal.push_back(str("9"));
    auto result = apply_difference_operator(Value::array(left), Value::array(removal));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->as_array().size(), 200u);
    EXPECT_EQ(result->as_array()[0], num("8"));
    EXPECT_EQ(result->as_array()[1], num("9"));
}

TEST(Calendar, DayCounts) {
    EXPECT_EQ(count_days_from_civil(1970, 1, 1), 0);
    // Day counts start at 1970-01-01 as day 0, so day -1 is 1969-12-31.
    EXPECT_EQ(count_days_from_civil(2000, 3, 1), 11017);
    auto d = civil_from_day_count(-1);
    EXPECT_EQ(format_civil_date(d), "1969-12-31");
    // 2021 has no 29 February, so the 31st of February rolls three days past 28 February to 3
    // March.
    EXPECT_EQ(format_civil_date(add_days_to_civil_date(2021, 2, 31, 0)), "2021-03-03");
    // A negative year is written with its sign and padded to three digits.
    EXPECT_EQ(format_civil_date({-5, 1, 2}), "-005-01-02");
    // Extreme inputs wrap instead of invoking undefined behaviour.
    (void)count_days_from_civil(INT64_MAX, INT64_MIN, INT64_MAX);
    (void)civil_from_day_count(INT64_MAX);
    // A one-digit month does not match the prefix.
    EXPECT_FALSE(parse_ymd_prefix("2020-1-01x"));
}

}  // namespace
}  // namespace lorvex
