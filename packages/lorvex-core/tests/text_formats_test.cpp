// The value options and the bounds of the CSV and Markdown readers and writers,
// on values that scripts cannot easily build.
#include <gtest/gtest.h>

#include <string>

#include "formats/csv.hpp"
#include "formats/markdown.hpp"
#include "formats/null_key_options.hpp"
#include "value_builders.hpp"

namespace lorvex {
namespace {

using testing::J;

// "blank" nulls strings that are empty or hold only whitespace, here tab, newline and U+3000,
// while "empty" nulls only the empty string; both reach into arrays and leave numbers, null and
// false alone.
TEST(ApplyNullValueOn, EmptyAndBlankStrings) {
    Value value =
        J(R"({"a": "", "b": " \t\n\u3000", "c": [" a ", ""], "d": 0, "e": null, "f": false})");
    EXPECT_EQ(apply_null_value_on(value, J(R"({"nullValueOn": "blank"})")),
              J(R"({"a": null, "b": null, "c": [" a ", null], "d": 0, "e": null, "f": false})"));
    EXPECT_EQ(
        apply_null_value_on(value, J(R"({"nullValueOn": "empty"})")),
        J(R"({"a": null, "b": " \t\n\u3000", "c": [" a ", null], "d": 0, "e": null, "f": false})"));
    // Anything but an object whose "nullValueOn" is exactly the lower-case text "blank" or "empty"
    // leaves the value as it was: a boolean, other casing, empty text, an absent key, or options
    // that are an array.
    for (const char* options : {R"({"nullValueOn": true})", R"({"nullValueOn": "Blank"})",
                                R"({"nullValueOn": ""})", R"({})", R"(["blank"])"})
        EXPECT_EQ(apply_null_value_on(value, J(options)), value) << options;
    EXPECT_EQ(apply_null_value_on(value, std::nullopt), value);
    // The option also applies to a bare top-level string, not only to members and items.
    EXPECT_TRUE(apply_null_value_on(Value::string(""), J(R"({"nullValueOn": "empty"})")).is_null());
}

// "objects" drops the null member, and with it the only repeated key, so the result is a plain
// object while the null inside the array stays; "arrays" touches array items only, so both "a"
// pairs survive in the marker.
TEST(ApplySkipNullOn, RepeatedKeysAreMembers) {
    Value pairs =
        make_object_pairs({{Key("a"), J("1")}, {Key("a"), J("null")}, {Key("b"), J("[null]")}});
    EXPECT_EQ(apply_skip_null_on(pairs, "objects"), J(R"({"a": 1, "b": [null]})"));
    EXPECT_EQ(apply_skip_null_on(pairs, "arrays"),
              make_object_pairs({{Key("a"), J("1")}, {Key("a"), J("null")}, {Key("b"), J("[]")}}));
}

// A value that doubles itself: small to hold, enormous when expanded.
Value doubled(Value leaf, int times) {
    Value value = std::move(leaf);
    // Each round wraps two copies of the value in an array, so the expanded value holds 2^times
    // leaves: two rounds on 1 print as [[1,1],[1,1]].
    for (int i = 0; i < times; ++i) value = Value::array({value, value});
    return value;
}

// Expanded, the value has 2^60 leaves, so these calls finish only by rebuilding each shared node
// once; following item 1 sixty levels down reaches a leaf whose "#text" key became "__text", and
// item 0 a leaf whose null member was dropped.
TEST(ValueOptions, SharedNodesAreRebuiltOnce) {
    Value big = doubled(J(R"({"#text": null})"), 60);
    Value renamed = rename_text_keys(big);
    const Value* node = &renamed;
    for (int i = 0; i < 60; ++i) node = &node->as_array()[1];
    EXPECT_EQ(*node, J(R"({"__text": null})"));
    Value skipped = apply_skip_null_on(big, "everywhere");
    node = &skipped;
    for (int i = 0; i < 60; ++i) node = &node->as_array()[0];
    EXPECT_EQ(*node, J("{}"));
}

// Each level holds the deeper value and a null; dropping array nulls leaves one item per level,
// and the empty string at the bottom survives because only nulls are removed.
TEST(ValueOptions, DeepNestingDoesNotExhaustTheStack) {
    Value deep = Value::string("");
    for (int i = 0; i < 200000; ++i) deep = Value::array({deep, Value::null()});
    Value skipped = apply_skip_null_on(deep, "arrays");
    const Value* node = &skipped;
    for (int i = 0; i < 200000; ++i) {
        ASSERT_EQ(node->as_array().size(), 1u);
        node = &node->as_array()[0];
    }
    EXPECT_EQ(*node, Value::string(""));
}

TEST(WriteCsv, OutputIsBounded) {
    // Rows and cells shared many times cannot expand past the limit.
    Value row = J(R"({"a": "xxxxxxxxxx", "b": [1, 2]})");
    Value rows = Value::array(Array(1000, row));
    // A thousand copies of one row fit under 20000 bytes but not under 10000, and the error names
    // the limit that was passed.
    ASSERT_TRUE(write_csv(rows, "application/csv", 20000));
    auto result = write_csv(rows, "application/csv", 10000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EvalError::unsupported("CSV output exceeds 10000 bytes"));
    // A doubled value of n rounds prints as 2^(n+2)-3 characters, 13 for two rounds as below; with
    // 14 rounds each cell is 65533 bytes, and 100 cells come to about 6.5 MB against a 1 MiB
    // limit.
    Value wide = Value::array({Value::array(Array(100, doubled(Value::integer(1), 14)))});
    result = write_csv(wide, "application/csv", 1 << 20);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EvalError::unsupported("CSV output exceeds 1048576 bytes"));
    // Forty rounds would print about 4.4e12 bytes, so the cell text is refused at the limit.
    EXPECT_FALSE(to_csv_cell_text(doubled(Value::integer(1), 40), 1 << 20));
    EXPECT_EQ(to_csv_cell_text(doubled(Value::integer(1), 2)), "[[1,1],[1,1]]");
    // A null cell prints as nothing.
    EXPECT_EQ(to_csv_cell_text(Value::null()), "");
}

TEST(WriteMarkdown, OutputIsBounded) {
    Value rows = Value::array(Array(1000, J(R"({"a": "xxxxxxxxxx"})")));
    ASSERT_TRUE(write_markdown("md", rows, 20000));
    auto result = write_markdown("md", rows, 10000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EvalError::unsupported("Markdown output exceeds 10000 bytes"));
    // A wide cell padded on every row.
    Array padded(1000, Value::string("x"));
    // One 1000-character cell among 1000 rows of "x": if every row is padded to that width, the
    // table passes 10^6 bytes, ten times the limit.
    padded[0] = Value::string(std::string(1000, 'y'));
    result = write_markdown("md", Value::array(std::move(padded)), 100000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EvalError::unsupported("Markdown output exceeds 100000 bytes"));
    // Many short rows under one long row of empty arrays.
    Array ragged(10000, Value::array());
    // The first row sets 100 columns over 9999 empty rows; only the refusal is checked here, not
    // its message.
    ragged[0] = Value::array(Array(100, Value::null()));
    EXPECT_FALSE(write_markdown("md", Value::array(std::move(ragged)), 1 << 20));
    // A single row holding a cell of 2^40 leaves is refused too.
    EXPECT_FALSE(write_markdown("md", Value::array({doubled(Value::integer(1), 40)}), 1 << 20));
}

TEST(SplitCsvLine, FieldsAndQuotes) {
    using Fields = std::vector<std::string>;
    // An empty line is one empty field, and a lone separator makes two.
    EXPECT_EQ(split_csv_line("", U',', U'"', true), Fields{""});
    EXPECT_EQ(split_csv_line(",", U',', U'"', true), (Fields{"", ""}));
    // Inside quotes a doubled quote is one quote; text after the closing quote, the space here,
    // joins the field, and with the last argument false the leading space of " c" is kept.
    EXPECT_EQ(split_csv_line(R"("a""b" , c)", U',', U'"', false), (Fields{R"(a"b )", " c"}));
    // Two empty quoted parts around a space give a single field holding just that space.
    EXPECT_EQ(split_csv_line(R"("" "")", U',', U'"', false), Fields{" "});
    // A separator outside ASCII, U+00B7 written as its two UTF-8 bytes, still splits the line.
    EXPECT_EQ(split_csv_line("a\xC2\xB7"
                             "b",
                             U'\u00B7', U'"', true),
              (Fields{"a", "b"}));
}

TEST(ReadMarkdownTable, NeverFailsOnOrdinaryText) {
    // The backslash before each closing pipe stays literal and the pipe still ends the cell; with
    // these arguments the first line gives the key and the second its value.
    auto result = read_markdown_table("|\\|\n|\\\\|\n", true);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, J(R"([{"\\": "\\\\"}])"));
}

}  // namespace
}  // namespace lorvex
