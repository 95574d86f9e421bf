#include "builtins/type_predicates.hpp"

#include <gtest/gtest.h>

#include "core/periods.hpp"
#include "eval/inference.hpp"
#include "lorvex/markers.hpp"
#include "types/descriptors.hpp"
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

// Markers that stand for scalars are described by what a caller sees of
// them; no descriptor names a key they are carried in.
TEST(DescriptorOfValue, ScalarMarkersAreNoObjects) {
    PeriodParts day;
    day.days = 1;
    day.date_based = true;
    const Value date = J(R"({"__lorvex_temporal": "date", "value": "2020-01-01"})");
    const Value wrapped = wrap_with_metadata(date, J(R"({"format": "dd"})"));
    const Value string = make_string_descriptor();
    EXPECT_EQ(make_descriptor_of_value(date), string);
    EXPECT_EQ(make_descriptor_of_value(make_period_value(day)), string);
    EXPECT_EQ(make_descriptor_of_value(wrapped), string);
    EXPECT_EQ(make_descriptor_of_value(make_binary_marker(std::string_view("hi"))), make_any_descriptor());
    EXPECT_EQ(make_descriptor_of_value(J(R"({"__lorvex_nonfinite": "inf"})")), make_number_descriptor());
    EXPECT_EQ(make_descriptor_of_value(wrap_with_metadata(Value::integer(1), J("{}"))), make_number_descriptor());
    // An object under metadata is described by its own entries, a key that
    // merely looks reserved among them.
    ObjectMap fields;
    fields.insert("__lorvex_x", make_field_descriptor(make_number_descriptor(), false, false));
    EXPECT_EQ(make_descriptor_of_value(wrap_with_metadata(J(R"({"__lorvex_x": 1})"), J("{}"))),
              make_object_descriptor(std::move(fields), true));
}

}  // namespace
}  // namespace lorvex

namespace lorvex {
namespace {

// A sample nests as deep as the caller's data, past what any thread's stack
// would hold by recursion: its descriptor is made and read with stacks of
// their own.
TEST(DescriptorOfValue, DeepSamplesTakeNoNativeStack) {
    constexpr int kDepth = 300000;
    Value sample = Value::integer(1);
    for (int i = 0; i < kDepth; ++i) sample = Value::array(Array{sample});
    const Value descriptor = make_descriptor_of_value(sample);
    auto arrays_around = [](const Value& d, const Value*& inner) {
        int depth = 0;
        inner = &d;
        while (descriptor_kind(*inner) == "Array") {
            inner = inner->as_object().find("element");
            ++depth;
        }
        return depth;
    };
    const Value* inner = nullptr;
    EXPECT_EQ(arrays_around(descriptor, inner), kDepth);
    EXPECT_EQ(*inner, make_number_descriptor());
    // A member is looked for under every array, each kept around the answer.
    const Value member = select_descriptor_member(descriptor, "a");
    EXPECT_EQ(arrays_around(member, inner), kDepth);
    EXPECT_EQ(*inner, make_any_descriptor());
    EXPECT_EQ(select_descriptor_index(descriptor, make_number_descriptor()),
              descriptor.as_object().find("element") ? *descriptor.as_object().find("element")
                                                     : Value());
}

}  // namespace
}  // namespace lorvex
