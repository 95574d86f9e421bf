"""The evaluator's forms: precedence and grouping, truthiness, and how a text ends
when it is empty, when nothing accepts it, or when it nests too deeply."""

import pytest

from conftest import nested_lists
from evaluation import check, not_writable, parse_error, unsupported

GROUPING = [
    # Multiplicative binds tighter than additive; both group to the left.
    ("1 + 2 * 3", None, 7),
    ("(1 + 2) * 3", None, 9),
    ("2 * 3 + 4 * 5", None, 26),
    ("10 - 2 - 3", None, 5),
    ("12 / 2 / 3", None, 2),
    # A leading minus negates its own operand only.
    ("-1 + 2", None, 1),
    ("-x * 2 + 1", {"x": 3}, -5),
    ("1 - -1", None, 2),
    ("- 2 * 3", None, -6),
    ("-(1 + 2)", None, -3),
    ("-payload.a", {"a": 4}, -4),
    ("--1", None, unsupported("--1")),
    # Comparisons are looser than arithmetic and group to the left.
    ("1 + 1 == 2", None, True),
    ("1 < 2 == true", None, True),
    ("1 == 1 == true", None, True),
    ("[3, 1] indexOf 1 + 1", None, 2),
    # "or" splits before "and" wherever it stands; "not " takes the whole rest,
    # "!" only its operand.
    ("false and true or true", None, True),
    ("true or false and false", None, True),
    ("1 == 1 and 2 > 3", None, False),
    ("not true or true", None, False),
    ("not false and false", None, True),
    ("!false and false", None, False),
    ("!true or true", None, True),
    # The right side of "or" and "and" runs only when it decides.
    ("true or nosuch", None, True),
    ("false and nosuch", None, False),
    ("false or nosuch", None, unsupported("nosuch")),
    ("true and nosuch", None, unsupported("nosuch")),
    # Keyword forms take their first keyword and group to the right.
    ("null default null default 2", None, 2),
    ("payload.a default 1 + 1", {"a": 5}, 5),
    ("payload.a default 1 + 1", {}, 2),
    ("1 + 1 to 2 + 2", None, [2, 3, 4]),
    # if/else: the else part runs to the end; an else-if chain needs nothing more.
    ("if (false) 1 else 2 + 10", None, 12),
    ("(if (true) 1 else 2) + 10", None, 11),
    ("if (false) 1 else if (true) 2 else 3", None, 2),
    ("if (true) 1 else nosuch", None, 1),
    ("if (nosuch) 1 else 2", None, unsupported("nosuch")),
    ("if (true) 1 else 2 then $ + 1", None, 1),
    # Lambda words bind looser than "to" and arithmetic, tighter than "++",
    # and group to the left.
    ("1 to 3 then $", None, [1, 2, 3]),
    ("3 then $ + 1 then $ * 2", None, 8),
    ("[1] ++ 2 then [$]", None, [1, 2]),
    ("5 then [$] ++ [0]", None, [5, 0]),
    ("5 then (x) -> [x] ++ [x]", None, [5, 5]),
    # A top-level ":" makes a braceless object, unless a lambda word comes before it.
    ("a: 1, b: 2", None, {"a": 1, "b": 2}),
    ("a: 1 then $", None, {"a": 1}),
    ("payload then a: $", 7, {"a": 7}),
    # Outer parentheses go, however many.
    ("((5))", None, 5),
    ("( ( [1] ) )", None, [1]),
    # Forms of their own.
    ('compose "a b  c"', None, "a%20b%20%20c"),
    ("ARRAY_TYPE", None, "ARRAY_TYPE"),
    ("ATTRIBUTE_TYPE", None, "ATTRIBUTE_TYPE"),
    ('"a$(1 + 1)b"', None, "a2b"),
    ("a", {"a": 5}, 5),
    ("[1, 2, 3] indexOf 3", None, 2),
    ('"abcb" lastIndexOf "b"', None, 3),
    ("[1, 2, 3] splitAt 1", None, {"l": [1], "r": [2, 3]}),
    ("(x) -> x + 1", None, not_writable()),
]


@pytest.mark.parametrize("script, payload, expected", GROUPING)
def test_forms_and_their_grouping(strict, script, payload, expected):
    check(strict, script, payload, expected)


# Null and false are false; every other value, marker objects included, is true.
TRUTHINESS = [
    ("null", False),
    ("false", False),
    ("true", True),
    ("0", True),
    ('""', True),
    ("[]", True),
    ("{}", True),
    ("payload", True),
]


@pytest.mark.parametrize("value, truthy", TRUTHINESS)
@pytest.mark.parametrize(
    "template, negated",
    [
        ("if (V) true else false", False),
        ("not V", True),
        ("!V", True),
        ("V or false", False),
        ("true and V", False),
        ("[1][?(V)] == [1]", False),
    ],
)
def test_truthiness(strict, value, truthy, template, negated):
    payload = {"__lorvex_binary": []}
    check(strict, template.replace("V", value), payload, truthy != negated)


@pytest.mark.parametrize("script", ["", "   ", "\t\n", "()", "( )", "(())", "[1, ()]", "{a: ()}", "1 then ()"])
def test_empty_expression(strict, script):
    check(strict, script, None, parse_error("empty expression"))


# A text that no form accepts ends with its whole normalised text as the message.
ENDINGS = [
    ("x", None, "x"),
    ("  ( nosuch )  ", None, "nosuch"),
    ("a", [1], "a"),
    ("a b", {"a": 1}, "a b"),
    ("5 +", None, "5 +"),
    ("+ 5", None, "+ 5"),
    ("*", None, "*"),
    ("dw::core::Strings::upper(1)", None, "dw::core::Strings::upper(1)"),
    ("vars", None, "vars"),
    # A form that applies returns the first error of its parts, its left
    # operand being evaluated first.
    ("1 + nosuch * 2", None, "nosuch"),
    ("[1, nosuch, zz]", None, "nosuch"),
    ("nosuch as String", None, "nosuch"),
    ("nosuch is Number", None, "nosuch"),
    ("nosuch update { case .a -> 1 }", None, "nosuch"),
    ("nosuch >> 1", None, "nosuch"),
    ("nosuch matches /a/", None, "nosuch"),
    ('nosuch replace "a" with "b"', None, "nosuch"),
    ('replace(nosuch, "a") with "b"', None, "nosuch"),
    ("nosuch mod 2", None, "nosuch"),
    ("nosuch map $", None, "nosuch"),
    ("1 then nosuch", None, "nosuch"),
]


@pytest.mark.parametrize("script, payload, message", ENDINGS)
def test_unsupported_endings(strict, script, payload, message):
    check(strict, script, payload, unsupported(message))


TOO_DEEP = unsupported("expression nested too deeply")


@pytest.mark.parametrize(
    "script",
    [
        "[" * 100_000 + "]" * 100_000,
        "(" * 100_000 + "1" + ")" * 100_000,
        "{a: " * 100_000 + "1" + "}" * 100_000,
        "[" * 50_000 + "(" * 50_000 + "1" + ")" * 50_000 + "]" * 50_000,
        "5 then " * 3_000 + "$",
        # A lambda that calls itself without end.
        "((f) -> f(f)) then (g) -> g(g)",
        # Long operator chains nest one level per operator; they end as quickly.
        "1" + " + 1" * 50_000,
        "- " * 50_000 + "1",
        "true" + " and true" * 50_000,
        "[1]" + " ++ [1]" * 50_000,
    ],
    ids=["arrays", "parentheses", "objects", "mixed", "lambda-words", "recursion", "plus", "minus", "and",
         "concat"],
)
def test_nesting_beyond_the_bound_is_an_error(strict, script):
    check(strict, script, None, TOO_DEEP)
    # The runtime is unharmed and serves the next call.
    check(strict, "1 + 1", None, 2)


def test_nesting_within_the_bound_evaluates(strict):
    assert strict.execute("[" * 500 + "]" * 500, None) == nested_lists(500)
    check(strict, "(" * 1_500 + "1" + ")" * 1_500, None, 1)
    check(strict, "1" + " + 1" * 1_500, None, 1_501)
    check(strict, "[0]" + " ++ [1]" * 1_000, None, [0] + [1] * 1_000)
    check(strict, "((f, n) -> if (n == 0) 0 else 1 + f(f, n - 1)) then (g) -> g(g, 200)", None, 200)
