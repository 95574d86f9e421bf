#include "builtins/type_predicates.hpp"

#include <gtest/gtest.h>

#include "value_builders.hpp"

namespace lorvex {
namespace {

using testing::J;

// The tree-path test serves the value forms of isArrayType and its kin,
// which reach it from other built-ins.
TEST(TreePathKind, LastStepDecides) {
    Value path = J(R"([{"kind": "OBJECT_TYPE", "selector": "a"}, {"kind": "ARRAY_TYPE", "selector": 0}])");
    EXPECT_TRUE(is_tree_path_of_kind(path, "ARRAY_TYPE"));
    EXPECT_FALSE(is_tree_path_of_kind(path, "OBJECT_TYPE"));
    EXPECT_FALSE(is_tree_path_of_kind(J("[]"), "ARRAY_TYPE"));
    EXPECT_FALSE(is_tree_path_of_kind(J(R"([{"kind": "ARRAY_TYPE"}, 1])"), "ARRAY_TYPE"));
    EXPECT_FALSE(is_tree_path_of_kind(J(R"([{"selector": 1}])"), "ARRAY_TYPE"));
    EXPECT_FALSE(is_tree_path_of_kind(J(R"({"kind": "ARRAY_TYPE"})"), "ARRAY_TYPE"));
    // The kind is compared by its text form.
    EXPECT_TRUE(is_tree_path_of_kind(J(R"([{"kind": 12}])"), "12"));
}

TEST(TypeClass, Forms) {
    EXPECT_EQ(classify_type_text("  (a: String) -> Number"), "Function");
    EXPECT_EQ(classify_type_text("(String)"), "");
    EXPECT_EQ(classify_type_text("{a: String}"), "Object");
    EXPECT_EQ(classify_type_text("\"a\" | \"b\""), "Literal");
    EXPECT_EQ(classify_type_text("-Infinity"), "Literal");
    EXPECT_EQ(classify_type_text("Date {format: 'y'}"), "Date");
    EXPECT_EQ(classify_type_text("Local_Time2<X>"), "Local_Time2");
    EXPECT_EQ(classify_type_text(""), "");
}

TEST(TypePredicate, UnknownNamesAreFalse) {
    Scope scope;
    EXPECT_FALSE(call_type_predicate("isStringTyp", "String", scope));
    EXPECT_FALSE(call_type_predicate("isstringType", "String", scope));
    EXPECT_TRUE(call_type_predicate("isStringType", "String", scope));
}

}  // namespace
}  // namespace lorvex
