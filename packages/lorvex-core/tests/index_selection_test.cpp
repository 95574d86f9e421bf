/*
 * Tests select_index and select_range directly on values built with the num, str, arr and obj
 * builders, with tables of base, selector and expected EvalResult. Out-of-range or inapplicable
 * bases give null, and non-integer or unfit selectors give an Unsupported error that names the
 * offending value.
 */
#include <gtest/gtest.h>

#include "value_builders.hpp"

#include "eval/index_selection.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {
namespace {

using testing::num;
using testing::str;
using testing::arr;
using testing::obj;

// Strings are indexed by code point ("héllo"[1] is "é"), and any number that is not an integer,
// even 1.0, is refused. An array index selects each position in turn: on an array it returns null
// for a miss, on a string it joins the hits and drops misses ("hello" with 0, 4, 9 gives "ho"). An
// object accepts a key or a position; a key "1" takes precedence over position 1, and with
// duplicate pairs the first match is returned.
TEST(SelectIndex, Table) {
    Value ab = obj({{"a", num("1")}, {"b", num("2")}});
    struct Case {
        Value base, index;
        EvalResult<Value> expected;
    } cases[] = {
        {str("abc"), num("0"), str("a")},
        {str("abc"), num("-1"), str("c")},
        {str("abc"), num("3"), Value::null()},
        {str("abc"), num("-4"), Value::null()},
        {str("héllo"), num("1"), str("é")},
        {str("abc"), num("1.5"), unsupported("non-integer string index Number(1.5)")},
        {str("abc"), num("1.0"), unsupported("non-integer string index Number(1.0)")},
        {str("abc"), str("0"), unsupported("non-integer string index String(\"0\")")},
        {arr({num("1"), num("2")}), Value::boolean(true), unsupported("non-integer array index Bool(true)")},
        {arr({num("10"), num("20"), num("30")}), num("-1"), num("30")},
        {arr({num("10"), num("20"), num("30")}), arr({num("0"), num("2"), num("5")}),
         arr({num("10"), num("30"), Value::null()})},
        {str("hello"), arr({num("0"), num("4"), num("9")}), str("ho")},
        {ab, str("b"), num("2")},
        {ab, num("1"), num("2")},
        {ab, num("-1"), num("2")},
        {ab, num("2"), Value::null()},
        {obj({{"1", str("x")}, {"a", num("0")}}), num("1"), str("x")},
        {obj({{"a", num("1")}}), Value::boolean(true), unsupported("unsupported object index Bool(true)")},
        {obj({{"a", num("1")}}), Value::null(), unsupported("unsupported object index Null")},
        {make_object_pairs({{"k", num("1")}, {"k", num("2")}}), str("k"), num("1")},
        {Value::null(), num("0"), Value::null()},
        {Value::boolean(true), num("0"), Value::null()},
        {num("5"), str("a"), Value::null()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(select_index(c.base, c.index), c.expected) << to_text(c.base) << "[" << to_text(c.index) << "]";
}

// A range runs in either direction and reverses when from exceeds to, and negative bounds count
// from the end. An array range past the end pads with nulls, string bounds are coerced to numbers,
// and bounds far outside the length end without overflow.
TEST(SelectRange, Table) {
    Value xs = arr({num("1"), num("2"), num("3")});
    struct Case {
        Value base, from, to;
        EvalResult<Value> expected;
    } cases[] = {
        {str("hello"), num("1"), num("3"), str("ell")},
        {str("hello"), num("3"), num("1"), str("lle")},
        {str("hello"), num("0"), num("-1"), str("hello")},
        {str("hello"), num("-2"), num("-1"), str("lo")},
        {str("abcde"), num("-7"), num("-6"), str("de")},
        {str("abc"), num("0"), num("10000000000000000000"), str("abc")},
        {str("abc"), num("-1e300"), num("1e300"), str("abcabc")},
        {xs, num("0"), num("4"), arr({num("1"), num("2"), num("3"), Value::null(), Value::null()})},
        {xs, num("2"), num("0"), arr({num("3"), num("2"), num("1")})},
        {xs, str("0"), str("1"), arr({num("1"), num("2")})},
        {xs, num("0"), str("x"), unsupported("cannot coerce string 'x' to Number")},
        {Value::null(), num("0"), num("1"), Value::null()},
        {obj({{"a", num("1")}}), num("0"), num("0"), Value::null()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(select_range(c.base, c.from, c.to), c.expected)
            << to_text(c.base) << "[" << to_text(c.from) << " to " << to_text(c.to) << "]";
}

// A run of about 1e12 items is refused as Unsupported instead of being built.
TEST(SelectRange, HugeArrayRunsAreRefused) {
    auto result = select_range(arr({num("1")}), num("0"), num("1e12"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Unsupported);
}

}  // namespace
}  // namespace lorvex
