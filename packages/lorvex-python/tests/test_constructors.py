"""Object and array constructors: entries, conditional entries, spreads,
repeated keys, key forms, and the empty-scope fast path against the general road."""

import pytest

from evaluation import check, dw_object, parse_error, unsupported

ELEMENT = {"@id": "1", "#text": "t"}

CONSTRUCTORS = [
    ("{}", None, {}),
    ("{ }", None, {}),
    ("[]", None, []),
    ("[ ]", None, []),
    ("{a: 1, b: [2, {c: 3}]}", None, {"a": 1, "b": [2, {"c": 3}]}),
    ("{a: {b: payload.c}}", {"c": 3}, {"a": {"b": 3}}),
    ("{a: payload.x.y}", {}, {"a": None}),
    # A trailing comma is allowed; an empty entry elsewhere is not.
    ("{a: 1,}", None, {"a": 1}),
    ("[1,]", None, [1]),
    ("{a: 1,,b: 2}", None, parse_error("empty object entry")),
    ("{,}", None, parse_error("empty object entry")),
    ("[,1]", None, parse_error("empty array entry")),
    ("[1,,2]", None, parse_error("empty array entry")),
    ("{a: }", None, parse_error("object entry missing value in a:")),
    ("{a: 1, b:}", None, parse_error("object entry missing value in b:")),
    # Line breaks end key-value entries when the next line holds another one.
    ("{\na: 1\nb: 2\n}", None, {"a": 1, "b": 2}),
    ("{\r\na: 1\r\nb: 2\r\n}", None, {"a": 1, "b": 2}),
    ("{a: 1\nb: 2, c: 3}", None, {"a": 1, "b": 2, "c": 3}),
    ("{a: 1, b: [1,\n2]\nc: 3}", None, {"a": 1, "b": [1, 2], "c": 3}),
    ("{\na:\n1\n}", None, {"a": 1}),
    ("{a:\n  1\n  + 1\nb: 2}", None, {"a": 2, "b": 2}),
    ("{\na: 5 then\nb: $\n}", None, {"a": {"b": 5}}),
    ("{(payload),\nb: 2}", {"a": 1}, {"a": 1, "b": 2}),
    # A spread or conditional entry runs on over line breaks until a comma.
    ("{(payload)\nb: 2}", {"a": 1}, unsupported("dynamic object key (payload)\nb")),
    # Literals whose text holds commas or colons stay whole.
    ('{a: "x, y: z", b: 1}', None, {"a": "x, y: z", "b": 1}),
    ("{a: |2020-01-01|, b: 1}", None, {"a": "2020-01-01", "b": 1}),
    ("{a: /x,y/, b: 1}", None, {"a": "/x,y/", "b": 1}),
    # "<" between two letters opens type arguments that hide the comma.
    ("{a: 1 < 2, b: 1}", None, {"a": True, "b": 1}),
    ("{a: x<y, b: 1}", None, unsupported("x<y, b: 1")),
    # Array entries are never spread.
    ("[(payload)]", [1, 2], [[1, 2]]),
    ("[[1, 2], [3]]", None, [[1, 2], [3]]),
]


@pytest.mark.parametrize("script, payload, expected", CONSTRUCTORS)
def test_constructors(strict, script, payload, expected):
    check(strict, script, payload, expected)


CONDITIONAL_ENTRIES = [
    ("{a: 1, (b: 2) if false}", None, {"a": 1}),
    ("{(a: 1) if true}", None, {"a": 1}),
    ("{(a: 1) if null}", None, {}),
    ("{(a: 1) if 0}", None, {"a": 1}),
    ("{(a: 1) if(true)}", None, {"a": 1}),
    ("{(a: 1) if payload.x, b: 2}", {}, {"b": 2}),
    ("{(payload) if true}", {"x": 1}, {"x": 1}),
    ("{(a: ) if true}", None, parse_error("object entry missing value in a:")),
    # The condition runs first; an entry that is skipped is never evaluated.
    ("{(a: nosuch) if false}", None, {}),
    ("{(a: nosuch) if zz}", None, unsupported("zz")),
    # The text inside a taken entry gets no second conditional reading.
    ("{((a: 1) if true) if true}", None, unsupported("(a: 1) if true")),
    # A constructor evaluated once per item decides each item's entries afresh.
    ("[1, 2, 3] map {(a: $) if $ > 1, b: $, (c: 0) if $ == 1}", None,
     [{"b": 1, "c": 0}, {"a": 2, "b": 2}, {"a": 3, "b": 3}]),
    ("[1, 2] map {(a: ) if $ > 1, b: $}", None, parse_error("object entry missing value in a:")),
    ("[1, 2] map {a: $, , b: 1}", None, parse_error("empty object entry")),
    ("[1, 2] map {a: if ($ > 1) nosuch else 1, b: }", None, parse_error("object entry missing value in b:")),
    ("[1, 2] map {a: if ($ > 1) nosuch else 1}", None, unsupported("nosuch")),
    ("[(1) if true, (2) if null, 3]", None, [1, 3]),
    ("[(1) if payload.x, 2]", {}, [2]),
    ("[(1 + 1) if true]", None, [2]),
    ("[(nosuch) if false]", None, []),
    ("[(1, 2) if true]", None, unsupported("1, 2")),
    ("[1 if true]", None, unsupported("1 if true")),
]


@pytest.mark.parametrize("script, payload, expected", CONDITIONAL_ENTRIES)
def test_conditional_entries(strict, script, payload, expected):
    check(strict, script, payload, expected)


SPREADS_AND_REPEATED_KEYS = [
    ("{(payload)}", {"x": 1, "y": 2}, {"x": 1, "y": 2}),
    ("{(payload), z: 3}", {"x": 1}, {"x": 1, "z": 3}),
    ("{([{a: 1}, {b: 2}])}", None, {"a": 1, "b": 2}),
    ("{({a: 1} ++ {b: 2})}", None, {"a": 1, "b": 2}),
    ("{(payload)}", "str", parse_error("object entry missing ':' in (payload)")),
    ("{(null)}", None, parse_error("object entry missing ':' in (null)")),
    ("{([{a: 1}, 2])}", None, parse_error("object spread array item must be an object, got Number(2)")),
    ('{([{a: 1}, "s"])}', None, parse_error('object spread array item must be an object, got String("s")')),
    ("{([[1]])}", None, parse_error("object spread array item must be an object, got Array [Number(1)]")),
    # A key stored twice makes the result an object with repeated keys, in source order.
    ("{a: 1, a: 2}", None, dw_object(("a", 1), ("a", 2))),
    ("{a: 1, b: 2, a: 3}", None, dw_object(("a", 1), ("b", 2), ("a", 3))),
    ('{"a": 1, a: 2}', None, dw_object(("a", 1), ("a", 2))),
    ("{a: 0, (payload)}", {"a": 1}, dw_object(("a", 0), ("a", 1))),
    ("{([{a: 1}, {a: 2}])}", None, dw_object(("a", 1), ("a", 2))),
    # Spreading an object with repeated keys keeps every pair.
    ("{(payload)}", dw_object(("k", 1), ("k", 2)), dw_object(("k", 1), ("k", 2))),
    ("{x: 0, (payload)}", dw_object(("k", 1), ("k", 2)), dw_object(("x", 0), ("k", 1), ("k", 2))),
    ("{([payload])}", dw_object(("k", 1), ("j", 2)), {"k": 1, "j": 2}),
    ("{(payload)}", dw_object(), {}),
]


@pytest.mark.parametrize("script, payload, expected", SPREADS_AND_REPEATED_KEYS)
def test_spreads_and_repeated_keys(strict, script, payload, expected):
    check(strict, script, payload, expected)


KEYS = [
    ('{"a\\tb": 1}', None, {"a\tb": 1}),
    ("{'a\\'b': 1}", None, {"a'b": 1}),
    ("{`a b`: 1}", None, {"a b": 1}),
    ('{"k$(1 + 1)": 1}', None, {"k2": 1}),
    ("{(payload.k): 1}", {"k": "dyn"}, {"dyn": 1}),
    ("{(payload.n): 1}", {"n": 5}, {"5": 1}),
    # Attributes make the value an element as the XML reader reads one.
    ('{name @(lang: "en"): "x"}', None, {"name": {"@lang": "en", "#text": "x"}}),
    ("{ns0#name: 1}", None, unsupported("dynamic object key ns0#name")),
    ("{ns0#name @(a: 1): 1}", None, unsupported("dynamic object key ns0#name")),
    ("{a-b: 1}", None, unsupported("dynamic object key a-b")),
    ("{(nosuch): 1, b: 2}", None, unsupported("nosuch")),
]


@pytest.mark.parametrize("script, payload, expected", KEYS)
def test_keys(strict, script, payload, expected):
    check(strict, script, payload, expected)


# Without variables the scope is empty and simple objects take a fast path;
# with them, the general road. Both give the same result.
BOTH_ROADS = [
    ("{a: payload.x, b: payload.y.z}", {"x": 1, "y": {"z": [2]}}, {"a": 1, "b": [2]}),
    ("{a: payload.e}", {"e": ELEMENT}, {"a": "t"}),
    ("{a: (payload.e)}", {"e": ELEMENT}, {"a": "t"}),
    ("{a: payload.r.e}", {"r": {"e": ELEMENT}}, {"a": "t"}),
    ("{a: payload.e.@id}", {"e": ELEMENT}, {"a": "1"}),
    ("{a: payload.e default 1}", {"e": ELEMENT}, {"a": "t"}),
    ('{a: payload.missing default "n", b: payload.missing default 3}', {}, {"a": "n", "b": 3}),
    ('{"a\\tb": payload.x, \'c\\\'d\': payload.x}', {"x": 1}, {"a\tb": 1, "c'd": 1}),
    ('{"a$b": payload.x}', {"x": 1}, {"a$b": 1}),
    ('{"$": payload.x}', {"x": 1}, {"$": 1}),
    ('{"$(1 + 1)": payload.x}', {"x": 1}, {"2": 1}),
    ("{a: payload.x, a: payload.y}", {"x": 1, "y": 2}, dw_object(("a", 1), ("a", 2))),
    ("{a: payload.x, (b: payload.y) if true}", {"x": 1, "y": 2}, {"a": 1, "b": 2}),
    ("{a: payload.x!}", {}, unsupported("There is no key named 'x'")),
    ("{a: payload.x, b: payload.1x}", {"x": 1}, unsupported("path .1x")),
    ("{a: payload.}", {}, parse_error("empty path segment .")),
    # Many names: a repeat far from its first is still found, and keys that
    # differ only in a prefix stay apart.
    ("{" + ", ".join(f"k{i}: {i}" for i in range(300)) + ", k7: payload.x}", {"x": -1},
     dw_object(*[(f"k{i}", i) for i in range(300)], ("k7", -1))),
    ("{" + ", ".join(f"k{i}: {i}" for i in range(300)) + ", k: payload.x}", {"x": -1},
     {**{f"k{i}": i for i in range(300)}, "k": -1}),
]


@pytest.mark.parametrize("script, payload, expected", BOTH_ROADS)
@pytest.mark.parametrize("variables", [None, {"v": 1}], ids=["empty-scope", "with-vars"])
def test_fast_path_gives_what_the_general_road_gives(strict, script, payload, expected, variables):
    check(strict, script, payload, expected, vars=variables)


@pytest.mark.parametrize(
    "payload, expected",
    [({"x": "straße"}, {"a": "STRASSE"}), ({}, {"a": "NULL"}), ({"x": ELEMENT}, {"a": "T"})],
)
def test_fast_path_upper(strict, payload, expected):
    check(strict, "{a: upper(payload.x)}", payload, expected)
