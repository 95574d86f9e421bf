// Needs the text scanners; it joins the other tests once they are in the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/json.hpp"

namespace lorvex {
namespace {

// Leaves are JSON texts here; "payload.x", "payload.bad" and "fail" stand for
// an expression, an unwritable value and an evaluation error. Keys are identifiers or quoted texts.
struct RecordingEvaluator {
    // Each leaf text handed to the first hook is appended here, in call order. The cases compare
    // it to see which leaves were evaluated and where evaluation stopped after a failure.
    std::vector<std::string> evaluated;

    // The first hook turns a leaf text into a Value and the second turns a key text into a key
    // string. Both capture this, so the evaluator must outlive every render call that uses its
    // hooks.
    JsonBodyEvaluator hooks() {
        return {
            [this](std::string_view text) -> EvalResult<Value> {
                evaluated.emplace_back(text);
                if (text == "payload.x")
                    return Value::array({Value::integer(7), Value::string("\xC3\xA9")});
                if (text == "fail") return unsupported("fail");
                // A binary marker holding byte 300 reads as JSON but cannot be written, giving the
                // writer's "invalid binary byte 300" error.
                if (text == "payload.bad") return read_json(R"({"__lorvex_binary": [300]})");
                auto value = read_json(text);
                // Any leaf that is not JSON text is refused as an expression. For example, the
                // whole of "{a: 1} ++ {b: 2}" arrives here and fails.
                if (!value) return unsupported("expression " + std::string(text));
                return value;
            },
            [](std::string_view key) -> EvalResult<std::string> {
                // A quoted key only loses its quotes, with no unescaping. The size check keeps a
                // lone double quote from counting as quoted.
                if (key.size() >= 2 && key.front() == '"' && key.back() == '"')
                    return std::string(key.substr(1, key.size() - 2));
                // A key containing a space, a parenthesis or a plus sign, such as "(a + b)", is
                // refused as dynamic.
                if (key.find_first_of(" ()+") != std::string_view::npos)
                    return unsupported("dynamic object key " + std::string(key));
                return std::string(key);
            },
        };
    }
};

// Only sort_keys and ensure_ascii are set; every other writer option keeps its default.
JsonWriterOptions options(bool sort_keys = false, bool ensure_ascii = true) {
    JsonWriterOptions o;
    o.sort_keys = sort_keys;
    o.ensure_ascii = ensure_ascii;
    return o;
}

TEST(RenderJsonBody, ConstructorsAreWrittenEntryByEntry) {
    struct Case {
        const char* body;
        JsonWriterOptions options;
        std::string json;
        std::vector<std::string> evaluated;
    } cases[] = {
        {"{a: 1, b: payload.x}", options(), R"({"a":1,"b":[7,"\u00e9"]})", {"1", "payload.x"}},
        {"{a: 1, b: payload.x}",
         options(false, false),
         "{\"a\":1,\"b\":[7,\"\xC3\xA9\"]}",
         {"1", "payload.x"}},
        {"  {}  ", options(), "{}", {}},
        {"[ ]", options(), "[]", {}},
        {"[1,]", options(), "[1]", {"1"}},
        {"{a: 1,}", options(), R"({"a":1})", {"1"}},
        {"({a: (1)})", options(), R"({"a":1})", {"1"}},
        {"{a: [1, {c: \"x\"}], \"\xC3\xA9\": {}}",
         options(),
         R"({"a":[1,{"c":"x"}],"\u00e9":{}})",
         {"1", "\"x\""}},
        {"{b: 1, a: 2, b: 3}", options(), R"({"b":1,"a":2,"b":3})", {"1", "2", "3"}},
        // Sorted like any object; a repeated key's pairs keep their order.
        {"{b: 1, a: 2, b: 3}", options(true), R"({"a":2,"b":1,"b":3})", {"1", "2", "3"}},
        // Key-value lines end entries as the constructor reads them.
        {"{\n a: \"d\"\n b: [1]\n}", options(), R"({"a":"d","b":[1]})", {"\"d\"", "1"}},
        {"[{a: 1\n b: 2}]", options(), R"([{"a":1,"b":2}])", {"1", "2"}},
        // Conditional entries and spreads are evaluation's.
        {"{(a: 1) if c}", options(), "", {}},
        {"[(1) if c]", options(), "", {}},
        {"{a: 1, (b)}", options(), "", {"1"}},
        {"{b: {d: 1, c: 2}, a: [{f: 3, e: 4}]}",
         options(true),
         R"({"a":[{"e":4,"f":3}],"b":{"c":2,"d":1}})",
         {"1", "2", "3", "4"}},
        // Not a constructor: the first brace closes before the end.
        {"{a: 1} ++ {b: 2}", options(), "", {"{a: 1} ++ {b: 2}"}},
        {"\"s\"", options(), R"("s")", {"\"s\""}},
    };
    // An empty expected json means rendering must fail. The evaluated list is checked either way,
    // so a failing case also shows how far evaluation got.
    for (const auto& c : cases) {
        RecordingEvaluator evaluator;
        auto result = render_json_body(c.body, evaluator.hooks(), c.options);
        if (c.json.empty()) {
            EXPECT_FALSE(result) << c.body;
        } else {
            ASSERT_TRUE(result) << c.body << ": " << result.error().message;
            EXPECT_EQ(*result, c.json) << c.body;
        }
        EXPECT_EQ(evaluator.evaluated, c.evaluated) << c.body;
    }
}

TEST(RenderJsonBody, Errors) {
    // A parse error lies where its entry is missing (the second comma of
    // ",,"), or at the entry it could not read.
    constexpr std::size_t kNoPlace = std::string_view::npos;
    struct Case {
        std::string_view body;
        EvalError error;
        std::size_t at;
    } cases[] = {
        {"[1,,2]", EvalError::parse("empty array entry"), 3},
        {"[1, ,2]", EvalError::parse("empty array entry"), 4},
        {"{,a: 1}", EvalError::parse("empty object entry"), 1},
        {"{a: }", EvalError::parse("object entry missing value in a:"), 1},
        {"{(a + b): 1}", EvalError::unsupported("dynamic object key (a + b)"), kNoPlace},
        {"[1, fail]", EvalError::unsupported("fail"), kNoPlace},
        {"{a: [payload.bad]}", EvalError::invalid_json("invalid binary byte 300"), kNoPlace},
    };
    for (const auto& c : cases) {
        RecordingEvaluator evaluator;
        auto result = render_json_body(c.body, evaluator.hooks(), options());
        ASSERT_FALSE(result) << c.body;
        EvalError error = result.error();
        // The error's place must point into the caller's body buffer at that offset, or be null
        // when it has no place.
        EXPECT_EQ(error.at, c.at == kNoPlace ? nullptr : c.body.data() + c.at) << c.body;
        // The place is cleared so the comparison with the expected error, which is built without
        // one, depends only on kind and message.
        error.at = nullptr;
        EXPECT_EQ(error, c.error) << c.body;
    }
}

TEST(RenderJsonBody, DeepConstructorsEndWithAnError) {
    RecordingEvaluator evaluator;
    // A hundred thousand nested brackets must end in an error rather than a stack overflow. The
    // shallow text has no spaces, so rendering it reproduces it byte for byte.
    std::string body = std::string(100000, '[') + "1" + std::string(100000, ']');
    EXPECT_FALSE(render_json_body(body, evaluator.hooks(), options()));
    std::string shallow = std::string(100, '[') + "1" + std::string(100, ']');
    EXPECT_EQ(render_json_body(shallow, evaluator.hooks(), options()), shallow);
}

TEST(RenderJsonBody, SizeHintIsOnlyRoom) {
    // The body holds 20001 ones with spaces after the commas, and the expected text is its compact
    // form.
    std::string body = "[1", expected = "[1";
    for (int i = 0; i < 20000; ++i) body += ", 1", expected += ",1";
    body += "]", expected += "]";
    // Hints of zero, of three bytes and of 16 MiB must all give the same text, whether the room is
    // far too small or far too large.
    for (std::size_t hint : {std::size_t{0}, std::size_t{3}, std::size_t{1} << 24}) {
        RecordingEvaluator evaluator;
        EXPECT_EQ(render_json_body("[1, 2]", evaluator.hooks(), options(), hint), "[1,2]");
        // A text larger than its room grows past it.
        EXPECT_EQ(render_json_body(body, evaluator.hooks(), options(), hint), expected);
    }
}

}  // namespace
}  // namespace lorvex
