"""Scripts that the text scanners used to misread or swallow, with the
neighbouring scripts whose reading must not change."""

import pytest

from evaluation import check, parse_error, unsupported

UNION_MATCH = 'payload match { case is String | Number -> "sn", case is Boolean -> "b", else -> "o" }'
REGEX_GUARD = "payload match { case x if x contains /(a|b)/ -> 1 else -> 2 }"
LITERAL_CASES = 'payload match { case |2020-01-01| -> "d", case |2021-01-01| -> "e", else -> "o" }'
QUOTED_CASES = "payload match { case \"a|b\" -> 1, case 'c/d' -> 2, else -> 3 }"

# In a case block, "|" opens a date literal only where an operand begins, and
# a regex literal is skipped whole.
MATCH_CASES = [
    (UNION_MATCH, 1, "sn"),
    (UNION_MATCH, "t", "sn"),
    (UNION_MATCH, True, "b"),
    (UNION_MATCH, [1], "o"),
    ('payload match { case is String|Number -> "sn", else -> "o" }', "t", "sn"),
    ('payload match { case s is String | Null -> "s", case n is Number -> n + 1 }', 2, 3),
    (REGEX_GUARD, "xbz", 1),
    (REGEX_GUARD, "xyz", 2),
    ('payload match { case m matches /(a|b)c/ -> m[1], else -> "no" }', "bc", "b"),
    ('payload match { case m matches /(a|b)c/ -> m[1], else -> "no" }', "dc", "no"),
    ("payload match { case x if x matches /a\\/b|c/ -> 1, else -> 2 }", "a/b", 1),
    # A comma inside a regex does not end the case.
    ("payload match { case x if x matches /a,b/ -> 1, else -> 2 }", "a,b", 1),
    ("payload match { case x if x matches /a,b/ -> 1, else -> 2 }", "ab", 2),
    # Date and period literal cases keep working.
    (LITERAL_CASES, "2021-01-01", "e"),
    (LITERAL_CASES, "2019-01-01", "o"),
    ('|P1D| match { case |P2D| -> "two", case |P1D| -> "one", else -> "o" }', None, "one"),
    ('payload match { case x when x == |2020-01-01| -> "day", else -> "o" }', "2020-01-01", "day"),
    # "/" after an operand divides.
    ('payload match { case x if x / 2 > 1 -> "big", else -> "small" }', 6, "big"),
    ('payload match { case x if x / 2 > 1 -> "big", else -> "small" }', 2, "small"),
    ("payload match { case x -> x / 4 }", 2, 0.5),
    # Quoted texts holding "|" or "/".
    (QUOTED_CASES, "a|b", 1),
    (QUOTED_CASES, "c/d", 2),
    (QUOTED_CASES, "x", 3),
    ('payload match { case x -> x ++ "|2020|", else -> 3 }', "a", "a|2020|"),
]


@pytest.mark.parametrize("script, payload, expected", MATCH_CASES)
def test_bars_and_regexes_in_match(strict, script, payload, expected):
    check(strict, script, payload, expected)


# A selector after a literal's closer selects as it does on a variable that
# holds the same value.
LITERAL_SELECTORS = [
    ("|2020-01-01|.year", "|2020-01-01|", ".year", 2020),
    ("|2020-01-01|.month", "|2020-01-01|", ".month", 1),
    ("|2020-01-01T10:00:00Z|.hour", "|2020-01-01T10:00:00Z|", ".hour", 10),
    ("|P1Y2M|.months", "|P1Y2M|", ".months", 2),
    ("{a: 1}.a", "{a: 1}", ".a", 1),
    ("{a: 1} .a", "{a: 1}", ".a", 1),
    ("{a: 1}.b", "{a: 1}", ".b", None),
    ("{a: {b: 2}}.a.b", "{a: {b: 2}}", ".a.b", 2),
    ("{a: 1}.*a", "{a: 1}", ".*a", [1]),
    ('{"a b": 1}."a b"', '{"a b": 1}', '."a b"', 1),
    ("{a: [1, 2]}.a[1]", "{a: [1, 2]}", ".a[1]", 2),
    ('"abc"[0]', '"abc"', "[0]", "a"),
    ("[1, 2][-1]", "[1, 2]", "[-1]", 2),
    ("[{a: 3}][0].a", "[{a: 3}]", "[0].a", 3),
]


@pytest.mark.parametrize("script, literal, selector, expected", LITERAL_SELECTORS)
def test_selectors_after_literals(strict, script, literal, selector, expected):
    check(strict, script, None, expected)
    check(strict, f"do {{ var v = {literal} --- v{selector} }}", None, expected)


# Neighbours: the literals alone, and operators around a selected literal.
LITERAL_NEIGHBOURS = [
    ("{a: 1}", None, {"a": 1}),
    ("{a: 1}.a + 1", None, 2),
    ("[{a: 1}.a, |2020-01-01|.day]", None, [1, 1]),
    ("{a: 1} ++ {b: 2}", None, {"a": 1, "b": 2}),
    ("1.5", None, 1.5),
    ("payload.a.b", {"a": {"b": 4}}, 4),
    ("(payload).a", {"a": 5}, 5),
    ('"a.b"', None, "a.b"),
]


@pytest.mark.parametrize("script, payload, expected", LITERAL_NEIGHBOURS)
def test_literal_neighbours(strict, script, payload, expected):
    check(strict, script, payload, expected)


# A quote character may be a bare option value of the output line.
OUTPUT_DIRECTIVES = [
    ("output application/csv quote='\n---\n[{a: \"x,y\", b: 1}]", "a,b\n'x,y',1\n"),
    ("output application/csv quote=\"'\"\n---\n[{a: \"x,y\", b: 1}]", "a,b\n'x,y',1\n"),
    ("output application/csv quote=`\n---\n[{a: \"x,y\"}]", "a\n`x,y`\n"),
    # The declarations after the directive are still read.
    ("output application/csv quote='\nvar x = \"v,w\"\n---\n[{a: x}]", "a\n'v,w'\n"),
    ("%dw 2.0\noutput application/csv quote=' separator=;\n---\n[{a: \"x;y\", b: 1}]", "a;b\n'x;y';1\n"),
    # Other quoted options and quotes elsewhere in the header keep their reading.
    ("output application/csv separator=\";\"\n---\n[{a: \"x;y\", b: 1}]", 'a;b\n"x;y";1\n'),
    ("output application/csv quote=\"'\" header=false\n---\n[{a: \"x,y\", b: 1}]", "'x,y',1\n"),
    ("output application/json indent=2\nvar q = \"a='\"\n---\n{q: q}", '{\n  "q": "a=\'"\n}'),
    ("output application/json\nvar q = 'a\n---\nb'\n---\nq", '"a\\n---\\nb"'),
]


@pytest.mark.parametrize("script, expected", OUTPUT_DIRECTIVES)
def test_bare_quote_in_output_directive(strict, script, expected):
    check(strict, script, None, expected)


# The result of an object constructor does not depend on whether vars were
# given: an entry the static reading would take otherwise goes the general way.
CONSTRUCTORS = [
    ("{x: payload.a-b}", {"a": 5, "b": 2}, {"x": 3}),
    ("{x: payload.a*b}", {"a": 5, "b": 2}, {"x": 10}),
    ("{x: payload.a/b}", {"a": 6, "b": 2}, {"x": 3}),
    ("{x: payload.a+1}", {"a": 5}, {"x": 6}),
    ("{x: payload.a!=5}", {"a": 5}, {"x": False}),
    ("{x: payload.a, y: upper(payload.b-c)}", {"a": 1, "b": "x", "c": "y"}, {"x": 1, "y": "X"}),
    # Neighbours: plain paths, multi-value steps, defaults.
    ("{x: payload.a, y: payload.c}", {"a": 5}, {"x": 5, "y": None}),
    ("{x: payload.*a}", {"a": 5}, {"x": [5]}),
    ('{x: payload.c default "n"}', {"a": 5}, {"x": "n"}),
    # Errors are the same on both roads.
    ("{x: payload.}", {"a": 5}, parse_error("empty path segment .")),
    ("{x: payload.a-b}", {"a-b": 5}, unsupported("b")),
]


@pytest.mark.parametrize("script, payload, expected", CONSTRUCTORS)
@pytest.mark.parametrize("variables", [None, {"unused": 1}])
def test_constructor_result_ignores_vars(strict, script, payload, expected, variables):
    check(strict, script, payload, expected, vars=variables)


# "++" and comparisons after type arguments split before the coercion.
COERCIONS = [
    ("[1] as Array<Number> ++ [2]", None, [1, 2]),
    ("[1] as Array<Array<Number>> ++ [2]", None, [1, 2]),
    ('payload as Array<String> ++ ["b"]', ["a"], ["a", "b"]),
    ("[[1] as Array<Number> ++ [2], 3]", None, [[1, 2], 3]),
    ("[1] as Array<Number> == [1]", None, True),
    ('"1" as Array<Number> ++ [2]', None, unsupported('cannot coerce String("1") to Array<Number>')),
    # Neighbours.
    ("[1] as Array<Number>", None, [1]),
    ('"5" as Number ++ "x"', None, "5x"),
    ('1 as String ++ "x"', None, "1x"),
    ("payload is Array<Number> and true", [1], True),
    ("[[1], [2]] map (x) -> x ++ [0]", None, [[1, 0], [2, 0]]),
]


@pytest.mark.parametrize("script, payload, expected", COERCIONS)
def test_concat_after_type_arguments(strict, script, payload, expected):
    check(strict, script, payload, expected)
