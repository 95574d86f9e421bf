/*
 * Checks eval_expression end to end through the shared helpers: each table sends an expression
 * text, with an optional payload and scope, and compares the compact JSON of the result, or
 * "<kind>: message" of its error. The tables cover precedence, the rule that the first error is
 * final, short-circuiting, lookup of payload fields and variables, index and filter selectors,
 * infix built-ins and lambda literals. Further tests check that deep nesting and runaway recursion
 * end with kTooDeepMessage, by a count and also by the remaining stack of a small thread, that a
 * run leaves its scope unchanged, and that eval_raw_operand keeps XML-like objects whole.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "eval_helpers.hpp"

namespace lorvex {
namespace {

using testing::outcome;
using testing::run;
using testing::value_of;

using testing::Case;
using testing::expect_cases;

TEST(EvalExpression, PrecedenceAndGrouping) {
    // x is 3, so "-x * 2 + 1" gives -6 + 1 = -5 and the if takes the "big" branch.
    Scope scope = Scope().bind("x", Value::integer(3));
    expect_cases(
        {
            {"1 + 2 * 3", "7"},
            {"(1 + 2) * 3", "9"},
            {"((5))", "5"},
            {"10 - 2 - 3", "5"},
            {"12 / 2 / 3", "2"},
            // A leading minus negates its own operand only.
            {"-1 + 2", "1"},
            {"-x * 2 + 1", "-5"},
            {"1 - -1", "2"},
            {"- -1", "1"},
            {"-(1 + 2)", "-3"},
            {"-1 to 1", "[-1,0,1]"},
            // "not " is tried before "or"/"and" and takes the whole rest; "!" after them.
            {"not false and false", "true"},
            {"!false and false", "false"},
            {"false and true or true", "true"},
            {"true or false and false", "true"},
            {"null default 1", "1"},
            {"false default 1", "false"},
            {"null default null default 2", "2"},
            {"1 + 1 == 2", "true"},
            {"1 == 1.0", "false"},
            {"[1, 2] == [1, 2]", "true"},
            {"{a: 1} != {a: 2}", "true"},
            {"1 to 3", "[1,2,3]"},
            {"[1] ++ [2] ++ [3]", "[1,2,3]"},
            {"\"a\" ++ \"b\"", "\"ab\""},
            {"if (x > 2) \"big\" else \"small\"", "\"big\""},
            {"if (false) 1 else if (true) 2 else 3", "2"},
            {"compose \"a b  c\"", "\"a%20b%20%20c\""},
            {"ARRAY_TYPE", "\"ARRAY_TYPE\""},
            {"a: 1, b: 2", "{\"a\":1,\"b\":2}"},
        },
        Value(), scope);
}

// An empty group counts as an empty text at any depth, and an unknown name fails with its bare
// name as the message, without the surrounding spaces or parentheses.
TEST(EvalExpression, EmptyAndUnsupportedTexts) {
    expect_cases({
        {"()", "Parse: empty expression"},
        {"   ", "Parse: empty expression"},
        {"( ( ) )", "Parse: empty expression"},
        {"nothingDefinesThis", "Unsupported: nothingDefinesThis"},
        {"  (nothingDefinesThis)  ", "Unsupported: nothingDefinesThis"},
        // A coercion target that is not served ends the run.
        {"1 as Object", "Unsupported: coercion as Object"},
        {"1 is Number", "true"},
        // The left side of a coercion fails first.
        {"(1 + nope) as String", "Unsupported: nope"},
    });
}

// Once a step fails its error is returned, even through default. The right side of or and and, and
// the untaken branch of if, are never evaluated, so an unknown name there does no harm.
TEST(EvalExpression, FirstErrorIsFinal) {
    expect_cases({
        {"nope default 1", "Unsupported: nope"},
        {"1 + nope + 2", "Unsupported: nope"},
        {"[1, nope, also]", "Unsupported: nope"},
        {"true or nope", "true"},
        {"false and nope", "false"},
        {"if (true) 1 else nope", "1"},
    });
}

// Bare names also resolve against payload fields (a gives 1), $ can be bound in the scope like any
// name, and a negative index counts from the end. A path on an unbound root fails with the whole
// path text.
TEST(EvalExpression, PayloadAndVariables) {
    Value payload = value_of("{a: 1, b: {c: [1, 2]}}");
    Scope scope = Scope().bind("v", value_of("{k: \"x\"}")).bind("$", Value::integer(7));
    expect_cases(
        {
            {"payload", "{\"a\":1,\"b\":{\"c\":[1,2]}}"},
            {"payload.b.c", "[1,2]"},
            {"a", "1"},
            {"v.k", "\"x\""},
            {"v?.k", "\"x\""},
            {"$", "7"},
            {"$ + a", "8"},
            {"payload.b.c[-1]", "2"},
            {"(payload.b).c", "[1,2]"},
            {"missing.k", "Unsupported: missing.k"},
        },
        payload, scope);
}

// orElse falls back only on a record whose success is false; null and other values pass through,
// and a successful record yields its result. orElseTry always wraps its answer in a success
// record. mask replaces a key or index at every depth, and without with it fails as a Parse error
// that quotes the text.
TEST(EvalExpression, FallbackOperators) {
    expect_cases({
        {"null orElse 2", "null"},
        {"[1] orElse 2", "[1]"},
        {"{success: true, result: 3} orElse 2", "3"},
        {"{success: false} orElse 2", "2"},
        {"5 orElseTry 6", "{\"success\":true,\"result\":5}"},
        {"{success: false} orElseTry 6", "{\"success\":true,\"result\":6}"},
        {"{a: 1, b: {a: 2}} mask \"a\" with 0", "{\"a\":0,\"b\":{\"a\":0}}"},
        {"[[1, 2], [3, 4]] mask 1 with 0", "[[1,0],[3,0]]"},
        {"[1] mask 0", "Parse: mask expression missing with in [1] mask 0"},
        {"\"a\" replace \"b\"", "Parse: replace expression missing with in \"a\" replace \"b\""},
    });
}

// In a filter $ is the item and $$ its index or key. An array with no match gives null, a scalar
// base is kept or dropped whole, and a null base returns null without evaluating the condition.
// [*] gathers the values of matching keys into an array, and [&] returns an object-pairs record.
TEST(EvalExpression, IndexAccessAndFilters) {
    expect_cases({
        {"[10, 20, 30][-1]", "30"},
        {"\"hello\"[1 to 3]", "\"ell\""},
        {"[1, 5, 10][?($ > 3)]", "[5,10]"},
        {"[1, 2][?($ > 3)]", "null"},
        {"[\"a\", \"b\", \"c\"][?($$ > 0)]", "[\"b\",\"c\"]"},
        {"{a: 1, b: 5}[?($ > 3)]", "{\"b\":5}"},
        {"{a: 1, b: 5}[?($$ == \"a\")]", "{\"a\":1}"},
        {"null[?(nope)]", "null"},
        {"7[?($ > 1)]", "7"},
        {"7[?($ > 9)]", "null"},
        {"[1, 2][?(nope)]", "Unsupported: nope"},
        {"{user: 1, name: 2}[*(\"na\" ++ \"me\")]", "[2]"},
        {"{user: 1}[*(\"x\")]", "null"},
        {"{id: 1}[&(\"id\")]", "{\"__lorvex_object_pairs\":[{\"key\":\"id\",\"value\":1}]}"},
        {"{id: 1}[&(\"x\")]", "null"},
    });
}

// The filter binds $ and $$ for its condition but leaves the caller's $$$ visible.
TEST(EvalExpression, FilterKeepsOuterDollarDollarDollar) {
    Scope scope = Scope().bind("$$$", Value::string("outer"));
    EXPECT_EQ(run("[1, 2][?($$$ == \"outer\")]", Value(), scope), "[1,2]");
}

// then passes the left value to a lambda or to a $ expression and skips it on null. wait returns
// its left value without touching the right text. indexOf counts code points, so "héllo" indexOf
// "l" is 2.
TEST(EvalExpression, InfixBuiltins) {
    expect_cases({
        {"5 then (x) -> x * 2", "10"},
        {"5 then $ + 1", "6"},
        {"null then nope", "null"},
        {"5 onNull nope", "5"},
        {"null onNull \"d\"", "\"d\""},
        {"3 failIf $ > 5", "3"},
        {"7 failIf $ > 5", "Unsupported: failIf"},
        {"1 wait (((", "1"},
        {"[1, 2, 3] indexOf 2", "1"},
        {"\"h\u00e9llo\" indexOf \"l\"", "2"},
        {"\"abcabc\" lastIndexOf \"b\"", "4"},
        {"[1, 2, 3] splitAt 1", "{\"l\":[1],\"r\":[2,3]}"},
        {"{a: 1} indexOf 1", "Unsupported: indexOf(Object {\"a\": Number(1)}, Number(1))"},
        {"nope map $", "Unsupported: nope"},
        // "++" binds looser than a lambda built-in on either side.
        {"[0] ++ 5 then [$]", "[0,5]"},
        {"5 then [$] ++ [1]", "[5,1]"},
    });
}

// A lambda literal evaluates to a marker object whose default values and body are kept as
// unevaluated text.
TEST(EvalExpression, LambdaLiteralsAreValues) {
    Value lambda = value_of("(x, y = 1) -> x + y");
    EXPECT_TRUE(lambda.has("__lambda"));
    EXPECT_EQ(to_compact_json(*lambda.get("params")),
              R"dw([{"name":"x"},{"name":"y","default":"1"}])dw");
    EXPECT_EQ(lambda.get("body")->text(), "x + y");
    // Without parentheses around its parameters it is no lambda literal.
    EXPECT_EQ(run("x -> x + 1"), "Unsupported: x");
}

// Only spaces are encoded; the tab stays as it is.
TEST(EvalExpression, PercentEncodeSpaces) {
    EXPECT_EQ(percent_encode_spaces("a b\tc  d"), "a%20b\tc%20%20d");
}

// Nesting far past the bound ends as an error, never a crash of the host.
TEST(EvalExpression, DepthIsBounded) {
    // A depth of 100000 lies far past the bound in each of the four shapes below: brackets,
    // parentheses, object literals and sums.
    const int n = 100000;
    std::string brackets = std::string(n, '[') + "1" + std::string(n, ']');
    std::string parens = std::string(n, '(') + "1" + std::string(n, ')');
    std::string objects;
    for (int i = 0; i < n; ++i) objects += "{a: ";
    objects += "1" + std::string(n, '}');
    std::string sums;
    for (int i = 0; i < n; ++i) sums += "1 + (";
    sums += "1" + std::string(n, ')');
    std::string minus(n, '-');
    // Every shape must fail with the same depth message and must not crash.
    for (const std::string& text : {brackets, parens, objects, sums}) {
        EvalResult<Value> result = eval_expression(text, Value(), Scope());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, kTooDeepMessage);
    }
    // Moderate nesting evaluates normally.
    std::string moderate = std::string(50, '[') + "1" + std::string(50, ']');
    EXPECT_TRUE(eval_expression(moderate, Value(), Scope()).has_value());
}

TEST(EvalExpression, RunawayRecursionIsBounded) {
    // User functions come from "__functions" in the scope, mapping a name to a list of definitions
    // with params and body text; f calls itself without end.
    Value functions = value_of(R"dw({f: [{params: [{name: "n"}], body: "f(n + 1)"}]})dw");
    Scope scope = Scope().bind("__functions", functions);
    EvalResult<Value> result = eval_expression("f(0)", Value(), scope);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, kTooDeepMessage);
    // The budget is released: the same scope evaluates again afterwards.
    EXPECT_EQ(run("1 + 1", Value(), scope), "2");
}

// On a thread with a small stack the remaining stack, not the count, ends it.
TEST(EvalExpression, RecursionOnASmallStackEndsAsAnError) {
    // Carries the scope into the thread and the result back out. The result starts as a success,
    // so the assertions prove that the thread wrote an error.
    struct Run {
        Scope scope;
        EvalResult<Value> result = Value();
    };
    Value functions = value_of(R"dw({f: [{params: [{name: "n"}], body: "f(n + 1)"}]})dw");
    Run run_state{Scope().bind("__functions", functions)};
    // Two small stacks, 256 KiB and 1 MiB, so that the stack check fires before the depth count
    // does.
    for (std::size_t stack_size : {std::size_t{256} * 1024, std::size_t{1024} * 1024}) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, stack_size);
        pthread_t thread;
        auto body = [](void* state) -> void* {
            auto* run = static_cast<Run*>(state);
            run->result = eval_expression("f(0)", Value(), run->scope);
            return nullptr;
        };
        ASSERT_EQ(pthread_create(&thread, &attributes, body, &run_state), 0);
        // Joining before reading run_state is what makes the result written by the thread visible
        // here.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        ASSERT_FALSE(run_state.result.has_value());
        EXPECT_EQ(run_state.result.error().message, kTooDeepMessage);
    }
}

// The filter binds $ only inside its own evaluation, so afterwards the caller's scope still holds
// just x.
TEST(EvalExpression, NeverChangesTheScope) {
    Scope scope = Scope().bind("x", Value::integer(1));
    EXPECT_EQ(run("[1, 2][?($ > 0)]", Value(), scope), "[1,2]");
    EXPECT_EQ(scope.find("$"), nullptr);
    EXPECT_EQ(to_compact_json(scope.as_value()), R"dw({"x":1})dw");
}

// Through run, payload.e yields the "#text" value "t", while eval_raw_operand returns the element
// object unchanged.
TEST(EvalRawOperand, KeepsXmlElementsWhole) {
    Value payload = value_of(R"dw({e: {"@id": "1", "#text": "t"}})dw");
    Scope scope = Scope().bind("v", payload);
    EXPECT_EQ(run("payload.e", payload), "\"t\"");
    EXPECT_EQ(outcome(eval_raw_operand("payload.e", payload, Scope())),
              R"dw({"@id":"1","#text":"t"})dw");
    EXPECT_EQ(outcome(eval_raw_operand("v.e", payload, scope)), R"dw({"@id":"1","#text":"t"})dw");
    EXPECT_EQ(outcome(eval_raw_operand("1 + 1", payload, scope)), "2");
    // The base of an index access is a raw operand.
    EXPECT_EQ(run("payload.e[\"@id\"]", payload), "\"1\"");
}

}  // namespace
}  // namespace lorvex
