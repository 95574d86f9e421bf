/*
 * Checks the XML and YAML writers on very deep nesting, repeated subtrees, choice of the XML root
 * element, a byte bound on YAML output and invalid UTF-8. It also checks that the YAML and XML
 * readers accept nesting up to their depth limits and reject deeper input with a Parse error. Two
 * helpers build the large inputs: one nests a value inside arrays and one repeats a string.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/output.hpp"
#include "formats/xml.hpp"
#include "formats/yaml.hpp"
#include "value_builders.hpp"

namespace lorvex {
namespace {

using testing::J;

// Wraps `inner` in `depth` single-element arrays, so depth 2 around 1 gives [[1]] and depth 0
// returns `inner` unchanged.
Value nested_arrays(std::size_t depth, Value inner) {
    for (std::size_t i = 0; i < depth; ++i) inner = Value::array({std::move(inner)});
    return inner;
}

std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(WriteXml, DeepValuesNeedNoStack) {
    const std::size_t depth = 200'000;
    // The outer array is the content of <r>, and each array level becomes one <item>. So `depth`
    // arrays give `depth` item elements, and only the innermost one holds the 1.
    auto text = write_xml_element("r", nested_arrays(depth, Value::integer(1)));
    ASSERT_TRUE(text);
    // EXPECT_TRUE on a comparison keeps a failure from printing strings that run to megabytes.
    EXPECT_TRUE(*text == "<r>" + repeat("<item>", depth - 1) + "<item>1</item>" +
                             repeat("</item>", depth - 1) + "</r>");
}

TEST(WriteXml, SharedSubtreesAreWrittenAtEachUse) {
    // "@k" is written as an attribute and "#text" as the element's text. The same value is
    // inserted under two keys, and the writer must produce it in full at both.
    Value shared = J(R"({"@k": "v", "#text": "t"})");
    ObjectMap map;
    map.insert("a", shared);
    map.insert("b", shared);
    auto text = write_xml_element("r", Value::object(std::move(map)));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"(<r><a k="v">t</a><b k="v">t</b></r>)");
}

TEST(RenderOutput, XmlRootChoice) {
    struct Case {
        const char* directive;
        const char* value;
        const char* text;
    } cases[] = {
        {"application/xml", R"({"order": {"id": 1}})", "<order><id>1</id></order>"},
        {"application/xml root=doc", R"({"order": {"id": 1}})",
         "<doc><order><id>1</id></order></doc>"},
        {"application/xml", R"({"a": 1, "b": 2})", "<root><a>1</a><b>2</b></root>"},
    };
    // A single-key object takes its key as the root element, "root=doc" wraps the whole object in
    // <doc>, and a multi-key object falls back to <root>.
    for (const auto& c : cases) {
        auto result = render_output(c.directive, J(c.value), true);
        ASSERT_TRUE(result) << c.directive;
        EXPECT_EQ(result->text(), c.text) << c.directive;
    }
    // An empty root option names no element.
    auto empty_root = render_output("application/xml root=\"\"", J("1"), true);
    ASSERT_FALSE(empty_root);
    EXPECT_EQ(empty_root.error().message, "XML writer cannot write the element name \"\"");
}

TEST(RenderYaml, DeepValuesNeedNoStack) {
    const std::size_t depth = 50'000;
    auto text = render_yaml(nested_arrays(depth, Value::string("x")));
    ASSERT_TRUE(text);
    // Each array level adds "- " on the same line, so 50,000 levels give 50,000 dashes before the
    // scalar.
    EXPECT_TRUE(text->text() == repeat("- ", depth) + "x\n");
}

TEST(WriteYaml, SkipNullOnDeepValues) {
    const std::size_t depth = 50'000;
    Value inner = Value::array({Value::null(), Value::integer(1)});
    auto text = write_yaml("yaml skipNullOn=arrays", nested_arrays(depth, inner));
    ASSERT_TRUE(text);
    // skipNullOn=arrays drops the null in [null, 1], leaving [1]. That adds one more single-item
    // sequence, so there are depth + 1 dashes.
    EXPECT_TRUE(text->text() == repeat("- ", depth + 1) + "1\n");
}

TEST(RenderYaml, OutputPastItsBoundIsARunError) {
    // The emitter is held to the bound, and so are the quoted words it adds.
    Value words = Value::array({Value::string("yes"), Value::string("no")});
    auto exact = render_yaml(words);
    ASSERT_TRUE(exact);
    const std::size_t size = exact->text().size();
    EXPECT_TRUE(render_yaml(words, size));
    // The exact size passes, and every smaller bound fails with Unsupported and a message naming
    // that bound.
    for (std::size_t max : {size - 1, size - 4, std::size_t{4}}) {
        auto cut = render_yaml(words, max);
        ASSERT_FALSE(cut) << max;
        EXPECT_EQ(cut.error().kind, ErrorKind::Unsupported);
        EXPECT_EQ(cut.error().message, "YAML output exceeds " + std::to_string(max) + " bytes");
    }
}

TEST(RenderYaml, InvalidUtf8IsARenderError) {
    // The byte 0xff never appears in valid UTF-8.
    auto text = render_yaml(Value::string(std::string("a\xff")));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, ErrorKind::Parse);
    EXPECT_TRUE(text.error().message.starts_with("Failed to render output as yaml: "))
        << text.error().message;
}

TEST(ParseYaml, SequencesOnOneLineNestWithinTheLimit) {
    // Each "- " of "- - - x" opens a sequence inside the last.
    auto value = parse_yaml(repeat("- ", kMaxYamlDepth) + "x");
    ASSERT_TRUE(value);
    const Value* inner = &*value;
    // Steps down kMaxYamlDepth - 1 single-element levels, so what is left must be the last
    // sequence, ["x"].
    for (std::size_t level = 0; level + 1 < kMaxYamlDepth; ++level) {
        ASSERT_TRUE(inner->is_array() && inner->as_array().size() == 1);
        inner = &inner->as_array()[0];
    }
    EXPECT_EQ(*inner, J(R"(["x"])"));
    // Nesting far past kMaxYamlDepth must fail with a Parse error rather than exhaust the stack.
    auto deeper = parse_yaml(repeat("- ", 100'000) + "x");
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().kind, ErrorKind::Parse);
}

TEST(ReadXml, WideAndDeepDocumentsWithinTheLimit) {
    // Exactly kMaxXmlDepth nested elements are accepted; one level more is a Parse error.
    auto value = read_xml(repeat("<a>", kMaxXmlDepth) + repeat("</a>", kMaxXmlDepth));
    ASSERT_TRUE(value);
    auto deeper = read_xml(repeat("<a>", kMaxXmlDepth + 1) + repeat("</a>", kMaxXmlDepth + 1));
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().kind, ErrorKind::Parse);
}

}  // namespace
}  // namespace lorvex
