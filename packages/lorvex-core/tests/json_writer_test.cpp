/*
 * Checks the JSON writers and the two value transforms, to_plain_json_value and sort_json_keys.
 * Compact and indented output are checked for layout, string escaping under ensure_ascii,
 * byte-order key sorting and refusal of unwritable numbers or text. Marker objects are checked in
 * both writers: period, temporal, nonfinite, metadata, binary, pairs and XML list. The indented
 * writer must give the same text as writing the plain, sorted value, apart from repeated keys.
 * Very deep and self-sharing values check that writing and transforming need no recursion, and
 * that the stream writer stops at its byte limit.
 */
#include <gtest/gtest.h>

#include "value_builders.hpp"

#include <string>

#include "formats/json.hpp"
#include "formats/json_stream.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {
namespace {

using testing::J;

// Builds an object whose entries keep the order given.
Value obj(std::initializer_list<ObjectMap::Entry> entries) {
    ObjectMap map;
    for (const auto& [key, value] : entries) map.append_unique(key, value);
    return Value::object(std::move(map));
}

// No indent is set, so these options select the compact layout.
JsonWriterOptions compact(bool ensure_ascii = true, bool sort_keys = false,
                          bool duplicate = false) {
    JsonWriterOptions options;
    options.ensure_ascii = ensure_ascii;
    options.sort_keys = sort_keys;
    options.duplicate_key_as_array = duplicate;
    return options;
}

// An indent of 0 still puts each entry on its own line, just without leading spaces.
JsonWriterOptions indented(std::size_t indent, bool ensure_ascii = true, bool sort_keys = false) {
    JsonWriterOptions options = compact(ensure_ascii, sort_keys);
    options.indent = indent;
    return options;
}

// A failed write fails the test and returns "<error>", so the caller's comparison fails as well.
std::string written(const Value& value, const JsonWriterOptions& options) {
    auto text = write_json(value, options);
    EXPECT_TRUE(text) << text.error().message;
    return text ? *text : std::string("<error>");
}

// The text field is deliberately wrong. The written period, such as "P1Y2M", must come from the
// count fields.
Value period_marker(std::int64_t years, std::int64_t months, bool date_based) {
    return obj({{"__lorvex_period", Value::boolean(true)},
                {"years", Value::integer(years)},
                {"months", Value::integer(months)},
                {"days", Value::integer(0)},
                {"hours", Value::integer(0)},
                {"minutes", Value::integer(0)},
                {"seconds", Value::integer(0)},
                {"dateBased", Value::boolean(date_based)},
                {"text", Value::string("stale")}});
}

// Wraps the items in an object under the __lorvex_xml_list key.
Value xml_list(Array items) {
    return obj({{"__lorvex_xml_list", Value::array(std::move(items))}});
}

TEST(WriteJson, CompactLayout) {
    EXPECT_EQ(written(J(R"({"a": 1, "b": [true, null, "x", {}], "c": []})"), compact()),
              R"({"a":1,"b":[true,null,"x",{}],"c":[]})");
    EXPECT_EQ(written(J("1.50"), compact()), "1.50");
    EXPECT_EQ(written(J("123456789012345678901234567890"), compact()),
              "123456789012345678901234567890");
}

TEST(WriteJson, IndentedLayout) {
    Value value = J(R"({"a": [true, null]})");
    // Each level indents by two spaces, and a key is followed by ": ".
    EXPECT_EQ(written(value, indented(2)), "{\n  \"a\": [\n    true,\n    null\n  ]\n}");
    EXPECT_EQ(written(value, indented(0)), "{\n\"a\": [\ntrue,\nnull\n]\n}");
    EXPECT_EQ(written(J(R"({"e": [], "o": {}, "n": 1.50})"), indented(4)),
              "{\n    \"e\": [],\n    \"o\": {},\n    \"n\": 1.50\n}");
    // Empty containers and scalars stay on one line at any indent.
    EXPECT_EQ(written(J("[]"), indented(2)), "[]");
    EXPECT_EQ(written(J("{}"), indented(2)), "{}");
    EXPECT_EQ(written(J("\"s\""), indented(2)), "\"s\"");
}

TEST(WriteJson, StringEscapesAndEnsureAscii) {
    struct Case {
        std::string text;
        bool ensure_ascii;
        std::string json;
    } cases[] = {
        {"\x1F", true, R"("\u001f")"},
        {"a\tb\nc\rd\be\ff", true, R"("a\tb\nc\rd\be\ff")"},
        {"q\"b\\s/", true, R"("q\"b\\s/")"},
        {"\x7F", true, "\"\x7F\""},
        {"\xC3\xA9", true, R"("\u00e9")"},
        {"\xF0\x9F\x98\x80", true, R"("\ud83d\ude00")"},
        {"\xE2\x82\xAC", true, R"("\u20ac")"},
        {"\xC3\xA9\xF0\x9F\x98\x80", false, "\"\xC3\xA9\xF0\x9F\x98\x80\""},
        {std::string(1, '\0'), false, R"("\u0000")"},
    };
    for (const auto& c : cases) {
        // write_json_string and both layouts of write_json must give the same text.
        EXPECT_EQ(write_json_string(c.text, c.ensure_ascii).value_or("<error>"), c.json) << c.json;
        EXPECT_EQ(written(Value::string(c.text), compact(c.ensure_ascii)), c.json) << c.json;
        EXPECT_EQ(written(Value::string(c.text), indented(2, c.ensure_ascii)), c.json) << c.json;
    }
    // Keys are escaped the same way.
    EXPECT_EQ(written(obj({{"\xC3\xA9", Value::integer(1)}}), compact()), R"({"\u00e9":1})");
    EXPECT_EQ(written(obj({{"\xC3\xA9", Value::integer(1)}}), indented(0)), "{\n\"\\u00e9\": 1\n}");
}

// Strings are scanned eight bytes at a time: every byte that needs an escape
// (or a check) must be found wherever it falls within a word.
TEST(WriteJson, StringSpecialsAtEveryOffset) {
    // A null ascii field means the text is refused under both settings. The cases are a truncated
    // two-byte lead and an encoded surrogate.
    struct Special {
        std::string text;
        const char* ascii;  // nullptr: not UTF-8, refused
        const char* utf8;
    } specials[] = {
        {"\"", R"(\")", R"(\")"},
        {"\\", R"(\\)", R"(\\)"},
        {"\n", R"(\n)", R"(\n)"},
        {"\x01", R"(\u0001)", R"(\u0001)"},
        {"\x7F", "\x7F", "\x7F"},
        {"\xC3\xA9", R"(\u00e9)", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {"\xC3", nullptr, nullptr},
        {"\xED\xA0\x80", nullptr, nullptr},
    };
    for (const auto& special : specials) {
        for (std::size_t before = 0; before <= 17; ++before) {
            for (std::size_t after : {0, 5, 11}) {
                std::string prefix(before, 'a'), suffix(after, 'b');
                std::string text = prefix + special.text + suffix;
                for (bool ascii : {true, false}) {
                    auto json = write_json_string(text, ascii);
                    if (!special.ascii) {
                        EXPECT_FALSE(json) << before << " " << after;
                        continue;
                    }
                    EXPECT_EQ(
                        json.value_or("<error>"),
                        "\"" + prefix + (ascii ? special.ascii : special.utf8) + suffix + "\"")
                        << before << " " << after;
                    // The value writer must agree with write_json_string at every offset.
                    EXPECT_EQ(written(Value::string(text), compact(ascii)), json.value_or(""));
                }
            }
        }
    }
}

TEST(EscapeNonAscii, EscapesEveryCharacterFromU0080) {
    EXPECT_EQ(escape_non_ascii("plain \\u00e9 text"), "plain \\u00e9 text");
    EXPECT_EQ(escape_non_ascii("\xC2\x80\xEF\xBF\xBF\xF0\x90\x80\x80"),
              "\\u0080\\uffff\\ud800\\udc00");
    EXPECT_EQ(escape_non_ascii("\"\xC3\xA9\""), "\"\\u00e9\"");
}

TEST(WriteJson, SortKeysComparesBytes) {
    // Keys compare as bytes: "B" (0x42) sorts before "a" (0x61), and "a" sorts before "aa".
    Value value = J(R"({"aa": 1, "B": {"z": 1, "y": 2}, "a": [{"d": 1, "c": 2}]})");
    EXPECT_EQ(written(value, compact(true, true)),
              R"({"B":{"y":2,"z":1},"a":[{"c":2,"d":1}],"aa":1})");
    EXPECT_EQ(written(value, indented(0, true, true)),
              "{\n\"B\": {\n\"y\": 2,\n\"z\": 1\n},\n\"a\": [\n{\n\"c\": 2,\n\"d\": "
              "1\n}\n],\n\"aa\": 1\n}");
    // Non-ASCII keys sort by their UTF-8 bytes, after every ASCII key.
    EXPECT_EQ(written(J("{\"\xC3\xA9\": 1, \"z\": 2}"), compact(false, true)),
              "{\"z\":2,\"\xC3\xA9\":1}");
}

TEST(WriteJson, UnwritableValuesAreInvalidJson) {
    struct Case {
        Value value;
        std::string message;
    } cases[] = {
        {Value::number("+1"), "JSON writer expects a JSON number, got +1"},
        {Value::number("NaN"), "JSON writer expects a JSON number, got NaN"},
        {Value::number(".5"), "JSON writer expects a JSON number, got .5"},
        {Value::string("\xFF"), "JSON writer expects UTF-8 text"},
        {Value::string("\xED\xA0\x80"), "JSON writer expects UTF-8 text"},
        {obj({{"\xC3", Value::null()}}), "JSON writer expects UTF-8 text"},
    };
    for (const auto& c : cases) {
        // Each value must fail the same way in both compact settings and in the indented layout.
        for (const auto& options : {compact(true), compact(false), indented(2, false)}) {
            auto text = write_json(c.value, options);
            ASSERT_FALSE(text) << c.message;
            EXPECT_EQ(text.error(), EvalError::invalid_json(c.message));
        }
    }
    EXPECT_FALSE(write_json_string("\xC3", false));
}

// Marker objects in compact output: each row is a value and its text.
TEST(WriteJsonCompact, MarkerForms) {
    // The metadata wrapper writes as the wrapped 7 alone.
    Value metadata = wrap_with_metadata(Value::integer(7), J(R"({"class": "x"})"));
    struct Case {
        // Bytes that are not valid UTF-8 inside a binary marker become U+FFFD (EF BF BD). A binary
        // key alongside other keys is written as an ordinary object. An XML list entry becomes
        // repeated keys, becomes an array under duplicate_key_as_array, or disappears when it is
        // empty.
        const char* name;
        Value value;
        JsonWriterOptions options;
        std::string json;
    } cases[] = {
        {"period", period_marker(1, 2, true), compact(), R"("P1Y2M")"},
        {"duration", period_marker(0, 0, false), compact(), R"("PT0S")"},
        {"temporal", J(R"({"__lorvex_temporal": "date", "value": "2020-01-01"})"), compact(),
         R"("2020-01-01")"},
        {"nonfinite", J(R"({"__lorvex_nonfinite": "inf"})"), compact(), "null"},
        {"metadata", metadata, compact(), "7"},
        {"metadata in array", Value::array({metadata, metadata}), compact(), "[7,7]"},
        {"metadata entry", J(R"({"a": 1, "__lorvex_metadata": {"m": 1}})"), compact(),
         R"({"a":1})"},
        {"binary", make_binary_marker(std::string_view("hi")), compact(), R"("hi")"},
        {"binary lossy",
         make_binary_marker(std::string_view("a\xFF"
                                             "b\xE2\x82")),
         compact(false),
         "\"a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\""},
        {"binary with company", J(R"({"__lorvex_binary": [104], "x": 1})"), compact(),
         R"({"__lorvex_binary":[104],"x":1})"},
        {"pairs", make_object_pairs({{"a", Value::integer(1)}, {"a", Value::integer(2)}}),
         compact(), R"({"a":1,"a":2})"},
        {"pairs sorted", make_object_pairs({{"b", Value::integer(1)}, {"a", Value::integer(2)}, {"b", Value::integer(3)}}),
         compact(true, true), R"({"a":2,"b":1,"b":3})"},
        {"sorted object", J(R"({"b": 1, "a": 2})"), compact(true, true), R"({"a":2,"b":1})"},
        {"xml entry repeated", obj({{"x", xml_list({Value::integer(1), Value::integer(2)})}}),
         compact(), R"({"x":1,"x":2})"},
        {"xml entry as array", obj({{"x", xml_list({Value::integer(1), Value::integer(2)})}}),
         compact(true, false, true), R"({"x":[1,2]})"},
        {"xml entry empty",
         obj({{"a", Value::integer(0)}, {"x", xml_list({})}, {"b", Value::integer(3)}}), compact(),
         R"({"a":0,"b":3})"},
        {"xml alone", xml_list({Value::integer(1), Value::integer(2)}), compact(), "[1,2]"},
        {"xml in array", Value::array({xml_list({Value::integer(1)})}), compact(), "[[1]]"},
        {"xml items as their elements",
         xml_list({J(R"({"@id": "1", "#text": "t"})"), xml_list({Value::integer(5)})}), compact(),
         R"([{"@id":"1","#text":"t"},[5]])"},
        {"xml entry as its elements",
         obj({{"x", xml_list({J(R"({"#text": "t"})"), J(R"({"y": 1})")})}}),
         compact(), R"({"x":{"#text":"t"},"x":{"y":1}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.value, c.options), c.json) << c.name;
}

TEST(WriteJsonCompact, BadBinaryEndsTheWrite) {
    struct Case {
        Value value;
        EvalError error;
    } cases[] = {
        {J(R"({"__lorvex_binary": [104, 300]})"),
         EvalError::invalid_json("invalid binary byte 300")},
        {J(R"([1, {"__lorvex_binary": "x"}])"), EvalError::invalid_json("invalid binary marker")},
    };
    for (const auto& c : cases) {
        std::string out;
        // Both bad binary forms end the compact write with an invalid_json error.
        auto result = write_json_compact(out, c.value, compact());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(WriteJsonCompact, AppendsToTheBuffer) {
    std::string out = "prefix:";
    // The compact writer appends after the existing text rather than replacing it.
    ASSERT_TRUE(write_json_compact(out, J("[1]"), compact()));
    EXPECT_EQ(out, "prefix:[1]");
}

// Marker objects in the indented layout: the value made plain, then written,
// except that repeated keys and a repeated XML element are written as in
// compact output.
TEST(WriteJsonIndented, MarkerForms) {
    struct Case {
        // Unlike the compact writer, a binary marker with byte 300 is written here as an empty
        // string, not as an error.
        const char* name;
        Value value;
        std::string json;
    } cases[] = {
        {"period", period_marker(1, 2, true), R"("P1Y2M")"},
        {"temporal", J(R"({"__lorvex_temporal": "time", "value": "10:00:00"})"), R"("10:00:00")"},
        {"nonfinite", J(R"({"__lorvex_nonfinite": "nan"})"), "null"},
        {"metadata", wrap_with_metadata(J("[1]"), Value::null()), "[\n1\n]"},
        {"metadata entry", J(R"({"__lorvex_metadata": 1})"), "{}"},
        {"binary", make_binary_marker(std::string_view("hi")), R"("hi")"},
        {"bad binary", J(R"({"__lorvex_binary": [300]})"), R"("")"},
        {"pairs kept",
         make_object_pairs(
             {{"a", Value::integer(1)}, {"b", Value::integer(2)}, {"a", Value::integer(3)}}),
         "{\n\"a\": 1,\n\"b\": 2,\n\"a\": 3\n}"},
        {"xml list alone", xml_list({Value::integer(1)}), "[\n1\n]"},
        {"xml entry repeated", obj({{"x", xml_list({J(R"({"#text": "t", "@k": "v"})"), Value::integer(2)})}}),
         "{\n\"x\": {\n\"#text\": \"t\",\n\"@k\": \"v\"\n},\n\"x\": 2\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.value, indented(0)), c.json) << c.name;
    // Pairs are sorted under sort_keys, a repeated key's pairs in their order,
    // their values sorted as usual.
    Value pairs = make_object_pairs({{"b", Value::integer(3)}, {"a", Value::integer(1)},
                                     {"b", J(R"({"y": 1, "x": 2})")}});
    // Under sort_keys the two "b" pairs keep their order, and the object inside the second is
    // sorted.
    EXPECT_EQ(written(pairs, indented(0, true, true)),
              "{\n\"a\": 1,\n\"b\": 3,\n\"b\": {\n\"x\": 2,\n\"y\": 1\n}\n}");
}

// The indented writer resolves markers as it walks; that must equal making
// the value plain and sorted first (repeated keys aside, above).
TEST(WriteJsonIndented, EqualsWritingThePlainSortedValue) {
    // Mixes a period, metadata wrapping an object with a binary value and a metadata key, an XML
    // list of a wrapped string, a temporal and a nonfinite.
    Value nested = obj({
        {"z", obj({{"b", period_marker(2, 0, true)}, {"a", J("[1]")}})},
        {"m", wrap_with_metadata(obj({{"y", make_binary_marker(std::string_view("\xC3\xA9"))},
                                      {"__lorvex_metadata", Value::null()}}),
                                 Value::null())},
        {"x", xml_list({wrap_with_metadata(Value::string("\xE2\x82\xAC"), Value::null())})},
        {"t",
         J(R"([{"__lorvex_temporal": "datetime", "value": "2020-01-01T10:00:00Z"}, {"__lorvex_nonfinite": "-inf"}])")},
    });
    for (bool sort : {false, true}) {
        for (bool ascii : {false, true}) {
            // The plain value is built fresh for each combination of sort and ascii, and sorted
            // first when sort_keys is on.
            Value plain = to_plain_json_value(nested);
            if (sort) plain = sort_json_keys(plain);
            EXPECT_EQ(written(nested, indented(3, ascii, sort)),
                      written(plain, indented(3, ascii, false)))
                << sort << ascii;
        }
    }
}

TEST(ToPlainJsonValue, ReplacesMarkers) {
    // A temporal marker with an extra key still becomes its value. Stacked metadata wrappers all
    // unwrap, and metadata entries are dropped at any depth. A bad binary marker becomes "". Pairs
    // collapse to the last value at the first position, a pairs marker keeps its metadata key, and
    // an XML list stays a marker with plain items.
    struct Case {
        const char* name;
        Value value;
        Value plain;
    } cases[] = {
        {"period", period_marker(1, 2, true), Value::string("P1Y2M")},
        {"temporal", J(R"({"__lorvex_temporal": "date", "value": "2020-01-01", "x": 1})"),
         Value::string("2020-01-01")},
        {"date-shaped string", Value::string("2020-01-01"), Value::string("2020-01-01")},
        {"nested metadata",
         wrap_with_metadata(
             wrap_with_metadata(J(R"({"__lorvex_nonfinite": "nan"})"), Value::null()),
             Value::null()),
         Value::null()},
        {"metadata entries",
         J(R"({"a": 1, "__lorvex_metadata": 2, "b": [{"__lorvex_metadata": 3}]})"),
         J(R"({"a": 1, "b": [{}]})")},
        {"binary", make_binary_marker(std::string_view("ok")), Value::string("ok")},
        {"bad binary", J(R"({"__lorvex_binary": [1, -1]})"), Value::string("")},
        {"pairs",
         make_object_pairs(
             {{"a", Value::integer(1)}, {"b", Value::integer(2)}, {"a", Value::integer(3)}}),
         J(R"({"a": 3, "b": 2})")},
        {"pairs keep metadata key", make_object_pairs({{"__lorvex_metadata", Value::integer(1)}}),
         J(R"({"__lorvex_metadata": 1})")},
        {"xml list", xml_list({make_binary_marker(std::string_view("x"))}),
         J(R"({"__lorvex_xml_list": ["x"]})")},
        {"scalars", J(R"([null, true, 1.50, "s"])"), J(R"([null, true, 1.50, "s"])")},
    };
    for (const auto& c : cases) {
        Value plain = to_plain_json_value(c.value);
        EXPECT_EQ(plain, c.plain) << c.name;
        // Order matters too, which value equality ignores.
        EXPECT_EQ(written(plain, compact()), written(c.plain, compact())) << c.name;
    }
}

TEST(SortJsonKeys, SortsEveryObjectAndKeepsArrayOrder) {
    // Sorting reaches objects nested inside arrays, but never reorders the array elements
    // themselves.
    Value sorted =
        sort_json_keys(J(R"({"b": [{"y": 1, "x": 2}, 3], "a": {"d": null, "c": true}, "B": 0})"));
    EXPECT_EQ(written(sorted, compact()),
              R"({"B":0,"a":{"c":true,"d":null},"b":[{"x":2,"y":1},3]})");
    EXPECT_EQ(written(sort_json_keys(J("[3, 1, 2]")), compact()), "[3,1,2]");
    EXPECT_EQ(written(sort_json_keys(J("\"s\"")), compact()), "\"s\"");
}

// Values built by scripts nest far deeper than any reader allows.
Value deeply_nested(int levels, bool objects) {
    Value value = Value::integer(1);
    // Each pass wraps the previous value, so the integer 1 ends up innermost.
    for (int i = 0; i < levels; ++i) value = objects ? obj({{"k", value}}) : Value::array({value});
    return value;
}

TEST(WriteJson, DeepValuesNeedNoStack) {
    constexpr int kLevels = 200000;
    Value arrays = deeply_nested(kLevels, false);
    EXPECT_EQ(written(arrays, compact()),
              std::string(kLevels, '[') + "1" + std::string(kLevels, ']'));
    std::string text = written(deeply_nested(kLevels, true), indented(0, true, true));
    // Each object level adds 9 bytes: the opening brace and a newline, "k" in quotes, a colon and
    // a space, then a newline and the closing brace. The final 1 adds one more byte.
    EXPECT_EQ(text.size(), std::size_t(kLevels) * 9 + 1);

    // to_plain_json_value and sort_json_keys must also finish and keep all 200000 levels.
    Value plain = to_plain_json_value(wrap_with_metadata(arrays, Value::null()));
    Value sorted = sort_json_keys(deeply_nested(kLevels, true));
    int depth = 0;
    for (const Value* v = &plain; v->is_array(); v = &v->as_array()[0]) ++depth;
    EXPECT_EQ(depth, kLevels);
    depth = 0;
    for (const Value* v = &sorted; v->is_object(); v = v->get("k")) ++depth;
    EXPECT_EQ(depth, kLevels);
}

// A value that doubles itself is small, but its text is not.
Value doubled(int times) {
    Value value = Value::string("abcd");
    // Both elements are the same node, so doubled(n) has only n arrays but 2^n copies of "abcd"
    // when written.
    for (int i = 0; i < times; ++i) value = Value::array({value, value});
    return value;
}

TEST(WriteJson, OutputSizeIsBounded) {
    JsonStreamSettings settings;
    settings.max_bytes = 1000;
    for (std::optional<std::size_t> indent :
         {std::optional<std::size_t>(), std::optional<std::size_t>(1024)}) {
        settings.indent = indent;
        std::string out;
        // doubled(64) would be vastly larger than 1000 bytes, with or without a 1024-space indent.
        auto result = write_json_stream(out, doubled(64), settings);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), EvalError::invalid_json("JSON output exceeds 1000 bytes"));
        // The writer may pass the limit before it stops, but by no more than this bound.
        EXPECT_LE(out.size(), 2000u);
    }
    // Under the limit the same walker writes everything.
    std::string out;
    settings.indent.reset();
    ASSERT_TRUE(write_json_stream(out, doubled(4), settings));
    // doubled(4) writes 16 strings of 6 bytes each with their quotes, 15 commas and 15 bracket
    // pairs: 96 + 15 + 30 = 141 bytes.
    EXPECT_EQ(out.size(), 16u * 6 + 15 * 1 + 15 * 2);
}

TEST(ToPlainJsonValue, SharedNodesAreRebuiltOnce) {
    // 2^80 leaves if walked naively.
    Value plain = to_plain_json_value(wrap_with_metadata(doubled(80), Value::null()));
    const Value* v = &plain;
    for (int i = 0; i < 80; ++i) {
        ASSERT_TRUE(v->is_array());
        // Shared input nodes must stay shared in the plain value, so each level is rebuilt once.
        EXPECT_TRUE(v->as_array()[0].same_node(v->as_array()[1]));
        v = &v->as_array()[0];
    }
    EXPECT_EQ(v->text(), "abcd");
    // sort_json_keys must also finish on the shared 2^80-leaf value.
    EXPECT_TRUE(sort_json_keys(doubled(80)).is_array());
}

}  // namespace
}  // namespace lorvex
