/*
 * Checks how calls are resolved and run. It covers the order in which a lambda variable, header
 * functions in "__functions", redirections in "__aliases", function references and built-in rows
 * are tried, and overload choice by argument count and parameter type. It also covers lambda
 * values with defaults, captures and malformed fields, the parsing of lambda text and its bindings
 * of $, $$ and $$$, and lookup in a built-in table by name and count. Results are compared as
 * text, where an error appears as its kind and message.
 */
#include "builtins/calls.hpp"

#include <gtest/gtest.h>

#include <string>

#include "collections/lambdas.hpp"
#include "eval_helpers.hpp"
#include "builtins/functions.hpp"

namespace lorvex {
namespace {

using testing::outcome;
using testing::run;
using testing::value_of;

// The lambda captures the bindings of the given scope, not those of the scope it is later called
// from.
Value lambda_of(const char* text, const Scope& scope = Scope()) {
    return value_of(text, scope);
}

TEST(CallResolution, Order) {
    // Gives "to" a one-parameter header overload, so one argument reaches it while two reach the
    // built-in range row.
    Value overloads = value_of(R"dw({to: [{params: [{name: "a"}], body: "a + 100"}]})dw");
    // "range" redirects to "to", "self" redirects to itself, "ref" is a function reference to
    // "to", and "num" is a plain number.
    Scope scope = Scope()
                      .bind("__functions", overloads)
                      .bind("__aliases", value_of(R"dw({range: "to", self: "self"})dw"))
                      .bind("ref", value_of(R"dw({"__function_ref": "to"})dw"))
                      .bind("num", Value::integer(1));
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        // The built-in row for two arguments; the header function for one.
        {"to(1, 3)", "[1,2,3]"},
        {"to(1)", "101"},
        // A function reference or an alias leads to the built-in.
        {"ref(1, 2)", "[1,2]"},
        {"range(2, 3)", "[2,3]"},
        {"range(5)", "105"},
        // A header function of the name evaluates every argument first.
        {"to(1, 2, nope)", "Unsupported: nope"},
        // A count nothing accepts ends before any argument is evaluated.
        {"self(nope)", "Unsupported: self(nope)"},
        {"indexOf(1, 2, nope)", "Unsupported: indexOf(1, 2, nope)"},
        {"unknownFn(1,  2)", "Unsupported: unknownFn(1, 2)"},
        {"unknownFn()", "Unsupported: unknownFn()"},
        {"to(nope, 1)", "Unsupported: nope"},
        // A variable that holds no lambda hides nothing.
        {"num(1)", "Unsupported: num(1)"},
    };
    // Each case runs with a null payload and the shared scope.
    for (const Case& c : cases) EXPECT_EQ(run(c.text, Value(), scope), c.expected) << c.text;
}

// Redirections are followed one step only. So "b" reaches the built-in, while "a" stops at "b",
// which is then unknown.
TEST(CallResolution, RedirectionsAndPlainVariables) {
    Scope scope =
        Scope().bind("to", Value::integer(1)).bind("__aliases", value_of(R"({a: "b", b: "to"})"));
    // A variable holding no lambda hides no built-in.
    EXPECT_EQ(run("to(1, 2)", Value(), scope), "[1,2]");
    // A redirection is applied once.
    EXPECT_EQ(run("b(1, 2)", Value(), scope), "[1,2]");
    // The error names the redirected call, not the one written.
    EXPECT_EQ(run("a(1, 2)", Value(), scope), "Unsupported: b(1, 2)");
}

// A lambda variable is chosen ahead of the built-in of the same name. A wrong argument count is
// reported as a call of "lambda".
TEST(CallResolution, LambdaVariableHidesEverything) {
    Scope scope = Scope().bind("to", lambda_of("(a, b) -> a * b"));
    EXPECT_EQ(run("to(3, 4)", Value(), scope), "12");
    EXPECT_EQ(run("to(3)", Value(), scope), "Unsupported: lambda(3)");
    // An alias target is never looked up as a lambda variable.
    Scope aliased =
        Scope().bind("f", lambda_of("(a) -> a")).bind("__aliases", value_of(R"dw({g: "f"})dw"));
    // Redirecting to "f" skips the lambda bound to "f", so the call is unsupported under the
    // target name.
    EXPECT_EQ(run("g(1)", Value(), aliased), "Unsupported: f(1)");
    EXPECT_EQ(run("f(1)", Value(), aliased), "1");
}

// "f" is overloaded by type, "g" has a default, and "h" reads a "y" it never declares.
TEST(CallResolution, HeaderFunctionOverloads) {
    Value functions = value_of(R"dw({
        f: [{params: [{name: "x", type: "Number"}], body: "1"},
            {params: [{name: "x", type: "String"}], body: "2"}],
        g: [{params: [{name: "x"}, {name: "y", default: "10"}], body: "x + y"}],
        h: [{params: [{name: "x"}], body: "x + y"}]
    })dw");
    // The caller binds y to 5, which "h" picks up for 1 + 5.
    Scope scope = Scope().bind("__functions", functions).bind("y", Value::integer(5));
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"f(5)", "1"},
        {"f(\"a\")", "2"},
        {"f(true)", "Unsupported: no matching overload for f(true)"},
        {"g(1)", "11"},
        {"g(1, 2)", "3"},
        {"g()", "Unsupported: no matching overload for g()"},
        {"g(1, 2, 3)", "Unsupported: no matching overload for g(1, 2, 3)"},
        // A header function sees the caller's scope.
        {"h(1)", "6"},
        {"h", R"dw({"__function_ref":"h"})dw"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, Value(), scope), c.expected) << c.text;
}

// "addY" captures y = 1 where it is defined, so it gives 2 despite y = 5 where it is called. A
// default may use an earlier parameter: f(3) binds b to 6, giving 9.
TEST(LambdaValues, BindingDefaultsAndCaptures) {
    Scope defining = Scope().bind("y", Value::integer(1));
    Value adds_y = lambda_of("(x) -> x + y", defining);
    Scope calling = Scope()
                        .bind("y", Value::integer(5))
                        .bind("addY", adds_y)
                        .bind("f", lambda_of("(a, b = a * 2) -> a + b"))
                        .bind("id", lambda_of("(x) -> x"))
                        .bind("typed", lambda_of("(x: Number | Null) -> x"))
                        .bind("nothing", lambda_of("() -> 42"));
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"addY(1)", "2"},
        {"f(3)", "9"},
        {"f(3, 1)", "4"},
        {"id(1, 2, 3)", "Unsupported: lambda(1, 2, 3)"},
        {"id()", "Unsupported: lambda()"},
        {"typed(null)", "null"},
        {"typed(\"a\")", "Unsupported: lambda(\"a\")"},
        {"nothing()", "42"},
        {"id(nope)", "Unsupported: nope"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, Value(), calling), c.expected) << c.text;
    // The capture holds only the defining scope's binding.
    EXPECT_EQ(to_compact_json(*adds_y.get("captures")), R"dw({"y":1})dw");
}

// Each malformed field is reported as its own parse error when the lambda is called.
TEST(LambdaValues, MalformedLambdaObjects) {
    Scope scope =
        Scope()
            .bind("a", value_of(R"dw({"__lambda": true, params: 1, body: "1"})dw"))
            .bind("b", value_of(R"dw({"__lambda": true, params: [], body: 1})dw"))
            .bind("c", value_of(R"dw({"__lambda": true, params: [1], body: "1"})dw"))
            .bind("d", value_of(R"dw({"__lambda": true, params: [{n: 1}], body: "1"})dw"));
    EXPECT_EQ(run("a()", Value(), scope), "Parse: invalid lambda parameters");
    EXPECT_EQ(run("b()", Value(), scope), "Parse: invalid lambda body");
    EXPECT_EQ(run("c(1)", Value(), scope), "Parse: invalid lambda parameter");
    EXPECT_EQ(run("d(1)", Value(), scope), "Parse: invalid lambda parameter name");
}

// An empty default is kept as the empty text, while an empty type is dropped. A name starting with
// a digit is refused.
TEST(LambdaValues, ParseParameter) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"x: Number = 1", R"dw({"name":"x","type":"Number","default":"1"})dw"},
        {"x =", R"dw({"name":"x","default":""})dw"},
        {"x:", R"dw({"name":"x"})dw"},
        {"1x", "Parse: invalid function parameter 1x"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(parse_parameter(c.text)), c.expected) << c.text;
}

// Only the top-level kind is tested, so Array<Number> accepts an array of strings. Names the test
// does not know, like MyType or T, accept anything, case is ignored, and a union of empty
// alternatives accepts nothing.
TEST(LambdaValues, ParameterTypes) {
    auto param = [](const char* type) {
        return value_of(std::string("{name: \"x\", type: \"") + type + "\"}");
    };
    struct Case {
        const char* type;
        Value argument;
        bool accepted;
    } cases[] = {
        {"String | Null", Value::string("a"), true},
        {"String | Null", Value::null(), true},
        {"String | Null", Value::integer(1), false},
        {"STRING", Value::string("a"), true},
        {"Array<Number>", value_of("[\"a\"]"), true},
        {"MyType", Value::integer(1), true},
        {"T", Value::integer(1), true},
        {"Function", value_of(R"dw({"__function_ref": "f"})dw"), true},
        {"Function", value_of("{a: 1}"), false},
        {"Object", value_of("{a: 1}"), true},
        {"Number", Value::string("1"), false},
        {" | ", Value::integer(1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_arg_of_param_type(param(c.type), c.argument), c.accepted) << c.type;
}

// Text without an arrow is a body with no parameters. Otherwise the outer parentheses go and only
// the first arrow splits, so a curried body keeps its inner arrow. Empty parameter slots, defaults
// and annotations are dropped from the names.
TEST(LambdaText, Parsing) {
    struct Case {
        const char* text;
        std::vector<std::string> params;
        const char* body;
    } cases[] = {
        {"$ + 1", {}, "$ + 1"},
        {"() -> 1", {}, "1"},
        {"((a, b) -> a + b)", {"a", "b"}, "a + b"},
        {"(acc = 0, x) -> acc + x", {"acc", "x"}, "acc + x"},
        {"(a, , b) -> a", {"a", "b"}, "a"},
        {"x -> y -> x + y", {"x"}, "y -> x + y"},
        // A type annotation is not part of the name.
        {"(x: Number) -> x + 1", {"x"}, "x + 1"},
        {"(x: Number = 1, y: Array<String>) -> x", {"x", "y"}, "x"},
    };
    for (const Case& c : cases) {
        LambdaText lambda = parse_lambda_text(c.text);
        std::vector<std::string> names;
        for (const LambdaParam& p : lambda.params) names.emplace_back(p.name);
        EXPECT_EQ(names, c.params) << c.text;
        EXPECT_EQ(lambda.body, c.body) << c.text;
    }
    // A default is kept as text apart from the name and is left empty where none is written.
    LambdaText with_default = parse_lambda_text("(acc = 0, x) -> acc");
    ASSERT_TRUE(with_default.params[0].default_text.has_value());
    EXPECT_EQ(*with_default.params[0].default_text, "0");
    EXPECT_FALSE(with_default.params[1].default_text.has_value());
}

TEST(LambdaText, Bindings) {
    Scope scope = Scope().bind("c", Value::string("outer"));
    // Two arguments fill a and b and also $ and $$. The unfilled c falls through to the outer
    // "outer".
    LambdaText three = parse_lambda_text("(a, b, c) -> [a, b, c, $, $$]");
    EXPECT_EQ(outcome(invoke_lambda(three, nullptr, scope, Value::integer(10), Value::integer(1),
                                    Value())),
              R"dw([10,1,"outer",10,1])dw");
    // A parameter named $$ takes the first argument.
    LambdaText renamed = parse_lambda_text("($$) -> $$");
    EXPECT_EQ(outcome(invoke_lambda(renamed, nullptr, scope, Value::integer(10), Value::integer(1),
                                    Value())),
              "10");
    LambdaText entry = parse_lambda_text("(v, k, i) -> [v, k, i, $, $$, $$$]");
    // An entry lambda binds value, key and index both by name and as $, $$ and $$$.
    Scope entry_scope =
        bind_entry_lambda_scope(scope, Value::boolean(true), "1", Value::integer(0), entry);
    EXPECT_EQ(outcome(eval_expression(entry.body, Value(), entry_scope)),
              R"dw([true,"1",0,true,"1",0])dw");
    LambdaText leaf = parse_lambda_text("(v, p) -> [v, p, $, $$]");
    // A leaf lambda binds value and path by name and as $ and $$.
    EXPECT_EQ(outcome(bind_leaf_lambda_scope(leaf, scope, Value::integer(1), value_of("[\"a\"]"),
                                             Value())),
              R"dw([1,["a"],1,["a"]])dw");
    // A lambda argument that is only a name is evaluated, never called.
    Scope with_f = scope.bind("f", lambda_of("(x) -> x"));
    // The body "f" evaluates to the lambda object itself, which still carries its "__lambda"
    // marker.
    EXPECT_TRUE(invoke_lambda(parse_lambda_text("f"), nullptr, with_f, Value::integer(1),
                              Value::integer(0), Value())
                    ->has("__lambda"));
}

// Plain text sees the value as $, lambda text is called with the value, and a typed parameter
// still matches. On null, text that never uses $ gives its own value.
TEST(LambdaText, ThenAndOnNull) {
    EXPECT_EQ(outcome(apply_then_or_on_null(Value::integer(5), "$ + 1", Value(), Scope())), "6");
    EXPECT_EQ(outcome(apply_then_or_on_null(Value::integer(5), "(x) -> x * 2", Value(), Scope())),
              "10");
    EXPECT_EQ(
        outcome(apply_then_or_on_null(Value::integer(5), "(x: Number) -> x + 1", Value(), Scope())),
        "6");
    EXPECT_EQ(outcome(apply_then_or_on_null(Value::null(), "\"none\"", Value(), Scope())),
              "\"none\"");
}

TEST(BuiltinTable, CountsRowsAndSources) {
    // Rows are keyed by name and list the argument counts they accept. A count or name outside
    // every row finds nothing.
    BuiltinTable table;
    table.add("f", {1}, [](CallContext& call) -> EvalResult<Value> { return call.arg(0); });
    table.add(
        "f", {2, 3},
        [](CallContext& call) -> EvalResult<Value> { return Value::string(call.text(0)); },
        SourceArgs{0});
    EXPECT_NE(table.find("f", 1), nullptr);
    EXPECT_NE(table.find("f", 3), nullptr);
    EXPECT_EQ(table.find("f", 0), nullptr);
    EXPECT_EQ(table.find("g", 1), nullptr);
    // The row for counts 2 and 3 was added with one source argument, and source_args reports 1.
    EXPECT_EQ(table.find("f", 2)->source_args, 1u);
}

}  // namespace
}  // namespace lorvex
