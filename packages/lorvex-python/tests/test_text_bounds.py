"""Every text the engine builds from a value stays under 2^28 bytes: a value
that is small in memory but whose text is huge (nodes shared again and again)
ends with a clear error in each kind of built-in, and ordinary values keep
their texts."""

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from evaluation import check, unsupported

TEXT_TOO_LARGE = "text of a value exceeds 268435456 bytes"

# `d(x, n)` doubles x n times by sharing: d("ab", 40) holds 40 nodes, but its
# JSON text would take about 5 TB.
DOUBLING = "%dw 2.0\nfun d(x, n) = if (n == 0) x else d([x, x], n - 1)\n---\n"
BIG = 'd("ab", 40)'


def doubled(expression):
    return DOUBLING + expression.replace("BIG", BIG)


@pytest.mark.parametrize(
    "expression",
    [
        # Text built-ins over one value.
        "BIG splitBy \",\"",
        "capitalize(BIG)",
        "substringBefore(BIG, \"x\")",
        "BIG startsWith \"[\"",
        "isBlank(BIG)",
        "lines(BIG)",
        "BIG mapString (c) -> c",
        "BIG replace \"a\" with \"b\"",
        "BIG matches /a/",
        "BIG scan /a/",
        "\"abc\" contains BIG",
        "\"abc\" -- BIG",
        # Texts assembled from several values.
        "BIG joinBy \",\"",
        "[\"a\", BIG] joinBy \",\"",
        "toString([1, BIG])",
        "[BIG] groupBy $",
        # Interpolation and dynamic keys.
        "\"x$(BIG)y\"",
        "do { var b = BIG --- \"$b\" }",
        "{(BIG): 1}",
        # Coercions.
        "BIG as String",
        "BIG as Key",
        # Options and keys given as values.
        "write(1, BIG)",
        "[BIG, 1] distinctBy $",
        "{a: BIG} distinctBy $",
    ],
)
def test_texts_of_shared_values_end_with_the_bound_error(strict, expression):
    check(strict, doubled(expression), None, unsupported(TEXT_TOO_LARGE))


def test_write_refuses_a_json_text_past_the_bound(strict):
    # A writer visits every copy of a shared node: the run's cap refuses the
    # doubled value before the writer starts; a text just past the bound is
    # refused by the writer.
    with pytest.raises(Exception) as caught:
        strict.execute(doubled('write(BIG, "application/json")'), None)
    assert str(caught.value).endswith("run builds more than 16000000 items (raise max_values to allow more)")
    with pytest.raises(Exception) as caught:
        strict.execute('write("x" repeat 268435456, "application/json")', None)
    assert str(caught.value).endswith("JSON output exceeds 268435456 bytes")


def test_messages_show_a_value_past_the_bound_cut_short(strict):
    check(strict, doubled("upper(BIG)"), None, unsupported("cannot coerce Array [...] to string"))
    check(strict, doubled("upper(d(1, 1))"), None,
          unsupported("cannot coerce Array [Number(1), Number(1)] to string"))


def test_interpolation_of_big_texts_stops_at_the_bound(strict):
    script = 'do { var s = "x" repeat 140000000 --- sizeOf("$(s)$(s)") }'
    check(strict, script, None, unsupported("interpolated text exceeds 268435456 bytes"))
    assert strict.execute('do { var s = "x" repeat 130000000 --- sizeOf("$(s)$(s)") }', None) == 260000000


@pytest.mark.parametrize(
    "expression, expected",
    [
        ('d("ab", 2) as String', '[["ab","ab"],["ab","ab"]]'),
        ('"x$(d(1, 1))y"', "x[1,1]y"),
        ('d(1, 1) splitBy ","', ["[1", "1]"]),
        ('d("a", 1) joinBy "-"', "a-a"),
        ('[d(1, 1), "z"] joinBy "-"', "[1,1]-z"),
        ('toString([1, d(2, 1)])', "1[2,2]"),
        ('capitalize(d("ab", 1))', '["Ab","Ab"]'),
        ('[d(1, 1), d(1, 1), [1]] distinctBy $', [[1, 1], [1]]),
        ('{(d(1, 1)): 1}', {"[1,1]": 1}),
        ('write(d("a", 2), "application/json")', '[["a","a"],["a","a"]]'),
        ('d({a: 1}, 2) as String', '[[{"a":1},{"a":1}],[{"a":1},{"a":1}]]'),
        ('upper("abc") ++ lower("DEF")', "ABCdef"),
    ],
)
def test_texts_of_ordinary_values_are_unchanged(strict, expression, expected):
    check(strict, doubled(expression), None, expected)


# Orderings that compare by canonical text measure it first: a shared value
# whose text passes the bound ends the ordering with the bound error.
@pytest.mark.parametrize(
    "expression",
    [
        "[BIG, 1] orderBy $",
        "[1, BIG] orderBy $",
        "[[1], BIG, [2]] orderBy $",
        "[BIG, BIG] orderBy $",
        "[{k: 1}, {k: BIG}] orderBy $.k",
        "max([BIG, 1])",
        "min([[1], BIG])",
        "[BIG, 1] maxBy $",
        "[1, BIG] minBy $",
        "[[1], [2], BIG] maxBy $",
        'do { var a = [1, 2] --- [d(a, 30), "x"] orderBy $ }',
    ],
)
def test_orderings_of_shared_values_end_with_the_bound_error(strict, expression):
    check(strict, doubled(expression), None, unsupported(TEXT_TOO_LARGE))


ORDERINGS = [
    ('[[2], 1, "a", {a: 1}, null, true] orderBy $', ["a", 1, [2], None, True, {"a": 1}]),
    ("[{a: 2}, {a: 1, b: 0}, {b: 1}] orderBy $", [{"a": 1, "b": 0}, {"a": 2}, {"b": 1}]),
    ('[3, "b", 1, "a", [0]] orderBy $', ["a", "b", 1, 3, [0]]),
    # Equal keys keep their order.
    (
        "[{k: {a: 1}, i: 1}, {k: {a: 0}, i: 2}, {k: {a: 1}, i: 3}] orderBy $.k",
        [{"k": {"a": 0}, "i": 2}, {"k": {"a": 1}, "i": 1}, {"k": {"a": 1}, "i": 3}],
    ),
    ("[d(1, 1), [1], d(0, 2)] orderBy $", [[1, 1], [1], [[0, 0], [0, 0]]]),
    ('max([[1, 2], [1, 10], "x"])', [1, 2]),
    ("min([{b: 1}, {a: 2}, 3])", 3),
    ('max([2, "10", 3])', 3),
    ("min([true, false, null])", False),
    ("[{k: [2]}, {k: [10]}, {k: [1]}] maxBy $.k", {"k": [2]}),
    ("[{k: [2]}, {k: [10]}, {k: [1]}] minBy $.k", {"k": [10]}),
    # Of equal extremes the first stays.
    ("[{a: 1, b: 2}, {b: 2, a: 1}] maxBy $", {"a": 1, "b": 2}),
    ('[1, "1", [1]] maxBy $', [1]),
    ("[d(1, 1)] orderBy $", [[1, 1]]),
]


@pytest.mark.parametrize("expression, expected", ORDERINGS)
def test_orderings_of_ordinary_values_are_unchanged(strict, expression, expected):
    check(strict, doubled(expression), None, expected)


# Every writer write() reaches holds the bound of built texts, with the
# evaluation error every other built text gives; a text under it is written.
@pytest.mark.parametrize(
    "mime, value, name",
    [
        ("application/json", "[s, s]", "JSON"),
        ("application/yaml", "[s, s]", "YAML"),
        ("application/x-yaml", "{a: s, b: s}", "YAML"),
        ("text/markdown", "[{a: s}, {a: s}]", "Markdown"),
    ],
)
def test_every_writer_in_write_holds_the_text_bound(strict, mime, value, name):
    script = 'do {{ var s = "x" repeat {n} --- sizeOf(write({value}, "{mime}")) }}'
    message = f"{name} output exceeds 268435456 bytes"
    with pytest.raises(DataWeaveEvaluationError) as caught:
        strict.execute(script.format(n=2**27, value=value, mime=mime), None)
    assert str(caught.value).endswith(message)
    assert strict.execute(script.format(n=2**25, value=value, mime=mime), None) > 2**26
