"""No internal marker key ever reaches a caller.

One document holds what the engine carries as marker objects: a repeated XML
element, a period, a computed date, a binary and a value with metadata. Every
writer, the conversion to Python and the object built-ins are run over it, and
no text of any result may show a "__lorvex_" key.
"""

import datetime

import pytest

from lorvex.formats import DWObject

from conftest import UNSUPPORTED_PREFIX

DOCUMENT = '<root><r id="1">a</r><r>b</r><s>c</s><n xmlns="urn:n"><i>1</i><i>2</i></n></root>'
HEADER = """%dw 2.0
{output}
var v = {{
    doc: payload.root,
    p: |P1D|,
    d: |2020-01-01| + |P1D|,
    b: "hi" as Binary,
    m: "05-01-2020" as Date {{format: "dd-MM-yyyy"}}
}}
---
"""

WRITERS = [
    "output application/json",
    "output application/json indent=2",
    "output application/json indent=2 sort_keys=true",
    "output application/json duplicateKeyAsArray=true",
    "output application/yaml",
    "output application/xml",
]

# The body for each writer: the whole document, and it as a row of a table.
TABLE_WRITERS = ["output application/csv", "output text/markdown"]

BUILT_INS = [
    "v",
    "v.doc",
    "[v, v.doc]",
    "v mapObject (value, key) -> {(key): value}",
    "v.doc mapObject {($$): $}",
    "v pluck [$$, $]",
    "v.doc pluck $",
    "v groupBy $$",
    "v.doc groupBy $$",
    "v filterObject true",
    "v.doc filterObject true",
    "valuesOf(v)",
    "valuesOf(v.doc)",
    "entriesOf(v)",
    "entriesOf(v.doc)",
    "keysOf(v.doc)",
    "keysOf(v.doc.n)",
    "keysOf(v.doc.n) map ($ as String)",
    "namesOf(v.doc)",
    "v.doc[0]",
    "v.doc[1]",
    'v.doc["r"]',
    "v.doc.r",
    "v.doc.*r",
    "v.doc.&r",
    "v orderBy $$",
    "v.doc distinctBy $",
    "v ++ {x: 1}",
    "v.doc ++ {x: 1}",
    'v - "p"',
    'v.doc -- ["s"]',
    "[v.doc] map $",
    "[v.doc] map $.r",
    "[v.doc] map upper($.r)",
    "(v.doc filterObject ($ is String)) mapObject (value) -> {k: upper(value)}",
    "[v.doc] flatMap valuesOf($)",
    '"$(v)"',
    "v.doc as String",
    'write(v, "application/json")',
    'write(v, "application/yaml")',
    "v.doc reduce (item, acc = {}) -> acc ++ item",
    "[v.m, v.p, v.d, v.b]",
]


def texts(value):
    """Every text a caller can see in a result: keys, strings and reprs."""
    if isinstance(value, DWObject):
        for key, item in value.items():
            yield key
            yield from texts(item)
    elif isinstance(value, dict):
        for key, item in value.items():
            yield str(key)
            yield from texts(item)
    elif isinstance(value, (list, tuple)):
        for item in value:
            yield from texts(item)
    else:
        yield repr(value)


def assert_no_marker(result):
    leaked = [text for text in texts(result) if "__lorvex_" in text or "__LORVEX_" in text]
    assert not leaked, leaked


@pytest.mark.parametrize("output", WRITERS)
def test_writers(strict, output):
    assert_no_marker(strict.execute(HEADER.format(output=output) + "v", DOCUMENT, payload_format="xml"))


@pytest.mark.parametrize("output", TABLE_WRITERS)
@pytest.mark.parametrize("body", ["[v]", "[v.doc]", "[{m: v.m, p: v.p, d: v.d, b: v.b, doc: v.doc}]"])
def test_table_writers(strict, output, body):
    assert_no_marker(strict.execute(HEADER.format(output=output) + body, DOCUMENT, payload_format="xml"))


@pytest.mark.parametrize("body", BUILT_INS)
@pytest.mark.parametrize("output", ["", "output application/json"])
def test_conversion_and_built_ins(strict, body, output):
    script = HEADER.format(output=output) + body
    assert_no_marker(strict.execute(script, DOCUMENT, payload_format="xml"))
    if not output:
        assert_no_marker(strict.execute(script, DOCUMENT, payload_format="xml", render_output=False))


def test_the_document_as_python(strict):
    result = strict.execute(HEADER.format(output="") + "v", DOCUMENT, payload_format="xml")
    expected_doc = [("r", {"@id": "1", "#text": "a"}), ("r", "b"), ("s", "c"),
                    ("{urn:n}n", DWObject())]
    expected_doc[-1][1].add("{urn:n}i", "1")
    expected_doc[-1][1].add("{urn:n}i", "2")
    assert isinstance(result["doc"], DWObject) and result["doc"].items() == expected_doc
    assert (result["p"], str(result["d"]), result["b"], result["m"]) == ("P1D", "2020-01-02", b"hi", "2020-01-05")


def test_the_plain_text_refusal_shows_values_as_written(strict):
    from lorvex import DataWeaveEvaluationError

    with pytest.raises(DataWeaveEvaluationError) as error:
        strict.execute(HEADER.format(output="output text/plain") + "v", DOCUMENT, payload_format="xml")
    assert "Plain text writer expects a string value" in str(error.value)
    assert "__lorvex_" not in str(error.value)


# A document read with a DOCTYPE carries it as metadata, which no built-in,
# selector or update sees: each answers as for the same document without it.
DOCTYPE = '<!DOCTYPE root SYSTEM "r.dtd">'
BARE = "<root><r>a</r><r>b</r><s>c</s></root>"
OVER_THE_DOCUMENT = [
    "keysOf(payload)",
    "namesOf(payload)",
    "entriesOf(payload)",
    "valuesOf(payload)",
    "payload pluck [$$, $]",
    "payload mapObject {($$): 1}",
    "payload groupBy $$",
    "sizeOf(payload)",
    "payload orderBy $$",
    "payload reduce (item, acc = {}) -> acc ++ item",
    "payload match { case o is Object -> keysOf(o) }",
    "payload.&root",
    "payload update { case .root -> 1 }",
    "payload update { case r at .root.r -> upper(r) }",
]


@pytest.mark.parametrize("body", OVER_THE_DOCUMENT)
@pytest.mark.parametrize("output", ["", "output application/json"])
def test_a_doctype_is_no_entry(strict, body, output):
    script = f"{output}\n---\n{body}"
    with_doctype = strict.execute(script, DOCTYPE + BARE, payload_format="xml")
    assert_no_marker(with_doctype)
    assert with_doctype == strict.execute(script, BARE, payload_format="xml")


# Messages show a value as a script sees it, never the marker that carries it.
MESSAGES = [
    ("sum([v])", 'String("2020-01-02")'),
    ("v < 1", 'String("2020-01-02") and Number(1)'),
    ("[1][v]", 'String("2020-01-02")'),
    ("[v] as Number", 'Array [String("2020-01-02")]'),
    ("{d: v} as Number", 'Object {"d": String("2020-01-02")}'),
    ("{p: |P1D|} as Number", 'Object {"p": String("P1D")}'),
    ('{b: "hi" as Binary} as Number', 'Object {"b": String("hi")}'),
    ('{m: "05-01-2020" as Date {format: "dd-MM-yyyy"}} as Number', 'Object {"m": String("2020-01-05")}'),
    ("payload.root as Number", 'Object {"r": String("a"), "r": String("b"), "s": String("c")}'),
    ("payload as Number", 'Object {"root": Object {"r": String("a")'),
    ("{([v])}", 'String("2020-01-02")'),
]


@pytest.mark.parametrize(("body", "shown"), MESSAGES)
def test_messages_show_values_as_scripts_see_them(strict, body, shown):
    from lorvex import DataWeaveEvaluationError, ParseError

    script = f"var v = |2020-01-01| + |P1D|\n---\n{body}"
    with pytest.raises((DataWeaveEvaluationError, ParseError)) as error:
        strict.execute(script, DOCTYPE + BARE, payload_format="xml")
    message = str(error.value)
    assert "__lorvex_" not in message and shown in message, message


# A period, a binary and a non-finite number are carried as objects, but a
# script walks no entries of them: the object built-ins treat them as the
# scalars they are, as they treat a String.
SCALARS = ["|P1D|", '"hi" as Binary', "payload.inf"]
INF = {"inf": {"__lorvex_nonfinite": "inf"}}
NO_ENTRIES = [
    ("keysOf(x)", "keysOf"),
    ("namesOf(x)", "namesOf"),
    ("valuesOf(x)", "valuesOf"),
    ("entriesOf(x)", "entriesOf"),
]
NULL_WALKS = ["x pluck $$", "x mapObject {($$): $}", "x filterObject true"]


@pytest.mark.parametrize("scalar", SCALARS)
@pytest.mark.parametrize(("body", "head"), NO_ENTRIES)
def test_scalars_have_no_entries(strict, scalar, body, head):
    from lorvex import DataWeaveEvaluationError

    with pytest.raises(DataWeaveEvaluationError) as error:
        strict.execute(f"var x = {scalar}\n---\n{body}", INF)
    assert f"{head}(" in str(error.value) and "__lorvex_" not in str(error.value)


@pytest.mark.parametrize("scalar", SCALARS)
@pytest.mark.parametrize("body", NULL_WALKS)
def test_scalars_walk_as_strings_do(strict, scalar, body):
    assert strict.execute(f"var x = {scalar}\n---\n{body}", INF) is None


@pytest.mark.parametrize(("body", "expected"), [
    ('("hi" as Binary) ++ {z: 1}', 'hi{"z":1}'),
    ("|P1D| ++ {z: 1}", 'P1D{"z":1}'),
    ("{z: 1} ++ |P1D|", '{"z":1}P1D'),
    ("{z: 1} ++ {y: 2}", {"z": 1, "y": 2}),
])
def test_joining_a_scalar_with_an_object_joins_texts(strict, body, expected):
    assert strict.execute(body, None) == expected


# A date, period, binary or metadata wrapper is, to every built-in, operator,
# spread and walk, the scalar `typeOf` names: a built-in that takes a String
# reads its text, one that takes an Object or Array refuses it as it refuses
# that String, and a tree walk sees a leaf. Each value runs through the same
# bodies as its String twin and must answer exactly as the twin does,
# errors and their messages included.
TWINS = [
    ("|P1D|", '"P1D"'),
    ('"P1D" as Binary', '"P1D"'),
    ('"P1D" as String {class: "c"}', '"P1D"'),
    ("|2020-01-01| + |P1D|", '"2020-01-02"'),
]
PRELUDE = """import * from dw::core::Objects
import * from dw::core::Arrays
import * from dw::core::Strings
import * from dw::util::Tree
var x = {value}
---
"""
AS_ITS_TEXT = [
    # Built-ins that take a String.
    "upper(x)",
    "lower(x)",
    "trim(x)",
    "capitalize(x)",
    "x contains \"1\"",
    "contains(x, \"__lorvex_binary\")",
    "x startsWith \"P\"",
    "x endsWith \"D\"",
    "x splitBy \"1\"",
    "x indexOf \"1\"",
    "indexOf(x, \"D\")",
    "x lastIndexOf \"1\"",
    "x find \"1\"",
    "x scan /\\d/",
    "x replace \"1\" with \"2\"",
    "x mapString (c) -> c ++ c",
    "mapString(x, (c) -> upper(c))",
    "x someCharacter (c) -> c == \"1\"",
    "sizeOf(x)",
    "x[0]",
    "x[-1 to 0]",
    "x[?($ == \"1\")]",
    "x ++ \"!\"",
    "toArray(x)",
    "[x] map upper($)",
    "[x] joinBy \",\"",
    "[{k: x}] map $.k ++ \"!\"",
    "x countCharactersBy (c) -> c == \"1\"",
    "x splitWhere (c) -> c == \"1\"",
    "\"$(x)\"",
    # Lambda built-ins walk it as they walk a String.
    "x groupBy $",
    "x filter true",
    "x map $",
    "x reduce (c, acc = \"\") -> c ++ acc",
    "x takeWhile true",
    "x orderBy $",
    "x distinctBy $",
    "x splitAt 1",
    "x some true",
    # Difference takes characters from its text.
    "x -- \"1\"",
    "{P1D: 1, \"2020-01-02\": 2, a: 3} -- x",
    # Orderings place it among Strings by its text, never last as an Object.
    "[\"Q\", x, \"A\", 1, {a: 1}] orderBy $",
    "[x, \"P\", \"P2\"] orderBy -($ == \"P\" as Number)",
    "[x, \"a\"] maxBy $",
    "[x, \"A\"] minBy $",
    "max([x, \"a\"])",
    "min([\"A\", x, \"Q\"])",
    "[{k: x}, {k: \"a\"}, {k: \"A\"}] orderBy $.k",
    # Group keys are its text.
    "keysOf([x] groupBy $)",
    "[x, x] groupBy $ mapObject {($$): sizeOf($)}",
    # Built-ins that take an Object or Array refuse it as they refuse the String.
    "keysOf(x)",
    "entriesOf(x)",
    "mergeWith({a: 1}, x)",
    "mergeWith(x, {a: 1})",
    "divideBy(x, 2)",
    "flatten(x)",
    "x joinBy \",\"",
    "x mapObject {($$): $}",
    "x pluck $",
    "x filterObject true",
    "x someEntry true",
    "{a: 1} mapObject x",
    "{a: 1} mapObject (v, k) -> x",
    # A spread of it is the spread of a String.
    "{(x), a: 1}",
    "{([x]), a: 1}",
    # Tree built-ins see a leaf.
    "x mapLeafValues (v) -> 1",
    "{k: x, l: [x]} mapLeafValues (v, p) -> asExpressionString(p)",
    "[x] filterArrayLeafs (v) -> false",
    "{k: [x], l: x} filterObjectLeafs (v) -> false",
    "{k: x} nodeExists (v, p) -> p[-1].selector startsWith \"__\"",
    "[x] nodeExists (v, p) -> sizeOf(p) > 1",
    # Descent stops at it.
    "{k: x}..",
    "{k: x}..class",
]


def outcome(runtime, script):
    from lorvex import DataWeaveEvaluationError, ParseError

    try:
        return ("value", runtime.execute(script, None, render_output=False))
    except (DataWeaveEvaluationError, ParseError) as error:
        return (type(error).__name__, str(error))


def strings_of(value):
    """A result with a binary or date read as its text, as its twin gives it."""
    if isinstance(value, bytes):
        return value.decode()
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, dict):
        return {key: strings_of(item) for key, item in value.items()}
    if isinstance(value, list):
        return [strings_of(item) for item in value]
    return value


@pytest.mark.parametrize(("value", "twin"), TWINS)
@pytest.mark.parametrize("body", AS_ITS_TEXT)
def test_scalars_answer_as_their_text(strict, value, twin, body):
    kind, seen = outcome(strict, PRELUDE.format(value=value) + body)
    assert "__lorvex_" not in repr(seen), seen
    assert (kind, strings_of(seen)) == outcome(strict, PRELUDE.format(value=twin) + body)


# A date or period is no text: "-" with a Number or String on it is an error
# naming both kinds. A binary, or a text under metadata, loses characters.
DIFFERENCE_KINDS = {"|P1D|": "Period", "|2020-01-01| + |P1D|": "Date"}


@pytest.mark.parametrize(("value", "twin"), TWINS)
@pytest.mark.parametrize(("body", "kind"), [("x - \"P\"", "String"), ("x - 1", "Number"), ("x - \"1\"", "String")])
def test_difference_with_a_text_or_number(strict, value, twin, body, kind):
    seen = outcome(strict, PRELUDE.format(value=value) + body)
    if value in DIFFERENCE_KINDS:
        message = f"difference between {DIFFERENCE_KINDS[value]} and {kind}"
        assert seen == ("DataWeaveEvaluationError", UNSUPPORTED_PREFIX + message)
    else:
        assert (seen[0], strings_of(seen[1])) == outcome(strict, PRELUDE.format(value=twin) + body)


# A non-finite number is a Number to every built-in: no marker word, no
# internal key and no raw ValueError reaches a caller.
NONFINITE = [
    ("{x: asin(2)} mapLeafValues (v) -> 1", {"x": 1}),
    ("[asin(2)] filterArrayLeafs (v) -> false", []),
    ("{x: asin(2)} nodeExists (v, p) -> p[-1].selector == \"__lorvex_nonfinite\"", False),
    ("x[0]", None),
    ("x.a", None),
    ("sizeOf(x)", 3),
    ("x mapObject {($$): $}", None),
    ("keysOf([x] groupBy typeOf($))", ["Number"]),
    ("x is Number", True),
    ("x is Object", False),
    ("(x match { case n is Number -> \"n\" else -> \"o\" }) == \"n\"", True),
    ("mergeWith(x, {a: 1})", "mergeWith(Number(nan), Object {\"a\": Number(1)})"),
    ("mergeWith({a: 1}, x)", "mergeWith(Object {\"a\": Number(1)}, Number(nan))"),
    ("divideBy(x, 1)", "divideBy(Number(nan), Number(1))"),
    # Refused where a Number is.
    ("x -- 1", "difference between Number(nan) and Number(1)"),
    ("{a: 1} -- x", "object difference with Number(nan)"),
    ("{(x), a: 1}", "object entry missing ':' in (x)"),
    ("{a: 1} mapObject x", "mapObject mapper returned Number(nan)"),
]


# Its text is the Number's own, never the null JSON output writes for it; as
# a Number without a finite double, arithmetic and comparison refuse it with
# the error a NaN result gives.
NONFINITE_TEXT = [
    ("x as String", "NaN"),
    ("x ++ \"!\"", "NaN!"),
    ("upper(x)", "NAN"),
    ("\"v: $(x)\"", "v: NaN"),
    ("[x, 1] joinBy \",\"", "NaN,1"),
    ("keysOf([x] groupBy $)", ["NaN"]),
    ("{(x): 1}", {"NaN": 1}),
    ("x as String {format: \"#.##\"}", "NaN"),
    ("(x as Number) as String", "NaN"),
    ("typeOf(x as Number)", "Number"),
    # Ordered as a Number without a finite double: after Strings, before the others.
    ("([2, x, \"a\", 1] orderBy $) map ($ as String)", ["a", "NaN", "1", "2"]),
    ("([1, x] minBy $) as String", "NaN"),
    # Neighbours that keep their answers: JSON and YAML write null.
    ("write(x, \"application/json\")", "null"),
    ("write({a: x}, \"application/yaml\")", "a: null\n"),
]
NONFINITE_REFUSED = [
    "x + 1", "1 - x", "x - 1", "x * 2", "-x", "x mod 2", "abs(x)", "floor(x)",
    "sqrt(x)", "sum([1, x])", "avg([x])", "[x] sumBy $", "x > 1", "1 <= x", "x as Number + 0",
]


@pytest.mark.parametrize(("body", "expected"), NONFINITE_TEXT)
def test_a_nonfinite_number_reads_as_NaN(strict, body, expected):
    assert strict.execute(PRELUDE.format(value="asin(2)") + body, None) == expected


@pytest.mark.parametrize("body", NONFINITE_REFUSED)
def test_arithmetic_refuses_a_nonfinite_number_as_a_NaN_result(strict, body):
    from lorvex import DataWeaveEvaluationError

    with pytest.raises(DataWeaveEvaluationError) as error:
        strict.execute(PRELUDE.format(value="asin(2)") + body, None)
    assert str(error.value) == "Invalid JSON value: NaN"
    # The same refusal as a NaN computed from finite numbers.
    with pytest.raises(DataWeaveEvaluationError) as twin:
        strict.execute("0 / 0", None)
    assert str(twin.value) == str(error.value)


@pytest.mark.parametrize(("body", "expected"), NONFINITE)
def test_a_nonfinite_number_is_a_number(strict, body, expected):
    from lorvex import DataWeaveEvaluationError, ParseError

    script = PRELUDE.format(value="asin(2)") + body
    if isinstance(expected, str):
        with pytest.raises((DataWeaveEvaluationError, ParseError)) as error:
            strict.execute(script, None)
        assert expected in str(error.value) and "__lorvex_" not in str(error.value)
    else:
        assert strict.execute(script, None) == expected


@pytest.mark.parametrize(("body", "expected"), [
    ('{b: "hi" as Binary} mapLeafValues (v, p) -> typeOf(v)', {"b": "Binary"}),
    ('("hi" as Binary) mapLeafValues (v) -> typeOf(v)', "Binary"),
    ("{p: |P1D|} mapLeafValues (v) -> 1", {"p": 1}),
    ('{m: "x" as String {class: "c"}} mapLeafValues (v) -> typeOf(v)', {"m": "String"}),
    # A leaf reaches the lambda as itself: a computed date stays a date.
    ("{d: |2020-01-01| + |P1D|} mapLeafValues (v) -> v", {"d": datetime.date(2020, 1, 2)}),
    ('{d: |2020-01-01| + |P1D|, m: "05-01-2020" as Date {format: "dd-MM-yyyy"}} mapLeafValues (v) -> typeOf(v)',
     {"d": "Date", "m": "Date"}),
    ('["hi" as Binary, 1] filterArrayLeafs (v) -> v is Binary', [b"hi"]),
    ('{b: "hi" as Binary} nodeExists (v) -> v is Binary', True),
    # Words that take a value rather than walk a collection keep its kind.
    ('("hi" as Binary) then (v) -> typeOf(v)', "Binary"),
    ("|P1D| then (v) -> v + |P1D|", "P2D"),
    ('("a\nb" as Binary) readLinesWith "UTF-8"', ["a", "b"]),
])
def test_tree_built_ins_see_the_leaf_typeOf_names(strict, body, expected):
    assert strict.execute("import * from dw::util::Tree\n---\n" + body, None) == expected


# Descent walks through metadata into the value it wraps, never into the
# metadata itself, and no member of a scalar.
@pytest.mark.parametrize(("body", "expected"), [
    ('{m: "x" as String {class: "c"}}..', ["x"]),
    ('{m: "x" as String {class: "c"}}..class', []),
    ('{m: "x" as String {class: "c"}}..m', ["x"]),
    ('{m: "x" as String {class: "c"}}.m.class', None),
    ('{m: "05-01-2020" as Date {format: "dd-MM-yyyy"}}..format', []),
    ('{m: ["x" as String {class: "c"}, {class: 1}]}..class', [1]),
    ('{m: ["x" as String {class: "c"}], n: {class: 2}}..', [["x"], "x", {"class": 2}, 2]),
])
def test_descent_walks_through_metadata(strict, body, expected):
    assert strict.execute(body, None) == expected


# typeOf and `is` agree on every kind, and no scalar is an Object (a date is
# carried as the String its text is, and tests as one too).
@pytest.mark.parametrize(("value", "kind"), [
    ("|P1D|", "Period"),
    ("|PT1H| + |P1D|", "Period"),
    ("|2020-01-02| - |2020-01-01|", "Period"),
    ('"hi" as Binary', "Binary"),
    ("asin(2)", "Number"),
    ("|2020-01-01| + |P1D|", "Date"),
    ('"x" as String {class: "c"}', "String"),
    ("{a: 1}", "Object"),
])
def test_typeOf_and_is_agree(strict, value, kind):
    script = f"var x = {value}\n---\n[typeOf(x), x is {kind}, x is Object, x is String]"
    assert strict.execute(script, None) == [kind, True, kind == "Object", kind in ("String", "Date")]
