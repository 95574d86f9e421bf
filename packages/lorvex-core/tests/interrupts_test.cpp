// A run polls its host's check while it works, also where a few evaluation
// steps do a great deal (one `++` of millions of items, one comparison of
// two large values): a check that says stop at its first poll must end such
// a run, which takes far fewer than the steps between two polls.
#include <gtest/gtest.h>

#include <string>

#include "lorvex/engine.hpp"
#include "lorvex/value.hpp"

namespace lorvex {
namespace {

struct Polls {
    int count = 0;
    static bool stop_at_once(void* context) {
        ++static_cast<Polls*>(context)->count;
        return true;
    }
};

Value nested_rows(int rows) {
    Array items;
    for (int i = 0; i < rows; ++i) items.push_back(Value::array({Value::integer(i), Value::string("x")}));
    return Value::array(std::move(items));
}

void expect_interrupted(const EvalResult<Value>& result, const Polls& polls) {
    ASSERT_FALSE(result.has_value()) << to_compact_json(*result);
    EXPECT_EQ(result.error().message, "run interrupted");
    EXPECT_GE(polls.count, 1);
}

TEST(Interrupts, ALargeConcatenationIsPolled) {
    Polls polls;
    auto result = execute_script(
        "fun dbl(x, n) = if (n == 0) x else dbl(x ++ x, n - 1)\n---\nsizeOf(dbl([1], 20))", Value(),
        false, 0, InterruptCheck{&Polls::stop_at_once, &polls});
    expect_interrupted(result, polls);
}

TEST(Interrupts, AComparisonOfLargeValuesIsPolled) {
    Polls polls;
    ObjectMap vars;
    vars.insert("b", nested_rows(100000));
    auto result = execute_script_with_vars("payload == vars.b", nested_rows(100000),
                                           Value::object(std::move(vars)), false, 0,
                                           InterruptCheck{&Polls::stop_at_once, &polls});
    expect_interrupted(result, polls);
}

TEST(Interrupts, AGatheringSelectorIsPolled) {
    Polls polls;
    auto result = execute_script("sizeOf(payload.*a)", nested_rows(100000), false, 0,
                                 InterruptCheck{&Polls::stop_at_once, &polls});
    expect_interrupted(result, polls);
}

TEST(Interrupts, WithoutAStopTheSameRunsAnswer) {
    auto doubled = execute_script(
        "fun dbl(x, n) = if (n == 0) x else dbl(x ++ x, n - 1)\n---\nsizeOf(dbl([1], 20))", Value(),
        false);
    ASSERT_TRUE(doubled.has_value());
    EXPECT_EQ(to_compact_json(*doubled), "1048576");
    ObjectMap vars;
    vars.insert("b", nested_rows(100000));
    auto same = execute_script_with_vars("payload == vars.b", nested_rows(100000),
                                         Value::object(std::move(vars)), false);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(to_compact_json(*same), "true");
}

}  // namespace
}  // namespace lorvex
