"""The lambda-taking object built-ins (mapObject, filterObject, pluck,
someEntry, everyEntry) in call and infix form, with their entry bindings, and
the key, value and entry inspections keySet and valueSet.
"""

import pytest

from lorvex import NativeDataWeaveRuntime
from lorvex._python_runtime import DataWeaveEvaluationError
from lorvex.formats import DWObject

from evaluation import check, dw_object, smallest_cap, unsupported, xml_list

# (name, subject text, lambda text, expected)
CASES = [
    # mapObject merges the lambda's objects; a later key keeps its first place.
    ("mapObject", '{"a": 1, "b": 2}', "(v, k) -> {(k): v + 1}", {"a": 2, "b": 3}),
    ("mapObject", '{"a": 1, "b": 2}', "(v, k) -> if (v > 1) {(k): v} else {}", {"b": 2}),
    ("mapObject", '{"a": 1, "b": 2}', "(v, k, i) -> {(i): v}", {"0": 1, "1": 2}),
    ("mapObject", '{"a": 1, "b": 2}', "(v) -> {k: v}", {"k": 2}),
    ("mapObject", '{"a": 1, "b": 2}', "{($$): $$}", {"a": "a", "b": "b"}),
    ("mapObject", '{"a": 1, "b": 2}', "{($$$): $}", {"0": 1, "1": 2}),
    ("mapObject", '{"a": 1, "b": 2}', "(v, k) -> if (k == \"a\") null else {(k): v}", {"b": 2}),
    ("mapObject", '{"a": 1, "b": 2}', "(v, k) -> {x: k, (k): v}", {"x": "b", "a": 1, "b": 2}),
    ("mapObject", "{}", "nosuch", {}),
    ("mapObject", "[1]", "nosuch", None),
    ("mapObject", '"ab"', "nosuch", None),
    ("mapObject", "null", "nosuch", None),
    ("mapObject", '{"a": 1}', "(v) -> 1", unsupported("mapObject mapper returned Number(1)")),
    ("mapObject", '{"a": 1}', '(v) -> "x"', unsupported('mapObject mapper returned String("x")')),
    ("mapObject", '{"a": 1}', "(v) -> [v]", unsupported("mapObject mapper returned Array [Number(1)]")),
    # filterObject keeps the entries whose condition holds, in order.
    ("filterObject", '{"a": 1, "b": 5}', "(v) -> v > 2", {"b": 5}),
    ("filterObject", '{"a": 1, "b": 5}', '(v, k) -> k == "a"', {"a": 1}),
    ("filterObject", '{"a": 1, "b": 5, "c": 0}', "(v, k, i) -> i != 1", {"a": 1, "c": 0}),
    ("filterObject", '{"a": null, "b": 0}', "$", {"b": 0}),
    ("filterObject", "[1]", "true", None),
    ("filterObject", "null", "true", None),
    # pluck: one result per entry, nulls included.
    ("pluck", '{"a": 1, "b": 2}', "(v, k, i) -> [k, i]", [["a", 0], ["b", 1]]),
    ("pluck", '{"a": 1, "b": 2}', "[$$, $$$, $]", [["a", 0, 1], ["b", 1, 2]]),
    ("pluck", '{"a": 1}', "null", [None]),
    ("pluck", "{}", "nosuch", []),
    ("pluck", '"ab"', "$", None),
    # someEntry / everyEntry stop at the deciding entry.
    ("someEntry", '{"a": 1, "b": 5}', "(v) -> v > 2", True),
    ("someEntry", '{"a": 1, "b": 5, "c": "x"}', "(v) -> v > 2", True),
    ("someEntry", '{"a": 1}', "(v) -> v > 2", False),
    ("someEntry", "{}", "nosuch", False),
    ("someEntry", "[1]", "true", False),
    ("someEntry", "null", "true", False),
    ("everyEntry", '{"a": 3, "b": 5}', "(v) -> v > 2", True),
    ("everyEntry", '{"a": 1, "b": "x"}', "(v) -> v > 2", False),
    ("everyEntry", '{"a": 3}', '(v, k) -> k == "b"', False),
    ("everyEntry", "{}", "nosuch", True),
    ("everyEntry", "[1]", "false", True),
    ("everyEntry", "null", "false", True),
]


def both_forms(cases):
    for name, subject, lam, expected in cases:
        yield pytest.param(f"{name}({subject}, {lam})", expected, id=f"{name}({subject}, {lam})")
        yield pytest.param(f"{subject} {name} {lam}", expected, id=f"{subject} {name} {lam}")


@pytest.mark.parametrize("script, expected", list(both_forms(CASES)))
def test_object_builtins(strict, script, expected):
    check(strict, script, None, expected)


OTHER = [
    # Errors of the lambda end the built-in.
    ('{"a": 1} mapObject (v) -> nosuch', unsupported("nosuch")),
    ('{"a": 1} filterObject nosuch', unsupported("nosuch")),
    ('{"a": 1, "b": 2} everyEntry (v) -> if (v > 1) nosuch else true', unsupported("nosuch")),
    # The caller's scope is seen by the body.
    ('var base = 10\n---\n{"a": 1} mapObject (v, k) -> {(k): v + base}', {"a": 11}),
    # Keys joined with names of the enclosing scope, read as evaluation reads them.
    ('var base = "q"\n---\n{"a": 1} mapObject {($$ ++ base ++ $$$): $, (base ++ 2.50 ++ $$): $}',
     {"aq0": 1, "q2.50a": 1}),
    ('var o = {k: 1}\n---\n{"a": 1} mapObject {($$ ++ o): $}', {'a{"k":1}': 1}),
    ('var n = 2.50\n---\n{"a": 1} mapObject (v, k) -> {(k ++ n): v, (n ++ "__"): v}', {"a2.50": 1, "2.50__": 1}),
    ('var n = "_"\n---\n{"a": 1} pluck {(n ++ n ++ $$): $}', [{"__a": 1}]),
    # Entry lambdas nest inside item lambdas.
    ('[{"a": 1}, {"b": 2}] map (o, i) -> o mapObject (v, k) -> {(k): v + i}', [{"a": 1}, {"b": 3}]),
    # The subject is evaluated first; only two arguments make a call.
    ("nosuch pluck )(", unsupported("nosuch")),
    ('mapObject({"a": 1})', unsupported('mapObject({"a": 1})')),
]


@pytest.mark.parametrize("script, expected", OTHER)
def test_object_builtins_in_context(strict, script, expected):
    check(strict, script, None, expected)


# A mapper that is one object constructor gives the result its entries
# directly; each shape must give what the same object, made first and then
# merged, gives (a mapper "(object) default {}" is evaluated as a value).
MAPPER_OBJECTS = [
    # Computed keys of every kind: joined texts, numbers, an index, a
    # container's JSON text, null and a boolean as their texts.
    ('{($$ ++ "1"): $, ($$ ++ "2"): $ + 1}', {"a1": 1, "a2": 2, "b1": 2, "b2": 3}),
    ("{($$$): $, (1.50): $$}", {"0": 1, "1.50": "b", "1": 2}),
    ("{([$$]): $, ({k: $}): 0, (null): 1, (true): 2}",
     {'["a"]': 1, '{"k":1}': 0, "": 1, "true": 2, '["b"]': 2, '{"k":2}': 0}),
    # A key repeated within one mapper, and across mappers: the last value in
    # the key's first place.
    ("{x: $, (1): 0, x: $$}", {"x": "b", "1": 0}),
    ('{("k"): $, (if ($ > 1) "k" else "j"): $$}', {"k": "b", "j": "a"}),
    # Conditional entries, spreads and literal keys beside computed ones.
    ('{(a: $) if ($ > 1), ({z: $$}), ($$ ++ "1"): $}', {"z": "b", "a1": 1, "a": 2, "b1": 2}),
    ("{(y: $) if false}", {}),
    # Attributes and reserved-looking keys keep their shapes.
    ("{($$) @(id: $$$): $}", {"a": {"@id": 0, "#text": 1}, "b": {"@id": 1, "#text": 2}}),
    ('{("__x"): $}', {"__x": 2}),
    ('{("_" ++ $$): $, ("__" ++ $$$): $}', {"_a": 1, "__0": 1, "_b": 2, "__1": 2}),
    # Keys joined from the entry's key or index and a literal, values read by paths.
    ('{($$ ++ "1"): $, ("x" ++ $$$): $$$, ($$): $}', {"a1": 1, "x0": 0, "a": 1, "b1": 2, "x1": 1, "b": 2}),
    ('{($$++"++"): $, ("++"++$$): $, ("a++b" ++ "c"): $$$}', {"a++": 1, "++a": 1, "a++bc": 1, "b++": 2, "++b": 2}),
    ('{($$ ++ "1"): $, ($$ ++ "1"): $$$}', {"a1": 0, "b1": 1}),
    ('{("c" ++ "a++b"): $, ($$ ++ "x" ++ $$$): $}', {"ca++b": 2, "ax0": 1, "bx1": 2}),
]


# Keys joined as evaluation joins them: a date and a time make a date-time.
@pytest.mark.parametrize("form", ["{body}", "(v, k, i) -> {body}", "{body} default {{}}"])
def test_mapper_keys_join_as_evaluated(strict, form):
    mapper = form.format(body='{($$ ++ "10:00:00"): $.x, ("k" ++ $$$): $$$}')
    result = strict.execute('{"2020-01-01": {"x": 1}, "b": {"y": 2}} mapObject ' + mapper, None)
    assert result == {"2020-01-01T10:00:00": 1, "k0": 0, "b10:00:00": None, "k1": 1}


@pytest.mark.parametrize("body, expected", MAPPER_OBJECTS)
@pytest.mark.parametrize("form", ["{body}", "({body})", "(v, k) -> {body}", "{body} default {{}}"])
def test_mapper_objects_merge_alike(strict, form, body, expected):
    mapper = form.format(body=body)
    check(strict, '{"a": 1, "b": 2} mapObject ' + mapper, None, expected)


def meets_cap(script, cap):
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False, max_values=cap)
    try:
        runtime.execute(script, None)
    except DataWeaveEvaluationError as error:
        assert "run builds more than" in str(error)
        return True
    return False


# Mappers whose entries are joined keys and paths count what evaluating them
# counts: under a small cap, each script meets it at the very size at which
# the same mapper evaluated (a conditional entry, whose literal condition
# counts nothing) meets it.
@pytest.mark.parametrize("step", ["acc mapObject {mapper}", "{{(acc pluck {mapper})}}"])
@pytest.mark.parametrize("mapper", [
    '{($$ ++ "1"): $, ($$ ++ "2"): $}',
    '(v, k, i) -> {(k ++ "1"): v, ("z" ++ i): v, (k): i}',
    '{($$ ++ "1"): $, ($$ ++ "1"): $$$}',
    '{("__" ++ $$): $, ($$ ++ "q"): $}',
    '{($$ ++ "_" ++ x): $, ($$ ++ x): $$$}',
])
def test_planned_mappers_count_as_evaluated(step, mapper):
    loop = 'sizeOf((1 to 8) reduce ((x, acc = {{a: "x"}}) -> {step}))'
    planned = loop.format(step=step.format(mapper=mapper))
    # The last entry made conditional: "{..., K: V}" becomes "{..., (K: V) if true}".
    head, _, last = mapper.rpartition(", ")
    evaluated = loop.format(step=step.format(mapper=f"{head}, ({last[:-1]}) if true}}"))
    low, high = 0, 1 << 20
    while low + 1 < high:
        middle = (low + high) // 2
        if meets_cap(evaluated, middle):
            low = middle
        else:
            high = middle
    assert not meets_cap(planned, high) and meets_cap(planned, high - 1)


# pluck makes each object as evaluating the same object makes it, repeated
# keys included.
@pytest.mark.parametrize("body", [body for body, _ in MAPPER_OBJECTS])
def test_plucked_objects_match_evaluated_ones(strict, body):
    subject = '{"a": 1, "b": 2}'
    expected = strict.execute(f"{subject} pluck ({body} default {{}})", None)
    assert repr(strict.execute(f"{subject} pluck {body}", None)) == repr(expected)
    assert repr(strict.execute(f"{subject} pluck (v, k, i) -> {body}", None)) == repr(expected)


# Results large enough to be placed in batches: keys repeated across and
# within batches keep their first place and take their last value.
@pytest.mark.parametrize("size, modulus", [(1000, 300), (5000, 7), (3000, 3000)])
def test_large_mapobject_results_keep_first_places(strict, size, modulus):
    script = (f"{{((1 to {size}) map {{($): $}})}} "
              f"mapObject {{(($ mod {modulus}) ++ \"k\"): $, (\"n\" ++ $): $$}}")
    expected = {}
    for n in range(1, size + 1):
        expected[f"{n % modulus}k"] = n
        expected[f"n{n}"] = str(n)
    result = strict.execute(script, None)
    assert list(result.items()) == list(expected.items())


# A large object built by a constructor from spreads, with a key repeated far
# apart: the pairs in order, as a script reads them.
def test_large_spread_with_a_repeated_key(strict):
    result = strict.execute('{((1 to 2000) map {($): $}), ("5"): "again", ((1 to 3) map {(-$): $})}', None)
    assert isinstance(result, DWObject)
    pairs = list(result.items())
    assert len(pairs) == 2004
    assert pairs[4] == ("5", 5) and pairs[2000] == ("5", "again") and pairs[-1] == ("-3", 3)


INSPECTIONS = [
    ('keySet({"a": 1, "b": 2})', None, ["a", "b"]),
    ("keySet({})", None, []),
    ("keySet(null)", None, None),
    ('keySet("a")', None, unsupported('keysOf(String("a"))')),
    ("keySet([1])", None, unsupported("keysOf(Array [Number(1)])")),
    ('valueSet({"a": 1, "b": [2]})', None, [1, [2]]),
    ("valueSet({})", None, []),
    ("valueSet(null)", None, None),
    ("valueSet([1])", None, unsupported("valueSet(Array [Number(1)])")),
    ("valueSet(5)", None, unsupported("valueSet(Number(5))")),
    # XML objects: element text is simplified, repeated elements spread.
    ("valueSet(payload)", {"a": {"@id": "1", "#text": "x"}}, ["x"]),
    ("valueSet(payload)", {"items": xml_list(1, 2), "n": 3}, [1, 2, 3]),
    ("valueSet(payload)", {"items": xml_list({"#text": "t", "@k": "v"})}, ["t"]),
    # A repeated namespaced element gives one key per item, carrying the
    # item's namespace and attributes for scripts; a caller sees its name.
    ("keySet(payload)", {"{urn:a}item": xml_list({"@k": "v", "#text": "x"}, "t")}, ["{urn:a}item"] * 2),
    ("keySet(payload) map [$.#, $.@]", {"{urn:a}item": xml_list({"@k": "v", "#text": "x"}, "t")},
     [["urn:a", {"k": "v"}], ["urn:a", {}]]),
    ("keySet(payload) map ($ as String)", {"{urn:a}item": xml_list("x", "t")}, ["{urn:a}item"] * 2),
    # Any other repeated element is its key once per item.
    ("keySet(payload)", {"item": xml_list({"@k": "v"}, "t")}, ["item", "item"]),
    ("keySet(payload)", {"{urn:a}item": xml_list(1), "b": 2}, ["{urn:a}item", "b"]),
    ("keySet(payload)", {"{urn:a}item": [1]}, ["{urn:a}item"]),
    ("keysOf(payload)", {"{urn:a}item": xml_list("x", "y")}, ["{urn:a}item"] * 2),
    ("namesOf(payload)", {"{urn:a}item": xml_list("x", "y")}, [None, None]),
    ("namesOf(payload)", {"item": xml_list("x", "y")}, ["item", "item"]),
    # Entry records: the value without its attributes, the attributes by name.
    ("entriesOf(payload)", {"book": {"@id": "7", "title": "T"}, "n": 5, "e": {"x": 1}},
     [{"key": "book", "value": {"title": "T"}, "attributes": {"id": "7"}},
      {"key": "n", "value": 5, "attributes": {}},
      {"key": "e", "value": {"x": 1}, "attributes": {}}]),
    ("entrySet(payload)", {"a": {"@k": {"#text": "v", "@z": "1"}}},
     [{"key": "a", "value": {}, "attributes": {"k": "v"}}]),
    ("entriesOf({})", None, []),
    ("entrySet(null)", None, None),
    ('entriesOf("a")', None, unsupported('entriesOf(String("a"))')),
    ("entrySet([1])", None, unsupported("entriesOf(Array [Number(1)])")),
]


@pytest.mark.parametrize("script, payload, expected", INSPECTIONS)
def test_key_and_value_sets(strict, script, payload, expected):
    check(strict, script, payload, expected)


# filterObject answers a plain object whose every entry it keeps with that
# object; an entry dropped anywhere, repeated keys and XML lists take the
# building road, and whatever grows the shared result leaves the subject be.
FILTERS = [
    ("{a: 1, b: 2, c: 3} filterObject true", None, {"a": 1, "b": 2, "c": 3}),
    ('{a: 1, b: 2, c: 3} filterObject ($$ as String) != "a"', None, {"b": 2, "c": 3}),
    ('{a: 1, b: 2, c: 3} filterObject ($$ as String) != "b"', None, {"a": 1, "c": 3}),
    ('{a: 1, b: 2, c: 3} filterObject ($$ as String) != "c"', None, {"a": 1, "b": 2}),
    ("{a: 1, b: 2} filterObject false", None, {}),
    ("{} filterObject true", None, {}),
    ("{a: 1, a: 2, b: 3} filterObject true", None, dw_object(("a", 1), ("a", 2), ("b", 3))),
    ("{a: 1, a: 2, b: 3} filterObject $ != 2", None, {"a": 1, "b": 3}),
    ("payload filterObject true", {"item": xml_list("x", "y"), "b": 2},
     dw_object(("item", "x"), ("item", "y"), ("b", 2))),
    ("keysOf({((1 to 40) map {($): $})} filterObject $ != 40)[-1]", None, "39"),
    ("var o = {a: 1}\n---\n[(1 to 2) reduce ((x, acc = o filterObject true) -> acc ++ {(x): x}), o]",
     None, [{"a": 1, "1": 1, "2": 2}, {"a": 1}]),
    ('output application/xml\n---\n{r: {x @(k: 1): "t", y: 2} filterObject true}', None,
     '<r><x k="1">t</x><y>2</y></r>'),
]


@pytest.mark.parametrize("script, payload, expected", FILTERS)
def test_filter_object_keeping_entries(strict, script, payload, expected):
    check(strict, script, payload, expected)


# Planned objects share blocks: the ones a script keeps outlive the rest
# and the call that made them.
def test_plucked_objects_outlive_their_siblings(strict):
    script = ('var kept = {((1 to 3000) map {($): $})} pluck {($$ ++ "x"): $}\n---\n'
              "kept filter (($$ mod 1000) == 999)")
    assert strict.execute(script, None) == [{"1000x": 1000}, {"2000x": 2000}, {"3000x": 3000}]


# A constructor keyed by plain names in a function body: a name is its own key
# whatever the scope binds, a repeated name keeps each pair, and the other key
# forms beside it keep their readings.
@pytest.mark.parametrize("script, expected", [
    ("fun f(l) = {l: l, r: [l]}\n---\nf(1)", {"l": 1, "r": [1]}),
    ("fun f(a) = {a: 1, b: a, a: 3}\n---\nf(2)", dw_object(("a", 1), ("b", 2), ("a", 3))),
    ("fun f(x) = {x: x, 'y': x, (x): 0}\n---\nf(\"k\")", {"x": "k", "y": "k", "k": 0}),
    ("fun f(n) = {null: n, true: n}\n---\nf(0)", {"null": 0, "true": 0}),
    ("fun f(n) = {a: 1, b: nosuch}\n---\nf(0)", unsupported("nosuch")),
])
def test_named_entries_in_a_function_body(strict, script, expected):
    check(strict, script, None, expected)


# A recursion that builds objects of named entries counts what the general
# road counts (its last entry made conditional), to the value.
@pytest.mark.parametrize("body", ["{l: f(n - 1), r: f(n - 1)}", "{l: f(n - 1), l: f(n - 1), m: n}"])
def test_named_constructors_count_as_evaluated(body):
    script = "fun f(n) = if (n == 0) {{}} else {body}\n---\nf(7)"
    head, _, last = body.rpartition(", ")
    evaluated = script.format(body=f"{head}, ({last[:-1]}) if true}}")
    assert smallest_cap(script.format(body=body)) == smallest_cap(evaluated)
