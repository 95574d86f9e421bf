"""Fast plans of simple lambda bodies: which bodies compile to a plan, what a
plan computes, and which built-ins run one.

A plan's result is the system's behaviour where it differs from evaluating
the body, so each compile rule is shown on an item where the two differ: a
key step on an array (`$.a.b` with `a` an array) gives null in a plan but the
selected values when evaluated, and `upper` of null gives "" in a plan but
"NULL" when evaluated.
"""

import re

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from evaluation import Fails, check, dw_object, unsupported

# A failed number coercion reaches Python in the legacy engine's words.
COERCION_TEXT = (
    "You called the function '+' with these arguments, but it expects one of these combinations:\n"
    "(Number, Number)\n\nLocation:\nmain (line: 1, column: 1)"
)
COERCION_FAILURE = Fails(DataWeaveEvaluationError, re.escape(COERCION_TEXT) + r"\Z", COERCION_TEXT)

NESTED = {"a": [{"b": 1}, {"b": 2}], "n": None, "@id": "7", "first-name": "Ann"}

# (lambda text, expected result of mapping it over [NESTED])
PATHS = [
    # Paths compile: a step that cannot be taken gives null.
    ("$.a.b", None),
    ("(x) -> x.a.b", None),
    ("(x) -> $.a.b", None),
    ("(x, i) -> x.a.b", None),
    ("$.a[1]", {"b": 2}),
    ("$.a[+1].b", 2),
    ("$.a[2]", None),
    ("$.a[1].b.c", None),
    ("$.n.x", None),
    ("$.@id", "7"),
    ("$.first-name", "Ann"),
    ("$$", 0),
    ("(x, i) -> i", 0),
    ("$", NESTED),
    ("($.a.b)", None),
    # Not paths: the body is evaluated.
    ("$.a[-1]", {"b": 2}),
    ("($.a.b ++ [])", [1, 2]),
    ("(x) -> x.a.b ++ []", [1, 2]),
]


@pytest.mark.parametrize("lam, expected", PATHS)
def test_path_plans(strict, lam, expected):
    check(strict, f"payload map {lam}", [NESTED], [expected])


def test_path_steps_on_other_kinds_give_null(strict):
    # A key step on a string or number, an index step on an object.
    check(strict, "payload map $.a.b", [{"a": 5}, {"a": "s"}, {"a": {"b": 3}}], [None, None, 3])
    check(strict, "payload map $[0]", [{"0": 1}, [7], "x"], [None, 7, None])


UPPER = [
    # upper of a path: null is the empty text, arrays and objects their JSON.
    ("upper($.n)", {"n": None}, ""),
    ("upper($.n)", {}, ""),
    ("upper($.n)", {"n": [1, "a"]}, '[1,"A"]'),
    ("upper($.n)", {"n": {"k": "v"}}, '{"K":"V"}'),
    ("upper($.n)", {"n": "straße"}, "STRASSE"),
    ("upper($.n)", {"n": 1.50}, "1.5"),
    ("(p) -> upper(p.n)", {"n": "x"}, "X"),
    # A default literal replaces null, taken as written.
    ("upper($.n default 'none')", {"n": None}, "NONE"),
    ("upper($.n default 'none')", {}, "NONE"),
    ("upper($.n default \"none\")", {"n": "x"}, "X"),
    ("upper($.n default 'a\\tb')", {}, "A\\TB"),
    # upper of anything else is evaluated: upper of null is then "NULL".
    ("upper($.n ++ \"\")", {"n": "x"}, "X"),
    ("(upper($.n) ++ \"\")", {"n": None}, "NULL"),
    ("upper($.n default 1)", {}, "1"),
]


@pytest.mark.parametrize("lam, item, expected", UPPER)
def test_upper_plans(strict, lam, item, expected):
    check(strict, f"payload map {lam}", [item], [expected])


SUMS = [
    ({"lines": [{"amount": 3}, {"amount": 4}]}, 7),
    ({"lines": [{"amount": "2.5"}, {"amount": 1}]}, 3.5),
    ({"lines": [{"amount": True}]}, 1),
    ({}, 0),
    ({"lines": "abc"}, 0),
    ({"lines": []}, 0),
    ({"lines": [{"amount": {}}]}, unsupported("expected numeric value, got Object {}")),
    ({"lines": [{}]}, unsupported("expected numeric value, got Null")),
    ({"lines": [{"amount": "x"}]}, COERCION_FAILURE),
    ({"lines": [{"amount": 1e308}, {"amount": 1e308}]}, Fails(DataWeaveEvaluationError, ".*inf", "inf")),
]


@pytest.mark.parametrize("item, expected", SUMS)
def test_sum_of_map_plan(strict, item, expected):
    expected = expected if isinstance(expected, Fails) else [expected]
    check(strict, "payload map sum($.lines map $.amount)", [item], expected)


def test_sum_of_map_inner_lambda(strict):
    item = {"lines": [{"v": 5}, {"v": 6}, {"v": 7}]}
    check(strict, "payload map sum($.lines map (l) -> l.v)", [item], [18])
    # The inner index is the position in the source array.
    check(strict, "payload map sum($.lines map $$)", [item], [3])
    # An inner body that is no path: the whole body is evaluated.
    check(strict, "payload map sum($.lines map $.v + 1)", [item], [21])


ITEMS = [
    {"qty": 0, "n": 1.0, "sku": "a"},
    {"qty": "3", "n": "1", "sku": "b"},
    {"qty": 2, "n": 2, "sku": "c"},
]

FILTER_MAPS = [
    # Each filter value is coerced to a number and compared as a double.
    ("$.items filter ($.qty > 0) map $.sku", ["b", "c"]),
    ("$.items filter ($.n == 1) map $.sku", ["a", "b"]),
    ("$.items filter ($.n != 1) map $.sku", ["c"]),
    ("$.items filter ($.qty >= 2) map $.sku", ["b", "c"]),
    ("$.items filter ($.qty <= 2) map $.sku", ["a", "c"]),
    ("$.items filter ($.qty < 1e1) map $.sku", ["a", "b", "c"]),
    ("$.items filter ($.qty > -inf) map $.sku", ["a", "b", "c"]),
    ("$.items filter ($.qty == nan) map $.sku", []),
    ("$.items filter ($.qty != NaN) map $.sku", ["a", "b", "c"]),
    ("$.items filter ($$ > 0) map $.sku", ["b", "c"]),
    # The map index is the position in the source, not among the kept items.
    ("$.items filter ($.qty > 0) map $$", [1, 2]),
    # A step the map cannot take gives null.
    ("$.items filter ($.qty > 0) map $.sku.x", [None, None]),
]


@pytest.mark.parametrize("body, expected", FILTER_MAPS)
def test_filter_map_plans(strict, body, expected):
    check(strict, f"payload map ({body})", [{"items": ITEMS}], [expected])


def test_filter_map_with_declared_parameters(strict):
    script = "map(payload, (o) -> o.items filter ((i) -> i.qty > 0) map (i) -> i.sku)"
    check(strict, script, [{"items": ITEMS}], [["b", "c"]])


def test_filter_map_sources_and_failures(strict):
    body = "payload map ($.items filter ($.qty > 0) map $.sku)"
    # A source that is no array gives an empty array.
    check(strict, body, [{}, {"items": {"qty": 1}}, {"items": "ab"}], [[], [], []])
    # A missing filter value ends with the coercion error of null.
    check(strict, body, [{"items": [{"sku": "a"}]}], unsupported("expected numeric value, got Null"))
    check(strict, body, [{"items": [{"qty": "many"}]}], COERCION_FAILURE)
    # A string reading as not-a-number fails every comparison but "!=".
    nan_items = {"items": [{"qty": "nan", "sku": "a"}, {"qty": 1, "sku": "b"}]}
    check(strict, "payload map ($.items filter ($.qty != 5) map $.sku)", [nan_items], [["a", "b"]])
    check(strict, "payload map ($.items filter ($.qty < inf) map $.sku)", [nan_items], [["b"]])


def test_filter_map_that_does_not_compile_is_evaluated(strict):
    # With "(x, i) -> i" as the map lambda the body is evaluated, and the
    # index is the position among the kept items.
    items = [{"qty": 0}, {"qty": 3}, {"qty": 2}]
    script = "map(payload, (o) -> o.items filter ($.qty > 0) map (x, i) -> i)"
    check(strict, script, [{"items": items}], [[0, 1]])
    # A filter whose right side is no number is evaluated.
    script = 'payload map ($.items filter ($.sku == "b") map $.qty)'
    check(strict, script, [{"items": ITEMS}], [["3"]])


EQUALS_BOOLEAN = [
    ("$.active == true", [{"active": True}, {"active": "true"}, {}, {"active": False}],
     [True, False, False, False]),
    ("$.active == false", [{"active": False}, {}, {"active": 0}], [True, False, False]),
    ("(x) -> x.a.b == false", [{"a": [{"b": False}]}, {"a": {"b": False}}], [False, True]),
    # "==" decides before the object form; anything but true or false after it is evaluated.
    ("$.a == 1", [{"a": 1}, {"a": "1"}], [True, False]),
    ("{a: $.x == true}", [{"x": True}], [{"a": True}]),
]


@pytest.mark.parametrize("lam, items, expected", EQUALS_BOOLEAN)
def test_equals_boolean_plans(strict, lam, items, expected):
    check(strict, f"payload map {lam}", items, expected)


OBJECT_LITERALS = [
    ('{id: $.id, "name": upper($.n)}', {"id": 1, "n": None}, {"id": 1, "name": ""}),
    ("{'q': $.a.b, o: {p: $.a.b}}", NESTED, {"q": None, "o": {"p": None}}),
    ("{a: $.x, a: $.y}", {"x": 1, "y": 2}, {"a": 2}),
    ("{i: $$, s: sum($.a map $.b), u: upper($.n default 'x')}", NESTED, {"i": 0, "s": 3, "u": "X"}),
    ("{}", NESTED, {}),
    ("{ , k: $.n , }", NESTED, {"k": None}),
    ("{first-name: $.first-name}", NESTED, {"first-name": "Ann"}),
    # Entries that do not compile leave the whole body to the evaluator.
    ("{a: 1, b: $.a.b}", NESTED, {"a": 1, "b": [1, 2]}),
    ("{a: $.n ++ \"\", b: $.a.b}", {"n": "x", "a": [{"b": 1}]}, {"a": "x", "b": [1]}),
    ('{"$": $.a.b}', {"a": []}, {'{"a":[]}': []}),
    ("{($.k): $.a.b}", {"k": "z", "a": [{"b": 1}]}, {"z": [1]}),
    ('{"k$(1)": $.a.b}', {"a": [{"b": 1}]}, {"k1": [1]}),
    ("{a @(x: 1): $.a.b}", {"a": [{"b": 1}]}, {"a": [1]}),
]


@pytest.mark.parametrize("lam, item, expected", OBJECT_LITERALS)
def test_object_literal_plans(strict, lam, item, expected):
    check(strict, f"payload map {lam}", [item], [expected])


ENTRY_PREDICATES = [
    # "value <op> number" compares each value as a number.
    ("filterObject", {"a": 5, "b": "12", "c": 10}, "(v) -> v >= 10", {"b": "12", "c": 10}),
    ("filterObject", {"a": 5, "b": True}, "$ < 1", {}),
    ("filterObject", {"a": "nan", "b": 1}, "(v) -> v != 2", {"a": "nan", "b": 1}),
    ("filterObject", {"a": "nan", "b": 1}, "(v) -> v < 2", {"b": 1}),
    ("filterObject", {"a": 1}, "(v, k) -> v == 1.0", {"a": 1}),
    ("filterObject", {"a": "x"}, "(v) -> v > 2", COERCION_FAILURE),
    ("filterObject", {"a": None}, "(v) -> v > 2", unsupported("expected numeric value, got Null")),
    ("someEntry", {"a": 1, "b": "7"}, "(v) -> v > 5", True),
    ("someEntry", {"a": 9, "b": "x"}, "(v) -> v > 5", True),
    ("everyEntry", {"a": 9, "b": "6"}, "(v) -> v > 5", True),
    ("everyEntry", {"a": 1, "b": "x"}, "(v) -> v > 5", False),
    ("takeWhile", {"a": "1", "b": 5, "c": 1}, "(v) -> v < 3", {"a": "1"}),
    ("takeWhile", {"a": 1, "b": None}, "(v) -> v < 3", unsupported("expected numeric value, got Null")),
    # Other bodies are evaluated: a string is never equal to a number there.
    ("filterObject", {"a": "1", "b": 1}, "(v) -> 1 == v", {"b": 1}),
    ("filterObject", {"a": "1", "b": 1}, "(v, k) -> k == \"a\"", {"a": "1"}),
    ("filterObject", {"a": "1", "b": 1}, '(v) -> v == "1"', {"a": "1"}),
]


@pytest.mark.parametrize("name, subject, lam, expected", ENTRY_PREDICATES)
def test_entry_predicate_plans(strict, name, subject, lam, expected):
    check(strict, f"{name}(payload, {lam})", subject, expected)
    check(strict, f"payload {name} {lam}", subject, expected)


MAP_OBJECT = [
    # Bodies of one computed entry whose value compiles run as plans.
    ("(v, k) -> {(k): upper(v)}", {"a": None, "b": "x"}, {"a": "", "b": "X"}),
    ("{($$): upper($)}", {"a": None}, {"a": ""}),
    ("(v, k, i) -> {(i): v.a.b}", {"a": {"a": [{"b": 1}]}}, {"0": None}),
    ("{($$$): upper($)}", {"a": None, "b": 2}, {"0": "", "1": "2"}),
    ("(v, k) -> if (v.on) {(k): upper(v.n)} else {}",
     {"a": {"on": True, "n": None}, "b": {"on": False}, "c": {"on": 0, "n": "c"}}, {"a": "", "c": "C"}),
    ("(v, k) -> ({ (k) : upper(v) })", {"a": None}, {"a": ""}),
    # A bare key name, a value that reads the key or does not compile, or a
    # guard that is no path: the general path.
    ("(v, k) -> {k: upper(v)}", {"a": None}, {"k": "NULL"}),
    ("{($$): $$}", {"a": 1}, {"a": "a"}),
    ("(v, k) -> {(k): upper(v) ++ \"\"}", {"a": None}, {"a": "NULL"}),
    ("(v, k) -> if (v != null) {(k): upper(v)} else {}", {"a": None, "b": "x"}, {"b": "X"}),
    ("(v, k) -> {(k): upper(v), x: 1}", {"a": None}, {"a": "NULL", "x": 1}),
    ("(v, v) -> {(v): upper(v)}", {"a": None}, {"a": "A"}),
]


@pytest.mark.parametrize("lam, subject, expected", MAP_OBJECT)
def test_map_object_plans(strict, lam, subject, expected):
    check(strict, f"payload mapObject {lam}", subject, expected)


PROBE = [{"a": [{"b": False}], "n": None}, {"a": {"b": True}, "n": "x"}]
NAMED = [{"n": "M"}, {"n": None}, {"n": ""}]

# Each built-in that runs plans, shown on a body whose plan result differs
# from its evaluation: `$.a.b` is null (falsy) for PROBE[0] in a plan but
# [false] (truthy) when evaluated; `upper($.n)` of null is "" in a plan.
PLANNED_BUILTINS = [
    ("map", "upper($.n)", PROBE, ["", "X"]),
    ("filter", "$.a.b", PROBE, [PROBE[1]]),
    ("some", "(x) -> x.a.b", PROBE[:1], False),
    ("every", "$.a.b", PROBE, False),
    ("countBy", "$.a.b", PROBE, 1),
    ("sumBy", "$.a.b", PROBE, unsupported("expected numeric value, got Null")),
    ("flatMap", "$.a.b", PROBE, [True]),
    ("groupBy", "upper($.n)", PROBE, {"": [PROBE[0]], "X": [PROBE[1]]}),
    ("orderBy", "upper($.n)", NAMED, [NAMED[1], NAMED[2], NAMED[0]]),
    ("distinctBy", "upper($.n)", NAMED, [NAMED[0], NAMED[1]]),
    ("partition", "$.a.b", PROBE, {"success": [PROBE[1]], "failure": [PROBE[0]]}),
    ("dropWhile", "$.a.b", PROBE, PROBE),
    ("takeWhile", "$.a.b", PROBE, []),
    ("firstWith", "$.a.b", PROBE, PROBE[1]),
    ("indexWhere", "$.a.b", PROBE, 1),
    ("splitWhere", "$.a.b", PROBE, {"l": [PROBE[0]], "r": [PROBE[1]]}),
]


@pytest.mark.parametrize("name, lam, payload, expected", PLANNED_BUILTINS)
def test_builtins_that_run_plans(strict, name, lam, payload, expected):
    check(strict, f"{name}(payload, {lam})", payload, expected)
    check(strict, f"payload {name} {lam}", payload, expected)


def test_then_and_on_null_run_plans(strict):
    check(strict, "payload then upper($.n)", {"n": None}, "")
    check(strict, "payload then (p) -> p.a.b", {"a": [{"b": 1}]}, None)
    check(strict, "null onNull upper($.n)", None, "")
    check(strict, "null onNull upper($)", None, "")
    check(strict, "payload then (upper($.n) ++ \"\")", {"n": None}, "NULL")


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
    ("join(payload, payload, (l) -> l.a.b, (r) -> r.a.b)",
     [{"a": [{"b": 1}]}, {"a": [{"b": 2}]}],
     [{"l": {"a": [{"b": 1}]}, "r": {"a": [{"b": 1}]}}, {"l": {"a": [{"b": 2}]}, "r": {"a": [{"b": 2}]}}]),
]


@pytest.mark.parametrize("script, payload, expected", UNPLANNED_BUILTINS)
def test_builtins_that_never_run_plans(strict, script, payload, expected):
    check(strict, script, payload, expected)


def test_parameters_named_like_implicit_names_are_evaluated(strict):
    # A first parameter named "$$" is the item, as the bindings make it.
    check(strict, "[7, 8] map ($$) -> $$", None, [7, 8])
    check(strict, "[{\"a\": 1}] map ($$) -> $$.a", None, [1])
    # A second parameter named "$" hides the item: "$" is the index there.
    check(strict, "[7, 8] map (x, $) -> $", None, [0, 1])


def test_xml_element_reached_by_a_key_selects_as_its_text(strict):
    element = {"@id": "7", "#text": "x"}
    check(strict, "payload map $.item", [{"item": element}], ["x"])
    check(strict, "payload map $.item.@id", [{"item": element}], ["7"])
    check(strict, "payload map $", [element], [element])


# Item predicates "path <op> number" are answered directly only when the path
# reads a Number through plain objects; every other item is evaluated. Each
# case is checked against a twin body that is never planned.
COMPARISON_ITEMS = [
    [{"age": 31}, {"age": 30}, {"age": 29.5}, {"age": 30.0}, {"age": -1}],
    [{"age": 31}, {}, {"age": None}, {"name": "x"}],
    [{"age": [40]}, {"age": {"v": 1}}],
    [{"age": "40"}],
    [5, "s", None, [1]],
    [{"a": {"b": 7}}, {"a": {"b": 2}}, {"a": 3}, {"a": [{"b": 9}]}],
    [{"age": 12345678901234567890}, {"age": 1e300}],
]
COMPARISON_BODIES = [
    "$.age > 30",
    "$.age >= 30",
    "$.age < 30.5",
    "(x) -> x.age <= 30",
    "(x, i) -> x.a.b > 2",
    "$.a.b < 3",
    "$ > 4",
]


@pytest.mark.parametrize("items", COMPARISON_ITEMS)
@pytest.mark.parametrize("body", COMPARISON_BODIES)
@pytest.mark.parametrize("builtin", ["filter", "some", "every"])
def test_item_comparisons_agree_with_evaluation(strict, builtin, body, items):
    arrow = body.find("->")
    params, expression = (body[:arrow + 2], body[arrow + 2:]) if arrow >= 0 else ("", body)
    twin = f"{params} [{expression}][0]"

    def outcome(lam):
        try:
            return ("ok", strict.execute(f"output application/json\n---\npayload {builtin} ({lam})", items))
        except DataWeaveEvaluationError as error:
            return ("error", str(error))

    assert outcome(body) == outcome(twin)


# Bodies joining plain paths and string literals with "++" are read directly
# once the run has evaluated them; each case is checked against a twin body
# that is never read so.
CONCAT_ITEMS = [
    [{"name": "Ann", "address": {"city": "Oslo"}}, {"name": "Bo", "address": {"city": "Rome"}}],
    [{"name": "Ann", "address": {"city": "Oslo"}}, {"name": 7, "address": {"city": "Rome"}}],
    [{"name": "Ann", "address": {"city": "Oslo"}}, {"address": {"city": "Rome"}}],
    [{"name": "Ann", "address": {"city": "Oslo"}}, {"name": "Bo", "address": [{"city": "R"}]}],
    [{"name": "Ann", "address": {"city": "Oslo"}}, {"name": ["x"], "address": {"city": "R"}}],
    [{"name": "2020-01-01", "address": {"city": "T10:00:00"}}, {"name": "a", "address": {"city": ""}}],
    [{"name": "Ann", "address": {"city": "Oslo"}}, "text", None, 5],
]
CONCAT_BODIES = [
    '$.name ++ " lives in " ++ $.address.city',
    '(x) -> x.name ++ x.address.city',
    '($.name ++ ", " ++ $.name)',
    '$.name ++ ""',
    '"<" ++ $.address.city ++ ">"',
]


@pytest.mark.parametrize("items", CONCAT_ITEMS)
@pytest.mark.parametrize("body", CONCAT_BODIES)
def test_item_concatenations_agree_with_evaluation(strict, body, items):
    arrow = body.find("->")
    params, expression = (body[:arrow + 2], body[arrow + 2:]) if arrow >= 0 else ("", body)
    twin = f"{params} [{expression}][0]"

    def outcome(lam):
        try:
            return ("ok", strict.execute(f"output application/json\n---\npayload map ({lam})", items))
        except DataWeaveEvaluationError as error:
            return ("error", str(error))

    assert outcome(body) == outcome(twin)


# Folds "acc + path" add the item's Number directly once the run has evaluated
# the body; each case is checked against a twin body that is never read so.
FOLD_ITEMS = [
    [{"score": 1}, {"score": 2.5}, {"score": -3}, {"score": 999999999999999}],
    [{"score": 1}, {"score": "2"}, {"score": 3}],
    [{"score": 1}, {}, {"score": 3}],
    [{"score": 1}, {"score": [2]}],
    [{"score": 1}, 7, {"score": 3}],
    [{"score": 0.1}, {"score": 0.2}, {"score": 1e300}, {"score": 1e300}],
]
FOLD_BODIES = [
    "(r, s = 0) -> s + r.score",
    "(r, s = 10) -> s + $.score",
    "(r, s = \"1\") -> s + r.score",
    "(r) -> $$ + r.score",
    "(r, s = [1]) -> s + r.score",
]


@pytest.mark.parametrize("items", FOLD_ITEMS)
@pytest.mark.parametrize("body", FOLD_BODIES)
def test_fold_sums_agree_with_evaluation(strict, body, items):
    params, expression = body.split("->", 1)
    twin = f"{params}-> [{expression}][0]"

    def outcome(lam):
        try:
            return ("ok", strict.execute(f"output application/json\n---\npayload reduce ({lam})", items))
        except DataWeaveEvaluationError as error:
            return ("error", str(error))

    assert outcome(body) == outcome(twin)
