"""Literals, string interpolation and object keys, through execute()."""

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError
from lorvex.parser import ParseError

PARSE_PREFIX = "DataWeave parse error: "
UNSUPPORTED_PREFIX = "Native evaluator does not yet support this DataWeave feature: "


def run(runtime, body, payload=None, **kwargs):
    return runtime.execute("%dw 2.0\noutput application/json\n---\n" + body, payload, **kwargs)


@pytest.mark.parametrize(
    "body, expected",
    [
        ("1.50", "1.50"),
        ("+5", "5"),
        ("007", "7"),
        ("5.", "5.0"),
        (".5", "0.5"),
        ("1e400", "1e400"),
        ("9223372036854775808", "9223372036854775808"),
        ("-0", "-0"),
        ("[null, true, false]", "[null,true,false]"),
        ("/ab+c/", '"/ab+c/"'),
        ("|2020-01-01|", '"2020-01-01"'),
        ("|10:30:00Z|", '"10:30:00Z"'),
        ("||", '""'),
        ("'a\\\"b'", '"a\\"b"'),
        ('"a\\qb"', '"aqb"'),
        ('"tab\\there"', '"tab\\there"'),
        ("`back`", '"back"'),
    ],
)
def test_scalar_and_string_literals(strict, body, expected):
    assert run(strict, body) == expected


def test_period_literal_is_a_period(strict):
    # Rendered as JSON, a period writes its ISO text.
    assert run(strict, "|P1D|") == '"P1D"'
    assert strict.execute("output application/python\n---\n|PT1H30M|", None) == "PT1H30M"


@pytest.mark.parametrize(
    "body, expected",
    [
        ('"a$x"', '"a1"'),
        ('"a$y"', '"a$y"'),
        ('"$(x + 1)"', '"2"'),
        ('"$( (1) )"', '"1"'),
        ('"\\$x"', '"$x"'),
        ('"a$"', '"av"'),
        ('"$(\')\')"', '")"'),
        ('"cost: $5"', '"cost: $5"'),
        ('{(x): 1, "k$x": 2, name @(a: 1): 3}', '{"1":1,"k1":2,"name":{"@a":1,"#text":3}}'),
    ],
)
def test_interpolation_and_keys(strict, body, expected):
    # x is bound to 1 and $ to "v" by two nested lambdas. (An unbalanced
    # parenthesis inside a string keeps the outer parentheses, by design, so
    # such a body is evaluated on its own.)
    if "')'" in body:
        script = "output application/json\n---\n" + body
    else:
        script = 'output application/json\n---\n1 then (x) -> ("v" then (unused) -> ' + body + ")"
    assert strict.execute(script, None) == expected


@pytest.mark.parametrize(
    "body, error, message",
    [
        ('"abc\'', ParseError, PARSE_PREFIX + "unterminated string literal \"abc'"),
        ('"abc\\"', ParseError, PARSE_PREFIX + "dangling string escape"),
        ('"$(1 + 2"', ParseError, PARSE_PREFIX + "unterminated string interpolation"),
        ("{a-b: 1}", DataWeaveEvaluationError, UNSUPPORTED_PREFIX + "dynamic object key a-b"),
    ],
)
def test_literal_errors(strict, body, error, message):
    with pytest.raises(error) as raised:
        strict.execute("output application/json\n---\n" + body, None)
    assert str(raised.value).startswith(message)
