#include "core/scope.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lorvex/value.hpp"

namespace lorvex {
namespace {

Value num(int n) {
    return Value::integer(n);
}

// The chain answers every lookup, and materializes, exactly as a map copied
// and extended at every binding would.
TEST(Scope, BehavesLikeACopiedMap) {
    Scope root;
    EXPECT_TRUE(root.empty());
    Scope a = root.bind("a", num(1));
    Scope ab = a.bind("b", num(2));
    Scope rebound = ab.bind("a", num(3));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(root.find("a"), nullptr);
    EXPECT_EQ(*a.find("a"), num(1));
    EXPECT_EQ(*rebound.find("a"), num(3));
    EXPECT_EQ(*ab.find("a"), num(1));
    EXPECT_EQ(ab.find("c"), nullptr);
    // A rebound name keeps its first position.
    EXPECT_EQ(to_compact_json(rebound.as_value()), R"({"a":3,"b":2})");
    EXPECT_EQ(to_compact_json(ab.as_value()), R"({"a":1,"b":2})");
    Scope batch = a.bind_all({{"x", num(1)}, {"x", num(2)}, {"a", num(9)}});
    EXPECT_EQ(*batch.find("x"), num(2));
    EXPECT_EQ(to_compact_json(batch.as_value()), R"({"a":9,"x":2})");
}

TEST(Scope, LongChainsAnswerLikeShortOnes) {
    Scope scope;
    for (int i = 0; i < 500; ++i) scope = scope.bind("v" + std::to_string(i % 50), num(i));
    for (int k = 0; k < 50; ++k) EXPECT_EQ(*scope.find("v" + std::to_string(k)), num(450 + k));
    Scope extended = scope.bind("v0", num(-1));
    EXPECT_EQ(*extended.find("v0"), num(-1));
    EXPECT_EQ(*scope.find("v0"), num(450));
    EXPECT_EQ(extended.as_value().as_object().size(), 50u);
    EXPECT_EQ(extended.as_value().as_object()[0].first, "v0");
}

TEST(Scope, CapturedScopeIsAnOrdinaryObject) {
    Scope scope = Scope().bind("a", num(1)).bind("b", num(2));
    Value captured = scope.as_value();
    EXPECT_TRUE(captured.is_object());
    EXPECT_EQ(*captured.get("b"), num(2));
    ObjectMap expected;
    expected.insert("b", num(2));
    expected.insert("a", num(1));
    EXPECT_EQ(captured, Value::object(expected));
    // Changing a copy leaves the scope alone.
    Value copy = captured;
    copy.mutable_object().insert("c", num(3));
    EXPECT_EQ(scope.find("c"), nullptr);
    EXPECT_EQ(captured.as_object().size(), 2u);
    // A scope rebuilt from the captured object, within the same run.
    Scope again(captured, scope);
    EXPECT_EQ(*again.find("a"), num(1));
    EXPECT_EQ(&again.budget(), &scope.budget());
}

// A chain of captured scopes far deeper than the stack is torn down safely.
TEST(Scope, DeepCaptureChainsAreFreedWithoutRecursion) {
    Scope scope;
    for (int i = 0; i < 200000; ++i) {
        Value captured = scope.as_value();
        scope = Scope().bind("prev", captured);
    }
    EXPECT_NE(scope.find("prev"), nullptr);
}

}  // namespace
}  // namespace lorvex
