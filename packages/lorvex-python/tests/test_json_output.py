"""JSON output: writer options, marker forms, and the fast path against the ordinary road."""

import datetime
import json

import pytest

from lorvex.formats import DWObject

from conftest import REFUSAL_TAIL


def dw_object(*pairs):
    o = DWObject()
    for key, value in pairs:
        o.add(key, value)
    return o


def render(runtime, directive, body, payload=None, **options):
    return runtime.execute(f"%dw 2.0\noutput {directive}\n---\n{body}", payload, **options)


@pytest.mark.parametrize(
    "directive, body, payload, expected",
    [
        ("application/json", "payload", {"a": 1, "b": [True, None]}, '{"a":1,"b":[true,null]}'),
        ("json indent=2", "payload", {"a": [True, None]}, '{\n  "a": [\n    true,\n    null\n  ]\n}'),
        ("json indent=0", "payload", {"a": [True, None], "e": [], "o": {}}, '{\n"a": [\ntrue,\nnull\n],\n"e": [],\n"o": {}\n}'),
        ("json indent=2 indent=false", "payload", {"a": 1}, '{"a":1}'),
        ('json indent="4"', "payload", [1], "[\n    1\n]"),
        ("json", "payload", "é\U0001F600\x1f\t/", '"\\u00e9\\ud83d\\ude00\\u001f\\t/"'),
        ("json ensure_ascii=False", "payload", "é\U0001F600", '"é\U0001F600"'),
        ("json sort_keys=true", "payload", {"b": 1, "a": 2, "aa": 3, "B": 4}, '{"B":4,"a":2,"aa":3,"b":1}'),
        ("json sort_keys=true indent=1", "payload", {"b": 1, "a": 2}, '{\n "a": 2,\n "b": 1\n}'),
        # Sorted like any object, a repeated key's pairs kept in their order.
        ("json sort_keys=True", "{b: 1, a: 2, b: 3}", None, '{"a":2,"b":1,"b":3}'),
        ("json sort_keys=true", "[{y: {b: 1, a: 2, b: 3}, x: 0}]", None, '[{"x":0,"y":{"a":2,"b":1,"b":3}}]'),
        ("json sort_keys=true", "{b: 1, a: 2} ++ {c: 0, b: 3}", None, '{"a":2,"b":3,"c":0}'),
        ("json sort_keys=true", 'read("<r><b>1</b><a>2</a><b>3</b></r>", "xml")', None,
         '{"r":{"a":"2","b":"1","b":"3"}}'),
        ("json", "1.50", None, "1.50"),
        ("json", "123456789012345678901234567890", None, "123456789012345678901234567890"),
        # Marker forms of the compact writer.
        ("json", "payload", b"hi", '"hi"'),
        ("json", "payload", datetime.date(2024, 1, 2), '"2024-01-02"'),
        ("json", "payload", datetime.datetime(2024, 1, 2, 3, 4, 5), '"2024-01-02T03:04:05"'),
        ("json", "payload", dw_object(("a", 1), ("b", 2), ("a", 3)), '{"a":1,"b":2,"a":3}'),
        ("json sort_keys=true", "payload", dw_object(("b", 1), ("a", 2)), '{"a":2,"b":1}'),
        ("json sort_keys=true", "payload", dw_object(("b", 1), ("a", 2), ("b", 3)), '{"a":2,"b":1,"b":3}'),
        ("json", "payload", {"x": {"__lorvex_xml_list": [1, 2]}}, '{"x":1,"x":2}'),
        ("json duplicateKeyAsArray=true", "payload", {"x": {"__lorvex_xml_list": [1, 2]}}, '{"x":[1,2]}'),
        ("json", "payload", {"__lorvex_nonfinite": "nan"}, "null"),
        ("json", "payload", {"a": 1, "__lorvex_metadata": {"m": 1}}, '{"a":1}'),
        # The indented writer keeps every pair as the compact one does (no value
        # is dropped), sorted with sort_keys, a repeated key's pairs in their
        # order; a repeated XML element as the compact writer writes it, each
        # item as its element alone, or one array with duplicateKeyAsArray.
        ("json indent=2", "payload", dw_object(("a", 1), ("b", 2), ("a", 3)), '{\n  "a": 1,\n  "b": 2,\n  "a": 3\n}'),
        ("json indent=0 sort_keys=true", "payload", dw_object(("b", 1), ("a", 2), ("b", 3)),
         '{\n"a": 2,\n"b": 1,\n"b": 3\n}'),
        ("json indent=1 duplicateKeyAsArray=true", "payload", {"x": {"__lorvex_xml_list": [1, 2]}},
         '{\n "x": [\n  1,\n  2\n ]\n}'),
        ("json indent=1", "payload", {"x": {"__lorvex_xml_list": [{"#text": "1", "@k": "v"}, 2]}},
         '{\n "x": {\n  "#text": "1",\n  "@k": "v"\n },\n "x": 2\n}'),
        ("json indent=2", "payload", b"\xff", '"\\ufffd"'),
    ],
)
def test_json_writer(strict, directive, body, payload, expected):
    assert render(strict, directive, body, payload) == expected


@pytest.mark.parametrize(
    "directive, refused",
    [
        ("json indent =2", "indent"),
        ("json indent=-1", "indent=-1"),
        ("json indent=true", "indent=true"),
        ("json indent=False", "indent=False"),
        ("json indent=" + "9" * 20, "indent=" + "9" * 20),
        ("json sort_keys=yes", "sort_keys=yes"),
        ("json indent=2 foo=1", "foo=1"),
        ("json with", "with"),
    ],
)
def test_invalid_json_options_are_refused(strict, directive, refused):
    with pytest.raises(NotImplementedError) as raised:
        render(strict, directive, "1")
    # The message names the refused option and what the writer takes.
    text = str(raised.value)
    assert text.startswith(f"writer option '{refused}' of 'output json' is not supported by lorvex; "
                           "the JSON writer takes indent=N or indent=false")
    assert text.endswith(REFUSAL_TAIL)
    assert strict.last_execution_engine() == "native-unsupported"


PAYLOAD = {"x": 5, "items": [{"id": 1, "n": "a"}, {"id": 2, "n": "b"}], "name": "é"}


@pytest.mark.parametrize(
    "body",
    [
        "{a: 1, b: payload.x}",
        "{}",
        "[ ]",
        "[1,]",
        "{a: 1,}",
        "({a: 1})",
        "{a: 1} ++ {b: 2}",
        "{a: {b: [payload.items[0], {c: payload.name}]}, (payload.name): [1 to 3]}",
        "[payload.items.n, payload..id, payload.x * 2 / 4]",
        '{"quoted key": "v\\n", "k$(payload.x)": null}',
    ],
)
def test_fast_path_matches_the_ordinary_road(strict, body):
    fast = render(strict, "json", body, PAYLOAD)
    ordinary = render(strict, "application/python", body, PAYLOAD)
    assert json.loads(fast) == ordinary
    # The indented writer takes the ordinary road; both texts agree on content.
    assert json.loads(render(strict, "json indent=2", body, PAYLOAD)) == json.loads(fast)


ORDER = {"nick": "annie", "name": "Ann", "id": 7, "city": None, "tags": ["a", "b"]}


# Each body's JSON text is the one evaluation writes, entry for entry, with
# or without vars: the fast path streams what it reads exactly as the
# constructor does and leaves the rest to evaluation.
@pytest.mark.parametrize(
    "body, expected",
    [
        # One entry per line, no commas, whatever the value's form.
        ('{\n  nick: payload.nick default "x"\n  name: payload.name\n}', {"nick": "annie", "name": "Ann"}),
        ('{\n  nick: if (payload.nick == null) "x" else payload.nick\n  name: payload.name\n}',
         {"nick": "annie", "name": "Ann"}),
        ('{\n  nick: payload.none orElse "x"\n  name: payload.name\n}', {"nick": None, "name": "Ann"}),
        ('[{\n  nick: payload.nick default "x"\n  name: payload.name\n}]', [{"nick": "annie", "name": "Ann"}]),
        ("{a: {\n  b: payload.id\n  c: payload.name\n}\nd: 1}", {"a": {"b": 7, "c": "Ann"}, "d": 1}),
        # A value that runs on to a line without ":" stays one entry.
        ("{\n  a: payload.id\n    + 1\n  b: 2\n}", {"a": 8, "b": 2}),
        # Defaults that join, interpolate or quote.
        ('{ref: payload.ref default "REF-" ++ payload.id}', {"ref": "REF-7"}),
        ('{title: payload.title default "Order $(payload.id)"}', {"title": "Order 7"}),
        ('{greeting: payload.g default "Dear " ++ payload.name ++ "!"}', {"greeting": "Dear Ann!"}),
        ("{a: payload.none default 'it\\'s', b: payload.none default \"q\\\"q\"}", {"a": "it's", "b": 'q"q'}),
        ('{a: payload.none default "$", b: payload.nick default "x"}', {"a": "$", "b": "annie"}),
        # upper as the built-in reads it: null is "NULL", a list is its error.
        ("{city: upper(payload.city), name: upper(payload.name)}", {"city": "NULL", "name": "ANN"}),
        # Conditional entries and spreads, which the fast path leaves alone.
        ("{a: 1, (b: 2) if payload.id > 5, (c: 3) if false}", {"a": 1, "b": 2}),
        ("[(1) if true, (2) if payload.none, 3]", [1, 3]),
        ("{(payload), extra: 1}", {**ORDER, "extra": 1}),
    ],
)
def test_fast_path_reads_each_entry_as_evaluation_does(strict, body, expected):
    fast = render(strict, "json", body, ORDER)
    assert json.loads(fast) == expected
    assert render(strict, "application/python", body, ORDER) == expected
    assert render(strict, "json", body, ORDER, vars={"v": 1}) == fast
    # Not a constructor: evaluated, then written.
    assert render(strict, "json", f"({body}) default null", ORDER) == fast


@pytest.mark.parametrize(
    "body, expected",
    [
        ("{b: payload.id, a: 2, b: 3}", '{"a":2,"b":7,"b":3}'),
        ("[{c: {b: 1, a: 2, b: 3}, a: payload.id}]", '[{"a":7,"c":{"a":2,"b":1,"b":3}}]'),
    ],
)
def test_fast_path_sorts_repeated_keys_as_evaluation_does(strict, body, expected):
    fast = render(strict, "json sort_keys=true", body, ORDER)
    assert fast == render(strict, "json sort_keys=true", f"({body}) default null", ORDER)
    assert fast == expected


@pytest.mark.parametrize("variables", [None, {"v": 1}])
def test_upper_of_a_list_fails_alike_on_both_roads(strict, variables):
    for directive in ["json", "application/python"]:
        with pytest.raises(Exception, match="cannot coerce Array"):
            render(strict, directive, "{tags: upper(payload.tags)}", ORDER, vars=variables)


def test_fast_path_failure_falls_back_to_the_ordinary_road(strict):
    # The fast path refuses an empty array entry; the evaluator then decides.
    with pytest.raises(Exception) as fast_error:
        render(strict, "json", "[1,,2]")
    with pytest.raises(Exception) as ordinary_error:
        render(strict, "application/python", "[1,,2]")
    assert type(fast_error.value) is type(ordinary_error.value)
    assert str(fast_error.value) == str(ordinary_error.value)


# A reserved key makes the constructor build a marker (a binary, a metadata
# wrapper): the fast path writes what evaluation builds, at any depth.
@pytest.mark.parametrize(
    "body",
    [
        '{"__lorvex_binary": [104, 105]}',
        '{"__lorvex_metadata": 1, a: 2}',
        '[{"__lorvex_binary": [104, 105]}, {a: {"__lorvex_metadata": 1, b: 3}}]',
        # A user key that merely starts alike is written as it stands.
        '{"__typename": "Order", a: 1}',
    ],
)
def test_fast_path_writes_reserved_keys_as_evaluation_does(strict, body):
    fast = render(strict, "json", body)
    assert fast == render(strict, "json", f"({body}) default null")
    assert json.loads(fast) == json.loads(render(strict, "json indent=0", body))


FIVE_MILLION = "sizeOf((1 to 5000000) map $)"


# What an abandoned fast path counted is not the run's: evaluation meets the
# bound where it would alone, and the run's own error stays its error.
@pytest.mark.parametrize(
    "body, expected",
    [
        (f"{{big: {FIVE_MILLION}, (extra: 1) if true}}", {"big": 5000000, "extra": 1}),
        (f"[{FIVE_MILLION}, (2) if true]", [5000000, 2]),
        (f'{{a: {FIVE_MILLION}, b: fail("stop")}}', "stop"),
        (f"{{a: {FIVE_MILLION}, b: [1,,2]}}", "empty"),
    ],
)
def test_abandoned_fast_path_leaves_the_run_as_it_found_it(strict, body, expected):
    for directive in ["json", "json indent=0"]:
        if isinstance(expected, str):
            with pytest.raises(Exception) as caught:
                render(strict, directive, body)
            assert expected in str(caught.value)
            assert "run builds more than" not in str(caught.value)
        else:
            assert json.loads(render(strict, directive, body)) == expected
