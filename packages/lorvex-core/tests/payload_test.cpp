/*
 * Tests how a payload is read for a format. read_payload returns the payload node untouched when
 * no format is given, and parses it as JSON for "json" or "application/json". Any other format
 * name is refused as unsupported. is_header_option_enabled and read_csv_reader_options turn an
 * optional options value into CSV settings, and fall back to defaults when keys are missing or of
 * the wrong kind.
 */
#include "formats/payload.hpp"

#include <gtest/gtest.h>

#include "value_builders.hpp"

#include <string>

#include "formats/json.hpp"

namespace lorvex {
namespace {

using testing::J;

TEST(ReadPayload, WithoutFormatThePayloadPassesThrough) {
    Value payload = J(R"({"a": "[1]"})");
    auto result = read_payload(payload, std::nullopt, std::nullopt);
    ASSERT_TRUE(result && *result);
    // No copy is made; the result is the very node passed in.
    EXPECT_TRUE((*result)->same_node(payload));
}

TEST(ReadPayload, JsonReadsTheTextOfThePayload) {
    struct Case {
        Value payload;
        Value expected;
    } cases[] = {
        {Value::string("[1, 2]"), J("[1,2]")},
        {Value::string(" {\"b\": 1.50, \"a\": 2} "), J(R"({"b": 1.50, "a": 2})")},
        // A value that is not a String is read back from its own JSON text.
        {J(R"({"a": 1})"), J(R"({"a": 1})")},
        {Value::integer(7), Value::integer(7)},
    };
    // Both format names behave alike. A string is parsed from its text, so 1.50 compares equal to
    // the parsed 1.50, and any other value is read back from its own JSON text.
    for (const char* format : {"json", "application/json"}) {
        for (const auto& c : cases) {
            auto result = read_payload(c.payload, format, std::nullopt);
            ASSERT_TRUE(result && *result);
            EXPECT_EQ(**result, c.expected);
        }
    }
}

// Unclosed text, a null payload and NaN all fail as InvalidJson, and each message carries a line
// and column position.
TEST(ReadPayload, JsonRefusalsAreInvalidJson) {
    for (Value payload : {Value::string("{"), Value::null(), Value::string("NaN")}) {
        auto result = read_payload(payload, "json", std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, ErrorKind::InvalidJson);
        EXPECT_NE(result.error().message.find(" at line 1 column "), std::string::npos);
    }
}

TEST(ReadPayload, UnknownFormatIsUnsupported) {
    // Format names are compared exactly, so uppercase JSON, text/json and the empty name are
    // refused, and the error names the format.
    for (const char* format : {"JSON", "text/json", "toml", ""}) {
        auto result = read_payload(Value::string("1"), format, std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), EvalError::unsupported(std::string("payload format ") + format));
    }
}

// The result is true when options are missing, not an object, or lack the key. It is false for
// false and null. A number counts as true. Among strings only "yes" and "True" count as true here,
// and "Yes", "on" and "0" do not.
TEST(IsHeaderOptionEnabled, ReadsTheHeaderOption) {
    struct Case {
        std::optional<Value> options;
        bool header;
    } cases[] = {
        {std::nullopt, true},
        {J("[1]"), true},
        {J("{}"), true},
        {J(R"({"header": false})"), false},
        {J(R"({"header": true})"), true},
        {J(R"({"header": null})"), false},
        {J(R"({"header": 1})"), true},
        {J(R"({"header": "yes"})"), true},
        {J(R"({"header": "True"})"), true},
        {J(R"({"header": "Yes"})"), false},
        {J(R"({"header": "on"})"), false},
        {J(R"({"header": "0"})"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_header_option_enabled(c.options), c.header);
}

// Separator and quote take the first character of the value, so "ab" gives 'a' and "éx" gives é,
// and the number 5 gives '5'. Empty, null or non-object options keep ',' and '"'.
TEST(ReadCsvReaderOptions, FirstCharacterOrDefault) {
    struct Case {
        std::optional<Value> options;
        char32_t separator;
        char32_t quote;
        bool header;
    } cases[] = {
        {std::nullopt, U',', U'"', true},
        {J(R"({"separator": ";"})"), U';', U'"', true},
        {J(R"({"separator": ""})"), U',', U'"', true},
        {J(R"({"quote": "'", "header": "no"})"), U',', U'\'', false},
        {J(R"({"separator": "ab", "quote": 5})"), U'a', U'5', true},
        {J(R"({"separator": "\u00e9x"})"), U'\u00e9', U'"', true},
        {J(R"({"separator": null})"), U',', U'"', true},
        {J("\";\""), U',', U'"', true},
    };
    for (const auto& c : cases) {
        CsvReaderOptions options = read_csv_reader_options(c.options);
        EXPECT_EQ(options.separator, c.separator);
        EXPECT_EQ(options.quote, c.quote);
        EXPECT_EQ(options.header, c.header);
    }
}

}  // namespace
}  // namespace lorvex
