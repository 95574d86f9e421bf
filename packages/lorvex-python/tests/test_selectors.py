"""Selector paths over the payload, variables and bracketed or called values:
key, multi-value, key-value and descendant steps over nested objects, arrays,
objects with repeated keys and XML-shaped values; the "?" and "!" marks; and
the filter selectors in brackets."""

import datetime

import pytest

from evaluation import check, dw_object, parse_error, unsupported, xml_list

NO_KEY = "There is no key named '{}'"

OBJECTS_AND_ARRAYS = [
    ("payload", {"a": 1}, {"a": 1}),
    ("payload.a.b", {"a": {"b": 1}}, 1),
    # A missing key gives null, and null carries through later steps.
    ("payload.a.b.c", {"a": {"b": 1}}, None),
    ("payload.x.y", {}, None),
    ("payload.a", "text", None),
    ("payload.a", 5, None),
    ("payload.a", None, None),
    # "?." is a separator like ".".
    ("payload.a?.b", {"a": {"b": 3}}, 3),
    # A bare identifier is a key of an object payload.
    ("a", {"a": {"b": 1}}, {"b": 1}),
    # Quoted names hold any characters and keep their backslashes.
    ("payload.'a-b'", {"a-b": 1}, 1),
    ('payload."a b"', {"a b": 2}, 2),
    ("payload.'a.b'", {"a.b": 3, "a": {"b": 4}}, 3),
    ("payload.'a\\'b'", {"a\\'b": 1, "a'b": 2}, 1),
    # A key step over an array takes that key of each object item, without descending.
    ("payload.a", [{"a": 1}, 2, {"b": 3}, {"a": 4}], [1, 4]),
    ("payload.a", [[{"a": 1}]], []),
    ("payload.a.b", [{"a": {"b": 1}}, {"a": {"b": 2}}], [1, 2]),
    # Multi-value steps.
    ("payload.items.*name", {"items": [{"name": "a"}, {"name": "b"}, {"x": 1}]}, ["a", "b"]),
    ("payload.items.*name", {"items": [{"name": "a"}, {"name": ["b", "c"]}]}, ["a", "b", "c"]),
    ("payload.*k", {"k": [1, 2]}, [1, 2]),
    ("payload.*k", {"other": 1}, []),
    # Descendants: each container's own find before its children's, depth first.
    ("payload..b", {"a": {"b": 1, "c": {"b": 2}}}, [1, 2]),
    ("payload..b", {"b": {"b": 3}}, [{"b": 3}, 3]),
    ("payload..id", {"a": [{"id": 1}, {"b": {"id": 2}}], "id": 0}, [0, 1, 2]),
    ("payload..*id", {"a": [{"id": [1, 2]}], "id": 0}, [0, 1, 2]),
    ("payload..", {"a": [1, 2]}, [[1, 2], 1, 2]),
    # Key-value steps give objects whose keys may repeat.
    ("payload.&a", [{"a": 1}, {"a": {"#text": "t"}}], dw_object(("a", 1), ("a", "t"))),
    ("payload.&z", {"a": 1}, None),
    ("payload..&id", {"x": {"{u}id": "5"}, "id": 1}, [{"id": 1}, {"id": "5"}]),
    # Metadata: a key step looks through the wrapper, "^" reads the record.
    ("payload.a", {"__lorvex_metadata_value": {"a": 1}, "__lorvex_metadata": {"class": "C"}}, 1),
    ("payload.^class", {"__lorvex_metadata_value": {"a": 1}, "__lorvex_metadata": {"class": "C"}}, "C"),
    ("payload.^class", {"a": 1}, None),
    # Selectors after a bracketed, parenthesised or called expression.
    ("(payload).a.b", {"a": {"b": 1}}, 1),
    ("(payload)..id", {"x": {"id": 1}}, [1]),
    ("[{a: 1}, {a: 2}].a", None, [1, 2]),
    ("([{a: 1}, {b: 2}]).a", None, [1]),
    ("payload.a[0].b", {"a": [{"b": 9}]}, 9),
    ("payload[?($.a > 1)].a", [{"a": 1}, {"a": 2}, {"a": 3}], [2, 3]),
    ("splitAt([1, 2], 1).r", None, [2]),
]


@pytest.mark.parametrize("script, payload, expected", OBJECTS_AND_ARRAYS)
def test_objects_and_arrays(strict, script, payload, expected):
    check(strict, script, payload, expected)


REPEATED_KEYS = dw_object(("k", {"x": 1}), ("j", 3), ("k", {"x": 2}))

OBJECTS_WITH_REPEATED_KEYS = [
    ("payload", REPEATED_KEYS, REPEATED_KEYS),
    ("payload.k", REPEATED_KEYS, {"x": 1}),
    ("payload.k.x", REPEATED_KEYS, 1),
    ("payload.*k", REPEATED_KEYS, [{"x": 1}, {"x": 2}]),
    ("payload.*k.x", REPEATED_KEYS, [1, 2]),
    ("payload.&k", REPEATED_KEYS, dw_object(("k", {"x": 1}), ("k", {"x": 2}))),
    ("payload.&k", dw_object(("k", 1), ("k", {"#text": "t"})), dw_object(("k", 1), ("k", "t"))),
    ("payload.z", REPEATED_KEYS, None),
    ("payload.*z", REPEATED_KEYS, []),
    ("payload.j?", REPEATED_KEYS, True),
    ("payload.z?", REPEATED_KEYS, False),
    ("payload.&z?", REPEATED_KEYS, False),
    ("payload.&z!", REPEATED_KEYS, unsupported(NO_KEY.format("z"))),
    # Pairs without a repeated key are an ordinary object, empty ones too.
    ("payload.a?", {"a": dw_object()}, True),
    ("payload.a!", {"a": dw_object()}, {}),
    ("payload[*(\"k\")]", dw_object(("k", 1), ("k", 2)), [1, 2]),
    ("payload[&(\"k\")]", dw_object(("k", 1), ("j", 2)), {"k": 1}),
]


@pytest.mark.parametrize("script, payload, expected", OBJECTS_WITH_REPEATED_KEYS)
def test_objects_with_repeated_keys(strict, script, payload, expected):
    check(strict, script, payload, expected)


ELEMENT = {"@id": "7", "@n": {"#text": "q"}, "#text": "x"}

XML_SHAPED = [
    # An element with only attributes and text selects as its text; a
    # selector after parentheses simplifies the same way.
    ("payload.root.item", {"root": {"item": ELEMENT}}, "x"),
    ("(payload).root.item", {"root": {"item": ELEMENT}}, "x"),
    ("payload then (x) -> x.root.item", {"root": {"item": ELEMENT}}, "x"),
    ("[payload.a, payload.b]", {"a": {"#text": "x"}, "b": xml_list({"#text": "y"})}, ["x", "y"]),
    # The value itself, with no step, is not simplified.
    ("payload", ELEMENT, ELEMENT),
    # Attributes.
    ("payload.root.item.@id", {"root": {"item": ELEMENT}}, "7"),
    ("payload.root.item.@.id", {"root": {"item": ELEMENT}}, "7"),
    ("payload.root.item.@", {"root": {"item": ELEMENT}}, {"id": "7", "n": "q"}),
    ("payload.@", [{"@a": "1"}, {"@a": "2"}], [{"a": "1"}, {"a": "2"}]),
    ("payload.@", {"b": 1}, {}),
    ("payload.@", "text", None),
    ("payload.x.@", {"x": {"__lorvex_xml_key_attributes": {"a": "1"}, "@b": "2"}}, {"a": "1"}),
    # A key finds an exact key first, else the first key with that local name.
    ("payload.item.id", {"item": {"@id": "7", "name": "n"}}, "7"),
    ("payload.id", {"id": "e", "@id": "7"}, "e"),
    ("payload.item", {"{urn:a}item": 1}, 1),
    ("payload.item", {"ns:item": 1}, 1),
    ("payload.id", {"{urn:a}id": 1, "id": 2}, 2),
    ("payload.'{urn:a}id'", {"{urn:a}id": 1, "id": 2}, 1),
    ("payload.&id", {"{u}id": "5"}, {"{u}id": "5"}),
    # Namespace records.
    ("payload.x.#", {"x": {"__lorvex_xml_key_namespace": "urn:a"}}, "urn:a"),
    ("payload.x.#", {"x": {"a": 1}}, None),
    ("payload.x.#?", {"x": {"__lorvex_xml_key_namespace": "urn:a"}}, True),
    # Repeated child elements.
    ("payload.root.item", {"root": {"item": xml_list({"#text": "1"}, {"#text": "2"})}}, "1"),
    ("payload.a", xml_list({"a": None, "b": 1}, {"a": 2}), 2),
    ("payload.a", xml_list(), None),
    ("payload.root.*item", {"root": {"item": xml_list("1", {"@id": "x", "#text": "2"})}},
     ["1", {"@id": "x", "#text": "2"}]),
    ("payload.root.*item", {"root": {"item": xml_list({"#text": "1"}, "2")}}, ["1", "2"]),
    ("payload.root.&item", {"root": {"item": xml_list({"#text": "1"}, "2")}},
     dw_object(("item", "1"), ("item", "2"))),
    ("payload.root..item", {"root": {"item": xml_list(1, 2)}}, [1]),
    ("payload.root..*item", {"root": {"item": xml_list(1, 2)}}, [1, 2]),
    # A repeated element is walked as the repeated key it stands for: each
    # item once, never the list that carries them.
    ("payload..", {"a": xml_list(1, 2)}, [1, 2]),
    ("payload..", {"a": xml_list({"k": 1}, {"k": 2}), "b": 3}, [{"k": 1}, 1, {"k": 2}, 2, 3]),
    # Multi-value selection keeps an element with attributes whole.
    ("payload.*id", {"id": {"@x": "1", "#text": "q"}}, [{"@x": "1", "#text": "q"}]),
    ("payload.*item", {"item": {"#text": "3"}}, ["3"]),
    # Descendant key-values are keyed by the name written in the selector.
    ("payload..&id", {"x": {"{u}id": {"#text": "5"}}}, [{"id": "5"}]),
]


@pytest.mark.parametrize("script, payload, expected", XML_SHAPED)
def test_xml_shaped_values(strict, script, payload, expected):
    check(strict, script, payload, expected)


MARKS = [
    # "?" asks whether the step found something.
    ("payload.a?", {"a": 1}, True),
    ("payload.x?", {"a": 1}, False),
    ("payload.a?", {"a": None}, False),
    ("payload.a?", {"a": []}, False),
    ("payload.a?", {"a": {}}, True),
    ("payload.a?", {"a": 0}, True),
    ("payload.a?", {"a": ""}, True),
    ("payload.a?", {"a": False}, True),
    ("payload..id?", {"a": 1}, False),
    ("payload..id?", {"a": {"id": None}}, True),
    ("payload.&a?", {"a": 1}, True),
    ("(payload).a?", {"b": 1}, False),
    ("vars.x?", None, False),
    # "!" makes a missing value an error and passes anything else on.
    ("payload.a!", {"a": {}}, {}),
    ("payload.a!", {"a": 0}, 0),
    ("payload.a!.b", {"a": {"b": 2}}, 2),
    ("payload.a!", {"b": 1}, unsupported(NO_KEY.format("a"))),
    ("payload.a!", {"a": None}, unsupported(NO_KEY.format("a"))),
    ("payload.a!", {"a": []}, unsupported(NO_KEY.format("a"))),
    ("payload.a!.b", {"b": 1}, unsupported(NO_KEY.format("a"))),
    ("payload.a.b!", {"a": {}}, unsupported(NO_KEY.format("b"))),
    ("payload.@id!", {"#text": "x"}, unsupported(NO_KEY.format("id"))),
    ("payload.*id!", {"a": 1}, unsupported(NO_KEY.format("*id"))),
    ("payload..id!", {"a": 1}, unsupported(NO_KEY.format("id"))),
    ("payload.#!", {"a": 1}, unsupported(NO_KEY.format("#"))),
    ("(payload).a!", {"b": 1}, unsupported(NO_KEY.format("a"))),
    ("vars.x!", None, unsupported(NO_KEY.format("x"))),
]


@pytest.mark.parametrize("script, payload, expected", MARKS)
def test_existence_and_assertion_marks(strict, script, payload, expected):
    check(strict, script, payload, expected, vars={})


MALFORMED = [
    ("payload.", parse_error("empty path segment .")),
    ("payload.a.", parse_error("empty path segment .a.")),
    ("(payload).a.", parse_error("empty path segment .a.")),
    ("payload.a[0", parse_error("unterminated path index .a[0")),
    ("payload.'a", parse_error("unterminated path segment .'a")),
    ("payload.1a", unsupported("path .1a")),
    ("payload.a b", unsupported("path .a b")),
    ("payload.é", unsupported("path .é")),
    ("payload.?", unsupported("path .?")),
    ("payload.?a", unsupported("path .?a")),
    ("payload.*", unsupported("path .*")),
    ("payload..*", unsupported("path ..*")),
    ("payload..&", unsupported("path ..&")),
    ("payload.a.!", unsupported("path .a.!")),
    ("payload.'a'b", unsupported("path .'a'b")),
    ("payload.a.#text", unsupported("path .a.#text")),
    ("vars.1", unsupported("path .1")),
]


@pytest.mark.parametrize("script, expected", MALFORMED)
def test_malformed_paths(strict, script, expected):
    check(strict, script, {"a": {"b": 1}}, expected, vars={})


VARIABLES = [
    ("vars.x", {"x": 1}, 1),
    ("vars", {"x": 1}, {"x": 1}),
    ("vars?.x", {"x": 1}, 1),
    ("vars.y.z", {"x": 1}, None),
    ("vars..x", {"x": {"x": 2}}, [{"x": 2}, 2]),
    ("vars.x", {"x": {"@id": "1", "#text": "t"}}, "t"),
    ("payload then $.a", None, None),
    ("{a: {b: 1}} then $.a.b", None, 1),
    ("{a: 1} then $?.a", None, 1),
    ("{a: 1} then (x) -> x?.a", None, 1),
    ("{a: 1} then $$", None, 0),
]


@pytest.mark.parametrize("script, bound, expected", VARIABLES)
def test_variable_paths(strict, script, bound, expected):
    check(strict, script, None, expected, vars=bound)


FILTERS = [
    ("[1, 5, 10][?($ > 3)]", None, [5, 10]),
    ("[1, 2][?($ > 3)]", None, None),
    ("[][?($ > 3)]", None, None),
    ('["a", "b", "c"][?($$ > 0)]', None, ["b", "c"]),
    ('{"a": 1, "b": 5}[?($ > 3)]', None, {"b": 5}),
    ('{"a": 1, "b": 5}[?($$ == "a")]', None, {"a": 1}),
    ('{"a": 1}[?($ > 3)]', None, None),
    ("payload.items[?($ > 1)]", {"items": [1, 2, 3]}, [2, 3]),
    ("payload.items[?($.price > 10)].name",
     {"items": [{"name": "x", "price": 5}, {"name": "y", "price": 20}]}, ["y"]),
    # A condition keeps the item unless it is null or false.
    ('[1, 2][?("x")]', None, [1, 2]),
    ("[1, 2][?(0)]", None, [1, 2]),
    ("[1, 2][?([])]", None, [1, 2]),
    ("[1, 2][?(null)]", None, None),
    ("[1, 2][?(false)]", None, None),
    # Scalars and null.
    ("null[?($ > 1)]", None, None),
    ("null[?(nosuch(1))]", None, None),
    ("7[?($ > 1)]", None, 7),
    ("7[?($ > 9)]", None, None),
    ('"ab"[?($$ == 0)]', None, "ab"),
    # "$" and "$$" are the item and its position; other names keep their bindings.
    ("5 then [1, 2][?($ > 1)]", None, [2]),
    ("5 then ($$$) -> [1][?($$$ == 5)]", None, [1]),
    ("1 then (q) -> [1, 2, 3][?($$ == q)]", None, [2]),
    # XML: the items of a repeated element are simplified and tested one by one,
    # the first that passes stays; other elements are seen as stored.
    ('payload.root[?($ == "2")]', {"root": {"item": xml_list({"#text": "1"}, {"#text": "2"})}}, {"item": "2"}),
    ("payload.root[?($$ == 1)]", {"root": {"item": xml_list({"#text": "1"}, {"#text": "2"})}}, {"item": "2"}),
    ('payload.root[?($ == "3")]', {"root": {"item": xml_list({"#text": "1"}, {"#text": "2"})}}, None),
    ('payload.items[?($."@id" == "2")]',
     {"items": [{"@id": "1", "#text": "a"}, {"@id": "2", "#text": "b"}]}, [{"@id": "2", "#text": "b"}]),
    # Dynamic multi-value and key-value selectors.
    ('{"user": 1, "name": 2}[*("na" ++ "me")]', None, [2]),
    ('{"user": 1}[*("zz")]', None, None),
    ('{"id": 1}[&("id")]', None, {"id": 1}),
    ('{"id": 1}[&("x")]', None, None),
    ('payload[*("item")]', {"item": xml_list("1", {"#text": "2"})}, ["1", "2"]),
    ('payload[&("item")]', {"item": xml_list("1", {"#text": "2"})}, dw_object(("item", "1"), ("item", "2"))),
    # Errors end the selector, even after items that passed.
    ("payload[?($ > 1 and nosuch())]", [1, 2, 3], unsupported("nosuch()")),
    ("payload[*(nosuch)]", {}, unsupported("nosuch")),
    # Empty or unclosed forms are no filters: the bracket is an index text.
    ("[1, 2][?()]", None, unsupported("?()")),
    ("[1, 2][?( )]", None, unsupported("?( )")),
    ("[1, 2][?(a]", None, unsupported("?(a")),
]


@pytest.mark.parametrize("script, payload, expected", FILTERS)
def test_filters(strict, script, payload, expected):
    check(strict, script, payload, expected)


# ---- A filter, a range or a computed index followed by more steps, on any base ----

ORDERS = {"orders": [{"status": "closed", "amt": 1}, {"status": "open", "amt": 2}, {"status": "open", "amt": 3}]}

STEPS_AFTER_BRACKETS = [
    ('payload.orders[?($.status == "open")][0].amt', 2),
    ('payload.orders[?($.status == "open")][-1]', {"status": "open", "amt": 3}),
    ('payload.orders[?($.status == "open")][5].amt', None),
    ('payload.orders[?($.status == "open")].amt[1]', 3),
    ('payload.orders[?($.status == "gone")][0].amt', None),
    ("payload.orders[1 to 2][0].amt", 2),
    ("payload.orders[sizeOf(payload.orders) - 1].amt", 3),
    ('payload.orders[?($.status == "open")][0]?.amt', 2),
    ('payload.orders[?($.status == "open")][7]?.amt', None),
    ("payload.orders[1 to 2][1]?.status", "open"),
    # Neighbours: paths of literal indexes keep their answers.
    ("payload.orders[0].amt", 1),
    ("payload.orders[-1].status", "open"),
]


@pytest.mark.parametrize("script, expected", STEPS_AFTER_BRACKETS)
def test_steps_after_a_filter_or_range_work_on_any_base(strict, script, expected):
    check(strict, script, ORDERS, expected)
    # The same selection on a variable and in parentheses.
    check(strict, f"do {{ var p = payload --- {script.replace('payload', 'p')} }}", ORDERS, expected)
    base, _, rest = script.partition("]")
    check(strict, f"({base}]){rest}", ORDERS, expected)


# ---- Multi-value steps on namespaced XML answer to local names as key steps do ----

NAMESPACED = {
    "default namespace": '<orders xmlns="urn:x"><order><c>1</c></order><order><c>2</c></order></orders>',
    "prefixed": '<orders xmlns:n="urn:x"><n:order><n:c>1</n:c></n:order><n:order><n:c>2</n:c></n:order></orders>',
    "plain": "<orders><order><c>1</c></order><order><c>2</c></order></orders>",
}


@pytest.mark.parametrize("document", NAMESPACED)
@pytest.mark.parametrize(
    "path, expected",
    [
        (".orders.order.c", "1"),
        (".orders.*order.c", ["1", "2"]),
        (".orders.*order.*c", ["1", "2"]),
        (".orders.*order[?($.c == \"2\")].c", ["2"]),
        (".orders.*order.missing", []),
    ],
)
def test_multi_value_steps_fall_back_to_local_names(strict, document, path, expected):
    check(strict, "payload" + path, NAMESPACED[document], expected, payload_format="xml")


# The same element rebuilt by filterObject holds its repeated keys as pairs;
# every key step, a key in brackets among them, answers as on the document.
@pytest.mark.parametrize("document", NAMESPACED)
@pytest.mark.parametrize(
    "path, expected",
    [
        (".order.c", "1"),
        ('["order"].c', "1"),
        (".*order.c", ["1", "2"]),
        ("..c", ["1", "2"]),
        (".&order pluck $.c", ["1", "2"]),
        (".missing", None),
        ('["missing"]', None),
    ],
)
def test_key_steps_on_rebuilt_elements_fall_back_to_local_names(strict, document, path, expected):
    for base in ("payload.orders", "(payload.orders filterObject true)"):
        check(strict, base + path, NAMESPACED[document], expected, payload_format="xml")


# An element keeps its attributes for the steps after it, whatever the base.
@pytest.mark.parametrize(
    "script",
    [
        "payload.a.@id",
        "(payload).a.@id",
        "[payload][0].a.@id",
        "(payload.a).@id",
        "do { var x = payload --- (x.a).@id }",
        "[payload] map ($.a).@id then $[0]",
        '{a @(id: "1"): "t"}.a.@id',
        '[{a @(id: "1"): "t"}][0].a.@id',
        'payload.a.@["id"]',
    ],
)
def test_attribute_steps_after_an_element_on_any_base(strict, script):
    check(strict, script, '<a id="1">t</a>', "1", payload_format="xml")
    # Neighbours: the element itself still reads as its text, and its attributes as an object.
    if script.endswith(".@id"):
        element = script.removesuffix(".@id")
        check(strict, element, '<a id="1">t</a>', "t", payload_format="xml")
        check(strict, element + ".@", '<a id="1">t</a>', {"id": "1"}, payload_format="xml")


# ---- Dates, periods and binaries are scalars to every selector ----

# Each value written in several ways; every form must answer as the first.
SCALAR_FORMS = {
    "date": ["|2020-01-02|", "(|2020-01-01| + |P1D|)", "payload.d", '("02-01-2020" as Date {format: "dd-MM-yyyy"})'],
    "period": ["|P2D|", "(|P1D| + |P1D|)"],
    "binary": ['"hi"', '("hi" as Binary)', "payload.b"],
}

# (kind, template with X for the value, expected JSON result)
SCALAR_SELECTIONS = [
    ("date", "X.value", "null"),
    ("date", "X.__lorvex_temporal", "null"),
    ("date", "X.*value", "[]"),
    ("date", "X.&value", "null"),
    ("date", "X.value?", "false"),
    ("date", "{a: X}.a.value", "null"),
    ("date", "{a: X}..value", "[]"),
    ("date", "{a: X}..*__lorvex_temporal", "[]"),
    ("date", "{a: X}..&value", "[]"),
    ("date", "[X].value", "[]"),
    ("date", 'X[?($ == "date")]', "null"),
    ('date', '{a: X}[?($ == "date")]', "null"),
    ("date", '[X][?($ == "2020-01-02")]', '["2020-01-02"]'),
    ("date", "X[0]", '"2"'),
    ("date", "X[0 to 3]", '"2020"'),
    ("date", "[{d: X}] map $.d.value", "[null]"),
    ("date", "[{d: X}] map [$.d.value][0]", "[null]"),
    ('date', '{a: X} update { case .a.value -> "x" }', '{"a":"2020-01-02"}'),
    ("date", 'X update { case .value -> "x" }', '"2020-01-02"'),
    ("date", '{a: X} update "value" with "x"', '{"a":"2020-01-02"}'),
    # Its members and the steps around it keep their answers.
    ("date", "X.year", "2020"),
    ("date", "{a: X}.a", '"2020-01-02"'),
    ("date", "{a: X}..a", '["2020-01-02"]'),
    ("date", '{a: X} update { case .a -> "x" }', '{"a":"x"}'),
    ("period", "X.text", "null"),
    ("period", "X.dateBased", "null"),
    ("period", "{p: X}..text", "[]"),
    ("period", "X[0]", '"P"'),
    ("period", "X.days", "2"),
    ("binary", "X[0]", '"h"'),
    ("binary", "X[-1]", '"i"'),
    ("binary", "X[0 to 1]", '"hi"'),
    ("binary", "X.__lorvex_binary", "null"),
    ("binary", "{b: X}..__lorvex_binary", "[]"),
    ("binary", '{b: X} update { case .b.__lorvex_binary -> 1 }', '{"b":"hi"}'),
]

SCALAR_PAYLOAD = {"d": datetime.date(2020, 1, 2), "b": b"hi"}


@pytest.mark.parametrize("kind, template, expected", SCALAR_SELECTIONS)
def test_selectors_see_dates_periods_and_binaries_as_their_texts(strict, kind, template, expected):
    for form in SCALAR_FORMS[kind]:
        script = "output application/json\n---\n" + template.replace("X", form)
        assert strict.execute(script, SCALAR_PAYLOAD) == expected, form


def test_an_update_never_breaks_a_computed_date_on_its_way_to_python(strict):
    result = strict.execute('{a: |2020-01-01| + |P1D|} update { case .a.value -> "x" }', None)
    assert result == {"a": datetime.date(2020, 1, 2)}


# ---- Large objects answer a missing name from their index, and local names still answer ----

# Past the size at which objects index their keys and place them in batches.
MANY_KEYS = {f"k{i}": i for i in range(300)}
MANY_KEYS_XML = "<r xmlns:ns='urn:u'>" + "".join(f"<k{i}>{i}</k{i}>" for i in range(300)) + \
    "<ns:name>found</ns:name></r>"

# How the object `m` is made: a header declaration, the payload, its format.
LARGE_OBJECTS = {
    "python prefixed key": ("var m = payload", {**MANY_KEYS, "ns:name": "found"}, None),
    "python attribute key": ("var m = payload", {**MANY_KEYS, "@name": "found"}, None),
    "json namespace key": ("var m = payload", '{"k0": 0, "k1": 1, ' + ", ".join(
        f'"k{i}": {i}' for i in range(2, 300)) + ', "{urn:u}name": "found"}', "json"),
    "xml element": ("var m = payload.r", MANY_KEYS_XML, "xml"),
    "mapObject": ("var m = payload mapObject (v, k) -> {(k): v}", {**MANY_KEYS, "ns:name": "found"}, None),
    "joined": ("var m = {k0: 0} ++ (payload - \"k0\")", {**MANY_KEYS, "ns:name": "found"}, None),
    "repeated keys after": ("var m = payload ++ {k0: 0, k0: 1}", {**MANY_KEYS, "ns:name": "found"}, None),
    "repeated keys before": ("var m = {k0: 0, k0: 1} ++ payload", {**MANY_KEYS, "ns:name": "found"}, None),
    "grown by a fold": ("var m = (payload pluck $$) reduce ((k, acc = {}) -> acc ++ {(k): payload[k]})",
                        {**MANY_KEYS, "ns:name": "found"}, None),
}

# Every road to a key: (script body, what it gives for a present value, for a missing name).
KEY_ROADS = [
    ("m.{name}", lambda v: v, None),
    ('m["{name}"]', lambda v: v, None),
    ("m[vars.key]", lambda v: v, None),
    ('m.{name} default "none"', lambda v: v, "none"),
    ('m[vars.key] default "none"', lambda v: v, "none"),
    ("m.{name}?", lambda v: True, False),
    ("[m] map $.{name}", lambda v: [v], [None]),
    ("[m, m] map ((o) -> o[vars.key] default 'none')", lambda v: [v, v], ["none", "none"]),
    ("[1, 2] map ((i) -> {{v: m.{name}, i: i}})", lambda v: [{"v": v, "i": 1}, {"v": v, "i": 2}],
     [{"v": None, "i": 1}, {"v": None, "i": 2}]),
]


@pytest.mark.parametrize("made", LARGE_OBJECTS)
@pytest.mark.parametrize("road, present, missing", KEY_ROADS)
def test_large_objects_answer_present_local_and_missing_names(strict, made, road, present, missing):
    declaration, payload, payload_format = LARGE_OBJECTS[made]
    kwargs = {"payload_format": payload_format} if payload_format else {}
    for name, expected in (("name", present("found")), ("nope", missing)):
        script = f"%dw 2.0\n{declaration}\n---\n" + road.format(name=name)
        check(strict, script, payload, expected, vars={"key": name}, **kwargs)


def test_a_name_missed_then_added_under_a_prefix_answers(strict):
    # Each step asks for a name the object lacks, until a key of that local
    # name is added: from then on it answers, however the object grew.
    keys = [f"k{i}" for i in range(300)] + ["ns:name", "z1", "z2"]
    script = "payload reduce ((k, acc = {}) -> if (acc.name == null) acc ++ {(k): 1} else acc)"
    check(strict, script, keys, {k: 1 for k in keys[:-2]})
    script = "payload reduce ((k, acc = {}) -> if (acc[\"name\"] == null) acc ++ {(k): 1} else acc)"
    check(strict, script, keys, {k: 1 for k in keys[:-2]})
