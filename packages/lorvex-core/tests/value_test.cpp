/*
 * Exercises the Value model: making and converting Numbers, the text forms, ordering and equality,
 * the insertion-ordered ObjectMap with its index and reserved-key flag, copy-on-write sharing, and
 * the marker objects for metadata, object pairs, XML lists and binary data. Global replacements of
 * operator new and delete, switched by refuse_allocations, let one test show that a teardown
 * allocates nothing. Teardown tests install TeardownInterrupts with a callback that counts each
 * question in an int and answers stop or go on; what a stopped teardown leaves is freed later
 * through free_left_values, which returns true once nothing is left. The many_shapes helper and
 * HoldingSource build wide, deep and deferred values that share one array with the test, so
 * several tests end by checking that only the test still holds it.
 */
#include <gtest/gtest.h>

#include "value_builders.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include "lorvex/markers.hpp"
#include "lorvex/value.hpp"
#include "ops/operators.hpp"

// While set, every allocation in this test binary fails, as it does once
// memory has run out. The replacements pair malloc with free, which the
// compiler cannot see through the new-expressions it inlines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static bool refuse_allocations = false;

// A zero size still asks malloc for one byte, so every successful new yields a non-null pointer; a
// refused or failed request throws bad_alloc, as the throwing form must.
void* operator new(std::size_t size) {
    void* room = refuse_allocations ? nullptr : std::malloc(size ? size : 1);
    if (!room) throw std::bad_alloc();
    return room;
}
// The nothrow form reports the same refusal by returning null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return refuse_allocations ? nullptr : std::malloc(size ? size : 1);
}
// Every replaced new hands out malloc memory, so each delete form frees with std::free; the
// default array forms forward to these, so delete[] in release_counted lands here too.
void operator delete(void* room) noexcept { std::free(room); }
// free needs no size, so the sized form ignores it.
void operator delete(void* room, std::size_t) noexcept { std::free(room); }
void operator delete(void* room, const std::nothrow_t&) noexcept { std::free(room); }

namespace lorvex {
namespace {

using testing::num;
using testing::str;
using testing::obj;

// Integral doubles print with no fraction and -0.0 as 0; 2^63, one past the int64 range, prints as
// INT64_MAX while -2^63 prints exactly; integral values further out, 1e20 and -9.3e18, and
// magnitudes below 0.00001 use exponent form without zero padding; other values print the shortest
// digits that read back, as 0.30000000000000004 shows.
TEST(MakeNumberFromF64, NumberTexts) {
    struct Case {
        double input;
        const char* text;
    } cases[] = {
        {3.0, "3"},
        {-0.0, "0"},
        {2.5, "2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {9223372036854775808.0, "9223372036854775807"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {1e20, "1e+20"},
        {-9.3e18, "-9.3e+18"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {123.456, "123.456"},
        {0.25, "0.25"},
        {-2.5, "-2.5"},
        {6.0 / 2.0, "3"},
    };
    for (const auto& c : cases) {
        auto result = make_number_from_f64(c.input);
        ASSERT_TRUE(result) << c.text;
        EXPECT_EQ(result->text(), c.text);
    }
}

// NaN and both infinities are refused as invalid JSON with a message naming the value, and
// format_eval_error puts "Invalid JSON value: " before it.
TEST(MakeNumberFromF64, NonFiniteIsInvalidJson) {
    double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double input;
        const char* message;
    } cases[] = {{std::nan(""), "NaN"}, {inf, "inf"}, {-inf, "-inf"}};
    for (const auto& c : cases) {
        auto result = make_number_from_f64(c.input);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), EvalError::invalid_json(c.message));
        EXPECT_EQ(format_eval_error(result.error()), std::string("Invalid JSON value: ") + c.message);
    }
}

// Float form keeps ".0" on integral values through 1e15 and moves to exponent form at 1e16;
// negative zero loses its sign and NaN yields no Number.
TEST(MakeFloatNumber, FloatNotation) {
    EXPECT_EQ(make_float_number(3.0)->text(), "3.0");
    EXPECT_EQ(make_float_number(1e15)->text(), "1000000000000000.0");
    EXPECT_EQ(make_float_number(1e16)->text(), "1e+16");
    EXPECT_EQ(make_float_number(-0.0)->text(), "0.0");
    EXPECT_FALSE(make_float_number(std::nan("")));
}

// Finite values become plain Numbers; non-finite ones become an object whose "__lorvex_nonfinite"
// member names them, which read_nonfinite reads back.
TEST(MakeNumberOrNonfinite, MarkersForNonFinite) {
    EXPECT_EQ(make_number_or_nonfinite(2.0), num("2"));
    EXPECT_EQ(make_number_or_nonfinite(std::nan("")), obj({{"__lorvex_nonfinite", str("nan")}}));
    EXPECT_EQ(make_number_or_nonfinite(-HUGE_VAL), obj({{"__lorvex_nonfinite", str("-inf")}}));
    EXPECT_EQ(read_nonfinite(make_number_or_nonfinite(HUGE_VAL)), "inf");
}

// Only an optional sign followed by digits converts: fractions, exponents, a lone sign, empty
// text, a trailing space and 2^63 fail. The unsigned form reaches 2^64-1, fails one past it and
// refuses a minus sign even on zero.
TEST(NumberConversions, IntegerForms) {
    EXPECT_EQ(number_to_i64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(number_to_i64("+42"), 42);
    for (const char* bad : {"2.0", "1e3", "+", "-", "", "9223372036854775808", "1 "})
        EXPECT_FALSE(number_to_i64(bad)) << bad;
    EXPECT_EQ(number_to_u64("18446744073709551615"), UINT64_MAX);
    EXPECT_FALSE(number_to_u64("18446744073709551616"));
    EXPECT_FALSE(number_to_u64("-0"));
    EXPECT_EQ(integer_text(INT64_MIN), "-9223372036854775808");
}

// Text that overflows a double fails while text that underflows reads as 0.0; saturating_i64
// clamps to the int64 bounds, maps NaN to 0 and truncates toward zero, so -2.9 gives -2.
TEST(NumberConversions, Doubles) {
    EXPECT_EQ(number_to_f64("1.50"), 1.5);
    EXPECT_EQ(number_to_f64("1E5"), 1e5);
    EXPECT_EQ(number_to_f64("+2"), 2.0);
    EXPECT_FALSE(number_to_f64("1e400"));
    EXPECT_EQ(number_to_f64("1e-400"), 0.0);
    EXPECT_FALSE(number_to_f64("abc"));
    EXPECT_FALSE(number_to_f64("1e"));
    EXPECT_EQ(saturating_i64(1e300), INT64_MAX);
    EXPECT_EQ(saturating_i64(-1e300), INT64_MIN);
    EXPECT_EQ(saturating_i64(std::nan("")), 0);
    EXPECT_EQ(saturating_i64(-2.9), -2);
}

// Strings may spell NaN and the infinities, and a string too large for a double reads as infinity,
// whereas the Number 1e400 is refused as invalid JSON; a leading space, null and arrays fail, the
// array shown in diagnostic form.
TEST(CoerceToF64, Kinds) {
    EXPECT_EQ(*coerce_to_f64(str("1e3")), 1000.0);
    EXPECT_EQ(*coerce_to_f64(Value::boolean(true)), 1.0);
    EXPECT_TRUE(std::isnan(*coerce_to_f64(str("NaN"))));
    EXPECT_TRUE(std::isinf(*coerce_to_f64(str("1e999"))));
    EXPECT_TRUE(std::isinf(*coerce_to_f64(str("-Infinity"))));
    struct Failure {
        Value input;
        EvalError error;
    } failures[] = {
        {str(" 1"), EvalError::unsupported("cannot coerce string ' 1' to Number")},
        {num("1e400"), EvalError::invalid_json("1e400")},
        {Value::null(), EvalError::unsupported("expected numeric value, got Null")},
        {Value::array({num("1"), Value::boolean(true)}),
         EvalError::unsupported("expected numeric value, got Array [Number(1), Bool(true)]")},
    };
    for (const auto& f : failures) {
        auto result = coerce_to_f64(f.input);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), f.error);
    }
}

TEST(TextForms, ToText) {
    EXPECT_EQ(to_text(Value::null()), "");
    EXPECT_EQ(to_text(obj({{"a", str("x")}})), R"({"a":"x"})");
    EXPECT_EQ(to_text(wrap_with_metadata(str("x"), Value::object())), "x");
    EXPECT_EQ(to_text(Value::array({num("1.50"), Value::null(), str("a\"b\\c\n\x01/é")})),
              R"([1.50,null,"a\"b\\c\n\u0001/é"])");
    EXPECT_EQ(to_group_key_text(Value::null()), "None");
    EXPECT_EQ(to_group_key_text(str("k")), "k");
}

// Canonical text sorts keys and writes them unquoted while string values stay quoted, so the order
// members were built in does not show.
TEST(TextForms, Canonical) {
    EXPECT_EQ(to_canonical_text(obj({{"b", num("1")}, {"a", Value::array({Value::boolean(true), str("x")})}})),
              R"({a:[true,"x"],b:1})");
}

TEST(TextForms, Diagnostic) {
    EXPECT_EQ(to_diagnostic_text(Value::array({})), "Array []");
    EXPECT_EQ(to_diagnostic_text(Value::object()), "Object {}");
    EXPECT_EQ(to_diagnostic_text(obj({{"k", str("a\"b\\\t\r\n")}})),
              R"(Object {"k": String("a\"b\\\t\r\n")})");
    // c_str stops at the leading NUL, so this String is empty.
    EXPECT_EQ(to_diagnostic_text(str(std::string("\0\x01", 2).c_str())), R"(String(""))");
    EXPECT_EQ(to_diagnostic_text(Value::string(std::string("\0\x01'", 3))), R"(String("\0\u{1}'"))");
    // No-break space and a combining acute accent are escaped; é is not.
    EXPECT_EQ(to_diagnostic_text(Value::string("a\u00a0b\u0301é")), R"(String("a\u{a0}b\u{301}é"))");
}

// In this ordering 1 and 1.0 are Equal, objects compare the same whatever their key order, and
// false comes before true.
TEST(CompareValues, TotalOrder) {
    struct Case {
        Value a, b;
        Ordering expected;
    } cases[] = {
        {num("1"), str("1"), Ordering::Greater},
        {Value::array({num("1"), num("2")}), Value::array({num("1"), num("10")}), Ordering::Greater},
        {str("a"), str("ab"), Ordering::Less},
        {num("1e400"), num("-5"), Ordering::Less},
        {num("1"), num("1.0"), Ordering::Equal},
        {obj({{"a", num("1")}, {"b", num("2")}}), obj({{"b", num("2")}, {"a", num("1")}}), Ordering::Equal},
        {Value::boolean(false), Value::boolean(true), Ordering::Less},
        {Value::null(), Value::null(), Ordering::Equal},
    };
    // value() takes for granted that every case compares without error.
    for (const auto& c : cases) EXPECT_EQ(compare_values(c.a, c.b).value(), c.expected) << to_text(c.a);
}

TEST(Equality, ByValue) {
    // Equality differs from ordering on Numbers: the texts 1 and 1.0 are unequal though
    // compare_values finds them Equal. Member order in objects still does not matter, item order
    // in arrays does, and null is not false.
    EXPECT_NE(num("1"), num("1.0"));
    EXPECT_EQ(obj({{"a", num("1")}, {"b", num("2")}}), obj({{"b", num("2")}, {"a", num("1")}}));
    EXPECT_NE(Value::array({num("1"), num("2")}), Value::array({num("2"), num("1")}));
    EXPECT_NE(Value::null(), Value::boolean(false));
}

// A date marker is the String its literal is, and metadata is no part of a
// value, for equality, orderings and the text forms alike, at any depth.
TEST(Equality, ScriptFaces) {
    // A date marker is an object with the reserved "__lorvex_temporal" key beside a "value" text.
    Value date = obj({{"__lorvex_temporal", str("date")}, {"value", str("2024-01-05")}});
    Value wrapped = wrap_with_metadata(date, obj({{"format", str("dd-MM-yyyy")}}));
    // A week marker with the same text stays an object and is not equal to that String.
    Value week = obj({{"__lorvex_temporal", str("week")}, {"value", str("2024-01-05")}});
    // The bare marker and the wrapped one must both act as the plain String, also nested inside
    // arrays and objects.
    for (const Value& v : {date, wrapped}) {
        EXPECT_EQ(v, str("2024-01-05"));
        EXPECT_EQ(Value::array({obj({{"d", v}})}), Value::array({obj({{"d", str("2024-01-05")}})}));
        EXPECT_EQ(to_canonical_text(Value::array({v})), "[\"2024-01-05\"]");
        EXPECT_EQ(to_group_key_text(v), "2024-01-05");
        EXPECT_EQ(compare_values(v, str("2025-01-01")).value(), Ordering::Less);
        EXPECT_EQ(to_text(Value::array({v})), "[\"2024-01-05\"]");
    }
    EXPECT_NE(date, str("2024-01-06"));
    EXPECT_NE(week, str("2024-01-05"));
    // Empty metadata around null still equals null.
    EXPECT_EQ(wrap_with_metadata(Value::null(), Value::object()), Value::null());
    // Stored forms stay as built; messages show what a script sees.
    EXPECT_EQ(to_compact_json(date), R"({"__lorvex_temporal":"date","value":"2024-01-05"})");
    EXPECT_EQ(to_diagnostic_text(date), R"(String("2024-01-05"))");
    EXPECT_EQ(to_diagnostic_text(Value::array({wrapped})), R"(Array [String("2024-01-05")])");
}

TEST(ObjectMap, OrderReplaceAndIndex) {
    ObjectMap map;
    for (int i = 0; i < 100; ++i) map.insert("k" + std::to_string(i), Value::integer(i));
    // Inserting an existing key replaces its value in place: the size stays 100 and k5 keeps
    // position 5.
    map.insert("k5", str("replaced"));
    EXPECT_EQ(map.size(), 100u);
    EXPECT_EQ(map[5].first, "k5");
    EXPECT_EQ(*map.find("k5"), str("replaced"));
    EXPECT_EQ(*map.find("k99"), num("99"));
    EXPECT_FALSE(map.find("k100"));
    // Erasing moves later entries forward, so k1 takes position 0, and lookups still work
    // afterwards.
    EXPECT_TRUE(map.erase("k0"));
    EXPECT_EQ(map[0].first, "k1");
    EXPECT_EQ(*map.find("k99"), num("99"));
}

// The index grows many times from its own slots: every key keeps its place
// and value, a replacement finds its key, an absent key is missed.
TEST(ObjectMap, IndexGrownFromItsSlots) {
    // A hundred thousand inserts make the index grow many times; every seventh key is then
    // replaced with its negative, and keys past the last are checked as absent.
    constexpr int kKeys = 100000;
    ObjectMap map;
    for (int i = 0; i < kKeys; ++i) map.insert("key" + std::to_string(i), Value::integer(i));
    for (int i = 0; i < kKeys; i += 7) map.insert("key" + std::to_string(i), Value::integer(-i));
    ASSERT_EQ(map.size(), static_cast<std::size_t>(kKeys));
    for (int i = 0; i < kKeys; ++i) {
        const Value* found = map.find("key" + std::to_string(i));
        ASSERT_TRUE(found) << i;
        EXPECT_EQ(*found, Value::integer(i % 7 == 0 ? -i : i)) << i;
        EXPECT_EQ(map[static_cast<std::size_t>(i)].first, "key" + std::to_string(i));
    }
    for (int i = kKeys; i < kKeys + 1000; ++i) EXPECT_FALSE(map.find("key" + std::to_string(i)));
}

// An index made before any entry: fewer entries than it was made for (found
// by scan), exactly as many, and more (grown), with replacements and copies.
TEST(ObjectMap, IndexReservedBeforeInserts) {
    // Each reserved size meets 5 keys, as many keys as reserved when that is 100, and far more;
    // every third key is replaced with its negative, and the copy, taken after that, must answer
    // the same.
    for (int reserved : {100, 1000}) {
        for (int keys : {5, 100, 5000}) {
            ObjectMap map;
            map.reserve_for_inserts(static_cast<std::size_t>(reserved));
            for (int i = 0; i < keys; ++i) map.insert("k" + std::to_string(i), Value::integer(i));
            for (int i = 0; i < keys; i += 3) map.insert("k" + std::to_string(i), Value::integer(-i));
            ObjectMap copy(map);
            ASSERT_EQ(map.size(), static_cast<std::size_t>(keys));
            for (int i = 0; i < keys; ++i) {
                Value expected = Value::integer(i % 3 == 0 ? -i : i);
                ASSERT_TRUE(map.find("k" + std::to_string(i))) << reserved << " " << keys << " " << i;
                EXPECT_EQ(*map.find("k" + std::to_string(i)), expected);
                EXPECT_EQ(*copy.find("k" + std::to_string(i)), expected);
                EXPECT_EQ(map[static_cast<std::size_t>(i)].first, "k" + std::to_string(i));
            }
            EXPECT_FALSE(map.find("k" + std::to_string(keys)));
            // After erasing k1 it is gone, and k2, now one place earlier, is still found.
            EXPECT_TRUE(map.erase("k1"));
            EXPECT_FALSE(map.find("k1"));
            EXPECT_EQ(*map.find("k2"), Value::integer(2));
        }
    }
}

// Batched inserts end where one insert at a time ends: same keys in the same
// order, a repeated key keeping its first place with the last value, whether
// it repeats an entry already there or one earlier in the same batch, and
// from a map empty, small, or already indexed.
TEST(ObjectMap, BatchedInsertsMatchSingleInserts) {
    for (int before : {0, 5, 3000}) {
        for (int batch_size : {1, 7, 64, 65, 5000}) {
            ObjectMap single;
            ObjectMap batched;
            // The map starts with before even keys k0, k2 and so on, plus room for three more, so
            // larger batches force growth.
            batched.reserve_for_inserts(static_cast<std::size_t>(before) + 3);
            for (int i = 0; i < before; ++i) {
                single.insert("k" + std::to_string(i * 2), Value::integer(i));
                batched.insert("k" + std::to_string(i * 2), Value::integer(i));
            }
            std::vector<ObjectMap::Entry> batch;
            // Keys step by three over the even keys held: some old, some new,
            // and every fifth new one again later in the batch.
            for (int i = 0; i < batch_size; ++i) {
                // Every fifth index repeats the key four indexes back: i=4 gives k0 like i=0, i=9
                // gives k15 like i=5. Even multiples of three below 2*before already exist, such
                // as k0 and k6 when before is 5, and later values -i-1 overwrite earlier ones.
                int n = i % 5 == 4 ? (i - 4) * 3 : i * 3;
                batch.emplace_back(Key("k" + std::to_string(n)), Value::integer(-i - 1));
            }
            // A reserved-looking key at the end checks that the batched path raises the
            // reserved-key flag.
            batch.emplace_back(Key("__reserved"), Value::integer(0));
            for (const auto& [key, value] : batch) single.insert(key, value);
            batched.insert_each(batch);
            ASSERT_EQ(batched.size(), single.size()) << before << " " << batch_size;
            for (std::size_t i = 0; i < single.size(); ++i) {
                ASSERT_EQ(batched[i].first, single[i].first) << before << " " << batch_size << " " << i;
                EXPECT_EQ(batched[i].second, single[i].second);
                EXPECT_EQ(*batched.find(single[i].first), single[i].second);
            }
            EXPECT_TRUE(batched.may_hold_reserved_keys());
            // k1 is neither held nor batched, being odd and no multiple of three.
            EXPECT_FALSE(batched.find("k1"));
        }
    }
}

TEST(ValueSharing, CopyOnWrite) {
    Value a = Value::array({num("1")});
    Value b = a;
    // a and b start out holding one array; asking b for a mutable array leaves a with its single
    // item.
    b.mutable_array().push_back(num("2"));
    EXPECT_EQ(a.as_array().size(), 1u);
    EXPECT_EQ(b.as_array().size(), 2u);
}

TEST(ValueSharing, DeepTreesFreeWithoutRecursion) {
    Value v = Value::null();
    for (int i = 0; i < 1000000; ++i) v = Value::array({std::move(v)});
    // Dropping the only holder frees all million levels; a free that recursed per level would need
    // a million native frames, so reaching SUCCEED is the check.
    v = Value::null();
    SUCCEED();
}

// Holds values the way a scope capture does: handed over at teardown.
class HoldingSource : public detail::ObjectSource {
public:
    explicit HoldingSource(std::vector<Value> held) : held_(std::move(held)) {}
    // Builds an object keyed k0, k1 and so on in the order the values were handed in.
    ObjectMap materialize() const override {
        ObjectMap map;
        for (std::size_t i = 0; i < held_.size(); ++i)
            map.append_unique("k" + std::to_string(i), held_[i]);
        return map;
    }
    // Hands back one held value per call, last first, and answers false once none are left;
    // teardown uses this to take values out of the source.
    bool take_value(Value& out) noexcept override {
        if (held_.empty()) return false;
        out = std::move(held_.back());
        held_.pop_back();
        return true;
    }

private:
    std::vector<Value> held_;
};

TEST(ValueSharing, DeferredObjectsFreeWithoutRecursion) {
    Value shared = Value::array({Value::string("kept")});
    // A chain of deferred objects, each holding the previous, a deep array
    // and a value shared with the test.
    Value chain;
    for (int i = 0; i < 300000; ++i) {
        Value deep = Value::array({Value::array({Value::string("leaf")})});
        // The previous link becomes k0, the deep array k1 and the shared array k2.
        std::vector<Value> held{std::move(chain), std::move(deep), shared};
        chain = Value::deferred_object(std::make_unique<HoldingSource>(std::move(held)));
    }
    // The wrapper holds the chain twice, directly and inside an object.
    Value wrapper = Value::array({chain, Value::object({{"c", chain}})});
    // Clearing chain leaves the wrapper as its only holder.
    chain = Value();
    // k2 of the outermost link is the shared array.
    EXPECT_EQ(wrapper.as_array()[0].get("k2")->as_array()[0].text(), "kept");
    // Dropping the wrapper tears down all 300000 links; the shared array must come out whole with
    // its one item.
    wrapper = Value();
    ASSERT_EQ(shared.as_array().size(), 1u);
    EXPECT_EQ(shared.as_array()[0].text(), "kept");
}

// Teardown runs while a bad_alloc unwinds; it must free without allocating.
TEST(ValueSharing, TeardownNeedsNoMemory) {
    Value shared = Value::array({Value::string("kept")});
    Value tree = Value::object({{"leaf", Value::string("x")}});
    // Each of the 100000 levels wraps the previous tree in an object that also holds the shared
    // array.
    for (int i = 0; i < 100000; ++i)
        tree = Value::array({Value::object({{"a", tree}, {"s", shared}}), Value::string("y")});
    Value chain;
    for (int i = 0; i < 1000; ++i) {
        std::vector<Value> held{std::move(chain), Value::array({Value::array({shared})}), shared};
        chain = Value::deferred_object(std::make_unique<HoldingSource>(std::move(held)));
    }
    Value both = Value::array({tree, Value::object({{"c", chain}}), chain});
    // From here only both holds the tree and the chain.
    tree = Value();
    chain = Value();
    // Allocation is refused only for the assignment that drops both, and allowed again before the
    // assertions, which may allocate.
    refuse_allocations = true;
    both = Value();
    refuse_allocations = false;
    ASSERT_EQ(shared.as_array().size(), 1u);
    EXPECT_EQ(shared.as_array()[0].text(), "kept");
}

// A value of many nodes in every shape a teardown walks: a wide list of
// objects, a deep nest, a chain of deferred objects, and a value shared
// with the caller in all of them.
Value many_shapes(const Value& shared) {
    Array rows;
    // 20000 objects, each with its own text and the shared array.
    for (int i = 0; i < 20000; ++i)
        rows.push_back(
            Value::object({{"a", Value::string("row " + std::to_string(i))}, {"s", shared}}));
    Value deep = Value::string("bottom");
    // 30000 levels, each an object around the deeper level next to shared.
    for (int i = 0; i < 30000; ++i)
        deep = Value::array({Value::object({{"d", std::move(deep)}}), shared});
    Value chain;
    for (int i = 0; i < 3000; ++i) {
        std::vector<Value> held{std::move(chain), Value::array({Value::array({shared})}), shared};
        chain = Value::deferred_object(std::make_unique<HoldingSource>(std::move(held)));
    }
    rows.push_back(std::move(deep));
    rows.push_back(std::move(chain));
    // One array of 20002 items: the rows, then the deep nest, then the chain.
    return Value::array(std::move(rows));
}

// Counts each question through the int it was given and always answers stop.
bool always_stop(void* asked) {
    ++*static_cast<int*>(asked);
    return true;
}

// A teardown told to stop keeps its place; resumed a few thousand nodes at a
// time, it frees everything (the leak checker holds the rest) and spares
// what the caller still holds.
TEST(TeardownInterrupts, AStoppedTeardownResumesWhereItStopped) {
    Value shared = Value::array({Value::string("kept")});
    Value doc = many_shapes(shared);
    int asked = 0;
    {
        TeardownInterrupts stop({always_stop, &asked});
        // The first question comes during this teardown and stops it, so it is asked once and the
        // rest of doc is left for later.
        doc = Value();
        EXPECT_TRUE(stop.stopped());
        EXPECT_EQ(asked, 1);
        // Once stopped, every large teardown leaves its value at once.
        Value other = many_shapes(shared);
        other = Value();
        EXPECT_EQ(asked, 1);
        // While the stop is in force, free_left_values frees nothing and reports that work
        // remains.
        EXPECT_FALSE(free_left_values());
    }
    int rounds = 0;
    // Each round installs a fresh interrupt that stops at its first question, so a round frees
    // only what comes before it; more than 10 rounds shows the work is split, and the bound of
    // 1000 ends the loop if it never finishes.
    for (bool done = false; !done; ++rounds) {
        TeardownInterrupts stop({always_stop, &asked});
        done = free_left_values();
        ASSERT_LT(rounds, 1000);
    }
    EXPECT_GT(rounds, 10);
    // With nothing left, a further call reports done at once.
    EXPECT_TRUE(free_left_values());
    // Every reference the two values held is gone.
    EXPECT_FALSE(shared.node_is_shared());
    ASSERT_EQ(shared.as_array().size(), 1u);
    EXPECT_EQ(shared.as_array()[0].text(), "kept");
}

// Counts each question and always answers go on.
bool never_stop(void* asked) {
    ++*static_cast<int*>(asked);
    return false;
}

TEST(TeardownInterrupts, AnUnstoppedTeardownFreesAllAndAsksAsItGoes) {
    Value shared = Value::array({Value::string("kept")});
    int asked = 0;
    {
        TeardownInterrupts go_on({never_stop, &asked});
        Value doc = many_shapes(shared);
        doc = Value();
        EXPECT_FALSE(go_on.stopped());
        // A large teardown asks more than five times as it goes and, never stopped, leaves nothing
        // behind.
        EXPECT_GT(asked, 5);
        EXPECT_TRUE(free_left_values());
        // A small value is freed before the first question.
        int before = asked;
        // A value this small is freed before any question, so the count stays put.
        Value small = Value::array({Value::object({{"a", shared}})});
        small = Value();
        EXPECT_EQ(asked, before);
    }
    EXPECT_FALSE(shared.node_is_shared());
    EXPECT_EQ(shared.as_array()[0].text(), "kept");
}

// A reader's list of values goes as one value: a stop leaves it whole.
TEST(TeardownInterrupts, FreeAsOneHandsOverAWholeList) {
    Value shared = Value::array({Value::string("kept")});
    Array rows;
    for (int i = 0; i < 50000; ++i) rows.push_back(Value::object({{"s", shared}}));
    ObjectMap map;
    // The map holds the rows as one array value besides the list itself, so shared is reached
    // through both.
    map.insert("rows", Value::array(rows));
    int asked = 0;
    {
        TeardownInterrupts stop({always_stop, &asked});
        // Both containers are emptied at once; under the stop their content waits for
        // free_left_values.
        free_as_one(rows);
        free_as_one(map);
        EXPECT_TRUE(rows.empty());
        EXPECT_TRUE(map.empty());
        EXPECT_TRUE(stop.stopped());
    }
    // Outside any interrupt the left values are all freed in one call.
    EXPECT_TRUE(free_left_values());
    EXPECT_FALSE(shared.node_is_shared());
    EXPECT_EQ(shared.as_array()[0].text(), "kept");
}

// Counts buffers handed to release_counted; tests reset it before use.
int released_buffers = 0;

void release_counted(void* buffer) noexcept {
    ++released_buffers;
    // delete[] matches the new char[64] the test passes in.
    delete[] static_cast<char*>(buffer);
}

// A buffer goes at once, or, once stopped, with what stopped teardowns left.
TEST(TeardownInterrupts, FreeBufferWaitsOnlyOnceStopped) {
    released_buffers = 0;
    int asked = 0;
    {
        TeardownInterrupts go_on({never_stop, &asked});
        // Not stopped, free_buffer releases the buffer at once.
        free_buffer(new char[64], release_counted);
        EXPECT_EQ(released_buffers, 1);
    }
    {
        TeardownInterrupts stop({always_stop, &asked});
        // should_stop asks the callback, which stops, so the next buffers are held back.
        EXPECT_TRUE(stop.should_stop());
        free_buffer(new char[64], release_counted);
        free_buffer(new char[64], release_counted);
        EXPECT_EQ(released_buffers, 1);
        // While still stopped, free_left_values releases nothing and reports work left.
        EXPECT_FALSE(free_left_values());
        EXPECT_EQ(released_buffers, 1);
    }
    // Outside the interrupt both held buffers are released, three in all.
    EXPECT_TRUE(free_left_values());
    EXPECT_EQ(released_buffers, 3);
}

TEST(Markers, MetadataAndPairs) {
    // The value under "__lorvex_metadata_value" is what unwrapping returns; an object with only
    // "__lorvex_metadata" is not unwrapped.
    EXPECT_EQ(unwrap_metadata(obj({{"__lorvex_metadata_value", num("1")}})), num("1"));
    EXPECT_FALSE(unwrap_metadata(obj({{"__lorvex_metadata", Value::object()}})));
    // The wrapped value is the first entry of the wrapper.
    EXPECT_EQ(wrap_with_metadata(num("1"), Value::object()).as_object()[0].first, "__lorvex_metadata_value");

    Value bad = obj({{"__lorvex_object_pairs",
                      Value::array({obj({{"key", str("a")}, {"value", num("1")}}),
                                    obj({{"key", num("2")}, {"value", num("3")}})})}});
    // One key that is a Number makes the whole pairs marker unreadable.
    EXPECT_FALSE(read_object_pairs(bad));
    // An empty pair list still reads, as zero pairs.
    auto empty = read_object_pairs(obj({{"__lorvex_object_pairs", Value::array()}}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Both pairs for "a" are kept, in order.
    auto pairs = read_object_pairs(make_object_pairs({{"a", num("1")}, {"a", num("2")}}));
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 2u);
    EXPECT_EQ((*pairs)[1], (ObjectPair{"a", num("2")}));
}

// The view agrees with read_object_pairs on what a marker is, and reads in place.
TEST(Markers, ObjectPairsView) {
    Value pairs = make_object_pairs({{"a", num("1")}, {"b", num("2")}, {"a", num("3")}});
    ObjectPairsView view(pairs);
    ASSERT_TRUE(view.is_marker());
    ASSERT_EQ(view.size(), 3u);
    EXPECT_EQ(view[2].key, "a");
    EXPECT_EQ(view[2].value, num("3"));
    EXPECT_EQ(*view.find("a"), num("1"));
    // The second argument picks the nth pair of that key counting from 0: the first "a" holds 1,
    // the second 3, and there is no third.
    EXPECT_EQ(*view.find("a", 1), num("3"));
    EXPECT_EQ(view.find("a", 2), nullptr);

    // One bad item makes the whole object ordinary: its own entry is its pair.
    Value bad = obj({{"__lorvex_object_pairs",
                      Value::array({obj({{"key", str("a")}, {"value", num("1")}}),
                                    obj({{"key", str("b")}})})}});
    // The second item has no "value", so the view treats the object as ordinary.
    ObjectPairsView plain(bad);
    EXPECT_FALSE(plain.is_marker());
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].key, "__lorvex_object_pairs");
    // A non-object gives an empty view.
    EXPECT_TRUE(ObjectPairsView(num("1")).empty());
    // stored_entries shows the marker's own single entry, not its pairs.
    EXPECT_EQ(ObjectPairsView::stored_entries(pairs).size(), 1u);
}

TEST(Markers, ObjectPairsBuilder) {
    ObjectPairsBuilder unique;
    unique.store("a", num("1"));
    unique.store("b", num("2"));
    // Without a repeated key the builder finishes as a plain object.
    EXPECT_EQ(std::move(unique).finish(), obj({{"a", num("1")}, {"b", num("2")}}));

    ObjectPairsBuilder repeated;
    repeated.store("a", num("1"));
    repeated.store("b", num("2"));
    // The merged pairs marker repeats "a", so the result is a pairs marker keeping all three in
    // order.
    repeated.store_object(make_object_pairs({{"a", num("3")}}));
    auto pairs = read_object_pairs(std::move(repeated).finish());
    ASSERT_TRUE(pairs);
    EXPECT_EQ(*pairs, (std::vector<ObjectPair>{{"a", num("1")}, {"b", num("2")}, {"a", num("3")}}));
}

TEST(Markers, XmlSimpleValue) {
    // Attributes, the keys starting with @, are dropped around #text, leaving its text; #text
    // beside a child element keeps the object whole.
    EXPECT_EQ(to_xml_simple_value(obj({{"@id", str("1")}, {"#text", str("x")}})), str("x"));
    Value mixed = obj({{"#text", str("x")}, {"b", str("y")}});
    EXPECT_EQ(to_xml_simple_value(mixed), mixed);
    // An empty XML list reads as null, and a list as its first item's simple value, "a" here.
    EXPECT_EQ(to_xml_simple_value(obj({{"__lorvex_xml_list", Value::array()}})), Value::null());
    EXPECT_EQ(to_xml_simple_value(obj({{"__lorvex_xml_list",
                                        Value::array({obj({{"#text", str("a")}, {"@k", str("v")}}), str("b")})}})),
              str("a"));
    // A list key beside another key is not taken as a list.
    Value not_list = obj({{"__lorvex_xml_list", Value::array({num("1")})}, {"other", num("2")}});
    EXPECT_EQ(to_xml_simple_value(not_list), not_list);
}

TEST(Markers, LocalName) {
    // The local name drops a leading @, everything up to the last colon, and a braced namespace;
    // an unclosed brace is kept.
    EXPECT_EQ(to_local_name("@ns0:id"), "id");
    EXPECT_EQ(to_local_name("a:b:c"), "c");
    EXPECT_EQ(to_local_name("{urn:x}name"), "name");
    EXPECT_EQ(to_local_name("@{urn:x}id"), "id");
    EXPECT_EQ(to_local_name("{unclosed"), "{unclosed");
    EXPECT_EQ(to_local_name("plain"), "plain");
}

TEST(Markers, BinaryBytes) {
    EXPECT_EQ(*to_binary_bytes(str("hi")), "hi");
    // Marker items are truncated toward zero, 105.7 to 105 and -0.5 to 0, so 104 and 105 give
    // "hi".
    EXPECT_EQ(*to_binary_bytes(obj({{"__lorvex_binary", Value::array({num("104"), num("105.7")})}})), "hi");
    EXPECT_EQ(*to_binary_bytes(obj({{"__lorvex_binary", Value::array({num("-0.5")})}})), std::string(1, '\0'));
    struct Failure {
        Value input;
        EvalError error;
    } failures[] = {
        {obj({{"__lorvex_binary", Value::array({num("-1")})}}), EvalError::invalid_json("invalid binary byte -1")},
        {obj({{"__lorvex_binary", Value::array({num("256")})}}), EvalError::invalid_json("invalid binary byte 256")},
        {obj({{"__lorvex_binary", str("x")}}), EvalError::invalid_json("invalid binary marker")},
        {obj({{"__lorvex_binary", Value::array({Value::null()})}}),
         EvalError::unsupported("expected numeric value, got Null")},
    };
    // Bytes outside 0..255 and a marker that is not an array are invalid JSON; a null item fails
    // numeric coercion with its own message.
    for (const auto& f : failures) {
        auto result = to_binary_bytes(f.input);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), f.error);
    }
    // Byte 0xff becomes 255, read unsigned.
    EXPECT_EQ(make_binary_marker(std::string_view("\xff")), obj({{"__lorvex_binary", Value::array({num("255")})}}));
}

TEST(Markers, IsEmptyValue) {
    // Null, empty text, an empty array, an empty object and an empty binary marker are empty;
    // zero, false and a binary marker with any item, even one out of range, are not.
    for (const Value& v : {Value::null(), str(""), Value::array(), Value::object(),
                           obj({{"__lorvex_binary", Value::array()}})})
        EXPECT_TRUE(is_empty_value(v)) << to_text(v);
    for (const Value& v : {num("0"), Value::boolean(false), obj({{"__lorvex_binary", Value::array({num("300")})}})})
        EXPECT_FALSE(is_empty_value(v)) << to_text(v);
}

}  // namespace
}  // namespace lorvex

namespace lorvex {
namespace {

TEST(TextForms, DeepValuesPrintWithoutRecursion) {
    constexpr int kDepth = 300000;
    Value v = Value::integer(1);
    for (int i = 0; i < kDepth; ++i) v = Value::array({std::move(v)});
    Value o = Value::object({{"k", v}});
    std::string json = to_compact_json(o);
    // {"k": takes 5 characters and the 1 and closing brace two more, so the JSON is 2*depth+7
    // long.
    EXPECT_EQ(json.size(), 2 * static_cast<std::size_t>(kDepth) + 7);
    EXPECT_TRUE(json.starts_with(R"({"k":[[)"));
    // Canonical text leaves the key unquoted, two characters shorter.
    EXPECT_EQ(to_canonical_text(o).size(), json.size() - 2);
    EXPECT_TRUE(to_diagnostic_text(v).starts_with("Array [Array ["));
    // Plain text is the brackets and the 1, 2*depth+1 characters.
    EXPECT_EQ(to_text(v).size(), 2 * static_cast<std::size_t>(kDepth) + 1);
}

}  // namespace
}  // namespace lorvex

namespace lorvex {
namespace {

TEST(Equality, DeepValuesCompareWithoutRecursion) {
    constexpr int kDepth = 300000;
    Value a = Value::integer(1), b = Value::integer(1), c = Value::integer(2);
    for (int i = 0; i < kDepth; ++i) {
        a = Value::array({std::move(a)});
        b = Value::array({std::move(b)});
        c = Value::array({std::move(c)});
    }
    // The chains differ only in their innermost Number, 300000 levels down.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// Marker readers skip maps that never held a reserved key, so every way of
// adding one must raise the flag.
TEST(ObjectMapReservedKeys, EveryWayOfAddingAKeyIsSeen) {
    // Neither a plain key nor one with a single leading underscore raises the flag.
    ObjectMap plain{{"a", Value::null()}, {"_b", Value::null()}};
    EXPECT_FALSE(plain.may_hold_reserved_keys());

    ObjectMap listed{{"a", Value::null()}, {"__lorvex_xml_list", Value::array()}};
    EXPECT_TRUE(listed.may_hold_reserved_keys());

    ObjectMap appended;
    appended.append_unique("a", Value::null());
    appended.append_unique("__lambda", Value::boolean(true));
    EXPECT_TRUE(appended.may_hold_reserved_keys());

    ObjectMap inserted;
    inserted.insert("__function_ref", Value::string("f"));
    EXPECT_TRUE(inserted.may_hold_reserved_keys());

    // from_unique_entries raises the flag for a reserved key and leaves it down without one.
    ObjectMap taken = ObjectMap::from_unique_entries({{"x", Value::null()}, {"__lorvex_binary", Value::null()}});
    EXPECT_TRUE(taken.may_hold_reserved_keys());
    EXPECT_FALSE(ObjectMap::from_unique_entries({{"x", Value::null()}}).may_hold_reserved_keys());

    // Copying and assignment carry the flag across.
    ObjectMap copied(taken);
    EXPECT_TRUE(copied.may_hold_reserved_keys());
    ObjectMap assigned;
    assigned = taken;
    EXPECT_TRUE(assigned.may_hold_reserved_keys());
    Value object = Value::object(plain);
    // Inserting through mutable_object raises it on the object the Value holds.
    object.mutable_object().insert("__lorvex_temporal", Value::string("date"));
    EXPECT_TRUE(object.as_object().may_hold_reserved_keys());
}

TEST(Markers, CheckedPairsIndex) {
    std::vector<ObjectPair> pairs;
    // 30 pairs over 20 keys: k0 to k9 appear twice, holding i and i+20.
    for (int i = 0; i < 30; ++i) pairs.emplace_back("k" + std::to_string(i % 20), Value::integer(i));
    Value marker = make_object_pairs(std::move(pairs));
    ASSERT_TRUE(marker.as_object().holds_checked_pairs());
    EXPECT_EQ(*ObjectPairsView(marker).find("k3"), Value::integer(3));
    EXPECT_EQ(*ObjectPairsView(marker).find("k3", 1), Value::integer(23));
    EXPECT_EQ(ObjectPairsView(marker).find("k20"), nullptr);

    // The first value of each key, kept by hand alongside.
    std::map<std::string, int> first;
    for (int i = 0; i < 30; ++i) first.try_emplace("k" + std::to_string(i % 20), i);
    // Keys k30 to k49 are new at first, then i from 50 gives k0 to k49 again; each lookup must
    // still return the first value of its key.
    for (int i = 30; i < 100; ++i) {
        std::string key = "k" + std::to_string(i % 50);
        first.try_emplace(key, i);
        ASSERT_TRUE(append_object_pairs(marker, obj({{key, Value::integer(i)}})));
        EXPECT_EQ(*ObjectPairsView(marker).find(key), Value::integer(first[key])) << key;
    }
    for (const auto& [key, value] : first) EXPECT_EQ(*ObjectPairsView(marker).find(key), Value::integer(value));
    // 30 built plus 70 appended make 100 pairs, and k45 first appeared at i=45.
    EXPECT_EQ(ObjectPairsView(marker).size(), 100u);
    EXPECT_EQ(*ObjectPairsView(marker).find("k45"), Value::integer(45));
    Value plain = obj({{"a", num("1")}});
    // Appending to a plain object is refused.
    EXPECT_FALSE(append_object_pairs(plain, marker));

    Value changed = marker;
    // Writing an ordinary key into a copy clears the checked mark on that copy only; the original
    // keeps it, and lookups on the copy still find first values.
    changed.mutable_object().insert("other", num("1"));
    EXPECT_FALSE(changed.as_object().holds_checked_pairs());
    EXPECT_TRUE(marker.as_object().holds_checked_pairs());
    EXPECT_EQ(*ObjectPairsView(changed).find("k3"), Value::integer(3));
}

// Payload pairs become an ordinary object when no key repeats, a checked
// marker when one does.
TEST(Markers, AdoptedPairs) {
    // Builds a pairs marker by hand, as a payload carries it, without the checked mark.
    auto foreign = [](std::vector<std::pair<std::string, Value>> pairs) {
        Array items;
        for (auto& [key, value] : pairs) items.push_back(obj({{"key", Value::string(key)}, {"value", value}}));
        return obj({{"__lorvex_object_pairs", Value::array(std::move(items))}});
    };
    // Distinct keys turn into a plain object in the given order.
    EXPECT_EQ(adopt_object_pairs(foreign({{"b", num("1")}, {"a", num("2")}})),
              obj({{"b", num("1")}, {"a", num("2")}}));
    Value repeated = adopt_object_pairs(foreign({{"a", num("1")}, {"a", num("2")}}));
    EXPECT_TRUE(repeated.as_object().holds_checked_pairs());
    EXPECT_EQ(*ObjectPairsView(repeated).find("a"), num("1"));
    // Anything that is not a pairs marker comes back unchanged.
    EXPECT_EQ(adopt_object_pairs(num("1")), num("1"));
}

// An entry holding an XML list reads as its key once per item.
TEST(Markers, SpreadXmlLists) {
    Value list = obj({{"__lorvex_xml_list", Value::array({obj({{"#text", str("x")}, {"@k", str("v")}}), num("2")})}});
    Value element = obj({{"r", list}, {"s", Value::integer(3)}});
    ObjectPairsView items(element);
    // The two list items under "r" read as two entries, then "s" makes three.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].key, "r");
    EXPECT_EQ(items[1].value, num("2"));
    EXPECT_EQ(*items.find("r", 1), num("2"));
    // An item keeps its attributes: it is the value of its element alone.
    EXPECT_EQ(items[0].value, obj({{"#text", str("x")}, {"@k", str("v")}}));
    // With AsValues the list stays one value under "r", leaving two entries.
    EXPECT_EQ(ObjectPairsView(element, XmlLists::AsValues).size(), 2u);
    EXPECT_EQ(*ObjectPairsView(element, XmlLists::AsValues).find("r"), list);
}

}  // namespace
}  // namespace lorvex

// A String grows in place only while this value holds its node alone; every
// other holder, and every other kind of text, keeps what it had.
TEST(AppendTextInPlace, GrowsOnlyTheSoleHolder) {
    using lorvex::Value;
    Value alone = Value::string("ab");
    // A sole holder appends in place and reports success.
    ASSERT_TRUE(alone.append_text_in_place("cd"));
    const void* node = alone.node_identity();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(alone.append_text_in_place("x"));
    EXPECT_EQ(alone.text().substr(0, 5), "abcdx");
    EXPECT_EQ(alone.text().size(), 1004u);
    EXPECT_EQ(alone.node_identity(), node);  // grown into its spare room

    // Once another Value holds the node, appending is refused and both keep their 1004 characters.
    Value held = alone;
    EXPECT_FALSE(alone.append_text_in_place("y"));
    EXPECT_EQ(held.text().size(), 1004u);
    EXPECT_EQ(alone.text().size(), 1004u);

    // A String made from a Key refuses appends, and the Key taken from it still reads "k".
    Value key_text = Value::string(lorvex::Key("k"));
    lorvex::Key key = key_text.text_key();
    EXPECT_FALSE(key_text.append_text_in_place("y"));
    EXPECT_EQ(key.view(), "k");

    // Numbers and borrowed text refuse appends and keep their text.
    Value number = Value::integer(12345678);
    EXPECT_FALSE(number.append_text_in_place("9"));
    EXPECT_EQ(number.text(), "12345678");
    Value borrowed = Value::borrowed_text(lorvex::ValueKind::String, "outside");
    EXPECT_FALSE(borrowed.append_text_in_place("!"));
    EXPECT_EQ(borrowed.text(), "outside");
}
