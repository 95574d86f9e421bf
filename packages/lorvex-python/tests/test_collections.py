"""The lambda-taking array built-ins: mapping, filtering, folding, grouping,
ordering, splitting and scanning. Each case runs in both forms, the call
`name(subject, lambda)` and the infix `subject name lambda`.
"""

import random
import re

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from evaluation import Fails, check, dw_object, smallest_cap, unsupported

# A failed number coercion reaches Python in the legacy engine's words.
COERCION_TEXT = (
    "You called the function '+' with these arguments, but it expects one of these combinations:\n"
    "(Number, Number)\n\nLocation:\nmain (line: 1, column: 1)"
)
COERCION_FAILURE = Fails(DataWeaveEvaluationError, re.escape(COERCION_TEXT) + r"\Z", COERCION_TEXT)

# (name, subject text, lambda text, expected)
CASES = [
    # map: results in order, nulls kept; the index is "$$" and the second parameter.
    ("map", "[1, 2, 3]", "(x, i) -> x * i", [0, 2, 6]),
    ("map", "[10, 20]", "[$, $$]", [[10, 0], [20, 1]]),
    ("map", "[1, 2]", "(x) -> null", [None, None]),
    ("map", "[]", "$ + 1", []),
    ("map", '"abc"', "$", None),
    ("map", '{"a": 1}', "$", None),
    ("map", "null", "$", None),
    # filter: truthy items of an array, truthy characters of a string.
    ("filter", '"banana"', '(c) -> c == "a"', "aaa"),
    ("filter", '"abc"', "(c, i) -> i > 0", "bc"),
    ("filter", "[1, null, 2]", "$", [1, 2]),
    ("filter", "[0, false, [], 3]", "$", [0, [], 3]),
    ("filter", '{"a": 1}', "$", None),
    ("filter", "5", "$", None),
    # reduce: without a default the first item starts the fold.
    ("reduce", "[1, 2, 3]", "(x, acc) -> acc + x", 6),
    ("reduce", "[1, 2, 3]", "(x, acc = 10) -> acc + x", 16),
    ("reduce", "[]", "(x, acc = 10) -> acc + x", 10),
    ("reduce", "[]", "(x, acc) -> acc + x", None),
    ("reduce", "[5]", "(x, acc) -> nosuch", 5),
    ("reduce", '"abc"', '(c, acc = "") -> c ++ acc', "cba"),
    ("reduce", "[1, 2, 3]", "$$ + $", 6),
    ("reduce", "[1, 2]", "(x, acc = []) -> acc ++ [x * 2]", [2, 4]),
    ("reduce", '{"a": 1}', "(x, acc = 0) -> acc + x", None),
    ("reduce", "null", "(x, acc) -> acc", None),
    # some / every: false for other kinds; over an empty array some is false, every true.
    ("some", "[1, 5]", "$ > 3", True),
    ("some", "[1, 2]", "$ > 3", False),
    ("some", "[]", "nosuch", False),
    ("some", '[5, "x"]', "$ > 3", True),
    ("some", '"abc"', "true", False),
    ("every", "[1, 2]", "$ > 0", True),
    ("every", "[1, 0]", "$ > 0", False),
    ("every", "[]", "nosuch", True),
    ('every', '[0, "x"]', "$ > 0", False),
    ("every", "null", "true", False),
    # sumBy: results as numbers, integral sums as integers.
    ("sumBy", '[{"p": 1}, {"p": 2.5}]', "$.p", 3.5),
    ("sumBy", '[{"p": 1}, {"p": 2}]', "$.p", 3),
    ("sumBy", "[]", "$", 0),
    ("sumBy", '[{"p": "2"}]', "$.p", 2),
    ("sumBy", "[true, true]", "$", 2),
    ("sumBy", "[{}]", "$.p", unsupported("expected numeric value, got Null")),
    ("sumBy", '["x"]', "$", COERCION_FAILURE),
    ("sumBy", '"12"', "$", None),
    # maxBy / minBy: the item (not its key); the earlier item wins a tie.
    ("maxBy", '[{"k": 1, "n": "a"}, {"k": 3, "n": "b"}, {"k": 3, "n": "c"}]', "$.k", {"k": 3, "n": "b"}),
    ("minBy", '[{"k": 2, "n": "a"}, {"k": 2, "n": "b"}]', "$.k", {"k": 2, "n": "a"}),
    ("minBy", "[3, 1, 2]", "$", 1),
    ("maxBy", '["b", "a", "c"]', "$", "c"),
    ("maxBy", "[]", "$", None),
    ("minBy", '{"a": 1}', "$", None),
    # groupBy: groups by key text, in first-appearance order.
    ("groupBy", '[{"t": "a"}, {"t": "b"}, {"t": "a"}]', "$.t",
     {"a": [{"t": "a"}, {"t": "a"}], "b": [{"t": "b"}]}),
    ("groupBy", '[1, "1", 2]', "$", {"1": [1, "1"], "2": [2]}),
    ("groupBy", '[null, "None"]', "$", {"None": [None, "None"]}),
    # A key groups by its text as written: a date and a period by theirs.
    ("groupBy", '[|2020-01-01|, "2020-01-01", 1.0, 1, 1.50, "1.5", |P1D|, "P1D"]', "$",
     {"2020-01-01": ["2020-01-01", "2020-01-01"], "1.0": [1.0], "1": [1], "1.50": [1.5],
      "1.5": ["1.5"], "P1D": ["P1D", "P1D"]}),
    ("groupBy", "[1, 2, 3]", "(x, i) -> i == 1", {"false": [1, 3], "true": [2]}),
    ("groupBy", '"hello"', '(c) -> c == "l"', {"false": "heo", "true": "ll"}),
    ("groupBy", '{"a": 1, "b": 2, "c": 1}', "(v) -> v", {"1": {"a": 1, "c": 1}, "2": {"b": 2}}),
    ("groupBy", '{"a": 1, "b": 2}', "(v, k, i) -> i", {"0": {"a": 1}, "1": {"b": 2}}),
    ("groupBy", "5", "$", None),
    # countBy
    ("countBy", "[1, 2, 3, 4]", "$ > 2", 2),
    ("countBy", "[]", "$", 0),
    ("countBy", '"aa"', "true", None),
    # orderBy: stable, keys by the total order of values.
    ("orderBy", "[3, 1, 2]", "$", [1, 2, 3]),
    ("orderBy", '[{"k": 1, "n": 1}, {"k": 0, "n": 2}, {"k": 1, "n": 3}]', "$.k",
     [{"k": 0, "n": 2}, {"k": 1, "n": 1}, {"k": 1, "n": 3}]),
    ("orderBy", '[true, "b", null, 2, [1], false, {"a": 1}, "a", 1]', "$",
     ["a", "b", 1, 2, [1], False, None, True, {"a": 1}]),
    # Numbers too large to read come first, in their order; equal values stay stable.
    ("orderBy", "[{k: 1e400, n: 1}, {k: 3, n: 2}, {k: -1e400, n: 3}, {k: 0.25, n: 4}, {k: 3.0, n: 5}]", "$.k",
     [{"k": float("inf"), "n": 1}, {"k": float("-inf"), "n": 3}, {"k": 0.25, "n": 4}, {"k": 3, "n": 2},
      {"k": 3.0, "n": 5}]),
    ("orderBy", "[1e400, 2, -1e400, 0.5, 1e400, \"x\", 10, 2.0]", "$",
     ["x", float("inf"), float("-inf"), float("inf"), 0.5, 2, 2.0, 10]),
    ("orderBy", "[]", "nosuch", []),
    ("orderBy", "[5]", "$", [5]),
    ("orderBy", '{"a": 1}', "$", None),
    # distinctBy: the first item per canonical key text.
    ("distinctBy", '[1, 1.0, "1", 1]', "$", [1, 1.0, "1"]),
    ("distinctBy", '[{"a": 1, "b": 2}, {"b": 2, "a": 1}]', "$", [{"a": 1, "b": 2}]),
    ("distinctBy", '{"x": 1, "y": 1, "z": 2}', "(v) -> v", {"x": 1, "z": 2}),
    ("distinctBy", '{"x": 1, "y": 1}', "(v, k) -> k", {"x": 1, "y": 1}),
    ("distinctBy", '"aab"', "$", None),
    # flatMap: arrays spliced, null dropped, anything else added whole.
    ("flatMap", "[1, 2]", "(x) -> [x, x * 10]", [1, 10, 2, 20]),
    ("flatMap", "[1, 2]", "(x) -> if (x > 1) null else x", [1]),
    ("flatMap", "[1]", '(x) -> {"a": x}', [{"a": 1}]),
    ("flatMap", "[[1], [2]]", "(x, i) -> x ++ [i]", [1, 0, 2, 1]),
    ("flatMap", "[]", "$", []),
    ("flatMap", '{"a": 1}', "$", None),
    # partition
    ("partition", "[1, 2, 3, 4]", "$ > 2", {"success": [3, 4], "failure": [1, 2]}),
    ("partition", "[]", "$", {"success": [], "failure": []}),
    ("partition", '"ab"', "$", None),
    # dropWhile / takeWhile: items after the deciding one are never evaluated.
    ("dropWhile", "[1, 2, 3, 1]", "$ < 3", [3, 1]),
    ("dropWhile", "[1, 2]", "$ < 3", []),
    ("dropWhile", '[5, "x"]', "$ < 3", [5, "x"]),
    ("dropWhile", '{"a": 1}', "true", None),
    ("takeWhile", "[1, 2, 3, 1]", "$ < 3", [1, 2]),
    ("takeWhile", '[1, 5, "x"]', "$ < 3", [1]),
    ("takeWhile", '{"a": 1, "b": 5, "c": 1}', "(v) -> v < 3", {"a": 1}),
    ("takeWhile", '{"a": 1, "b": 5, "c": 1}', '(v, k) -> k != "b"', {"a": 1}),
    ("takeWhile", '{"a": 1, "b": 2}', "(v, k, i) -> i < 1", {"a": 1}),
    ("takeWhile", '"abc"', "true", None),
    # firstWith / indexWhere / splitWhere
    ("firstWith", "[1, 5, 7]", "$ > 4", 5),
    ("firstWith", "[1, 5, 7]", "$ > 9", None),
    ("firstWith", '[5, "x"]', "$ > 4", 5),
    ("firstWith", "null", "$", None),
    ("indexWhere", "[1, 5, 7]", "$ > 4", 1),
    ("indexWhere", "[1]", "$ > 4", -1),
    ("indexWhere", "[]", "$", -1),
    ("indexWhere", "null", "$", None),
    ("splitWhere", "[1, 2, 3]", "$ == 2", {"l": [1], "r": [2, 3]}),
    ("splitWhere", "[1, 2, 3]", "$ > 5", {"l": [1, 2, 3], "r": []}),
    ("splitWhere", "[1, 2, 3]", "true", {"l": [], "r": [1, 2, 3]}),
    ("splitWhere", '{"a": 1}', "true", None),
]


def both_forms(cases):
    for name, subject, lam, expected in cases:
        yield pytest.param(f"{name}({subject}, {lam})", expected, id=f"{name}({subject}, {lam})")
        yield pytest.param(f"{subject} {name} {lam}", expected, id=f"{subject} {name} {lam}")


@pytest.mark.parametrize("script, expected", list(both_forms(CASES)))
def test_array_builtins(strict, script, expected):
    check(strict, script, None, expected)


ERRORS = [
    # The lambda's error ends the built-in; nothing partial is returned.
    ("[1, 2] map (x) -> if (x > 1) nosuch else x", unsupported("nosuch")),
    ("[1] filter nosuch", unsupported("nosuch")),
    ("[1, 2] orderBy (x) -> if (x > 1) nosuch else x", unsupported("nosuch")),
    ("[1, 2] groupBy nosuch", unsupported("nosuch")),
    ("[] distinctBy nosuch", []),
    # A collection of the wrong kind is answered without parsing or running the lambda.
    ("null map nosuch", None),
    ("5 groupBy nosuch", None),
    # reduce evaluates its default before it looks at the collection.
    ("{} reduce (x, acc = nosuch) -> acc", unsupported("nosuch")),
    ("reduce(null, (x, acc = nosuch) -> acc)", unsupported("nosuch")),
    # The subject is evaluated first, in both forms.
    ("nosuch map )(", unsupported("nosuch")),
    ("map(nosuch, )()", unsupported("nosuch")),
    # Only two arguments make a call of these built-ins.
    ("map([1])", unsupported("map([1])")),
    ("filter([1], $, 2)", unsupported("filter([1], $, 2)")),
]


@pytest.mark.parametrize("script, expected", ERRORS)
def test_array_builtin_errors(strict, script, expected):
    check(strict, script, None, expected)


BINDINGS = [
    # A lambda that is only a name holding a function calls it per item.
    ("var f = (x) -> x + 1\n---\n[1, 2] map f", [2, 3]),
    # Declared names come after the implicit ones: a first parameter "$$" is the item.
    ("[7, 8] map ($$) -> $$", [7, 8]),
    # A third parameter of an item lambda is not bound: the caller's value shows.
    ("var c = 9\n---\n[1] map (a, b, c) -> c", [9]),
    # The caller's scope is seen by the body.
    ("var k = 10\n---\n[1, 2] map $ * k", [10, 20]),
    # reduce binds "$$" and the second parameter to the accumulator, never an index.
    ("[1, 2, 3] reduce (x, acc = []) -> acc ++ [$$]", [[], [[]], [[], [[]]]]),
    ('["a", "b"] reduce (x, acc = "") -> acc ++ x', "ab"),
    # Defaults are evaluated in the caller's scope, once.
    ("var start = 100\n---\n[1, 2] reduce (x, acc = start + 1) -> acc + x", 104),
    # Types written on a parameter are no part of its name.
    ("[1, 2] map (x: Number) -> x * 2", [2, 4]),
    # Lambdas nest: the inner one sees the outer one's parameters.
    ("[[1, 2], [3]] map (row, i) -> row map (x) -> x + i", [[1, 2], [4]]),
]


@pytest.mark.parametrize("script, expected", BINDINGS)
def test_lambda_bindings(strict, script, expected):
    check(strict, script, None, expected)


def test_distinct_by_keeps_repeated_keys_of_an_object(strict):
    # An object with repeated keys is read as its pairs; a result whose keys
    # no longer repeat comes back as a dict.
    payload = dw_object(("a", 1), ("a", 2), ("b", 1))
    check(strict, "payload distinctBy (v) -> v", payload, dw_object(("a", 1), ("a", 2)))
    check(strict, "payload distinctBy (v, k, i) -> k", payload, {"a": 1, "b": 1})
    check(strict, "payload distinctBy $$$", payload, payload)


def test_fold_nesting_is_bounded(strict):
    # Each step wraps the accumulator once more: the fold ends with an error
    # long before the value could overflow the routines that walk it.
    check(strict, "(1 to 100000) reduce (x, acc = []) -> [acc]", None,
          unsupported("reduce accumulator nested deeper than 2000 levels"))
    check(strict, "(1 to 100000) reduce (x, acc = 0) -> {a: acc}", None,
          unsupported("reduce accumulator nested deeper than 2000 levels"))


# Depth counts one level per object or array a caller sees: an object whose
# keys repeat is one object, a date, period or binary a scalar, whatever its
# stored form nests; the bound falls at the same step for each.
@pytest.mark.parametrize(
    "start, step",
    [
        ("0", "{a: acc, b: 1}"),
        ("0", "{a: acc, a: 1}"),
        ("0", "[acc]"),
        ("|2020-01-01| + |P1D|", "[acc]"),
        ("|P1D| + |P1D|", "[acc]"),
        ('"hi" as Binary', "[acc]"),
        ('"hi" as Binary', "{a: acc, a: 1}"),
    ],
)
def test_fold_nesting_counts_what_a_caller_sees(strict, start, step):
    script = "sizeOf((1 to {n}) reduce (x, acc = {start}) -> {step})"
    assert strict.execute(script.format(n=2000, start=start, step=step), None) in (1, 2)
    check(strict, script.format(n=2001, start=start, step=step), None,
          unsupported("reduce accumulator nested deeper than 2000 levels"))


def test_fold_sharing_is_bounded(strict):
    # A doubling accumulator shares its nodes, but every walk of it would
    # visit each copy.
    check(strict, "(1 to 100) reduce (x, acc = 1) -> [acc, acc]", None,
          unsupported("reduce accumulator exceeds 268435456 values"))


def test_deep_fold_within_the_bound_compares_and_writes(strict):
    deep = "((1 to 1500) reduce (x, acc = []) -> [acc])"
    assert strict.execute(f"{deep} == {deep}", None) is True
    text = strict.execute(f"%dw 2.0\noutput application/json\n---\n{{a: {deep}}}", None)
    assert text.count("[") == 1501


def test_fold_of_many_items(strict):
    assert strict.execute("(1 to 20000) reduce (x, acc = 0) -> acc + x", None) == 200010000
    items = strict.execute("(1 to 2000) reduce (x, acc = []) -> acc ++ [{n: x}]", None)
    assert len(items) == 2000 and items[-1] == {"n": 2000}


# An accumulator extended with `acc ++ rest` grows in place when nothing else
# holds it. Each case runs twice: as written, and with an empty value joined in
# front, which builds a new value every step; both must agree.
GROWING_FOLDS = [
    # (header, script with ACC for the left operand, that operand, empty value, expected)
    ("", "(1 to 5) reduce (x, acc = []) -> ACC ++ [x]", "acc", "[]", [1, 2, 3, 4, 5]),
    ("", "(1 to 3) reduce (x, acc = []) -> ACC ++ [x, sizeOf(acc)]", "acc", "[]", [1, 0, 2, 2, 3, 4]),
    # The rest holds the accumulator itself: the old value must not change.
    ("", "(1 to 3) reduce (x, acc = []) -> ACC ++ [acc]", "acc", "[]", [[], [[]], [[], [[]]]]),
    # The rest holds a lambda that captured the step's scope.
    ("", "((1 to 3) reduce (x, acc = []) -> ACC ++ [() -> acc]) map ((f) -> sizeOf(f()))", "acc", "[]",
     [0, 1, 2]),
    # Replaced keys keep their first place and take the new value.
    ("", '["a", "b", "a"] reduce (x, acc = {}) -> ACC ++ {(x): sizeOf(acc)}', "acc", "{}", {"a": 2, "b": 1}),
    ("", '(1 to 3) reduce (x, acc = {}) -> ACC ++ {("k" ++ x): x}', "acc", "{}", {"k1": 1, "k2": 2, "k3": 3}),
    # The initial value and the first item are shared with names that must keep them.
    ("var start = [0]\n", "{r: [1, 2] reduce (x, acc = start) -> ACC ++ [x], s: start}", "acc", "[]",
     {"r": [0, 1, 2], "s": [0]}),
    ("var p = [[1], [2], [3]]\n", "{r: p reduce (x, acc) -> ACC ++ x, p: p}", "acc", "[]",
     {"r": [1, 2, 3], "p": [[1], [2], [3]]}),
    # "$$" is the accumulator too; a first parameter of the same name is the item.
    ("", "(1 to 3) reduce ((x, a = [0]) -> ACC ++ [$])", "$$", "[]", [0, 1, 2, 3]),
    ("", "[[1], [2]] reduce (acc, x = [0]) -> ACC ++ acc", "acc", "[]", [2, 2]),
    ("", "[[1], [2]] reduce (($$, x = [0]) -> ACC ++ [0])", "$$", "[]", [2, 0]),
    # Other kinds go the ordinary way.
    ("", '["a", "b"] reduce (x, acc = "") -> ACC ++ x', "acc", '""', "ab"),
]


@pytest.mark.parametrize("header, script, operand, empty, expected", GROWING_FOLDS)
def test_growing_fold_matches_a_copying_fold(strict, header, script, operand, empty, expected):
    grown = strict.execute(header + "---\n" + script.replace("ACC", operand), None)
    copied = strict.execute(header + "---\n" + script.replace("ACC", f"{empty} ++ {operand}"), None)
    assert grown == copied == expected


def test_growing_fold_keeps_its_bounds(strict):
    # Each step doubles the values the accumulator holds.
    check(strict, "(1 to 100) reduce (x, acc = [1]) -> acc ++ [acc]", None,
          unsupported("reduce accumulator exceeds 268435456 values"))


# Header functions and lambda variables the tables below pass by name.
NAMED = (
    "fun inc(x) = x + 1\n"
    "fun odd(x) = isOdd(x)\n"
    "fun neg(x) = 0 - x\n"
    "fun idx(x, i) = i\n"
    "fun add(x, acc) = x + acc\n"
    "fun kv(v, k) = k ++ \"=\" ++ v\n"
    "fun third(v, k, i) = i\n"
    "fun seven() = 7\n"
    "fun two(x) = x\n"
    "fun two(x, i) = i * 10\n"
    "fun isA(ch) = ch == \"a\"\n"
    "fun kvo(v, k) = {(upper(k)): v}\n"
    "fun isNum(v) = v is Number\n"
    "fun never(x) = false\n"
    "fun total(x, acc = 100) = x + acc\n"
    "var collect = (x, acc = []) -> acc + x\n"
    "var twice = (x) -> x * 2\n"
    "var below3 = (x) -> x < 3\n"
    "var pick = (v, k) -> upper(k)\n"
    "var c = 5\n"
    "var o = {a: 1}\n"
    "var ref = inc\n"
)

FUNCTIONS_BY_NAME = [
    # Every lambda-taking built-in calls a function passed by name, in both
    # forms, with as many of its arguments as the function takes.
    ("[1, 2] map inc", [2, 3]),
    ("map([1, 2], inc)", [2, 3]),
    ("[1, 2] map (inc)", [2, 3]),
    ("[5, 6] map idx", [0, 1]),
    ("[5, 6] map two", [0, 10]),
    ("[1, 2] map seven", [7, 7]),
    ("[1, 2] map twice", [2, 4]),
    ("[1, 2] map ref", [2, 3]),
    ('["a", "b"] map upper', ["A", "B"]),
    ('map(["a"], upper)', ["A"]),
    ("[1, 2, 3] filter odd", [1, 3]),
    ("filter([1, 2, 3], isOdd)", [1, 3]),
    ("[1, 2, 3] reduce add", 6),
    ("reduce([1, 2, 3], add)", 6),
    # A default of the second parameter seeds the accumulator, as in a lambda.
    ("[1, 2] reduce collect", [1, 2]),
    ("[1, 2] reduce (x, acc = []) -> acc + x", [1, 2]),
    ("reduce([1, 2], total)", 103),
    ("[] reduce total", 100),
    ("[1, 2, 3] groupBy odd", {"true": [1, 3], "false": [2]}),
    ("[3, 1, 2] orderBy neg", [3, 2, 1]),
    ("orderBy([3, 1, 2], neg)", [3, 2, 1]),
    ("[1, 2] flatMap ((x) -> [x, x]) map twice", [2, 2, 4, 4]),
    ("[[1], [2]] flatMap ((x) -> x) map inc", [2, 3]),
    ("[1, 2, 3] distinctBy odd", [1, 2]),
    ("[1, 3, 2] maxBy neg", 1),
    ("[1, 3, 2] minBy neg", 3),
    ("[1, 2] sumBy twice", 6),
    ("[1, 2, 3] every below3", False),
    ("[1, 2, 3] some below3", True),
    ("[1, 2, 3] countBy odd", 2),
    ("[1, 2, 3] partition odd", {"success": [1, 3], "failure": [2]}),
    ("[1, 2, 3] takeWhile below3", [1, 2]),
    ("[1, 2, 3] dropWhile below3", [3]),
    ("[2, 3] firstWith odd", 3),
    ("[2, 3] indexWhere odd", 1),
    ("{a: 1, b: 2} mapObject (v, k) -> {(kv(v, k)): v}", {"a=1": 1, "b=2": 2}),
    ("{a: 1, b: 2} pluck kv", ["a=1", "b=2"]),
    ("pluck({a: 1, b: 2}, third)", [0, 1]),
    ("{a: 1, b: 2} filterObject odd", {"a": 1}),
    ("{a: 1, b: 2} pluck pick", ["A", "B"]),
    ("{a: 1} someEntry odd", True),
    ('"abc" mapString upper', "ABC"),
    ('mapString("abc", upper)', "ABC"),
    ("3 then inc", 4),
    ("null onNull seven", 7),
    ("{a: [1, 2]} mapLeafValues twice", {"a": [2, 4]}),
    ("[1, 2, 3] splitWhere odd", {"l": [], "r": [1, 2, 3]}),
    ("splitWhere([2, 1], odd)", {"l": [2], "r": [1]}),
    ("{a: 1, b: 3} everyEntry odd", True),
    ("{a: 1, b: 2} mapObject kvo", {"A": 1, "B": 2}),
    ('"bab" someCharacter isA', True),
    ('someCharacter("bbb", isA)', False),
    ('"bab" everyCharacter isA', False),
    ('"bab" countCharactersBy isA', 1),
    ('"banana" substringBy isA', ["b", "n", "n", ""]),
    ('[1, "x", 2] filterArrayLeafs isNum', [1, 2]),
    ('{a: 1, b: "x"} filterObjectLeafs isNum', {"a": 1}),
    ("{a: {b: 1}} nodeExists isNum", True),
    ("1 failIf never", 1),
    ("leftJoin([1, 2], [1], odd, odd)", [{"l": 1, "r": 1}, {"l": 2}]),
    ("join([1, 2], [2, 3], inc, neg)", []),
    ("join([1, 2], [1, 2], twice, twice)", [{"l": 1, "r": 1}, {"l": 2, "r": 2}]),
    ('import camelize as cz from dw::core::Strings\n---\n["a_b"] map cz', ["aB"]),
    # Wherever the call stands: chained, inside an object or a lambda, past
    # a header function's parameter, in a do block, before an operator.
    ("[1, 2] map inc map inc", [3, 4]),
    ("{a: [1, 2] map inc}", {"a": [2, 3]}),
    ("[[1], [2]] map ($ map inc)", [[2], [3]]),
    ("(1 to 3) map twice", [2, 4, 6]),
    ("[1, 2] map inc ++ [9]", [2, 3, 9]),
    ("[1, 2] map inc default []", [2, 3]),
    ("do { var g = inc --- [1] map g }", [2]),
    ("do { fun apply(f, xs) = xs map f --- apply(inc, [1, 2]) }", [2, 3]),
    ("do { fun apply(f, xs) = xs map f --- apply(twice, [1, 2]) }", [2, 4]),
    ('{a: 1} mapObject kvo pluck kv', ["A=1"]),
    # A lambda parameter shadows a header function of its name.
    ("[5] map ((inc) -> [1] map inc)", [[5]]),
    # A name bound to any other value is that value, per item.
    ("[1, 2] map c", [5, 5]),
    ("[1] map o", [{"a": 1}]),
    ("[1, 2] map $ + c", [6, 7]),
    # A lambda variable shadows a built-in of its name.
    ('do { var upper = (s) -> s ++ "!" --- ["a"] map upper }', ["a!"]),
    # A name bound to nothing that names no function is unknown as before.
    ("[1] map nosuch", unsupported("nosuch")),
    # A function value is a Function, by typeOf and by `is`, and no Object.
    ("typeOf(twice)", "Function"),
    ("typeOf(inc)", "Function"),
    ("typeOf((x) -> x)", "Function"),
    ("twice is Function", True),
    ("inc is Function", True),
    ("twice is Object", False),
    ("o is Function", False),
    ("typeOf(o)", "Object"),
]


@pytest.mark.parametrize("script, expected", FUNCTIONS_BY_NAME)
def test_functions_passed_by_name(strict, script, expected):
    if not script.startswith("import"):
        script = NAMED + "---\n" + script
    check(strict, script, None, expected)


# Scalar keys, each as itself and as the one item of an array, which the
# general key-text road writes: the same items are kept either way.
SCALAR_KEYS = [
    '[1, 1.0, "1", 1, 10e-1, -0, 0]',
    '["2020-01-01", |2020-01-01|, "2020-01-01", "2020-01-01T00:00:00Z", |2020-01-01T00:00:00Z|]',
    '["10:00", |10:00|, |10:00:00|, "10:00:00", "10:00"]',
    '[null, "null", true, "true", false, null, true]',
    '["a\\"b", "a\\\\b", "tab\\there", "tab\\there", "é", "e\\u0301", "é"]',
    '[|P1D|, |PT24H|, "P1D", |P1D|, |PT1H|]',
]


@pytest.mark.parametrize("subject", SCALAR_KEYS)
def test_distinct_by_scalar_keys_agree_with_their_text_road(subject):
    from lorvex import NativeDataWeaveRuntime

    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    header = f"%dw 2.0\nvar xs = {subject} map {{v: $, i: $$}}\n---\n"
    alone = runtime.execute(header + "(xs distinctBy $.v).i", None)
    wrapped = runtime.execute(header + "(xs distinctBy [$.v]).i", None)
    assert alone == wrapped
    # Each list repeats a key, so some item is dropped.
    assert len(alone) < len(runtime.execute(header + "xs", None))


# Many items, their keys met a block at a time: a key's first item is kept
# wherever its repeats fall, and keys of another kind or case stay apart.
# Long keys end a block early by their size.
@pytest.mark.parametrize("make_key", [
    lambda i: (i * 7919) % 1500 if i % 3 else str((i * 7919) % 1500),
    lambda i: "x" * 20000 + str(i % 97),
    lambda i: f"User{(i * 31) % 2048}@Example.com" if i % 2 else f"user{(i * 31) % 2048}@example.com",
], ids=["numbers and texts", "long texts", "cases"])
def test_distinct_by_keeps_first_items_across_many_keys(strict, make_key):
    payload = [{"k": make_key(i), "n": i} for i in range(6000)]
    seen, expected = set(), []
    for record in payload:
        key = (type(record["k"]), record["k"])
        if key not in seen:
            seen.add(key)
            expected.append(record["n"])
    assert strict.execute("%dw 2.0\n---\n(payload distinctBy $.k).n", payload) == expected
    lowered = strict.execute("%dw 2.0\n---\n(payload distinctBy lower($.k as String)).n", payload)
    seen, expected = set(), []
    for record in payload:
        if str(record["k"]).lower() not in seen:
            seen.add(str(record["k"]).lower())
            expected.append(record["n"])
    assert lowered == expected


# Texts that agree on their first eight bytes, or differ only in length, in
# bytes past ASCII, or by a NUL: orderBy orders Strings bytewise (as their
# UTF-8 bytes), equal keys in their input order.
ORDERED_TEXTS = ["Berlin", "Berlin!", "Berlinx", "Berlin", "", "a", "a\u0000", "a\u0000b", "abcdefgh",
                 "abcdefg", "abcdefghi", "abcdefgh\u0000", "abcdefgh", "\u00e9t\u00e9", "\u00e9", "z",
                 "Zebra", "\U0001f600", "abcdefgz", "abcdefga1", "abcdefgh", "b"]


@pytest.mark.parametrize("texts", [ORDERED_TEXTS, ORDERED_TEXTS[::-1],
                                   [t * 5 for t in ORDERED_TEXTS]], ids=["as is", "reversed", "long"])
def test_order_by_orders_texts_bytewise_and_stably(strict, texts):
    payload = [{"k": t, "n": i} for i, t in enumerate(texts)]
    expected = sorted(payload, key=lambda r: r["k"].encode("utf-8"))
    assert strict.execute("%dw 2.0\n---\npayload orderBy $.k", payload) == expected


# Keys all of one plain kind take a shorter road than mixed keys. One key of
# another kind, dropped afterwards, sends the same items down the general
# road: both must give the same order, ties in input order.
ONE_KIND_KEYS = {
    "numbers": [3, 1, 2.5, -4, 0, -0.0, 1, 2**60, 2**60 + 1, 1e-300, 3, 1.0, -4, 2.5, 10**20,
                "1e3", 1000, 0.1 + 0.2, 0.3],
    "texts": ["b", "a", "abcdefgh", "abcdefg", "abcdefgh", "abcdefghi", "abcdefgh\u0000", "", "\u00e9",
              "a", "b", "Z", "x" * 31, "x" * 30 + "y", "x" * 31, "x" * 32, "x" * 31 + "\u00e9",
              "abcdefghijklmnop", "abcdefghijklmnop\u0000", "abcdefghijklmnopq", "abcdefghijklmnoq",
              "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnop\u0000z", "abcdefgh\u00e9"],
}


@pytest.mark.parametrize("keys", ONE_KIND_KEYS.values(), ids=ONE_KIND_KEYS.keys())
def test_order_by_keys_of_one_kind_agree_with_mixed_keys(strict, keys):
    keys = [float(k) if k == "1e3" else k for k in keys]
    payload = [{"k": k, "n": i} for i, k in enumerate(keys)]
    alone = strict.execute("%dw 2.0\n---\npayload orderBy $.k", payload)
    for other in ["null", "true", "[1]", '"2020-01-01"', "1e400"]:
        mixed = strict.execute(
            f"%dw 2.0\n---\n(payload ++ [{{k: {other}, n: -1}}]) orderBy $.k filter ($.n != -1)",
            payload)
        assert mixed == alone, other
    if keys is ONE_KIND_KEYS["texts"]:
        assert alone == sorted(payload, key=lambda r: r["k"].encode("utf-8"))


@pytest.mark.parametrize("seed", [1, 2])
def test_order_by_many_tied_keys_keep_their_input_order(strict, seed):
    rng = random.Random(seed)
    payload = [{"age": rng.choice([18, 19.5, 20, -3, 0]), "city": rng.choice(["Oslo", "Lima", "Rome", "Oslo2", ""]),
                "n": i} for i in range(3000)]
    script = "%dw 2.0\n---\npayload orderBy $.city orderBy $.age"
    assert strict.execute(script, payload) == sorted(payload, key=lambda r: (r["age"], r["city"]))


# Keys of few values are ranked once and their items placed by rank; keys of
# many values are sorted. Both give the stable order, around the point
# where one road gives way to the other, zeros of either sign and a
# Number's integer and decimal forms being one key.
@pytest.mark.parametrize("values", [7, 600, 700, 5000])
@pytest.mark.parametrize("kind", ["numbers", "texts"])
def test_order_by_keys_of_few_or_many_values_keep_their_input_order(strict, kind, values):
    rng = random.Random(values)
    if kind == "numbers":
        pool = [rng.choice([v, float(v)]) if v else rng.choice([0, 0.0, -0.0]) for v in range(-values // 2, values // 2)]
    else:
        pool = [f"{rng.choice(['Oslo', 'Lima', 'abcdefghijklmnop', ''])}{v}" for v in range(values)]
    payload = [{"k": rng.choice(pool), "n": i} for i in range(5000)]
    expected = sorted(payload, key=lambda r: r["k"] if kind == "numbers" else r["k"].encode("utf-8"))
    assert [r["n"] for r in strict.execute("%dw 2.0\n---\npayload orderBy $.k", payload)] == [
        r["n"] for r in expected]


def test_order_by_one_kind_counts_what_mixed_keys_count():
    def cost(keys, lam):
        items = ", ".join(f"{{k: {k}}}" for k in keys)
        return (smallest_cap(f"%dw 2.0\n---\nsizeOf([{items}] orderBy {lam})")
                - smallest_cap(f"%dw 2.0\n---\nsizeOf([{items}])"))
    numbers = ["3", "1", "2.5", "1", "-4", "0"] * 20
    texts = ['"b"', '"abcdefghij"', '"a"', '"abcdefghik"', '"b"'] * 20
    for keys in [numbers, texts]:
        # Reading a null key costs what reading any other key costs.
        assert cost(keys, "$.k") == cost(["null"] + keys[1:], "$.k")


# An ordered Array that nothing else holds gives its items up to the result;
# one a variable, the payload, an accumulator or a key still holds stays whole.
HELD = [{"k": k, "n": n} for n, k in enumerate(["b", "a", "c", "a", "b"])]
BY_K = sorted(HELD, key=lambda r: r["k"])
BY_N_DOWN = HELD[::-1]


@pytest.mark.parametrize("script, expected", [
    ("do { var a = payload map $ --- [a orderBy $.k, a] }", [BY_K, HELD]),
    ("do { var a = payload map $ --- [(a map $) orderBy $.k, a] }", [BY_K, HELD]),
    ("[payload orderBy $.k, payload]", [BY_K, HELD]),
    ("do { var a = payload map $ --- [a orderBy $.k orderBy -$.n, a] }", [BY_N_DOWN, HELD]),
    ("do { var a = (payload map $) orderBy $.k --- [a orderBy -$.n, a] }", [BY_N_DOWN, BY_K]),
    ("[1, 2] map (x) -> [(payload map $) orderBy $.k, payload][x - 1]", [BY_K, HELD]),
    ("do { var a = payload reduce ((x, acc = []) -> (acc + x) orderBy $.k) --- [a, payload] }",
     [BY_K, HELD]),
    ("do { var a = [payload map $] --- [a[0] orderBy $.k, a[0]] }", [BY_K, HELD]),
    ("[(payload map $) orderBy $ map $.k, payload]", [["a", "a", "b", "b", "c"], HELD]),
])
def test_order_by_leaves_every_held_array_whole(strict, script, expected):
    assert strict.execute("%dw 2.0\n---\n" + script, HELD) == expected


def test_order_by_keys_read_past_the_small_indexes(strict):
    # Past 4096 items an index is a text to make; bodies that read it and
    # bodies that do not, with items no plan answers among them, agree with
    # their evaluated twins.
    payload = [{"k": (i * 7919) % 5003} for i in range(5000)] + ["text", 3]
    for body in ["$.k", "(x, i) -> -i", "(x, i) -> x.k default i"]:
        planned = strict.execute(f"%dw 2.0\n---\npayload orderBy ({body})", payload)
        lam = body if "->" in body else f"(x) -> {body.replace('$', 'x')}"
        params, rest = lam.split("->", 1)
        assert planned == strict.execute(f"%dw 2.0\n---\npayload orderBy ({params}-> [{rest}][0])", payload)
    assert [r["k"] for r in planned if isinstance(r, dict)] == sorted(r["k"] for r in payload[:5000])


DISTINCT_KEYS = [
    ["a", "b", "a", "A", "", "", "a "],
    ['say "hi"', "say \\hi", 'say "hi"', "tab\there", "tab\there", "line\nfeed", "\u00e9", "\u00e9"],
    ["2020-01-01T10:00:00Z", "2020-01-01T10:00Z", "2020-01-01T11:00:00+01:00", "2020-01-01", "10:00"],
    ["x" * 300, "x" * 300 + "y", "x" * 300, "x" * 255, "x" * 256, "x" * 257, "x" * 256],
    ["1", 1, "true", True, "null", None, "1.0", 1.0],
    # A control, quote or backslash at each place of an eight-byte word, and past it.
    [p + c + q for c in ['"', "\\", "\n", "\u001f", " ", "~", "\u00e9"] for p in ["", "abcdefg", "abcdefgh"]
     for q in ["", "x", "n"]] * 2,
    # One key's text is written over the last one's: long, dated, escaped and short in turn.
    ["x" * 300, "x", "2020-01-01", "x", 'q"', [1, "x"], "q", "x" * 300, "2020-01-01T00:00:00", 'q"', "x"],
]


@pytest.mark.parametrize("word", ["distinctBy", "orderBy", "groupBy"])
@pytest.mark.parametrize("body", ["(r) -> lower(r.e)", "(r) -> upper(r.e) ++ lower(r.n)"])
def test_keys_by_case_count_what_evaluation_counts(word, body):
    # A twin adds the same count per item whatever its body, as a body no
    # plan takes shows; keys that repeat, differ in case or already match it.
    items = "[" + ", ".join(f'{{e: "{e}", n: "n{i % 3}"}}' for i, e in
                            enumerate(["A@x.io", "a@x.io", "b@x.io", "B@X.IO", "\u00c9@x.io"] * 8)) + "]"
    reference = "(r) -> do { --- r.e }"

    def cap(lam):
        return smallest_cap(f"%dw 2.0\n---\nsizeOf({items} {word} ({lam}))")

    def twin(lam):
        params, rest = lam.split("->", 1)
        return f"{params}-> [{rest}][0]"

    assert cap(twin(body)) - cap(body) == cap(twin(reference)) - cap(reference)


@pytest.mark.parametrize("keys", DISTINCT_KEYS, ids=["plain", "escaped", "dates", "long", "kinds", "escapes by place", "in turn"])
def test_distinct_by_keeps_the_first_of_each_equal_key(strict, keys):
    # The reference keeps an item unless an earlier kept one is `==` to it.
    by_equality = "payload reduce ((x, acc = []) -> if (acc some ($ == x)) acc else acc + x)"
    expected = strict.execute(f"%dw 2.0\n---\n{by_equality}", keys)
    assert strict.execute("%dw 2.0\n---\npayload distinctBy $", keys) == expected
    records = [{"k": k, "n": i} for i, k in enumerate(keys)]
    kept = strict.execute("%dw 2.0\n---\npayload distinctBy $.k", records)
    assert [r["k"] for r in kept] == expected


# The infix forms of filter, groupBy and orderBy take over an array nobody
# else holds and move its items; an array a name holds too is shared, and
# stays whole. Either way the result, the error and the count are the call
# form's, which never takes its subject over.
TAKING_LAMBDAS = ["($.v mod 3) == 1", "($.v mod 3)", "(x) -> x.w[0] > 2",
                  "(x) -> if (x.v == 4) fail('stop at ' ++ x.v) else x.v", "(x) -> x.q.r"]


@pytest.mark.parametrize("name", ["filter", "groupBy", "orderBy"])
@pytest.mark.parametrize("lam", TAKING_LAMBDAS)
def test_builtins_taking_their_subject_agree_with_the_call_form(strict, name, lam):
    def run(script):
        try:
            return ("ok", strict.execute(f"%dw 2.0\n---\n{script}", None))
        except DataWeaveEvaluationError as error:
            return ("error", str(error))

    items = "((1 to 7) map {v: $, w: [$, {k: $}], q: if ($ == 6) null else {r: $}})"
    called = run(f"{name}({items}, {lam})")
    assert run(f"{items} {name} {lam}") == called
    held = run(f"do {{ var xs = {items}\n---\n[xs {name} {lam}, xs] }}")
    assert held == (called if called[0] == "error" else ("ok", [called[1], run(items)[1]]))

    def cap(script):
        return smallest_cap(f"%dw 2.0\n---\nsizeOf({script})")

    if called[0] == "ok":
        assert cap(f"{items} {name} {lam}") == cap(f"{name}({items}, {lam})")
