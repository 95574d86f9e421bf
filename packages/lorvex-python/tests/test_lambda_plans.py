"""Fast plans of simple lambda bodies never change a result.

A lambda-taking built-in runs a simple body (a path, `upper` or `lower` of a path, an
object literal of paths, a comparison with a number, text or null, ...) as a plan, and joins
of paths and literals, folds `acc + path` and `mapObject` entries by shortcuts,
without evaluating text. Each case here runs a body that way and as its twin,
the same body wrapped so that no plan or shortcut accepts it (`[BODY][0]`), and
asserts the same result, or the same error (class and message). The items are
chosen where a plan could go wrong: key steps on arrays, strings, dates and XML
elements, index steps on strings and objects, repeated keys, numbers past the
exact range, literals with escapes, names the evaluator answers itself.
"""

import datetime
import re

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError
from lorvex.parser import ParseError

from evaluation import smallest_cap

XML_ELEMENT = 'read("<r><a id=\\"7\\">x</a><n>t</n></r>", "application/xml").r'

# Subjects as script text, so that dates, XML and repeated keys can be items.
ITEMS = {
    "records": '[{a: 1, n: "ann", x: {a: 2}, l: [{v: 1}, {v: 2}]}, '
               '{a: 2, n: "bo", x: {a: 3}, l: [{v: 3}]}, {a: 3, n: "cy", x: {a: 1}, l: []}]',
    "key steps on arrays": '[{x: [{a: 1}, {a: 2}], a: [1, 2]}, {x: [{a: false}], a: []}, {x: [], a: [true]}]',
    "mixed kinds": '[{a: 1, n: null}, {a: "2", n: [1]}, {a: true, n: {k: "v"}}, {a: null}, {}, '
                   '{a: [1], n: 3}, {a: {b: 1}}, "ada", 7, null]',
    "dates": "[{a: |2020-01-02|, n: |P1D|, x: {a: |2019-05-06|}}, "
             "{a: |2021-03-04|, n: |10:00:00|, x: {a: |2018-01-01|}}, {a: |2019-12-31|, x: {a: 1}}]",
    "xml and repeated keys": f"[{XML_ELEMENT}, {{a: 1, a: 2, n: \"m\"}}, {{a: 3, n: \"z\"}}]",
    "index steps": '[{a: {b: 1, c: 2}, n: "xy"}, {a: [5, 6], n: "ab"}, {a: "xy", n: "cd"}, ["ada"]]',
    "big numbers": '[{a: 9007199254740993, l: [{v: 9223372036854775807}, {v: 9223372036854775807}]}, '
                   '{a: 9007199254740992, l: [{v: 0.5}, {v: "2"}]}, {a: 12345678901234567890, l: [{v: 1e308}, {v: 1e308}]}]',
    "strings": '["ada", "bob", "ae", "cd"]',
    "cased texts": '[{n: "Ann", a: "\u00c0B"}, {n: "ann", a: "stra\u00dfe"}, {n: "\u039f\u0394\u039f\u03a3", a: 1.5e2}, '
                   '{n: "A-1@B.C", a: true}, {n: |2020-01-01|, a: "a-1@b.c"}]',
    # A missing key is null unless a key of that local name answers for it.
    "missing and local-name keys": '[{a: 1, n: "p"}, {n: "q"}, {"@a": 2, "x:n": "r"}, {"{u}a": 3}, '
                                   '{x: {}, l: []}, {x: {"@a": 4}, n: null}]',
    # Keys in another order from item to item, absent, or past a small object's count.
    "keys out of order": '[{a: 1, n: "p"}, {n: "q", a: 2}, {x: 0, y: 0, n: "r", a: 3}, {n: "s"}, {a: 4}, '
                         '{"x:a": 5, n: "t"}, ({n: "v", a: 5, l: []} - "a"), '
                         '{k1: 1, k2: 2, k3: 3, k4: 4, k5: 5, k6: 6, k7: 7, k8: 8, k9: 9, k10: 0, k11: 1, '
                         'k12: 2, n: "w", a: 6}, {a: 7, n: "x"}]',
    "failing elements": '[{l: [{v: 3}, {v: "a"}, {v: {}}], x: [{a: 1}, {a: true}, {a: null}]}, '
                        '{l: [{v: [1]}, {v: |P1D|}], x: [{a: "x"}]}, {l: [{v: 2}, {}], x: [{}]}]',
}

# Item bodies, each run planned and as its twin over every subject above.
ITEM_BODIES = [
    # Paths.
    "$.a", "$.x.a", "$[0]", "$.a[1]", "$.a.year", "$.x.a.year", "(x) -> x.a", "(x, i) -> i",
    "$$", "$", "$.n", "$.a[0]",
    # upper of a path, with a default literal.
    "upper($.n)", "upper($.a)", "upper($[0])", "upper($.n default 'none')",
    "upper($.n default \"a\\tb\\n\")", "upper($.n default \"a$(1)b\")",
    "upper($.n default 'x') ++ upper('y')",
    "lower($.n)", "lower($.a)", "lower($.n default 'NONE')", "lower(upper($.n))",
    # Sums of mapped paths.
    "sum($.l map $.v)", "sum($.l map (e) -> e.v)", "sum($.x map $.a)", "sum($.l map (e, i) -> i)",
    # Filters then maps.
    "$.l filter ($.v > 1) map $.v", "$.l filter ($.v == 1) map $$", "$.l filter ($.v != 2) map ((e) -> e.v)",
    "$.x filter ($.a > 1) map $.a", "$.l filter ((e, i) -> i > 0) map $.v",
    "$.l filter ($.v < inf) map $.v", "$.l filter ($.v < 1e400) map $.v",
    # Comparisons with a literal.
    "$.a > 1", "$.a >= 2", "$.a == 1", "$.a != 2", "$.a == true", "$.a == false", "$.x.a < 3",
    "$.a > 9007199254740992", "$.a < 1.5", "$ > 4",
    "$ != null", "$.a == null", "$.n != null", "$.x.a == null", "$.a > null",
    # ... with a text: dates and values under metadata compare as their text.
    '$.n == "ann"', "$.n != 'bo'", '$.a == "2"', '$.a == "2020-01-02"', '$.n == "P1D"', '$ == "ada"',
    '$.n > "b"', '$.a <= "2019-12-31"', '$.n == "a\tb"', '$.x.a == "2019-05-06"',
    # Object literals of such bodies.
    "{a: $.a, n: $.n}", "{a: $.a, a: $.n}", "{`k`: $.a}", "{'q': $.x.a, o: {p: $.a}}",
    "{a: $.a == true, u: upper($.n)}", "{a-b: $.a}", "{a: $.a,, b: $.n}", "{a: $.a, }",
    "{i: $$, s: sum($.l map $.v)}", "{\"k\\n\": $.a}",
    # Coercions next to what a plan reads: the operator applies to the coerced value.
    "$.a as Number > 1", "$.n as String ++ \"!\"", "{a: $.a as String, n: $.n}",
]

ITEM_BUILTINS = [
    "map", "filter", "some", "every", "sumBy", "countBy", "flatMap", "groupBy", "orderBy",
    "distinctBy", "partition", "dropWhile", "takeWhile", "firstWith", "indexWhere", "splitWhere",
]

# The bodies every item built-in runs; `map` runs all of ITEM_BODIES.
BUILTIN_BODIES = [
    "$.a", "$.x.a", "$[0]", "$.a.year", "(x) -> x.a", "$$", "upper($.n)",
    "upper($.n default 'none')", "lower($.n)", "lower($.n default 'NONE')", "sum($.l map $.v)", "$.a > 1", "$.a == true", "{a: $.a, n: $.n}",
    '$.n == "ann"', '$.a == "2020-01-02"', "$ != null", "$.n == null",
]


def twin_of(body):
    """The body wrapped so that no plan, shortcut or mapObject fast path takes it."""
    params = re.match(r"\(([^()]*)\)\s*->", body)
    if not params:
        return f"[{body}][0]"
    return f"{params.group(0)} [{body[params.end():]}][0]"


def outcome(runtime, script, header="output application/json\n", payload=None):
    try:
        return ("ok", runtime.execute(f"%dw 2.0\n{header}---\n{script}", payload))
    except (DataWeaveEvaluationError, ParseError) as error:
        # A twin is a few characters longer: positions in the script may move.
        return ("error", type(error).__name__, re.sub(r" \(line: \d+, column: \d+\)", "", str(error)))


def assert_agrees(runtime, make_script, body, header="output application/json\n"):
    planned = outcome(runtime, make_script(body), header)
    assert planned == outcome(runtime, make_script(twin_of(body)), header), planned


@pytest.mark.parametrize("subject", ITEMS.values(), ids=ITEMS.keys())
@pytest.mark.parametrize("body", ITEM_BODIES)
def test_map_bodies_agree_with_evaluation(strict, body, subject):
    assert_agrees(strict, lambda lam: f"{subject} map ({lam})", body)


@pytest.mark.parametrize("subject", ITEMS.values(), ids=ITEMS.keys())
@pytest.mark.parametrize("body", BUILTIN_BODIES)
@pytest.mark.parametrize("builtin", ITEM_BUILTINS)
def test_item_builtins_agree_with_evaluation(strict, builtin, body, subject):
    assert_agrees(strict, lambda lam: f"{builtin}({subject}, {lam})", body)
    assert_agrees(strict, lambda lam: f"{subject} {builtin} ({lam})", body)


@pytest.mark.parametrize("subject", ITEMS.values(), ids=ITEMS.keys())
@pytest.mark.parametrize("body", BUILTIN_BODIES)
@pytest.mark.parametrize("join", ["join", "leftJoin", "outerJoin"])
def test_join_keys_agree_with_evaluation(strict, join, body, subject):
    # Each side's key read by the same body, on the subject against itself reversed.
    assert_agrees(strict, lambda lam: f"{join}({subject}, {subject}[-1 to 0], {lam}, {lam})", body)


@pytest.mark.parametrize("subject", ITEMS.values(), ids=ITEMS.keys())
@pytest.mark.parametrize("body", BUILTIN_BODIES)
def test_then_agrees_with_evaluation(strict, body, subject):
    # Each item once, as the value that `then` hands its lambda.
    assert_agrees(strict, lambda lam: f"{subject} map (item) -> item then ({lam})", body)


@pytest.mark.parametrize("body", ["upper($)", "upper($ default 'x')", "lower($ default 'X')", "$.a",
                                  "$ == true"])
def test_on_null_agrees_with_evaluation(strict, body):
    assert_agrees(strict, lambda lam: f"null onNull ({lam})", body)


# Names a plan would otherwise read as the item: the evaluator answers them
# before it looks at the lambda's bindings.
NAMED_ITEMS = '[{x: 1, a: {b: 2}}, {x: 2, a: {b: 3}}, {x: 3, a: {b: 4}}]'
NAME_BODIES = [
    "(payload) -> payload.x", "(x) -> x.x", "(x, payload) -> payload", "(null) -> null",
    "(upper) -> upper(upper.a)", "(x) -> upper(x.x)", "($$) -> $$.x", "(x, $) -> $", "(x, x) -> x.x",
    "(x) -> x.a.b > 2", "(x) -> $.a.b", "(a, b, c) -> c",
]


@pytest.mark.parametrize("body", NAME_BODIES)
@pytest.mark.parametrize("builtin", ["map", "filter"])
def test_lambda_names_agree_with_evaluation(strict, builtin, body):
    assert_agrees(strict, lambda lam: f"{NAMED_ITEMS} {builtin} ({lam})", body)


def test_rebound_calls_are_not_planned(strict):
    header = 'output application/json\nvar upper = (s) -> "u"\nvar lower = (s) -> "l"\nvar sum = (xs) -> -1\n'
    for body in ["upper($.n)", "lower($.n)", "sum($.l map $.v)", "{a: upper($.n)}"]:
        assert_agrees(strict, lambda lam: f"{ITEMS['records']} map ({lam})", body, header)
    assert outcome(strict, f"{ITEMS['records']} map upper($.n)", header) == ("ok", '["u","u","u"]')
    assert outcome(strict, f"{ITEMS['records']} map lower($.n)", header) == ("ok", '["l","l","l"]')


# Entry predicates of the object built-ins, and takeWhile over an object.
ENTRY_OBJECTS = [
    '{a: 5, b: "12", c: 10}',
    '{a: 1, b: null, c: "x"}',
    '{a: "nan", b: true, c: [1]}',
    '{a: |2020-01-01|, b: 11, c: 12}',
    '{a: 11, a: 1, b: 12}',
    '{a: 9007199254740993, b: 9007199254740992}',
]
ENTRY_BODIES = [
    "(v) -> v >= 10", "$ < 11", "(v) -> v == 1", "(v, k) -> v != 12", "(v) -> v > 9007199254740992",
    "(v) -> v == true", "(v) -> v > inf", "(v) -> v > 1e400", "(payload) -> payload > 1",
    '(v) -> v == "12"', "$ != 'x'", '(v) -> v == "2020-01-01"', '$ < "2021"',
]


@pytest.mark.parametrize("subject", ENTRY_OBJECTS)
@pytest.mark.parametrize("body", ENTRY_BODIES)
@pytest.mark.parametrize("builtin", ["filterObject", "someEntry", "everyEntry", "takeWhile"])
def test_entry_predicates_agree_with_evaluation(strict, builtin, body, subject):
    assert_agrees(strict, lambda lam: f"{subject} {builtin} ({lam})", body)


# mapObject bodies of one computed entry run by its fast path.
MAP_OBJECT_SUBJECTS = [
    '{a: null, b: "x", c: [1], d: {on: true, n: "q", a: {b: 1}}}',
    '{London: [{name: "Ann"}, {name: "Bo"}], Paris: [{name: "Cy"}]}',
    '{a: {on: true, n: null}, b: {on: false}, c: {on: 0, n: "c"}, d: {on: null}, e: {on: [], n: "e"}}',
    '{a: |2020-01-02|, b: {n: |P1D|}, c: {on: true, n: "z"}}',
    '{a: 1, a: 2, b: {on: true, n: "m"}}',
    '{__x: {on: true, n: "r"}, b: {on: true, n: "m"}}',
    "|2020-01-02|",
    f"{XML_ELEMENT}",
]
MAP_OBJECT_BODIES = [
    "(v, k) -> {(k): upper(v)}", "{($$): upper($)}", "(v, k, i) -> {(i): v.a.b}", "{($$$): upper($)}",
    "(v, k) -> if (v.on) {(k): upper(v.n)} else {}", "(v, k) -> ({ (k) : upper(v) })",
    "(people, city) -> {(city): people.name}", "(v, k) -> {(k): v.n}", "(v, k) -> {(k): v.year}",
    "(v, k) -> {(k): {n: v.n, on: v.on}}", "(v, k) -> {k: upper(v)}", "{($$): $$}",
    "(v, k) -> if (v.on) {(k): v.n} else {}", "(v, payload) -> {(payload): v}",
    # A bare "$$" or "$$$" key is refused by the constructor, not computed.
    "{$$: $}", "{$$$: upper($)}", "(v, k, i) -> {$$: v}", "if ($.on) {$$: $} else {}",
]


@pytest.mark.parametrize("subject", MAP_OBJECT_SUBJECTS)
@pytest.mark.parametrize("body", MAP_OBJECT_BODIES)
def test_map_object_bodies_agree_with_evaluation(strict, body, subject):
    assert_agrees(strict, lambda lam: f"{subject} mapObject ({lam})", body)


def test_map_object_groups_by_city(strict):
    # The example the demo prints: each city's names, not nulls.
    people = [{"name": "Ann", "city": "London"}, {"name": "Bo", "city": "Manchester"},
              {"name": "Cy", "city": "London"}]
    script = "payload groupBy $.city mapObject (people, city) -> {(city): people.name}"
    assert strict.execute(script, people) == {"London": ["Ann", "Cy"], "Manchester": ["Bo"]}


# Joins of paths and string literals with "++", read directly from the second
# item on once the run has evaluated the first.
CONCAT_ITEMS = [
    '[{a: "x"}, {a: "y"}, {a: "z"}]',
    '[{name: "Ann", address: {city: "Oslo"}}, {name: "Bo", address: {city: "Rome"}}, {name: "Cy", address: {city: "Bern"}}]',
    '[{name: "Ann", address: {city: "Oslo"}}, {name: 7, address: {city: "Rome"}}, {address: {city: "R"}}]',
    '[{name: "Ann", address: {city: "Oslo"}}, {name: "Bo", address: [{city: "R"}]}, {name: ["x"], address: {city: "R"}}]',
    '[{name: "2020-01-01", address: {city: "T10:00:00"}}, {name: "a", address: {city: ""}}, {name: "b"}]',
    f'[{{name: "Ann", address: {{city: "Oslo"}}}}, {{name: {XML_ELEMENT}.a, address: {{city: "x"}}}}, "text", null, 5]',
    # Pieces read by position: matches of a scan, texts indexed by character,
    # short and nested arrays, and dates that join as dates.
    '["2024-03-01T13 INFO", "2024-03-02T07 WARN"] map (($ scan /(\\d+-\\d+-\\d+)T(\\d+) (\\w+)/)[0])',
    '["abc", "de"]',
    '[["a", "b", "c"], ["x"], [["n"], "m", "o"], [1, 2, 3], null, {a: "k"}]',
    '[["2020-01-01", "T10:00:00", "Z"], ["a", "10:00:00", "2020-01-01"]]',
    # Joins that read as dates at a later step, or at none.
    '[["x", "10:00:00", "Z"], ["2020-01-01", "10:00:00", "Z"], ["10:00:00", "Z", "a"], '
    '["2020-01-01", " ", "10"], ["2020-01-01", "10:00:00", "+01:00"], ["1", "2", "3"]]',
]
CONCAT_BODIES = [
    '$.a ++ "\\n"',
    '$.a ++ "\\t" ++ "\\\\" ++ "\\/" ++ "\\q" ++ "\\u0041"',
    "$.a ++ '\\n'",
    '$.a ++ "$(1)"',
    '$.name ++ " lives in " ++ $.address.city',
    '(x) -> x.name ++ x.address.city',
    '($.name ++ ", " ++ $.name)',
    '$.name ++ ""',
    '"<" ++ $.address.city ++ ">"',
    '$[1] ++ " " ++ $[2]',
    '(m) -> m[0][0] ++ m[1]',
    '($[2] ++ $[1]) ++ $.a',
    '$[0] ++ $[1] ++ $[2]',
    '$[0] ++ $[1] ++ $[2] ++ "-" ++ $[2] ++ $[1] ++ $[0] ++ "-" ++ $[1] ++ "."',
]


@pytest.mark.parametrize("items", CONCAT_ITEMS)
@pytest.mark.parametrize("body", CONCAT_BODIES)
def test_item_concatenations_agree_with_evaluation(strict, body, items):
    assert_agrees(strict, lambda lam: f"{items} map ({lam})", body)


# A join read directly counts toward the values bound what its evaluation
# counts: texts short and long, read by key or by position.
COUNTED_JOINS = [
    ('[{a: "x", b: "y"}, {a: "2024-03-01", b: "13"}, {a: "p", b: "q"}, {a: "r", b: "s"}, {a: "t", b: "u"}]',
     '$.a ++ " " ++ $.b'),
    (f'[{{a: "{"a" * 40}", b: "{"b" * 100}"}}, {{a: "x", b: "{"c" * 70}"}}, {{a: "y", b: "z"}}, '
     '{a: "w", b: "v"}, {a: "u", b: "t"}]', '(r) -> r.b ++ r.a ++ r.a ++ r.b'),
    ('["2024-03-01T13 INFO", "2024-03-02T07 WARN", "2024-03-02T07 INFO", "2024-03-04T01 WARN"] '
     'map (($ scan /(\\d+-\\d+-\\d+)T(\\d+) (\\w+)/)[0])', '$[1] ++ " " ++ $[2]'),
    ('[["a", "b", "c"], ["d", "e", "f"], ["g", "h", "i"], ["j", "k", "l"]]', '(m) -> m[2] ++ m[0]'),
    ('[["x", "10:00:00", "Z"], ["2020-01-01", "10:00:00", "Z"], ["2020-01-01", " ", "10"], ["1", "2", "3"]]',
     '$[0] ++ $[1] ++ $[2]'),
]


@pytest.mark.parametrize("builtin", ["map", "groupBy"])
@pytest.mark.parametrize("items, body", COUNTED_JOINS)
def test_item_concatenations_count_as_evaluated(strict, builtin, items, body):
    assert_agrees(strict, lambda lam: f"{items} {builtin} ({lam})", body)
    reference = "(x) -> do { --- x }"

    def cap(lam):
        return smallest_cap(f"%dw 2.0\n---\nsizeOf({items} {builtin} ({lam}))")

    assert cap(twin_of(body)) - cap(body) == cap(twin_of(reference)) - cap(reference)


def test_escaped_literals_stay_resolved_on_every_item(strict):
    script = '[{a: "x"}, {a: "y"}, {a: "z"}] map ($.a ++ "\\n")'
    assert strict.execute(script, None) == ["x\n", "y\n", "z\n"]


# Folds "acc + path", whose later items add the item's Number directly.
FOLD_ITEMS = [
    "[{score: 1}, {score: 2.5}, {score: -3}, {score: 999999999999999}]",
    '[{score: 1}, {score: "2"}, {score: 3}]',
    "[{score: 1}, {}, {score: 3}]",
    "[{score: 1}, {score: [2]}, {score: 3}]",
    "[{score: 1}, 7, {score: 3}]",
    "[{score: 0.1}, {score: 0.2}, {score: 1e300}, {score: 1e300}]",
    "[{score: 9223372036854775807}, {score: 9223372036854775807}, {score: 1}]",
    "[{score: |P1D|}, {score: 1}, {score: 2}]",
    f"[{{score: 1}}, {XML_ELEMENT}, {{score: 2}}]",
]
FOLD_BODIES = [
    "(r, s = 0) -> s + r.score",
    "(r, s = 10) -> s + $.score",
    '(r, s = "1") -> s + r.score',
    "(r) -> $$ + r.score",
    "(r, s = [1]) -> s + r.score",
    "(r, s = |2020-01-01|) -> s + r.score",
    "(payload, s = 0) -> s + payload.score",
    "(r, sum = 0) -> sum + r.score",
]


@pytest.mark.parametrize("items", FOLD_ITEMS)
@pytest.mark.parametrize("body", FOLD_BODIES)
def test_fold_sums_agree_with_evaluation(strict, body, items):
    assert_agrees(strict, lambda lam: f"{items} reduce ({lam})", body)


# Dates handed in from Python are values under metadata: built-ins and "+"
# see their face, as a plan and a fold growing in place must.
PYTHON_DATES = [{"a": 0, "n": "x"}, {"a": datetime.date(2021, 3, 4), "n": datetime.date(2020, 1, 2)},
                {"a": datetime.datetime(2020, 1, 2, 10, 0), "n": "y"}]
PYTHON_DATE_CASES = [
    ("payload map ({B})", "upper($.n)"),
    ("payload map ({B})", "upper($.n default 'x')"),
    ("payload map ({B})", '$.n == "2020-01-02"'),
    ("payload filter ({B})", '$.a == "2021-03-04"'),
    ("payload filter ({B})", '$.n != "x"'),
    ("[payload] map ({B})", '$ filter ($.n == "2020-01-02") map $.a'),
    ("payload map (($) -> $ filterObject ({B}))", '(v) -> v == "2020-01-02"'),
    ("payload map (($) -> $ mapObject ({B}))", "(v, k) -> {(k): upper(v)}"),
    ("payload reduce ({B})", "(r, s = [1]) -> s + r.a"),
    ("payload reduce ({B})", "(r, s = []) -> s + r.n"),
    ("payload reduce ({B})", "(r, s = []) -> s ++ [r.n]"),
]


@pytest.mark.parametrize("template, body", PYTHON_DATE_CASES)
def test_python_dates_agree_with_evaluation(strict, template, body):
    # Python values out, so that a date and its text differ.
    planned = outcome(strict, template.format(B=body), "", PYTHON_DATES)
    assert planned == outcome(strict, template.format(B=twin_of(body)), "", PYTHON_DATES), planned


# Built-ins that never run a plan evaluate the same bodies.
UNPLANNED_BUILTINS = [
    ("payload maxBy $.a.b", [{"a": [{"b": 1}]}, {"a": [{"b": 3}]}], {"a": [{"b": 3}]}),
    ("payload minBy $.a.b", [{"a": [{"b": 3}]}, {"a": [{"b": 1}]}], {"a": [{"b": 1}]}),
    ("payload pluck upper($)", {"a": None}, ["NULL"]),
    ("payload reduce (x, acc = 0) -> x.a.b", [{"a": [{"b": 1}]}], [1]),
    ('"ab" mapString $[0]', None, "ab"),
    ('"ab" filter $[0] == "a"', None, "a"),
    ('"ab" groupBy $[0]', None, {"a": "a", "b": "b"}),
    ('"ab" someCharacter $[0] == "b"', None, True),
    ('{"k": null} mapLeafValues upper($)', None, {"k": "NULL"}),
]


@pytest.mark.parametrize("script, payload, expected", UNPLANNED_BUILTINS)
def test_builtins_that_never_run_plans(strict, script, payload, expected):
    assert strict.execute(script, payload) == expected


# Dates from Python arrive in their stored form: a path that ends on one
# selects it as it is, planned or not.
UTC = datetime.timezone.utc
PYTHON_DATES = [
    {"d": datetime.datetime(2024, 1, 5, 10, 30), "e": datetime.date(2024, 1, 5),
     "n": {"d": datetime.datetime(2020, 1, 1, tzinfo=UTC)}},
    {"d": datetime.date(2023, 3, 1), "e": datetime.time(10, 30), "n": {"d": None}},
    {"d": {"__lorvex_temporal": "date", "value": "not a date"}, "e": "2024-01-05", "n": {}},
    {"d": {"__lorvex_temporal": "date", "value": "2024-01-05", "format": "x"}, "e": None},
    {"d": datetime.datetime(2024, 2, 29, tzinfo=datetime.timezone(datetime.timedelta(hours=2)))},
]
PYTHON_DATE_BODIES = [
    "$.d", "$.n.d", "(r) -> r.e", "{a: $.d, b: $.e}", "$.d as String", "(r) -> r.d + |P1D|",
    "(r) -> r.d.year", '$.d == "2024-01-05"', "$.d > |2021-01-01|", "upper($.e)",
]


@pytest.mark.parametrize("builtin", ["map", "filter", "groupBy", "orderBy", "maxBy"])
@pytest.mark.parametrize("body", PYTHON_DATE_BODIES)
def test_paths_to_python_dates_agree_with_evaluation(strict, builtin, body):
    def run(lam):
        return outcome(strict, f"payload {builtin} ({lam})", payload=PYTHON_DATES)

    assert run(body) == run(twin_of(body))


# Every road a planned lambda takes counts toward the values bound what its
# evaluation counts: the frame of each call, the Booleans of comparisons,
# the arrays and objects an inner filter, map or constructor makes.
PLAN_ITEMS = ('(1 to 12) map {a: "x" ++ $, b: {c: $}, '
              'xs: [{v: 1, w: "p"}, {v: 2, w: "q"}, {v: $ mod 3, w: "r"}]}')
PLAN_ENTRIES = '((1 to 12) reduce ((i, acc = {}) -> acc ++ {("k" ++ i): {v: i, w: "s", f: (i mod 2) == 0}}))'
PLAN_NUMBERS = '((1 to 12) reduce ((i, acc = {}) -> acc ++ {("k" ++ i): i}))'
COUNTED_PLANS = [
    (f"{PLAN_ITEMS} map (@)", "(x) -> do { --- x }", body)
    for body in ["$.a", "upper($.a)", 'upper($.zz default "k")', "lower($.a)", 'lower($.zz default "K")',
                 "sum($.xs map $.v)",
                 "$.xs filter ($.v > 1) map $.w", '$.a == "x1"', "{k: $.a, j: $.b.c}", "(x) -> x.b.c"]
] + [
    (f"{PLAN_ITEMS} {builtin} (@)", "(x) -> do { --- x }", body)
    for builtin in ["filter", "groupBy", "orderBy", "distinctBy"]
    for body in ["$.b.c > 5", "$.a", "$.zz != null"] if builtin != "filter" or "$.a" != body
] + [
    (f"{PLAN_ENTRIES} mapObject (@)", "(v, k) -> do { --- {(k): v} }", body)
    for body in ["(v, k) -> {(k): v.w}", "(v, k) -> {(k): v.v > 3}", "(v, k) -> if (v.f) {(k): v.w} else {}"]
] + [
    (f"{PLAN_NUMBERS} filterObject (@)", "(v) -> do { --- true }", body) for body in ["$ == 5", "(v) -> v > 3"]
]


@pytest.mark.parametrize("form, reference, body", COUNTED_PLANS)
def test_planned_lambdas_count_as_evaluated(form, reference, body):
    def cap(lam):
        return smallest_cap(f"%dw 2.0\n---\nsizeOf({form.replace('@', lam)})")

    assert cap(twin_of(body)) - cap(body) == cap(twin_of(reference)) - cap(reference)


# Past a thousand items distinctBy makes its keys a block at a time and looks
# them up after, and orderBy reads a key a path selects where it lies. Keys
# repeat across blocks; some items leave the path to evaluation (a String
# item, a key holding an object), and one body fails past the first block.
LONG_RECORDS = ('((1 to 2600) map (i) -> {k: (i * 7) mod 900, s: "s" ++ ((i * 13) mod 700), '
                'o: if ((i mod 500) == 0) {a: i mod 3} else (i mod 5), n: i})')
LONG_MIXED = f'({LONG_RECORDS} map (r) -> if ((r.n mod 997) == 0) "s" ++ r.n else r)'
LONG_BODIES = ["$.k", "$.s", "lower($.s)", "$.o", "$.zz", "(r) -> if (r.n == 2000) (r.s as Number) else r.k"]


@pytest.mark.parametrize("subject", [LONG_RECORDS, LONG_MIXED], ids=["records", "mixed"])
@pytest.mark.parametrize("body", LONG_BODIES)
@pytest.mark.parametrize("builtin", ["distinctBy", "orderBy"])
def test_long_orderings_and_distinct_keys_agree_with_evaluation(strict, builtin, body, subject):
    assert_agrees(strict, lambda lam: f"{subject} {builtin} ({lam})", body)


@pytest.mark.parametrize("body", LONG_BODIES[:4])
@pytest.mark.parametrize("builtin", ["distinctBy", "orderBy"])
def test_long_orderings_and_distinct_keys_count_as_evaluated(builtin, body):
    def cap(lam):
        return smallest_cap(f"%dw 2.0\n---\nsizeOf({LONG_RECORDS} {builtin} ({lam}))")

    reference = "(x) -> do { --- x }"
    assert cap(twin_of(body)) - cap(body) == cap(twin_of(reference)) - cap(reference)
