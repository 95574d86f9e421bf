/*
 * Tests how a value is turned into output for a directive. render_output reads the MIME token at
 * the start of the directive and picks a writer, which returns a string, the value unchanged, or
 * an EvalError. Metadata wrappers are removed before anything is written. strip_metadata is
 * checked for keeping unchanged nodes shared and for handling very deep and heavily shared trees.
 * find_writer_option is checked on how it reads the key=value options after the token.
 */
#include "formats/output.hpp"

#include <gtest/gtest.h>

#include "value_builders.hpp"

#include <string>

#include "formats/json.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {
namespace {

using testing::J;

// Writes compact JSON with ensure_ascii off, so non-ASCII text stays as UTF-8 rather than escapes.
// A failed write fails the test, and whatever was written is still returned.
std::string compact_text(const Value& value) {
    JsonWriterOptions raw;
    raw.ensure_ascii = false;
    std::string out;
    EXPECT_TRUE(write_json_compact(out, value, raw));
    return out;
}

// Wraps inner with the metadata object {"m": 1}. Calling wrapped(wrapped(x)) nests one wrapper in
// another, which stripping must remove at every level.
Value wrapped(Value inner) {
    return wrap_with_metadata(std::move(inner), J(R"({"m": 1})"));
}

TEST(RenderOutput, RenderingOffStripsMetadataAtAnyDepth) {
    Value value = Value::array({wrapped(Value::integer(1)), J(R"({"a": 2})"),
                                Value::array({wrapped(wrapped(J(R"({"b": [3]})")))})});
    for (std::optional<std::string_view> directive :
         {std::optional<std::string_view>(), std::optional<std::string_view>("json indent=x")}) {
        // With rendering off, neither directive is read. Even the malformed indent yields the
        // stripped value rather than a string or an error.
        auto result = render_output(directive, value, false);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, J(R"([1, {"a": 2}, [{"b": [3]}]])"));
    }
}

TEST(StripMetadata, KeepsOtherObjectsAndSharesUnchangedValues) {
    Value plain = J(R"({"b": 1, "a": {"__lorvex_metadata": 2}})");
    Value stripped = strip_metadata(plain);
    // The nested object has the metadata key but no value key, so it is not a wrapper and the
    // whole input comes back as the same node.
    EXPECT_TRUE(stripped.same_node(plain));
    Value with_wrapper =
        J(R"({"b": 1, "a": {"__lorvex_metadata_value": [1], "__lorvex_metadata": {}}})");
    // An object holding both keys collapses to its value, and the outer key order b, a is kept.
    EXPECT_EQ(compact_text(strip_metadata(with_wrapper)), R"({"b":1,"a":[1]})");
}

TEST(StripMetadata, DeepAndSharedValues) {
    // Far deeper than the C++ stack would allow by recursion.
    Value deep = wrapped(Value::integer(1));
    for (int i = 0; i < 200000; ++i) deep = Value::array({deep});
    Value stripped = strip_metadata(deep);
    const Value* v = &stripped;
    for (int i = 0; i < 200000; ++i) {
        ASSERT_TRUE(v->is_array());
        v = &v->as_array()[0];
    }
    EXPECT_EQ(*v, Value::integer(1));

    // 2^80 paths to the wrapper if walked naively; each shared node is visited once.
    Value shared = wrapped(Value::string("x"));
    // Each level holds the same node twice. The same_node checks below show the stripped tree
    // keeps that sharing at all 80 levels.
    for (int i = 0; i < 80; ++i) shared = Value::array({shared, shared});
    stripped = strip_metadata(shared);
    v = &stripped;
    for (int i = 0; i < 80; ++i) {
        ASSERT_TRUE(v->as_array()[0].same_node(v->as_array()[1]));
        v = &v->as_array()[1];
    }
    EXPECT_EQ(*v, Value::string("x"));
}

TEST(RenderOutput, WithoutDirectiveTheValueIsUnchanged) {
    Value value = wrapped(Value::integer(1));
    // With no directive, even with rendering on, the same node comes back with its wrapper still
    // in place.
    auto result = render_output(std::nullopt, value, true);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->same_node(value));
}

TEST(RenderOutput, RendersByMimeToken) {
    struct Case {
        const char* directive;
        Value value;
        Value expected;
    } cases[] = {
        {"json", J(R"({"a": [1, "\u00e9"]})"), Value::string(R"({"a":[1,"\u00e9"]})")},
        {"application/json indent=2 sort_keys=true", J(R"({"b": 1, "a": 2})"),
         Value::string("{\n  \"a\": 2,\n  \"b\": 1\n}")},
        {"json", wrapped(Value::integer(5)), Value::string("5")},
        // The raw text case needs "with binary".
        {"json", Value::string("[1]"), Value::string(R"("[1]")")},
        {"application/json with binary", Value::string("  [1,2]"), Value::string("  [1,2]")},
        {"json with binary indent=oops", Value::string("\u3000{}"), Value::string("\u3000{}")},
        {"application/json with binary", Value::string("abc"), Value::string(R"("abc")")},
        {"plain", Value::string("text"), Value::string("text")},
        {"text/plain", Value::string(""), Value::string("")},
        {"application/python", J("[1]"), J("[1]")},
        {"application/vnd.api+json", J(R"({"a": 1})"), J(R"({"a": 1})")},
        {"csv", J("[1]"), J("[1]")},
        {"text/json", J("[1]"), J("[1]")},
        {"", J("[1]"), J("[1]")},
    };
    for (const auto& c : cases) {
        auto result = render_output(c.directive, c.value, true);
        ASSERT_TRUE(result) << c.directive << ": " << result.error().message;
        EXPECT_EQ(*result, c.expected) << c.directive;
    }
}

// A plain-text error shows the value in compact text with metadata dropped and é kept unescaped. A
// negative indent, a binary byte of 256, a non-container sent to CSV, and markdown without a
// header are each refused with their own kind and message.
TEST(RenderOutput, Errors) {
    struct Case {
        const char* directive;
        Value value;
        EvalError error;
    } cases[] = {
        {"text/plain", Value::integer(42),
         EvalError::unsupported("Plain text writer expects a string value, got 42")},
        // Shown as the compact writer writes it: metadata entries dropped.
        {"plain", J(R"({"a": "\u00e9", "__lorvex_metadata": 1})"),
         EvalError::unsupported("Plain text writer expects a string value, got "
                                "{\"a\":\"\xC3\xA9\"}")},
        {"json indent=-1", Value::integer(1), EvalError::unsupported("JSON indent -1")},
        {"json", J(R"({"__lorvex_binary": [256]})"),
         EvalError::invalid_json("invalid binary byte 256")},
        {"application/csv", J("\"x\""),
         EvalError::unsupported("CSV writer expects a list or dict value")},
        {"text/x-markdown header=no", J("[1]"),
         EvalError::unsupported("Markdown writer requires header=true")},
    };
    for (const auto& c : cases) {
        auto result = render_output(c.directive, c.value, true);
        ASSERT_FALSE(result) << c.directive;
        EXPECT_EQ(result.error(), c.error) << c.directive;
    }
}

// Options are space-separated after the token. The first match wins, surrounding double quotes are
// removed, and a bare word gives nullopt. Keys match case-sensitively, and the value is everything
// after the first "=".
TEST(FindWriterOption, FirstMatchingKeyWithQuotesStripped) {
    std::string_view directive =
        "application/csv separator=\";\" header=false quote separator=, root=\"\"";
    EXPECT_EQ(find_writer_option(directive, "separator"), ";");
    EXPECT_EQ(find_writer_option(directive, "header"), "false");
    EXPECT_EQ(find_writer_option(directive, "quote"), std::nullopt);
    EXPECT_EQ(find_writer_option(directive, "root"), "");
    EXPECT_EQ(find_writer_option(directive, "Header"), std::nullopt);
    EXPECT_EQ(find_writer_option("root=x", "root"), std::nullopt);  // the MIME token is no option
    EXPECT_EQ(find_writer_option("application/xml a=b=c", "a"), "b=c");
}

}  // namespace
}  // namespace lorvex
