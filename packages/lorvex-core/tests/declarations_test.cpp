// Header declarations, user functions, lambdas, type aliases, `do` and
// `using`, run as whole scripts: the header pass on a fresh scope, then the
// body in that scope.
#include "eval/declarations.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/script.hpp"
#include "eval_helpers.hpp"
#include "ops/type_aliases.hpp"

namespace lorvex {
namespace {

using testing::outcome;

// Splits the script at its "---", applies the header to a fresh scope and evaluates the body in
// that same scope. A header failure is returned in place of the body's result.
std::string run_script(std::string_view script, const Value& payload = Value()) {
    ScriptParts parts = split_script(script);
    Scope scope;
    EvalResult<void> applied = apply_header_declarations(parts.header, payload, scope);
    // The void error is rewrapped as a failed value so outcome can print its kind and message.
    if (!applied) return outcome(fail(applied.error()));
    return outcome(eval_expression(parts.body, payload, scope));
}

struct Case {
    const char* script;
    const char* expected;
};

// The header pass alone, for headers whose open bracket would hide a "---".
std::string apply_header(std::string_view header) {
    // A fresh scope and a null payload; success is reported as "ok".
    Scope scope;
    EvalResult<void> applied = apply_header_declarations(header, Value(), scope);
    return applied ? "ok" : outcome(fail(applied.error()));
}

// Each script runs alone in a fresh scope, so no case can see another's declarations.
void expect_scripts(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(run_script(c.script), c.expected) << c.script;
}

TEST(HeaderDeclarations, JoiningLines) {
    // Known directive lines are skipped, while an unknown word like "inputs" is refused. The open
    // bracket case shows "var y = 2]" becoming part of f's body, so y is never bound. A "(" inside
    // a string opens nothing.
    expect_scripts({
        {"---\n1", "1"},
        {"%dw 2.0\ninput payload application/json\noutput application/json\n---\n1", "1"},
        // An input line is a one-line directive, read over wherever it stands.
        {"input payload json\n---\n1", "1"},
        {"var x = 1\ninput payload application/csv quote='\n---\nx", "1"},
        {"inputs payload json\n---\n1", "Unsupported: header line inputs payload json"},
        // An open bracket joins the next line, even one that begins "var ".
        {"fun add(a,\nb) = a + b\n---\nadd(1, 2)", "3"},
        {"fun f() = [1,\nvar y = 2]\n---\ny", "Unsupported: y"},
        // A line without a directive word continues the declaration before it.
        {"fun f(x) =\nx + 1\n---\nf(1)", "2"},
        {"var x = 1\nvar y =\n---\nx", "Unsupported: multiline header var y"},
        {"var s = \"a (\"\nvar t = 2\n---\nt", "2"},
    });
}

// The returned depth is the net count of opening brackets, so ")}" gives -2. Brackets inside
// quotes, backticks, comments, regex literals, interpolations and date literals are not counted,
// and a slash before a space is division, not a regex.
TEST(HeaderDeclarations, DepthScanner) {
    struct DepthCase {
        const char* line;
        std::int64_t depth;
    } cases[] = {
        {"fun f(a,", 1}, {"{[(", 3},       {")}", -2},    {"\"(\" (", 1},
        {"'\\'(' [", 1}, {"f(a, // (", 1}, {"a / (b", 1}, {"`(`", 0},
        {"var re = /\\(/", 0}, {"fun f(s) = s splitBy /[(]/", 0}, {"s replace /[{]/ with \"-\"", 0},
        {"var t = \"$(f(\")\"))\" ++ (", 1}, {"var d = |2020-01-01| ++ (", 1},
    };
    for (const DepthCase& c : cases) {
        // A fresh state per line, so no quote or depth carries between cases.
        DeclarationDepth state;
        EXPECT_EQ(track_declaration_depth(state, c.line), c.depth) << c.line;
    }
    // A quote left open stays open on the next line of the declaration.
    DeclarationDepth state;
    track_declaration_depth(state, "var s = \"a");
    EXPECT_EQ(state.scan.quote, '"');
    // The second call gets the joined declaration text, and only the "(" after the closing quote
    // counts.
    EXPECT_EQ(track_declaration_depth(state, "var s = \"a\n(b\" ("), 1);
    // So does an interpolation, and the depth is that of the text around it.
    DeclarationDepth interpolated;
    // Only the "[" counts; the brackets inside the open interpolation do not.
    EXPECT_EQ(track_declaration_depth(interpolated, "var s = [\"$(f(1,"), 1);
    // Once the interpolation closes, "[" and the final "(" give 2.
    EXPECT_EQ(track_declaration_depth(interpolated, "var s = [\"$(f(1,\n2))\", ("), 2);

    Scope scope;
    // A comment line within the joined parameter list is dropped, leaving two parameters.
    ASSERT_TRUE(apply_header_declarations("fun f(a,\n// note\nb) = a + b", Value(), scope));
    EXPECT_EQ(outcome(eval_expression("__functions", Value(), scope)),
              R"({"f":[{"params":[{"name":"a"},{"name":"b"}],"body":"a + b"}]})");
}

TEST(HeaderDeclarations, Functions) {
    // Overloads of a name are appended in order to its list in "__functions". Generic parameters
    // and return types are dropped. A non-object registry or a non-list entry for the name is
    // refused.
    expect_scripts({
        {"fun f(x) = 1\nfun f(x, y) = 2\n---\n[f(0), f(0, 0), __functions]",
         R"([1,2,{"f":[{"params":[{"name":"x"}],"body":"1"},{"params":[{"name":"x"},{"name":"y"}],"body":"2"}]}])"},
        {"fun f<T>(x: T) = x\n---\nf(5)", "5"},
        {"fun f<T(x) = x\n---\n1", "Parse: invalid function name f<T"},
        {"fun f(x): Number = x\n---\nf(3)", "3"},
        {"fun f(x) x\n---\n1", "Unsupported: function declaration f(x) x"},
        {"fun f x\n---\n1", "Unsupported: function f x"},
        {"fun f(1x) = 1\n---\n1", "Parse: invalid function parameter 1x"},
        {"fun f() =\n---\n1", "Unsupported: multiline function f"},
        {"fun 1f() = 1\n---\n1", "Parse: invalid function name 1f"},
        {"fun f(x: Number = 1, y =, z:) = 0\n---\n__functions.f[0].params",
         R"([{"name":"x","type":"Number","default":"1"},{"name":"y","default":""},{"name":"z"}])"},
        {"var __functions = 1\nfun g() = 1\n---\n1", "Parse: invalid function registry"},
        {"var __functions = {g: 1}\nfun g() = 1\n---\n1",
         "Parse: invalid function definitions for g"},
    });
}

TEST(HeaderDeclarations, UnclosedParameters) {
    // A parameter list that never closes is an error. An open bracket left in the body at the end
    // of the header is accepted.
    EXPECT_EQ(apply_header("fun f(x = (1) = x"),
              "Parse: unclosed function parameters f(x = (1) = x");
    EXPECT_EQ(apply_header("fun f(x) = (1\nvar y = 2"), "ok");
}

TEST(HeaderDeclarations, Variables) {
    // A type annotation is dropped, and the "=" may be left out. A value error ends the header
    // pass.
    expect_scripts({
        {"var x: Number = 5\n---\nx", "5"},
        {"var x 5\n---\nx", "5"},
        {"var x\n---\n1", "Unsupported: header var declaration var x"},
        {"var 1x = 1\n---\n1", "Parse: invalid var name 1x"},
        {"var n = 1 + 2\n---\nn", "3"},
        {"var f = (a) -> a + 1\n---\nf(1)", "2"},
        // A later var sees the earlier ones; an error of a value ends the pass.
        {"var a = 2\nvar b = a * 3\n---\nb", "6"},
        {"var a = nope\n---\n1", "Unsupported: nope"},
    });
}

TEST(HeaderDeclarations, RebindingKeepsTheFirstPosition) {
    // A lambda's captured scope shows the order; scripts never see it.
    ScriptParts parts = split_script("var x = 1\nvar y = 2\nvar x = 3\nvar f = () -> 0\n---\nf");
    Scope scope;
    ASSERT_TRUE(apply_header_declarations(parts.header, Value(), scope));
    EvalResult<Value> f = eval_expression(parts.body, Value(), scope);
    ASSERT_TRUE(f && f->get("captures"));
    // x keeps its first position but has its last value.
    EXPECT_EQ(to_compact_json(*f->get("captures")), R"({"x":3,"y":2})");
}

TEST(HeaderDeclarations, ImportsTypesNamespaces) {
    // Only renamed imports add aliases, so plain and star imports leave "__aliases" unbound. A
    // type with an empty body is stored as "". Generic types are stored with their parameters, but
    // empty angle brackets are not. A namespace line needs a prefix and a value and ignores words
    // after them.
    expect_scripts({
        {"import upper as up from dw::core::Strings\n---\n__aliases", R"({"up":"upper"})"},
        {"import dw::core::Strings\nimport * from dw::core::Arrays\nimport "
         "modules::MyModule\n---\n__aliases",
         "Unsupported: __aliases"},
        {"import a, b as c from m\n---\n__aliases", R"({"c":"b"})"},
        {"import a as 1b from m\n---\n1", "Parse: invalid import alias a as 1b"},
        {"import modules::Other\n---\n1", "Unsupported: import line import modules::Other"},
        {"var __aliases = []\nimport a as b from m\n---\n1", "Parse: invalid alias registry"},
        {"type T =\n---\n__types", R"({"T":""})"},
        {"type Pair<A, B> = {first: A, second: B}\ntype E<> = String\n---\n__types",
         R"({"Pair":{"params":["A","B"],"body":"{first: A, second: B}"},"E":"String"})"},
        {"type P<A> x = A\n---\n1", "Parse: invalid type name P<A> x"},
        {"type 1T = String\n---\n1", "Parse: invalid type name 1T"},
        {"type T String\n---\n1", "Unsupported: type declaration T String"},
        {"var __types = 1\ntype T = String\n---\n1", "Parse: invalid type registry"},
        {"ns ns0 urn:sample:a extra\n---\nns0", R"("urn:sample:a")"},
        {"ns ns0\n---\n1", "Unsupported: namespace declaration ns0"},
        {"ns 0a urn:x\n---\n1", "Unsupported: namespace declaration 0a urn:x"},
    });
}

TEST(UserFunctions, CallsOverloadsAndDefaults) {
    // Overloads are chosen by parameter type, and defaults may use earlier parameters. Mutual
    // recursion works because every function is registered before the body runs.
    expect_scripts({
        {"fun f(x: Number) = 1\nfun f(x: String) = 2\n---\n[f(5), f(\"a\")]", "[1,2]"},
        {"fun f(x: Number) = 1\nfun f(x: String) = 2\n---\nf(true)",
         "Unsupported: no matching overload for f(true)"},
        {"fun f(x, y = 10) = x + y\n---\n[f(1), f(1, 2)]", "[11,3]"},
        {"fun f(x, y = 10) = x + y\n---\nf()", "Unsupported: no matching overload for f()"},
        {"fun f(x, y = 10) = x + y\n---\nf(1, 2, 3)",
         "Unsupported: no matching overload for f(1, 2, 3)"},
        {"fun f(a, b = a * 2) = a + b\n---\nf(3)", "9"},
        {"---\ng(1)", "Unsupported: g(1)"},
        // Functions call each other and themselves through the caller's scope.
        {"fun fact(n) = if (n <= 1) 1 else n * fact(n - 1)\n---\nfact(5)", "120"},
        {"fun isEven(n) = if (n == 0) true else isOdd(n - 1)\nfun isOdd(n) = if (n == 0) false "
         "else isEven(n - 1)\n"
         "---\nisEven(4)",
         "true"},
        // An argument error ends the call before any overload is examined.
        {"fun f(x) = 1\n---\nf(nope)", "Unsupported: nope"},
    });
}

TEST(UserFunctions, ParameterTypes) {
    // Lowercase "string" matches like String, and the first matching overload wins. A declared
    // alias or an unknown name as a parameter type accepts a string.
    expect_scripts({
        {"fun f(x: String | Null) = 1\n---\n[f(\"a\"), f(null)]", "[1,1]"},
        {"fun f(x: String | Null) = 1\n---\nf(1)", "Unsupported: no matching overload for f(1)"},
        {"fun f(x: string) = 1\nfun f(x: STRING) = 2\n---\nf(\"a\")", "1"},
        {"fun f(x: Array<Number>) = 1\n---\nf([\"a\"])", "1"},
        {"fun f(x: Array<Number>) = 1\n---\nf({})", "Unsupported: no matching overload for f({})"},
        {"type MyType = Number\nfun f(x: MyType) = 1\n---\nf(\"a\")", "1"},
        {"fun f(x: T) = 1\n---\nf(\"a\")", "1"},
        {"fun g() = 1\nfun f(x: Function) = 1\n---\n[f(g), f((y) -> y)]", "[1,1]"},
        {"fun f(x: Function) = 1\n---\nf({})", "Unsupported: no matching overload for f({})"},
        {"fun f(x: Object) = 1\n---\n[f({}), f({a: 1})]", "[1,1]"},
        {"fun f(x: Boolean) = 1\n---\nf(\"true\")",
         "Unsupported: no matching overload for f(\"true\")"},
    });
}

TEST(UserFunctions, ScopingOfFunctionsAndLambdas) {
    // With "using" rebinding y to 5, the lambda still adds its captured 1 while the header
    // function adds the caller's 5.
    expect_scripts({
        // A lambda sees the scope of its definition; a header function its caller's.
        {"var y = 1\nvar f = (x) -> x + y\n---\nusing (y = 5) f(1)", "2"},
        {"var y = 1\nfun f(x) = x + y\n---\nusing (y = 5) f(1)", "6"},
        // A var lambda sees the declarations before it, not itself.
        {"var f = (n) -> if (n == 0) 0 else f(n - 1)\n---\nf(1)", "Unsupported: f(n - 1)"},
        {"var f = (x) -> x\n---\nf(1, 2, 3)", "Unsupported: lambda(1, 2, 3)"},
        {"var f = (x) -> x\n---\nf()", "Unsupported: lambda()"},
        {"var f = (x: Number) -> x\n---\nf(\"a\")", "Unsupported: lambda(\"a\")"},
        {"var f = (a, b = a * 2) -> a + b\n---\nf(3)", "9"},
        {"var f = () -> 42\n---\nf()", "42"},
        // Function references and import aliases lead to the header function.
        {"fun g(x) = x * 2\nvar h = g\n---\n[h(4), g]", R"([8,{"__function_ref":"g"}])"},
        {"fun g(x) = x + 1\nimport g as h from m\n---\nh(1)", "2"},
        {"fun g(x) = x\nimport g as g from m\n---\ng(7)", "7"},
        // A lambda observed as data carries its parameters, body and captures.
        {"var a = 1\nfun k() = 0\nvar f = ((x) -> x + a)\n---\nf",
         R"({"__lambda":true,"params":[{"name":"x"}],"body":"x + a",)"
         R"("captures":{"a":1,"__functions":{"k":[{"params":[],"body":"0"}]}}})"},
        {"---\n() -> 42", R"({"__lambda":true,"params":[],"body":"42","captures":{}})"},
    });
}

TEST(UserFunctions, RecursionEndsWithAnError) {
    // The run's depth bound turns each endless recursion into this error: a direct call, a default
    // calling its own function, self-application and recursion under an array.
    const std::string too_deep = "Unsupported: " + std::string(kTooDeepMessage);
    expect_scripts({
        {"fun f(x) = f(x)\n---\nf(1)", too_deep.c_str()},
        {"fun f(x = f()) = x\n---\nf()", too_deep.c_str()},
        {"var g = (f) -> f(f)\n---\ng(g)", too_deep.c_str()},
        {"fun f(x) = [f(x)]\n---\nf(1)", too_deep.c_str()},
    });
}

TEST(UserFunctions, CapturesCostNoCopies) {
    // Each lambda calls the one before it; a copy of the scope per capture or
    // per call would make this quadratic in bindings at every level.
    std::string script = "var f0 = (x) -> x + 1\n";
    for (int i = 1; i < 40; ++i)
        script += "var f" + std::to_string(i) + " = (x) -> f" + std::to_string(i - 1) + "(x) + 1\n";
    script += "---\nf39(0)";
    // Forty chained calls should give 40 well within 250 ms.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_script(script), "40");
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 250);
}

TEST(TypeAliases, Expansion) {
    Scope scope;
    // Aliases that chain, objects with nested, quoted and optional fields, generics and a
    // self-alias.
    ASSERT_TRUE(apply_header_declarations(
        "type Name = String\n"
        "type A = B | Null\n"
        "type B = String\n"
        "type User = {name: String, address: {city: String}, \"q\": Number, o?: Boolean}\n"
        "type Box<T> = {value: T}\n"
        "type Pair<A, B> = {first: A, second: B}\n"
        "type Wrap<T> = {items: Array<T>, Tx: T}\n"
        "type Self = Self",
        Value(), scope));
    struct AliasCase {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"Name", "String"},
        {"Name | Null", "String | Null"},
        {"Null | Name", "Null | Name"},
        {"A", "String | Null"},
        {"User.address.city", "String"},
        {"User.age", "{name: String, address: {city: String}, \"q\": Number, o?: Boolean}.age"},
        {"User.q", "{name: String, address: {city: String}, \"q\": Number, o?: Boolean}.q"},
        {"User.o", "{name: String, address: {city: String}, \"q\": Number, o?: Boolean}.o"},
        {"Name.length", "String.length"},
        {"Box<Number>", "{value: Number}"},
        {"Box<Number>.value", "Number"},
        {"Box", "Box"},
        {"Box<Name>", "{value: Name}"},
        {"Pair<String>", "{first: String, second: B}"},
        {"Wrap<Number>", "{items: Array<Number>, Tx: Number}"},
        {"Name<Number>", "Name<Number>"},
        {"Self", "Self"},
        {"Unknown", "Unknown"},
    };
    for (const AliasCase& c : cases) {
        EvalResult<std::string> expanded = expand_type_alias(c.text, scope);
        ASSERT_TRUE(expanded) << c.text;
        EXPECT_EQ(*expanded, c.expanded) << c.text;
    }
    // An empty scope has no aliases, so the name stays as written.
    EXPECT_EQ(*expand_type_alias("Name", Scope()), "Name");
}

TEST(TypeAliases, EndlessExpansionIsAnError) {
    // Cycles, a union that names its own alias, and generics that re-expand to themselves are each
    // reported as endless.
    for (const char* header : {
             "type A = B\ntype B = A",
             "type A = A | Null",
             "type A = B<A>\ntype B<T> = T",
             "type G<T> = G<T | T>\ntype A = G<Number>",
         }) {
        Scope scope;
        ASSERT_TRUE(apply_header_declarations(header, Value(), scope)) << header;
        EvalResult<std::string> expanded = expand_type_alias("A", scope);
        ASSERT_FALSE(expanded) << header << " -> " << *expanded;
        EXPECT_EQ(expanded.error().kind, ErrorKind::Unsupported);
        EXPECT_EQ(expanded.error().message, "type alias expands without end A");
    }
}

TEST(DoAndUsing, Blocks) {
    // Inside braces, a header and body are split by "---", and inner declarations shadow outer
    // ones. A lambda made in a block keeps its bindings. Text after the closing brace, no braces
    // or no closing brace are parse errors.
    expect_scripts({
        {"---\ndo { 42 }", "42"},
        {"---\ndo   {42}", "42"},
        {"---\ndo {\n  var x = 1\n  ---\n  x + 1\n}", "2"},
        {"---\nusing (x = 5) [do { var x = 1 --- x }, x]", "[1,5]"},
        {"---\ndo { fun f(x) = x * 2 --- f(3) }", "6"},
        {"var k = 1\n---\ndo { var k = k + 1 --- do { var k = k * 10 --- k } }", "20"},
        // A lambda made in a block keeps seeing the block's declarations.
        {"var g = do { var k = 10 --- (x) -> x + k }\n---\ng(1)", "11"},
        // A block in the header: its "---" is inside braces, so it stays in the var.
        {"var x = do {\n  var y = 1\n  ---\n  y + 1\n}\nfun f(n) = do {\n  var m = n * 2\n  ---\n  "
         "m\n}\n---\n[x, f(4)]",
         "[2,8]"},
        {"---\ndo { 1 } 2", "Parse: invalid do block do { 1 } 2"},
        {"---\ndo 1", "Parse: invalid do block do 1"},
        {"---\ndo { 1", "Parse: unterminated do block"},
        {"---\ndo { var x --- 1 }", "Unsupported: header var declaration var x"},
        {"---\ndo { var x = 1 --- nope }", "Unsupported: nope"},
    });
}

TEST(DoAndUsing, Using) {
    // Bindings are applied left to right, each seeing the earlier ones, so a name may be rebound
    // from itself. Empty entries are skipped, and an inner "using" shadows the outer one only
    // within its body.
    expect_scripts({
        {"---\nusing (a = 1, b = a + 1) b", "2"},
        {"---\nusing (x: Number = 3) x", "3"},
        {"---\nusing (a = 1)", "Parse: using expression missing body"},
        {"---\nusing (a) a", "Parse: using binding missing '=' in a"},
        {"---\nusing (1 = 2) 3", "Parse: invalid using binding name 1"},
        {"---\nusing () 1", "1"},
        {"---\nusing (, a = 1,) a", "1"},
        {"---\nusing x", "Parse: invalid using expression using x"},
        {"---\nusing (a = 1", "Parse: unterminated using bindings"},
        {"---\nusing (a = nope) 1", "Unsupported: nope"},
        {"---\nusing (x = 1) [using (x = 2) x, x]", "[2,1]"},
        {"---\nusing (a = 1, a = a + 1) a", "2"},
        {"---\nusing (f = (x) -> x * 3) do { var y = f(2) --- y + 1 }", "7"},
        {"---\ndo { var y = 2 --- using (z = y * 2) z + y }", "6"},
    });
}

}  // namespace
}  // namespace lorvex
