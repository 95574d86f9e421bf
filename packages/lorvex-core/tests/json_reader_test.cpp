/*
 * Checks read_json on numbers, containers, repeated keys, nesting depth, escapes and errors, and
 * on the two ways it stores nodes: shared short texts and shared blocks. Numbers keep their source
 * text and object entries keep input order, indexed by position. Every failure is an invalid_json
 * error whose message ends with a 1-based line and a column counted in characters. The offset
 * tests move each special byte through several eight-byte words so every lane of the word scan is
 * covered.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "formats/json.hpp"

namespace lorvex {
namespace {

TEST(ReadJson, NumbersKeepTheirText) {
    // "1e400" lies beyond double range and the 30-digit integer beyond any machine integer. Both,
    // like "1E+2" and "-0.0e-7", must read back with unchanged text.
    for (const char* text : {"1.50", "-0", "0", "1e400", "123456789012345678901234567890", "1E+2",
                             "-0.0e-7", "2.5e10"}) {
        auto value = read_json(text);
        ASSERT_TRUE(value) << text;
        ASSERT_TRUE(value->is_number()) << text;
        EXPECT_EQ(value->text(), text);
    }
}

TEST(ReadJson, ScalarsStringsAndContainers) {
    auto value = read_json(" {\"a\" : [true, false, null, \"x\"], \"b\": {}, \"c\": []} \n");
    ASSERT_TRUE(value);
    const ObjectMap& map = value->as_object();
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0].first, "a");
    const Array& a = map[0].second.as_array();
    ASSERT_EQ(a.size(), 4u);
    EXPECT_TRUE(a[0].is_bool() && a[0].as_bool());
    EXPECT_TRUE(a[1].is_bool() && !a[1].as_bool());
    EXPECT_TRUE(a[2].is_null());
    EXPECT_EQ(a[3].text(), "x");
    EXPECT_TRUE(map[1].second.is_object() && map[1].second.as_object().empty());
    EXPECT_TRUE(map[2].second.is_array() && map[2].second.as_array().empty());
}

// A repeated key leaves one entry at its first position, holding the last value. Here "a" stays
// before "b" but holds {"x": 3}.
TEST(ReadJson, RepeatedKeyKeepsFirstPositionAndLastValue) {
    auto value = read_json(R"({"a": 1, "b": 2, "a": {"x": 3}})");
    ASSERT_TRUE(value);
    const ObjectMap& map = value->as_object();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].first, "a");
    EXPECT_EQ(map[1].first, "b");
    EXPECT_EQ(map[0].second.get("x")->text(), "3");
}

TEST(ReadJson, RepeatedKeyInLargeObject) {
    // Past the size where the object builds its hash index.
    std::string text = "{";
    // Forty distinct keys k0 to k39, then k5 again. The size stays 40 and entry 5 holds "last", so
    // the indexed path follows the same rule as small objects.
    for (int i = 0; i < 40; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k5\":\"last\"}";
    auto value = read_json(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->as_object().size(), 40u);
    EXPECT_EQ(value->as_object()[5].first, "k5");
    EXPECT_EQ(value->as_object()[5].second.text(), "last");
}

// Wraps 1 in the given number of arrays, or objects with key "k". For example, nested(2, true) is
// {"k":{"k":1}}.
std::string nested(int levels, bool objects) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += objects ? "{\"k\":" : "[";
    text += "1";
    for (int i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text;
}

TEST(ReadJson, ReadsOneHundredTwentySevenLevelsAndRefusesOneMore) {
    for (bool objects : {false, true}) {
        // 127 levels must read and 128 must fail, whether the levels are arrays or objects.
        EXPECT_TRUE(read_json(nested(127, objects))) << objects;
        auto refused = read_json(nested(128, objects));
        ASSERT_FALSE(refused) << objects;
        EXPECT_EQ(refused.error().kind, ErrorKind::InvalidJson);
        EXPECT_NE(refused.error().message.find("nesting too deep"), std::string::npos);
    }
    // Far deeper input ends with the same error, not a stack overflow.
    EXPECT_FALSE(read_json(std::string(1000000, '[')));
}

TEST(ReadJson, UnicodeEscapes) {
    struct Case {
        const char* json;
        std::string text;
    } cases[] = {
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\u00E9x")", "\xC3\xA9x"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
        {"\"\xE2\x82\xAC raw\"", "\xE2\x82\xAC raw"},
    };
    for (const auto& c : cases) {
        auto value = read_json(c.json);
        ASSERT_TRUE(value) << c.json << ": " << value.error().message;
        EXPECT_EQ(value->text(), c.text) << c.json;
    }
}

// Errors name the reason, then the line and column (in characters) where it was found.
TEST(ReadJson, ErrorsCarryReasonLineAndColumn) {
    // Columns count characters, not bytes. In ["é", x] the x is the eighth byte but column 7. "01"
    // reads 0 and then fails on the 1 as trailing text, at column 2.
    struct Case {
        std::string json;
        const char* message;
    } cases[] = {
        {"", "unexpected end of input, expected a value at line 1 column 1"},
        {"   ", "unexpected end of input, expected a value at line 1 column 4"},
        {"{\n  \"a\": tru\n}", "expected a value at line 2 column 8"},
        {"[1] x", "trailing characters after the JSON value at line 1 column 5"},
        {"[1]\n\n  2", "trailing characters after the JSON value at line 3 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected ',' or ']' at line 1 column 4"},
        {"{\"a\" 1}", "expected ':' at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected ',' or '}' at line 1 column 8"},
        {"{a:1}", "expected a string key at line 1 column 2"},
        {"[1", "unexpected end of input in array at line 1 column 3"},
        {"\"abc", "unexpected end of input in string at line 1 column 5"},
        {"[\"\xC3\xA9\", x]", "expected a value at line 1 column 7"},
        {"01", "trailing characters after the JSON value at line 1 column 2"},
        {"1.", "invalid number at line 1 column 3"},
        {"-", "invalid number at line 1 column 2"},
        {"1e+", "invalid number at line 1 column 4"},
        {".5", "expected a value at line 1 column 1"},
        {"+1", "expected a value at line 1 column 1"},
        {"NaN", "expected a value at line 1 column 1"},
        {"[Infinity]", "expected a value at line 1 column 2"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12g4")", "invalid \\u escape at line 1 column 6"},
        {R"("\ud800")", "unpaired surrogate in \\u escape at line 1 column 2"},
        {R"("\udc00")", "unpaired surrogate in \\u escape at line 1 column 2"},
        {R"("\ud800\u0041")", "unpaired surrogate in \\u escape at line 1 column 2"},
        {"\"a\tb\"", "control character in string at line 1 column 3"},
        {"\"\n\"", "control character in string at line 1 column 2"},
        {"\"\xC0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xE2\x82\"", "invalid UTF-8 in string at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto value = read_json(c.json);
        ASSERT_FALSE(value) << c.json;
        // The message must match exactly, and the kind must be invalid_json.
        EXPECT_EQ(value.error(), EvalError::invalid_json(c.message)) << c.json;
    }
}

// Strings are scanned eight bytes at a time: every special byte must be found
// wherever it falls within a word, and past the last whole word.
TEST(ReadJson, StringSpecialsAtEveryOffset) {
    // A case is an error exactly when reason is non-null. The loop checks reason, not whether text
    // is empty.
    struct Special {
        std::string json;
        std::string text;  // empty: an error, `reason`
        const char* reason;
    } specials[] = {
        {R"(\")", "\"", nullptr},
        {R"(\\)", "\\", nullptr},
        {R"(\u00e9)", "\xC3\xA9", nullptr},
        {"\xC3\xA9", "\xC3\xA9", nullptr},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", nullptr},
        {"\x01", "", "control character in string"},
        {"\x1F", "", "control character in string"},
        {"\xFF", "", "invalid UTF-8 in string"},
        {"\x7F", "\x7F", nullptr},
        {" ", " ", nullptr},
    };
    for (const auto& special : specials) {
        // Prefixes of 0 to 17 bytes put the special byte at every offset in the first three
        // eight-byte words. The suffixes then vary how much follows it.
        for (std::size_t before = 0; before <= 17; ++before) {
            for (std::size_t after : {0, 3, 9}) {
                std::string prefix(before, 'a'), suffix(after, 'b');
                std::string json = "\"" + prefix + special.json + suffix + "\"";
                auto value = read_json(json);
                if (!special.reason) {
                    ASSERT_TRUE(value) << json;
                    EXPECT_EQ(value->text(), prefix + special.text + suffix) << json;
                    continue;
                }
                ASSERT_FALSE(value) << json;
                // The column is before + 2: one for the opening quote and one for counting from 1.
                // With before = 0 the error lies at column 2.
                EXPECT_EQ(
                    value.error().message,
                    std::string(special.reason) + " at line 1 column " + std::to_string(before + 2))
                    << json;
            }
        }
        // The string's end may fall anywhere in a word too.
        for (std::size_t length = 0; length <= 17; ++length) {
            // An unterminated string of n bytes ends at column n + 2, just past its last byte.
            auto value = read_json("\"" + std::string(length, 'x'));
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error().message, "unexpected end of input in string at line 1 column " +
                                                 std::to_string(length + 2));
        }
    }
}

// Equal short texts of one document may share a node; each leaf still reads
// back as its own kind and text, however many distinct texts there are.
TEST(ReadJson, ShortTextsKeepTheirKindsAndTexts) {
    auto mixed = read_json(R"(["1", 1, "1", 1, "1.0", 1.0, "", "a\"b", "a\u0022b", "x"])");
    ASSERT_TRUE(mixed);
    const Array& items = mixed->as_array();
    ValueKind kinds[] = {ValueKind::String, ValueKind::Number, ValueKind::String, ValueKind::Number,
                         ValueKind::String, ValueKind::Number, ValueKind::String, ValueKind::String,
                         ValueKind::String, ValueKind::String};
    const char* texts[] = {"1", "1", "1", "1", "1.0", "1.0", "", "a\"b", "a\"b", "x"};
    ASSERT_EQ(items.size(), std::size(kinds));
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind(), kinds[i]) << i;
        EXPECT_EQ(items[i].text(), texts[i]) << i;
    }

    // Far more distinct texts than any table of shared ones, of every short
    // length, each repeated.
    std::string json = "[";
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        // The text is i * 7919 followed by i % 40 letters z. Every third entry is the bare number,
        // written without quotes.
        std::string text = std::to_string(i * 7919) + std::string(i % 40, 'z');
        bool number = i % 3 == 0;
        if (number) text = std::to_string(i * 7919);
        for (int copy = 0; copy < 2; ++copy) {
            // Once the opening bracket is no longer the whole buffer, a comma goes before each
            // element.
            json += json.size() > 1 ? "," : "";
            json += number ? text : "\"" + text + "\"";
            // Each expected item is tagged "n:" or "s:", so one comparison checks both kind and
            // text.
            expected.push_back((number ? "n:" : "s:") + text);
        }
    }
    json += "]";
    auto many = read_json(json);
    ASSERT_TRUE(many);
    ASSERT_EQ(many->as_array().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Value& item = many->as_array()[i];
        // Each array item is tagged with its kind the same way before the comparison.
        EXPECT_EQ(std::string(item.is_number() ? "n:" : "s:") + std::string(item.text()), expected[i]) << i;
    }
}

// The nodes of a document are carved from shared blocks; any part of it
// lives on, and can be changed, after the rest is gone.
TEST(ReadJson, PartsOutliveTheirDocument) {
    // Five thousand objects, each with a name longer than any short text, so the nodes fill many
    // blocks.
    std::string json = "[";
    for (int i = 0; i < 5000; ++i)
        json += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(i) +
                R"(, "tags": ["a", "b"], "name": "a name longer than any short text"})";
    json += "]";
    auto document = read_json(json);
    ASSERT_TRUE(document);
    // The three parts are copied before the document is replaced, and then must outlive it.
    Value first = document->as_array()[0];
    Value tags = *document->as_array()[4999].get("tags");
    Value name = *document->as_array()[2500].get("name");
    *document = Value();

    EXPECT_EQ(first.get("id")->text(), "0");
    // Inserting an existing key into the copy replaces its value.
    first.mutable_object().insert("id", Value::string("changed"));
    EXPECT_EQ(first.get("id")->text(), "changed");
    tags.mutable_array().push_back(Value::string("c"));
    ASSERT_EQ(tags.as_array().size(), 3u);
    // Pushing onto the copied array keeps the earlier items.
    EXPECT_EQ(tags.as_array()[1].text(), "b");
    EXPECT_EQ(name.text(), "a name longer than any short text");
}

}  // namespace
}  // namespace lorvex
