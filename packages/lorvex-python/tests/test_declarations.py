"""Whole scripts with headers: declarations, user functions, lambdas, type
aliases, `do` and `using`, run end to end through the native runtime."""

import time

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError
from lorvex import NativeDataWeaveRuntime
from lorvex.parser import ParseError

from conftest import UNSUPPORTED_PREFIX
from evaluation import check, smallest_cap, unsupported

PARSE_PREFIX = "DataWeave parse error: "


def run(runtime, script, payload=None, variables=None):
    return runtime.execute(script, payload, variables)


RESULTS = [
    # Directives that are read over.
    ("%dw 2.0\ninput payload application/json\n---\npayload.a", {"a": 1}, 1),
    # An input directive is read over wherever it stands, and ends the declaration before it.
    ("input payload json\n---\npayload.a", {"a": 1}, 1),
    ("var x = 1\ninput payload application/csv separator=\";\"\n---\n[x, payload.a]", {"a": 1}, [1, 1]),
    ("%dw 2.0\ninput payload application/csv quote='\nvar x = [2]\n---\nx", None, [2]),
    ("%dw 2.0\nimport dw::core::Strings\nimport * from dw::core::Arrays\n---\n1", None, 1),
    # Variables: annotations ignored, later ones see earlier ones and the payload.
    ("var x: Number = payload.n\nvar y = x * 2\n---\n{x: x, y: y}", {"n": 4}, {"x": 4, "y": 8}),
    ("var x 5\n---\nx", None, 5),
    ("var x = 1\nvar x = 2\n---\nx", None, 2),
    ("ns ns0 urn:sample:a\n---\nns0", None, "urn:sample:a"),
    # Declarations running over several lines.
    ("fun add(a,\n        b) = a + b\n---\nadd(1, 2)", None, 3),
    ("fun inc(x) =\n  x + 1\n---\ninc(1)", None, 2),
    ("var rows = [\n  1,\n  2\n]\n---\nrows", None, [1, 2]),
    # Overloads by arity and by parameter type, defaults seeing earlier parameters.
    ("fun f(x) = 1\nfun f(x, y) = 2\n---\n[f(0), f(0, 0)]", None, [1, 2]),
    ("fun f(x: Number) = \"n\"\nfun f(x: String | Null) = \"s\"\nfun f(x: Array<Number>) = \"a\"\n"
     "---\n[f(1), f(\"a\"), f(null), f([\"x\"])]", None, ["n", "s", "s", "a"]),
    ("fun f(a, b = a * 2) = a + b\n---\n[f(3), f(3, 1)]", None, [9, 4]),
    ("fun f<T>(x: T): T = x\n---\nf(5)", None, 5),
    ("fun fact(n) = if (n <= 1) 1 else n * fact(n - 1)\n---\nfact(10)", None, 3628800),
    # A header function sees its caller's scope, a lambda the scope of its definition.
    ("var y = 1\nfun f(x) = x + y\nvar g = (x) -> x + y\n---\nusing (y = 5) [f(1), g(1)]", None, [6, 2]),
    ("var base = payload.base\nvar add = (x, step = 1) -> x + step + base\n---\n[add(1), add(1, 10)]",
     {"base": 100}, [102, 111]),
    # Function references and import aliases reach the header function.
    ("fun twice(x) = x * 2\nvar t = twice\nimport twice as double from m\n---\n[t(2), double(3)]",
     None, [4, 6]),
    ("var a = 1\nvar f = (x: Number = 2) -> x + a\n---\n[f(), f(5)]", None, [3, 6]),
    # A lambda sees the caller's vars, and never shows the scope it captured.
    ("var f = () -> vars.v\n---\n[f(), f.captures, f[\"captures\"]]", None, [1, None, None]),
    # Registries are readable like any binding.
    ("type Box<T> = {value: T}\nimport upper as up from dw::core::Strings\n---\n[__types, __aliases]", None,
     [{"Box": {"params": ["T"], "body": "{value: T}"}}, {"up": "upper"}]),
    ("fun f(x: Function) = 1\nfun g() = 0\n---\n[f(g), f((x) -> x)]", None, [1, 1]),
    # A lambda captures the registries as declared before it, in the order first declared.
    ("type T = String\nimport upper as up from m\nfun f() = 1\nvar g = () -> [f(), up(\"a\"), \"x\" is T]\n"
     "fun h() = 2\ntype U = Number\n---\n[g(), __types, __functions.h]", None,
     [[1, "A", True], {"T": "String", "U": "Number"}, [{"params": [], "body": "2"}]]),
    ("fun f() = 1\nvar g = () -> f()\nfun f(x) = 2\n---\n[g(), f(1), f()]", None, [1, 2, 1]),
    # do blocks and using.
    ("---\ndo {\n  var x = 1\n  fun dbl(n) = n * 2\n  ---\n  dbl(x) + 1\n}", None, 3),
    ("var k = 1\n---\ndo { var k = k + 1 --- do { var k = k * 10 --- k } }", None, 20),
    ("var g = do { var k = 10 --- (x) -> x + k }\n---\ng(1)", None, 11),
    ("---\nusing (a = 1, b: Number = a + 1) [a, b]", None, [1, 2]),
    ("---\nusing (x = 1) [using (x = 2) x, x]", None, [2, 1]),
    ("---\nusing () payload", 7, 7),
]


@pytest.mark.parametrize("script,payload,expected", RESULTS)
def test_scripts(strict, script, payload, expected):
    variables = {"v": 1} if "captures" in script else None
    assert run(strict, script, payload, variables) == expected
    assert strict.last_execution_engine() == "native-core"


ERRORS = [
    # (script, exception, message)
    ("inputs payload json\n---\n1", DataWeaveEvaluationError, "header line inputs payload json"),
    ("var x\n---\n1", DataWeaveEvaluationError, "header var declaration var x"),
    ("var x =\n---\n1", DataWeaveEvaluationError, "multiline header var x"),
    ("var 1x = 1\n---\n1", ParseError, "invalid var name 1x"),
    ("fun f(x) x\n---\n1", DataWeaveEvaluationError, "function declaration f(x) x"),
    ("fun f<T(x) = x\n---\n1", ParseError, "invalid function name f<T"),
    ("fun f(1x) = 1\n---\n1", ParseError, "invalid function parameter 1x"),
    ("var __functions = 1\nfun g() = 1\n---\n1", ParseError, "invalid function registry"),
    ("import a as 1b from m\n---\n1", ParseError, "invalid import alias a as 1b"),
    ("import modules::Other\n---\n1", DataWeaveEvaluationError, "import line import modules::Other"),
    ("type P<A> x = A\n---\n1", ParseError, "invalid type name P<A> x"),
    ("ns ns0\n---\n1", DataWeaveEvaluationError, "namespace declaration ns0"),
    ("var a = nope\n---\n1", DataWeaveEvaluationError, "nope"),
    ("fun f(x: Number) = 1\n---\nf(true)", DataWeaveEvaluationError, "no matching overload for f(true)"),
    # A function, referenced or written as a lambda, has no data form.
    ("fun twice(x) = x * 2\nvar t = twice\n---\n[t(2), twice]", DataWeaveEvaluationError,
     "a function value cannot be written: found in an array"),
    ("var a = 1\nvar f = (x: Number = 2) -> x + a\n---\n{f: f}", DataWeaveEvaluationError,
     'a function value cannot be written: found under key "f"'),
    ("fun f(x, y = 10) = x\n---\nf(1, 2, 3)", DataWeaveEvaluationError, "no matching overload for f(1, 2, 3)"),
    ("---\ng(1)", DataWeaveEvaluationError, "g(1)"),
    ("var f = (x) -> x\n---\nf()", DataWeaveEvaluationError, "lambda()"),
    ("var f = (n) -> if (n == 0) 0 else f(n - 1)\n---\nf(1)", DataWeaveEvaluationError, "f(n - 1)"),
    ("---\ndo { 1 } 2", ParseError, "invalid do block do { 1 } 2"),
    ("---\ndo { 1", ParseError, "unterminated do block"),
    ("---\nusing (a = 1)", ParseError, "using expression missing body"),
    ("---\nusing (a) a", ParseError, "using binding missing '=' in a"),
    ("---\nusing (1 = 2) 3", ParseError, "invalid using binding name 1"),
    # Runaway recursion ends as an error, never a crash.
    ("fun f(x) = f(x)\n---\nf(1)", DataWeaveEvaluationError, "expression nested too deeply"),
    ("var g = (f) -> f(f)\n---\ng(g)", DataWeaveEvaluationError, "expression nested too deeply"),
    ("fun f(x = f()) = x\n---\nf()", DataWeaveEvaluationError, "expression nested too deeply"),
]


@pytest.mark.parametrize("script,exception,message", ERRORS)
def test_errors(strict, script, exception, message):
    with pytest.raises(exception) as caught:
        run(strict, script)
    text = str(caught.value)
    if exception is ParseError:
        assert text.startswith(PARSE_PREFIX + message + " (line: ")
    else:
        assert text == UNSUPPORTED_PREFIX + message
    assert strict.last_execution_engine() == "native-unsupported"


@pytest.mark.parametrize("body,expected", [("{a: f(2), b: y}", '{"a":4,"b":1}'), ("[f(2), y]", "[4,1]"),
                                           ("f(2) + y", "5")])
def test_rendered_json_sees_the_header(strict, body, expected):
    # The streamed JSON body and the ordinary road both run in the header's scope.
    script = f"%dw 2.0\noutput application/json\nfun f(x) = x * 2\nvar y = 1\n---\n{body}"
    assert run(strict, script) == expected


def test_lambda_chain_costs_no_scope_copies(strict):
    lines = ["var f0 = (x) -> x + 1"]
    lines += [f"var f{i} = (x) -> f{i - 1}(x) + 1" for i in range(1, 40)]
    script = "\n".join(lines) + "\n---\nf39(payload)"
    start = time.perf_counter()
    assert run(strict, script, 2) == 42
    assert time.perf_counter() - start < 5  # copied captures would grow exponentially along the chain


@pytest.mark.parametrize(
    "script",
    [
        'fun f(x) = f(x ++ x)\n---\nf("ab")',
        "fun f(x) = f(x ++ x)\n---\nf([1, 2])",
    ],
)
def test_doubling_concatenation_is_bounded(script):
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    with pytest.raises(DataWeaveEvaluationError) as raised:
        runtime.execute(script, None)
    # Each doubling binds a frame of its own: the run's cap comes first.
    assert "run builds more than 16000000 items (raise max_values to allow more)" in str(raised.value)


# A do block in a function body declares its vars at every call: typed,
# shadowing a parameter, reading an earlier var, holding a lambda, failing.
DO_BLOCK_VARS = [
    ("fun f(n) = do {\n  var m: Number = n - 1\n  var k = m * 2\n  ---\n  [m, k]\n}\n---\nf(5)", [4, 8]),
    ("fun f(n) = do {\n  var n = n + 1\n  ---\n  n\n}\n---\nf(1)", 2),
    ("fun f(n) = do {\n  var g = (x) -> x + n\n  ---\n  g(1)\n}\n---\nf(2)", 3),
    ("fun f(n) = do {\n  var m = n - 1\n  ---\n  if (n == 0) [] else [f(m)]\n}\n---\nf(3)", [[[[]]]]),
    ("fun f(n) = do {\n  var m = nosuch\n  ---\n  m\n}\n---\nf(3)", unsupported("nosuch")),
]


@pytest.mark.parametrize("script, expected", DO_BLOCK_VARS)
def test_do_block_vars_in_a_function(strict, script, expected):
    check(strict, script, None, expected)


# A var read once per run counts what a var read at every call counts (one
# whose value text holds "->", which could be a lambda).
def test_do_block_vars_count_alike():
    script = "fun f(n) = do {{\n  var m = {value}\n  ---\n  if (n == 0) [] else [f(m), f(m)]\n}}\n---\nf(7)"
    plain = smallest_cap(script.format(value='n - sizeOf("--") + 1'))
    assert plain == smallest_cap(script.format(value='n - sizeOf("->") + 1'))
