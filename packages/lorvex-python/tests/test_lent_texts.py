"""Values that leave a run keep their own texts: the header-function registry
(`__functions`) a script hands out holds its bodies and parameter defaults
after the run's own texts are gone, on every road a result takes."""

import json

import pytest

from lorvex import NativeDataWeaveRuntime
from lorvex.parser import ParseError

LONG = "xyz" * 15
# A header the run cannot keep as its own (too long to remember).
LONG_HEADER_TEXT = "q" * 5000

REGISTRY_RESULTS = [
    ("fun f(a) = a\n---\n__functions", {"f": [{"params": [{"name": "a"}], "body": "a"}]}),
    (f'fun f(a) = a ++ "{LONG}"\n---\n__functions.f[0].body', f'a ++ "{LONG}"'),
    (f'fun f(a = "{LONG}") = a\n---\n__functions.f[0].params[0].default', f'"{LONG}"'),
    # Declarations joined from several lines.
    ("fun add(a,\nb) = a + b\n---\n__functions.add[0]",
     {"params": [{"name": "a"}, {"name": "b"}], "body": "a + b"}),
    ("fun inc(x) =\n  x + 1\n---\n__functions.inc[0].body", "x + 1"),
    ("fun f(a: Number = 1, b =, c:) = a\nfun f() = 0\n---\n__functions",
     {"f": [{"params": [{"name": "a", "type": "Number", "default": "1"}, {"name": "b", "default": ""},
                        {"name": "c"}], "body": "a"},
            {"params": [], "body": "0"}]}),
    # Read through a function, a lambda that captured it, a do block's own
    # header, and many times over (the run then knows its texts by address).
    ("fun f(x) = __functions\n---\nf(1).f[0].body", "__functions"),
    ("fun f() = 1\nvar k = () -> __functions.f[0]\n---\nk()", {"params": [], "body": "1"}),
    ("%dw 2.0\n---\ndo {\n  fun g(y = 2) = y * 3\n  ---\n  __functions.g\n}",
     [{"params": [{"name": "y", "default": "2"}], "body": "y * 3"}]),
    ("%dw 2.0\n---\n(1 to 3) map do {\n  fun g(y = $) = y\n  ---\n  __functions.g[0].params[0].default\n}", ["$"] * 3),
    (f'fun f(a = "{LONG}") = a\n---\n(1 to 300) map __functions.f[0].params[0].default', [f'"{LONG}"'] * 300),
    (f'fun f(a) = a ++ "{LONG_HEADER_TEXT}"\n---\n__functions.f[0].body', f'a ++ "{LONG_HEADER_TEXT}"'),
]


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


@pytest.fixture
def runtime():
    return NativeDataWeaveRuntime(allow_legacy_fallback=False)


@pytest.mark.parametrize("script,expected", REGISTRY_RESULTS)
def test_registry_texts_outlive_the_run(runtime, script, expected):
    assert runtime.execute(script, None) == expected
    assert runtime.execute(script, None, render_output=False) == expected
    # Streamed straight to JSON text, and written by the smoke method.
    assert runtime.execute("output application/json\n" + script, None) == compact(expected)
    assert runtime.execute_smoke_json(script, "null") == compact(expected)


def test_a_later_run_does_not_see_an_earlier_runs_texts():
    # The first run's freed texts are reused by the second: a result that
    # borrowed them would show the wrong body.
    script = "fun f(a: Number = 1, b =, c:) = a\nfun f() = 0\n---\n__functions"
    first = NativeDataWeaveRuntime().execute_smoke_json("fun add(a,\nb) = a + b\n---\nadd(1, 2)", "null")
    second = NativeDataWeaveRuntime().execute_smoke_json(script, "null")
    assert first == "3"
    assert second == compact(dict(REGISTRY_RESULTS)[script])



def nested_lambdas(depth):
    body = "{k:\n x%d.}" % (depth - 1)
    for i in reversed(range(depth)):
        body = "do {\n  var f%d = (x%d) -> %s\n  ---\n  f%d(%d)\n}" % (i, i, body, i, i)
    return "%dw 2.0\n---\n" + body


@pytest.mark.parametrize("depth", [1, 10])
def test_a_place_in_a_kept_copy_is_the_scripts(runtime, depth):
    # A lambda's body is the run's copy of its text, and a lambda written in
    # it is copied from that copy: a parse error still names the script's place.
    with pytest.raises(ParseError) as caught:
        runtime.execute(nested_lambdas(depth), None)
    assert str(caught.value) == f"DataWeave parse error: empty path segment . (line: {depth + 4}, column: 4)"
