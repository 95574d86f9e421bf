"""Calls by name and lambdas: the resolution order of a call (lambda variable,
function reference or import alias, built-in table, header function), the
built-ins the core dispatches itself, lambda values with their parameters,
defaults, types and captured scope, and the bindings of lambda texts ("$", "$$",
"$$$", parameters).

Waiting for the built-ins that take lambdas over entries and folds: "$$$" and
the third parameter of an entry lambda (mapObject and the other object
built-ins), and parameter defaults of a lambda text (reduce).
"""

import pytest

from evaluation import check, not_writable, parse_error, smallest_cap, unsupported


def lambda_value(params, body, captures=None):
    return {"__lambda": True, "params": params, "body": body, "captures": captures or {}}


RESOLUTION = [
    # A variable holding a lambda is called instead of the built-in of that name,
    # and its failure is final.
    ('((a, b) -> "mine") then (indexOf) -> indexOf([1], 1)', None, "mine"),
    ("((x) -> x) then (indexOf) -> indexOf([1], 1)", None, unsupported("lambda([1], 1)")),
    # A variable holding anything else never hides a built-in.
    ("1 then (indexOf) -> indexOf([1, 2], 2)", None, 1),
    ("[5] then (to) -> to(1, 2)", None, [1, 2]),
    # A function reference redirects the call once; the target is looked up in
    # the built-ins and the header functions only, never as a variable.
    ("payload.f then (g) -> g(1, 2)", {"f": {"__function_ref": "to"}}, [1, 2]),
    ("payload.f then (g) -> g(2)", {"f": {"__function_ref": "nosuch"}}, unsupported("nosuch(2)")),
    ("payload.f then (g) -> ((x) -> x) then (h) -> g(1)", {"f": {"__function_ref": "h"}}, unsupported("h(1)")),
    # A name or a count that nothing accepts ends with the call's text; its
    # arguments are never evaluated.
    ("g(1)", None, unsupported("g(1)")),
    ("trim()", None, unsupported("trim()")),
    ("upper(1, 2)", None, unsupported("upper(1, 2)")),
    ("nosuch(1, zz)", None, unsupported("nosuch(1, zz)")),
    ("indexOf(1)", None, unsupported("indexOf(1)")),
    ("to(1, 2, 3)", None, unsupported("to(1, 2, 3)")),
    ("dw::core::Strings::upper(1)", None, unsupported("dw::core::Strings::upper(1)")),
    # Type arguments are not part of the callee.
    ("f<String>(1)", None, unsupported("f(1)")),
    ("to<Number>(1, 2)", None, [1, 2]),
    # Arguments are evaluated first to last; the first error is the call's.
    ("indexOf(nosuch, zz)", None, unsupported("nosuch")),
    ("((x, y) -> [x, y]) then (f) -> f(1, nosuch)", None, unsupported("nosuch")),
]


HEADER = "%dw 2.0\nfun f(x) = x + 1\n"

RESOLUTION_WITH_HEADER_FUNCTIONS = [
    # A lambda variable comes before a header function of the same name.
    ('fun f(x) = "fun"\nvar f = (x) -> "var"\n---\nf(1)', "var"),
    (HEADER + "---\n((x) -> x * 10) then (f) -> f(1)", 10),
    # Any other variable does not hide it.
    (HEADER + "---\n5 then (f) -> f(1)", 2),
    (HEADER + "var f = 3\n---\nf(1)", 2),
    # The built-in table comes before the header functions, for the counts it accepts.
    ('fun indexOf(a, b) = "mine"\n---\nindexOf([1], 1)', 0),
    ('fun indexOf(a) = "mine"\n---\n[indexOf([1]), indexOf([1], 1)]', ["mine", 0]),
    # A function reference or an alias redirects to the header functions, never
    # to a variable; an alias of the same name redirects nowhere.
    (HEADER + "var g = f\n---\ng(4)", 5),
    (HEADER + "---\nf then (g) -> g(4)", 5),
    (HEADER + "import f as g from m\n---\ng(1)", 2),
    ("var h = (x) -> 1\nimport h as k from m\n---\nk(1)", unsupported("h(1)")),
    ("import indexOf as indexOf from m\n---\nindexOf([1], 1)", 0),
    # A lambda bound by var sees the declarations before it, not itself.
    ("var f = (x) -> f(x)\n---\nf(1)", unsupported("f(x)")),
    # Arguments are evaluated before the overloads are looked at.
    (HEADER + "---\nf(1, nosuch)", unsupported("nosuch")),
    (HEADER + "---\nf(1, 2)", unsupported("no matching overload for f(1, 2)")),
    # Deep recursion: a parameter rebound in every frame hides the outer one,
    # and names bound far below (registries, outer vars, a lambda) stay found.
    ('var x = "outer"\nfun g(n, x) = if (n == 0) x else g(n - 1, x + 1)\n---\ng(30, 0)', 30),
    ('var x = 7\nvar h = (k) -> k * 2\nfun g(n) = if (n == 0) h(x) else g(n - 1)\n---\ng(30)', 14),
    ('fun g(n) = if (n == 0) 0 else 1 + g(n - 1)\n---\ng(25)', 25),
    # Overloads called again and again keep choosing by type and arity, and a
    # function declared anew per item sees that item.
    ('fun g(n: Number) = "num"\nfun g(s: String) = "str"\n---\n[g(1), g("a"), g(2), g("b")]',
     ["num", "str", "num", "str"]),
    ("fun g(a, b = 10) = a + b\n---\n[g(1), g(1, 2), g(3)]", [11, 3, 13]),
    ("[1, 2, 3] map ((x) -> do { fun h(y) = y * x\n---\nh(2) + h(3) })", [5, 10, 15]),
    # The same call text, met again, resolves anew each time: to a header
    # function, to a lambda parameter of that name, through a reference.
    ("fun f(x) = x + 1\nfun app(f, y) = f(y)\nfun run(y) = f(y)\n---\n"
     "[run(1), app((z) -> z * 10, 2), run(3)]", [2, 20, 4]),
    ("fun f(x) = x + 1\nfun g(x) = x * 100\n---\n[f(2), g then (f) -> f(2), f(2)]", [3, 200, 3]),
    ("fun f(x) = x + 1\n---\n[sizeOf([1]), [5] then (sizeOf) -> sizeOf([1]), sizeOf([1])]",
     [1, 1, 1]),
    # Lambdas called in turn, made anew per item, or with a default each
    # keep their own parameters, body and captured scope.
    ("var a = (x) -> x + 1\nvar b = (x) -> x * 2\n---\n[a(1), b(1), a(2), b(2)]", [2, 2, 3, 4]),
    ("(1 to 3) map (x) -> do { var g = (y) -> x + y\n---\ng(10) }", [11, 12, 13]),
    ("var h = (a, b = 2) -> a + b\n---\n[h(1), h(1, 5), h(3)]", [3, 6, 5]),
    ('var t = (n: Number) -> "num"\n---\n[t(1), t(2)]', ["num", "num"]),
    ('var t = (n: Number) -> "num"\n---\nt("a")', unsupported('lambda("a")')),
    # One call text at two places of a body, each with its own arguments.
    ("fun f(n) = if (n == 0) [] else [f(n - 1), f(n - 1)]\n---\nf(2)", [[[], []], [[], []]]),
    ("fun f(n, d) = if (n == 0) d else [f(n - 1, d + 1), f(n - 1, d * 10)]\n---\nf(2, 1)",
     [[3, 20], [11, 100]]),
]


@pytest.mark.parametrize("script, expected", RESOLUTION_WITH_HEADER_FUNCTIONS)
def test_call_resolution_with_header_functions(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize("script, payload, expected", RESOLUTION)
def test_call_resolution(strict, script, payload, expected):
    check(strict, script, payload, expected)


CORE_BUILTINS = [
    ("to(1, 3)", None, [1, 2, 3]),
    ("indexOf([1, 2, 3], 2)", None, 1),
    ("indexOf([[1]], [1])", None, 0),
    ("indexOf([1], 5)", None, -1),
    ('indexOf("añb", "b")', None, 2),
    ('indexOf("a1", 1)', None, 1),
    ('indexOf("abc", null)', None, -1),
    ("indexOf(null, 1)", None, -1),
    ('indexOf({}, "c")', None, unsupported('indexOf(Object {}, String("c"))')),
    ("lastIndexOf([1, 2, 1], 1)", None, 2),
    ('lastIndexOf("abcabc", "b")', None, 4),
    ("lastIndexOf(null, 1)", None, -1),
    ("lastIndexOf({}, 1)", None, unsupported("lastIndexOf(Object {}, Number(1))")),
    ("splitAt([1, 2, 3], 1)", None, {"l": [1], "r": [2, 3]}),
    ("[1, 2, 3] splitAt 5", None, {"l": [1, 2, 3], "r": []}),
    ("[1, 2, 3] splitAt -1", None, {"l": [], "r": [1, 2, 3]}),
    ("[1, 2] splitAt 1.9", None, {"l": [1], "r": [2]}),
    ('[1, 2] splitAt "1"', None, {"l": [1], "r": [2]}),
    ('"x" splitAt 1', None, None),
]


@pytest.mark.parametrize("script, payload, expected", CORE_BUILTINS)
def test_core_builtins(strict, script, payload, expected):
    check(strict, script, payload, expected)


LAMBDA_VALUES = [
    # A function has no data form: handed out, it is an error, never its parts.
    ("(x) -> x + 1", None, not_writable()),
    ("((x) -> x + 1)", None, not_writable()),
    ("() -> 42", None, not_writable()),
    ("(x: Number = 1) -> x", None, not_writable()),
    ("(x =) -> x", None, not_writable()),
    ("(x:) -> x", None, not_writable()),
    ("(a, , b) -> a", None, not_writable()),
    ("5 then (y) -> ((x) -> x + y)", None, not_writable()),
    # Parameters as written: defaults, types and empty pieces.
    ("((x: Number = 1) -> x) then (f) -> [f(), f(5)]", None, [1, 5]),
    ("((a, , b) -> [a, b]) then (f) -> f(1, 2)", None, [1, 2]),
    # Calls.
    ("((x) -> x + 1) then (f) -> f(2)", None, 3),
    ("(() -> 42) then (f) -> f()", None, 42),
    ("((a, b = a * 2) -> a + b) then (f) -> f(3)", None, 9),
    ("((a, b = a * 2) -> a + b) then (f) -> f(3, 4)", None, 7),
    ("((a, b = nosuch) -> a) then (f) -> f(1, 2)", None, 1),
    ("((a, b = nosuch) -> a) then (f) -> f(1)", None, unsupported("nosuch")),
    ("((x) -> x) then (f) -> f(1, 2, 3)", None, unsupported("lambda(1, 2, 3)")),
    ("((x) -> x) then (f) -> f()", None, unsupported("lambda()")),
    # The body sees its captured scope and its parameters, not the caller's names.
    ("(1 then (y) -> ((x) -> x + y)) then (f) -> (10 then (y) -> f(1))", None, 2),
    ("((x) -> $) then (f) -> 7 then f(1)", None, unsupported("$")),
    ("(5 then (x) -> (y) -> x + y) then (f) -> f(1)", None, 6),
    # Parameter types.
    ("((x: Number) -> x + 1) then (f) -> f(1)", None, 2),
    ('((x: Number) -> x + 1) then (f) -> f("1")', None, unsupported('lambda("1")')),
    ('((x: STRING) -> 1) then (f) -> f("a")', None, 1),
    ("((x: String | Null) -> x) then (f) -> f(null)", None, None),
    ("((x: String | Null) -> x) then (f) -> f(1)", None, unsupported("lambda(1)")),
    ('((x: Array<Number>) -> x) then (f) -> f(["a"])', None, ["a"]),
    ("((x: Object) -> x) then (f) -> f([])", None, unsupported("lambda([])")),
    ("((x: Function) -> 1) then (f) -> f((y) -> y)", None, 1),
    ("((x: Function) -> 1) then (f) -> f({})", None, unsupported("lambda({})")),
    ("((x: T) -> x) then (f) -> f({})", None, {}),
    # Lambdas handed in as values.
    ("payload.f then (g) -> g(2)", {"f": lambda_value([{"name": "x"}], "x * 10")}, 20),
    ("payload.f then (g) -> g(2)", {"f": {"__lambda": True, "params": "x", "body": "x"}},
     parse_error("invalid lambda parameters")),
    ("payload.f then (g) -> g(2)", {"f": {"__lambda": True, "params": [], "body": 5}}, parse_error("invalid lambda body")),
    ("payload.f then (g) -> g(2)", {"f": {"__lambda": True, "params": [5], "body": "1"}},
     parse_error("invalid lambda parameter")),
    ("payload.f then (g) -> g(2)", {"f": {"__lambda": True, "params": [{"nam": "x"}], "body": "1"}},
     parse_error("invalid lambda parameter name")),
]


@pytest.mark.parametrize("script, payload, expected", LAMBDA_VALUES)
def test_lambda_values(strict, script, payload, expected):
    check(strict, script, payload, expected)


# A function has no data form: every road that hands a value out (each
# writer, write(), the JSON body streamed straight to text, the conversion to
# Python) and every text a script builds ends with one error, and never shows
# the function's parameters, body or captured scope.
FN = "%dw 2.0\nvar secret = vars.secret\nvar f = (x) -> x + secret\nfun g(x) = x\n"
FUNCTIONS_HANDED_OUT = [
    (FN + "---\nf", not_writable()),
    (FN + "---\ng", not_writable()),
    (FN + "---\n{a: 1, f: f}", not_writable('found under key "f"')),
    (FN + "---\n{a: [1, {b: g}]}", not_writable('found under key "b"')),
    (FN + "---\n[1, [f]]", not_writable("found in an array")),
    (FN + "---\n{k: 1, k: f}", not_writable('found under key "k"')),
    (FN + "output application/json\n---\n{f: f}", not_writable('found under key "f"')),
    (FN + "output application/json\n---\n{a: 1, b: [(y) -> y]}", not_writable('found under key "b"')),
    (FN + "output application/json indent=2\n---\n{f: f}", not_writable('found under key "f"')),
    (FN + "output application/json\n---\ng", not_writable()),
    (FN + "output application/yaml\n---\n{f: f}", not_writable('found under key "f"')),
    (FN + "output application/xml\n---\n{r: {f: g}}", not_writable('found under key "f"')),
    (FN + "output application/csv\n---\n[{a: 1, f: f}]", not_writable('found under key "f"')),
    (FN + "output text/markdown\n---\n[{f: f}]", not_writable('found under key "f"')),
    (FN + "output text/plain\n---\nf", not_writable()),
    (FN + '---\nwrite({f: f}, "application/json")', not_writable('found under key "f"')),
    (FN + '---\nwrite([g], "application/yaml")', not_writable("found in an array")),
    # Texts a script builds.
    (FN + '---\n"a" ++ f', not_writable()),
    (FN + '---\ng ++ "a"', not_writable()),
    (FN + '---\n"a $(f)"', not_writable()),
    (FN + "---\nf as String", not_writable()),
    (FN + '---\n[f] joinBy ","', not_writable()),
    (FN + "---\n{(f): 1}", not_writable()),
    (FN + "output application/json\n---\n{a: 1, (g): 2}", not_writable()),
    (FN + '---\n"a" ++ [f]', not_writable("found in an array")),
    (FN + "---\n[f, g] groupBy $", not_writable()),
    # A function is one value: it has no entries, and messages name its kind.
    (FN + '---\n[f.captures, f.body, f["params"], g["__function_ref"], f.*body, f..secret]',
     [None, None, None, None, None, []]),
    (FN + "---\nkeysOf(f)", unsupported("keysOf(Function)")),
    (FN + "---\nsizeOf(g)", unsupported("sizeOf(Function)")),
    (FN + '---\nf - "body"', unsupported("object difference of Function")),
    (FN + "---\nupper(f)", unsupported("cannot coerce Function to string")),
    # Calling and passing functions is untouched.
    (FN + "---\n[f(1), g(2), [1, 2] map f($), f then (h) -> h(3), {a: f}.a then (h) -> h(4)]", [2, 2, [2, 3], 4, 5]),
    (FN + "---\n{a: 1, b: [2, {c: \"f\"}], d: |2020-01-01| + |P1D|} mapObject {($$): typeOf($)}",
     {"a": "Number", "b": "Array", "d": "Date"}),
]


@pytest.mark.parametrize("script, expected", FUNCTIONS_HANDED_OUT)
def test_functions_have_no_data_form(strict, script, expected):
    variables = {"secret": 1}
    check(strict, script, None, expected, vars=variables)
    check(strict, script, None, expected, vars=variables, render_output=False)


@pytest.mark.parametrize("leaf, output, render, expected", [
    ("(x) -> x", "", True, not_writable('found under key "a"')),
    ("(x) -> x", "output application/json\n", False, not_writable('found under key "a"')),
    # A writer's walk counts every copy first.
    ("(x) -> x", "output application/json\n", True, unsupported("run builds more than 16000000 items (raise max_values to allow more)")),
    ("1", "", False, unsupported("run builds more than 16000000 items (raise max_values to allow more)")),
])
def test_a_doubled_value_is_looked_for_functions_once_per_node(strict, leaf, output, render, expected):
    # 2^60 copies of one leaf: walked once per copy, the look would never end.
    script = f"{output}fun d(n) = if (n == 0) [{leaf}] else do {{ var x = d(n - 1) --- [x, x] }}\n---\n{{a: d(60)}}"
    check(strict, script, None, expected, render_output=render)


# A payload may carry the shape of a function value too: the result handed
# back whole, mapped, or inside what converts as one value (a date, the pairs
# of repeated keys) is refused with the same message, before any other fault
# of the result.
LAMBDA_SHAPE = {"__lambda": "x"}
PAYLOAD_FUNCTIONS = [
    ("payload", {"a": [1, LAMBDA_SHAPE]}, not_writable('found under key "a"')),
    ("payload", LAMBDA_SHAPE, not_writable()),
    ("payload map $", [{"x": 1}, {"y": {"__function_ref": "g"}}], not_writable('found under key "y"')),
    ("payload.a", {"a": {"__lorvex_temporal": "date", "value": "2020-01-01", "x": LAMBDA_SHAPE}},
     not_writable('found under key "x"')),
    ("payload", {"a": {"__lorvex_object_pairs": [{"key": "k", "value": [LAMBDA_SHAPE]},
                                                 {"key": "k", "value": 1}]}},
     not_writable('found under key "k"')),
    # A malformed marker met first still yields the function's error.
    ("payload", {"a": {"__lorvex_object_pairs": 5}, "b": LAMBDA_SHAPE}, not_writable('found under key "b"')),
]


@pytest.mark.parametrize("script, payload, expected", PAYLOAD_FUNCTIONS)
def test_function_shapes_of_a_payload_are_refused(strict, script, payload, expected):
    check(strict, script, payload, expected)
    check(strict, script, payload, expected, render_output=False)
    assert strict.last_execution_engine() == "native-unsupported"


def test_smoke_json_refuses_a_function_with_the_same_message(strict):
    with pytest.raises(NotImplementedError) as caught:
        strict.execute_smoke_json('{f: (x) -> x, n: 1}', "{}")
    assert str(caught.value) == not_writable('found under key "f"').shown


LAMBDA_TEXTS = [
    # "$" and "$$" are always bound; declared parameters besides them.
    ("5 then $ + 1", 6),
    ("5 then (x) -> x * 2", 10),
    ("5 then x -> x + 1", 6),
    ("5 then ((x) -> x)", 5),
    ("5 then $$", 0),
    ("5 then (a, b) -> [a, b, $, $$]", [5, 0, 5, 0]),
    # A third parameter of an item lambda is not bound, nor is "$$$".
    ("5 then (a, b, c) -> c", unsupported("c")),
    ("5 then $$$", unsupported("$$$")),
    # Declared names are bound after the implicit ones.
    ("5 then ($$) -> $$", 5),
    # A typed parameter binds its name; defaults are not read.
    ("5 then (x: Number) -> x + 1", 6),
    ("5 then (x = 3) -> x", 5),
    ("5 then (x, y = nosuch) -> x", 5),
    # The body sees the caller's scope of the moment.
    ("1 then (y) -> 2 then $ + y", 3),
    # A lambda text that is only a name holding a function calls it.
    ("((x) -> x) then (f) -> 5 then f", 5),
    # then skips null; onNull runs only on null.
    ("null then $ + 1", None),
    ('3 onNull "d"', 3),
    ('null onNull "d"', "d"),
    ("null onNull $", None),
]


@pytest.mark.parametrize("script, expected", LAMBDA_TEXTS)
def test_lambda_text_bindings(strict, script, expected):
    check(strict, script, None, expected)


INFIX_WORDS = [
    # then and onNull leave the lambda text untouched on the side they skip.
    ("null then nosuch(", None),
    ("5 onNull nosuch(", 5),
    ("null onNull (v) -> nosuch", unsupported("nosuch")),
    # wait neither evaluates nor checks its right operand.
    ("7 wait 100", 7),
    ("7 wait nosuch(", 7),
    # failIf evaluates its condition with "$" bound; only null and false pass.
    ("3 failIf $ > 5", 3),
    ("3 failIf null", 3),
    ("3 failIf false", 3),
    ("7 failIf $ > 5", unsupported("failIf")),
    ("3 failIf 0", unsupported("failIf")),
    ('3 failIf ""', unsupported("failIf")),
    ("3 failIf (x) -> x", unsupported("failIf")),
    ("3 failIf nosuch", unsupported("nosuch")),
    # The left operand is evaluated first, before the lambda text is read.
    ("nosuch map nosuch(", unsupported("nosuch")),
    ('"a1b2" scan /\\d/', [["1"], ["2"]]),
    ('"a" scan nosuch', unsupported("nosuch")),
]


@pytest.mark.parametrize("script, expected", INFIX_WORDS)
def test_infix_lambda_words(strict, script, expected):
    check(strict, script, None, expected)


# Parameters are bound in order, however many; a repeated name reads the
# later argument, and a lambda made in the call sees every parameter.
PARAMETER_BINDINGS = [
    ("fun f(a, b, c) = [a, b, c]\n---\nf(1, 2, 3)", [1, 2, 3]),
    ("fun f(a, b, c, d, e) = [e, d, c, b, a]\n---\nf(1, 2, 3, 4, 5)", [5, 4, 3, 2, 1]),
    ("var g = (a, b, c) -> [c, b, a]\n---\ng(1, 2, 3)", [3, 2, 1]),
    ("fun f(a, a) = a\n---\nf(1, 2)", 2),
    ("var g = (a, a) -> a\n---\ng(1, 2)", 2),
    ("fun f(a, b) = [1, 2] map ((x) -> x + a + b)\n---\nf(1, 2)", [4, 5]),
    ("fun f(a, b) = (x) -> [a, b, x]\n---\ndo {\n  var g = f(1, 2)\n  ---\n  g(3)\n}", [1, 2, 3]),
]


@pytest.mark.parametrize("script, expected", PARAMETER_BINDINGS)
def test_parameter_bindings(strict, script, expected):
    check(strict, script, None, expected)


# Untyped parameters count what typed ones, bound one by one, count: a frame
# each, and the call once more.
@pytest.mark.parametrize("untyped, typed", [
    ("fun g(n, d) = if (n == 0) [d] else [g(n - 1, d + 1), g(n - 1, d + 1)]\n---\ng(7, 0)",
     "fun g(n: Number, d) = if (n == 0) [d] else [g(n - 1, d + 1), g(n - 1, d + 1)]\n---\ng(7, 0)"),
    ("fun g(n, d, e) = if (n == 0) [d] else [g(n - 1, d + 1, e), g(n - 1, d, e)]\n---\ng(7, 0, 0)",
     "fun g(n: Number, d, e) = if (n == 0) [d] else [g(n - 1, d + 1, e), g(n - 1, d, e)]\n---\ng(7, 0, 0)"),
    ("fun f(n, k) = if (n == 0) [] else [k(n - 1, k), k(n - 1, k)]\n---\nf(7, (m, j) -> f(m, j))",
     "fun f(n, k) = if (n == 0) [] else [k(n - 1, k), k(n - 1, k)]\n---\nf(7, (m: Number, j) -> f(m, j))"),
])
def test_parameters_count_alike(untyped, typed):
    assert smallest_cap(untyped) == smallest_cap(typed)
