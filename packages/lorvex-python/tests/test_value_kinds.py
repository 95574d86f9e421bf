"""Values keep their kind on every road.

A value under metadata (`x as String {class: "m"}` wraps the value itself)
is, to every built-in, selector and operator, the value it wraps, wherever
it sits: an argument, an item of one, a lambda's result, an index, a bound.
A date that a clock, a computation or a pattern made is no text. A repeated
XML element taken as one value is its first element. A compiled body gives
what evaluation gives. A Decimal arrives as the Number it writes.
"""

import datetime
import decimal
import json

import pytest

from lorvex import DataWeaveEvaluationError, NativeDataWeaveRuntime


def wrapped(text):
    return f'(({text}) as String {{class: "m"}})'


def plain(text):
    return f"({text})"


# Each case is written once over W(...); it runs with W wrapping its value in
# metadata and with W leaving it as it is, and both must give the answer.
WRAPPED = [
    (lambda W: f"flatten([{W('[1, 2]')}, [3]])", [1, 2, 3]),
    (lambda W: f"unzip([{W('[1, 2]')}, [3, 4]])", [[1, 3], [2, 4]]),
    (lambda W: f"zip({W('[1, 2]')}, [3, 4])", [[1, 3], [2, 4]]),
    (lambda W: f"[[1, 2], [3]] flatMap ((x) -> {W('x')})", [1, 2, 3]),
    (lambda W: f"[1, 2] flatMap ((x) -> {W('[x, x]')})", [1, 1, 2, 2]),
    (lambda W: f"[1, 2] flatMap ((x) -> {W('null')})", []),
    (lambda W: f"sum([1, {W('2')}])", 3),
    (lambda W: f"avg([1, {W('2')}])", 1.5),
    (lambda W: f"[1, 2] sumBy ((x) -> {W('x')})", 3),
    (lambda W: f"max([1, {W('5')}, 3])", 5),
    (lambda W: f"[1, {W('2')}] joinBy \"-\"", "1-2"),
    (lambda W: f"1 to {W('3')}", [1, 2, 3]),
    (lambda W: f"{W('1')} to 3", [1, 2, 3]),
    (lambda W: f"[10, 20, 30][{W('1')}]", 20),
    (lambda W: f"[10, 20, 30][{W('-1')}]", 30),
    (lambda W: f"(1 to 5)[{W('3')}]", 4),
    (lambda W: f"[10, 20, 30][{W('0')} to 1]", [10, 20]),
    (lambda W: f"[10, 20, 30][[{W('0')}, 2]]", [10, 30]),
    (lambda W: f"\"abc\"[{W('1')}]", "b"),
    (lambda W: "{a: 1, b: 2}[" + W('"b"') + "]", 2),
    (lambda W: f"{{a: 1, b: 2}}[{W('1')}]", 2),
    (lambda W: f"{W('[1, 2]')}[0]", 1),
    (lambda W: f"[{W('{a: 1}')}, {{a: 2}}].a", [1, 2]),
    (lambda W: f"{W('[{a: 1}, {a: 2}]')}[?($.a == 1)]", [{"a": 1}]),
    (lambda W: f"[{W('{a: 1}')}, {{a: 2}}].*a", [1, 2]),
    (lambda W: f"[{W('{a: 1}')}][*(\"a\")]", [1]),
    (lambda W: f"[{W('{a: 1}')}, {{a: 2}}]..a", [1, 2]),
    (lambda W: "[" + W('{"@id": 1}') + "].@", [{"id": 1}]),
    (lambda W: f"{{a: {W('{b: 1}')}}} update {{ case .a.b -> 9 }}", {"a": {"b": 9}}),
    (lambda W: f"{{a: {W('[1, 2]')}}} update {{ case .a[0] -> 9 }}", {"a": [9, 2]}),
    (lambda W: f"{{a: {W('{b: 1}')}}} update {{ case x at .a.b -> x + 1 }}", {"a": {"b": 2}}),
    (lambda W: f'{{a: {W("{b: 1}")}}} update ["a", "b"] with 9', {"a": {"b": 9}}),
    (lambda W: f"{W('{a: 1, b: 5}')}[?($ > 3)]", {"b": 5}),
    (lambda W: f"[1, 2] filter ((x) -> {W('x > 1')})", [2]),
    (lambda W: f"[1, 2] countBy ((x) -> {W('x > 1')})", 1),
    (lambda W: f"[1, 2] partition ((x) -> {W('x > 1')})", {"success": [2], "failure": [1]}),
    (lambda W: f"[1, 2, 3] takeWhile ((x) -> {W('x < 2')})", [1]),
    (lambda W: f"[1, 2, 3] dropWhile ((x) -> {W('x < 2')})", [2, 3]),
    (lambda W: f"[1, 2, 3] firstWith ((x) -> {W('x > 1')})", 2),
    (lambda W: f"[1, 2, 3] indexWhere ((x) -> {W('x > 1')})", 1),
    (lambda W: f"[1, 2, 3] some ((x) -> {W('x > 2')})", True),
    (lambda W: f"[1, 2, 3] every ((x) -> {W('x > 2')})", False),
    (lambda W: f"{{a: 1, b: 2}} filterObject ((v) -> {W('v > 1')})", {"b": 2}),
    (lambda W: f"{{a: 1, b: 2}} mapObject ((v, k) -> {W('if (v > 1) null else {(k): v}')})",
     {"a": 1}),
    (lambda W: f"[{W('false')}, true, null] filter $", [True]),
    (lambda W: f"if ({W('false')}) 1 else 2", 2),
    (lambda W: f"not {W('false')}", True),
    (lambda W: f"{W('false')} or false", False),
    (lambda W: f"{W('true')} and {W('false')}", False),
    (lambda W: f"{{(a: 1) if {W('false')}, b: 2}}", {"b": 2}),
    (lambda W: f"{W('false')} match {{ case true -> 1 else -> 2 }}", 2),
    (lambda W: f"{W('null')} default 3", 3),
    (lambda W: f"{W('2')} * 3 + abs({W('-1')})", 7),
    (lambda W: f"typeOf({W('[1]')})", "Array"),
]


@pytest.mark.parametrize("case, expected", WRAPPED)
def test_a_wrapped_value_is_what_it_wraps(strict, case, expected):
    assert strict.execute(case(wrapped), None) == expected
    assert strict.execute(case(plain), None) == expected


def test_the_wrapper_stays_where_a_value_is_stored(strict):
    # Seen through by every reader, the metadata is still there to select.
    assert strict.execute(f"[{wrapped('1')}][0].^class", None) == "m"
    assert strict.execute(f"([1] map {wrapped('$')})[0].^class", None) == "m"
    assert strict.execute(f"flatten([[{wrapped('1')}]])[0].^class", None) == "m"
    assert strict.execute(f"({{a: {wrapped('{b: 1}')}}} update {{ case .a.b -> 9 }}).a.^class",
                          None) == "m"


COMPILED_HEADER = """var d = "05-01-2020" as Date {format: "dd-MM-yyyy"}
var n = 3 as String {class: "m"}
var s = "a-b" as String {class: "m"}
var w = [3, 1, 2] as String {class: "m"}
var o = {a: 1, b: 2} as String {class: "m"}
var f = false as String {class: "m"}
"""

COMPILED = [
    'd indexOf "0"', 'd lastIndexOf "0"', "d splitAt 2", 'indexOf(d, "0")', 'd startsWith "2020"',
    'd ++ "!"', "sizeOf(d)", 's indexOf "b"', 's lastIndexOf "-"', 's splitBy "-"', "s[0]",
    "w indexOf 1", "w lastIndexOf 2", "w splitAt 1", "w[0]", "w orderBy $", "max(w)", "sum(w)",
    "flatten([w, [4]])", "w map $ + 1", "w filter $ > 1", "n + 1", "n mod 2", "-n", "1 to n",
    "[10, 20, 30, 40][n]", "[1, 2, 3, 4, 5][1 to n]", "n > 2", "n == 3", "o.a", 'o["b"]',
    'o - "a"', "keysOf(o)", "if (f) 1 else 2", "not f", "f default 3",
    'n match { case 3 -> "three" else -> "other" }', "d is String", "today() is String",
]

# The same expression on the roads a body may be compiled on, over several
# items, each giving per item what it gives evaluated at the top.
ROADS = {
    "map": ("", "[1, 2, 3, 4] map ((i) -> {e})", lambda v: [v] * 4),
    "header function": ("fun g(i) = {e}\n", "[1, 2, 3, 4] map g($)", lambda v: [v] * 4),
    "reduce": ("", "[1, 2, 3, 4] reduce ((i, acc = []) -> acc ++ [{e}])", lambda v: [v] * 4),
    "flatMap": ("", "[1, 2, 3, 4] flatMap ((i) -> [{e}])", lambda v: [v] * 4),
    "filter": ("", "[1, 2, 3, 4] filter ((i) -> [{e}] == [{e}])", lambda v: [1, 2, 3, 4]),
    "some": ("", "[1, 2, 3, 4] some ((i) -> [{e}] != [{e}])", lambda v: False),
    "countBy": ("", "[1, 2, 3, 4] countBy ((i) -> [{e}] == [{e}])", lambda v: 4),
    "partition": ("", "([1, 2] partition ((i) -> [{e}] == [{e}])).success", lambda v: [1, 2]),
    "groupBy": ("", "keysOf([1, 2, 3] groupBy ((i) -> write([{e}], 'application/json')))",
                lambda v: [json.dumps([v], separators=(",", ":"))]),
    "sumBy": ("", "[1, 2, 3, 4] sumBy ((i) -> sizeOf([{e}, {e}]))", lambda v: 8),
    "orderBy": ("", "[3, 1, 2] orderBy ((i) -> [{e}, i])", lambda v: [1, 2, 3]),
    "distinctBy": ("", "[1, 2, 3] distinctBy ((i) -> [{e}])", lambda v: [1]),
}


def run_with(runtime, header, body):
    return runtime.execute(f"%dw 2.0\n{COMPILED_HEADER}{header}---\n{body}", None)


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("expression", COMPILED)
def test_compiled_calls_see_wrapped_values_as_evaluation_does(strict, expression, road):
    top = run_with(strict, "", expression)
    header, body, expected = ROADS[road]
    assert run_with(strict, header.format(e=expression), body.format(e=expression)) == expected(top)


def test_the_wrapped_date_answers_as_its_text(strict):
    assert run_with(strict, "", '[d indexOf "0", d lastIndexOf "0", d startsWith "2020"]') == [
        1, 8, True]


CLOCK_DATE = {"now()": "DateTime", "today()": "Date", "tomorrow()": "Date", "yesterday()": "Date"}

DATE_VALUES = [
    # Dates that no one wrote as text.
    ("now()", None, "DateTime", False),
    ("today()", None, "Date", False),
    ("tomorrow()", None, "Date", False),
    ("yesterday()", None, "Date", False),
    ("|2020-01-02| + |P1D|", None, "Date", False),
    ("date({year: 2020, month: 1, day: 2})", None, "Date", False),
    ('"2020-01-02" as Date {format: "yyyy-MM-dd"}', None, "Date", False),
    ('"05-01-2020" as Date {format: "dd-MM-yyyy", class: "c"}', None, "Date", False),
    ("payload", datetime.date(2020, 1, 2), "Date", False),
    ("payload", datetime.datetime(2020, 1, 2, 10, 0, tzinfo=datetime.timezone.utc), "DateTime", False),
    ("|10:00| + |PT1H|", None, "LocalTime", False),
    # Texts, date literals included, and what a script makes text of a date.
    ('"2020-01-02"', None, "Date", True),
    ("|2020-01-02|", None, "Date", True),
    ("|2020-01-02T10:00:00Z|", None, "DateTime", True),
    ("|10:00|", None, "LocalTime", True),
    ('"2020-01-02" as Date', None, "Date", True),
    ("|2020-01-02| as String", None, "Date", True),
    ("(|2020-01-02| + |P1D|) as String", None, "Date", True),
    ("now() as String", None, "DateTime", True),
    ('today() ++ ""', None, "Date", True),
    ('"x" as String {class: "c"}', None, "String", True),
    ("payload", "2020-01-02", "Date", True),
    ("|P1D|", None, "Period", False),
]


@pytest.mark.parametrize("value, payload, kind, is_text", DATE_VALUES)
def test_a_date_made_as_a_date_is_no_text(strict, value, payload, kind, is_text):
    script = (f"var x = {value}\n---\n[typeOf(x), x is String, x is Key, x is CDATA, "
              f'x match {{ case is String -> "text" else -> "other" }}]')
    assert strict.execute(script, payload) == [kind, is_text, is_text, is_text,
                                               "text" if is_text else "other"]


# What answers `is String` false is no text to "-" either: taking a Number or
# a String from it is an error naming both kinds, on the evaluated and the
# compiled road alike; a text loses characters.
@pytest.mark.parametrize("value, payload, kind, is_text", DATE_VALUES)
@pytest.mark.parametrize("taken, taken_kind", [("1", "Number"), ('"0"', "String")])
@pytest.mark.parametrize("road", ["x - {taken}", "[1] map ((i) -> x - {taken})"])
def test_minus_on_a_date_that_is_no_text(strict, value, payload, kind, is_text, taken, taken_kind,
                                         road):
    script = f"var x = {value}\n---\n" + road.format(taken=taken)
    if is_text:
        strict.execute(script, payload)
        return
    with pytest.raises(DataWeaveEvaluationError, match=f"difference between {kind} and {taken_kind}"):
        strict.execute(script, payload)


@pytest.mark.parametrize("call, kind", CLOCK_DATE.items())
def test_clock_dates_still_reach_python_as_texts(strict, call, kind):
    result = strict.execute(call, None)
    assert type(result) is str
    assert strict.execute(f"typeOf({call}) == \"{kind}\" and ({call} as String) == {call}", None)


DOCUMENT = '<r><item id="1" k="x">one</item><item id="2">two</item><single id="9">s</single></r>'

# A repeated element and a single one, each taken as one value.
REPEATED = [
    ("payload.r.{e}[?(true)]", {"@id": "1", "@k": "x", "#text": "one"}, {"@id": "9", "#text": "s"}),
    ('payload.r.{e}["@id"]', "1", "9"),
    ('payload.r.{e}["#text"]', "one", "s"),
    ('payload.r.{e} -- ["@id"]', {"@k": "x", "#text": "one"}, {"#text": "s"}),
    ("payload.r.{e}.@", {"id": "1", "k": "x"}, {"id": "9"}),
    ("(payload.r.{e}).@", {"id": "1", "k": "x"}, {"id": "9"}),
    ('payload.r.{e}.@["id"]', "1", "9"),
    ("payload.r.{e}.@id", "1", "9"),
    ("payload.r.{e}.#", None, None),
    ("payload.r.{e}[0]", "1", "9"),
    ("payload.r.{e}", "one", "s"),
    ("payload.r.*{e}", [{"@id": "1", "@k": "x", "#text": "one"}, {"@id": "2", "#text": "two"}],
     [{"@id": "9", "#text": "s"}]),
    ("do {{ var e = payload.r --- e.{e}[?(true)] }}", {"@id": "1", "@k": "x", "#text": "one"},
     {"@id": "9", "#text": "s"}),
    ('[payload.r] map $.{e}["@id"]', ["1"], ["9"]),
]


@pytest.mark.parametrize("template, repeated, single", REPEATED)
def test_a_repeated_element_taken_as_one_value_is_its_first(strict, template, repeated, single):
    for name, expected in (("item", repeated), ("single", single)):
        script = "%dw 2.0\noutput application/json\n---\n" + template.format(e=name)
        assert json.loads(strict.execute(script, DOCUMENT, payload_format="xml")) == expected


@pytest.mark.parametrize("template", [t for t, _, _ in REPEATED] + [
    'payload.r -- ["single"]', "payload.r[?(true)]", "payload.r..item", "payload.r.item[0 to 1]"])
def test_no_internal_key_reaches_a_caller(strict, template):
    script = "%dw 2.0\n---\n" + template.format(e="item")
    result = strict.execute(script, DOCUMENT, payload_format="xml", render_output=False)
    assert "__lorvex_" not in repr(result)


NAMESPACED = '<r xmlns="urn:a"><x>1</x><y>2</y></r>'
REPEATED_NAMESPACED = '<p:r xmlns:p="urn:a"><p:x a="1">1</p:x><p:x>3</p:x><p:y>2</p:y></p:r>'


@pytest.mark.parametrize("document", [NAMESPACED, REPEATED_NAMESPACED])
@pytest.mark.parametrize("with_form, case_form", [
    ('payload update ["r", "x"] with 0', "payload update { case .r.x -> 0 }"),
    ('payload update ["r", "y"] with 0', "payload update { case .r.y -> 0 }"),
    ('payload.r update ["x"] with 0', "payload.r update { case .x -> 0 }"),
    ('payload update ["r", "z"] with 0', "payload update { case .r.z -> 0 }"),
])
def test_update_with_falls_back_to_the_local_name_as_its_cases_do(strict, document, with_form,
                                                                   case_form):
    def run(script):
        return strict.execute("%dw 2.0\noutput application/json\n---\n" + script, document,
                              payload_format="xml")

    assert run(with_form) == run(case_form)


@pytest.mark.parametrize("script, expected", [
    # A key at any depth: every object's exact key, else its first key of that local name.
    ('payload update "x" with 0', {"{urn:a}r": {"{urn:a}x": 0, "{urn:a}y": "2"}}),
    ('payload update "z" with 0', {"{urn:a}r": {"{urn:a}x": "1", "{urn:a}y": "2"}}),
])
def test_update_with_a_key_finds_local_names(strict, script, expected):
    assert strict.execute(script, NAMESPACED, payload_format="xml") == expected


@pytest.mark.parametrize("script, expected", [
    ('{"p:b": 1, b: 2} update "b" with 0', {"p:b": 1, "b": 0}),
    ('{"p:b": 1} update "b" with 0', {"p:b": 0}),
    ('{a: {b: 1}, b: 2} update ["a", "b"] with 0', {"a": {"b": 0}, "b": 2}),
])
def test_update_with_prefers_the_exact_key(strict, script, expected):
    assert strict.execute(script, None) == expected


D = decimal.Decimal

DECIMALS = [
    (D("1.10"), "1.10"),
    (D("-0"), "-0"),
    (D("1E+2"), "1E+2"),
    (D("12345678901234567890.123456789"), "12345678901234567890.123456789"),
    (D("-1.5E-7"), "-1.5E-7"),
    ([D("2.50"), {"a": D("3")}], '[2.50,{"a":3}]'),
]


@pytest.mark.parametrize("value, written", DECIMALS)
def test_a_decimal_arrives_as_the_number_it_writes(strict, value, written):
    script = "%dw 2.0\noutput application/json\n---\n"
    assert strict.execute(script + "payload", value) == written
    assert strict.execute(script + "vars.x", None, vars={"x": value}) == written


def test_a_decimal_computes_as_its_number(strict):
    script = "%dw 2.0\noutput application/json\n---\n"
    assert strict.execute(script + "[typeOf(payload), payload * 2, payload > 1.09]", D("1.10")) == \
        '["Number",2.2,true]'
    assert strict.execute("vars.x + 1", None, vars={"x": D("0.25")}) == 1.25


@pytest.mark.parametrize("value", [D("NaN"), D("Infinity"), D("-Infinity"), D("sNaN")])
def test_a_decimal_that_is_no_number_is_refused(value):
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    with pytest.raises(ValueError, match="is not a DataWeave Number, which is finite"):
        runtime.execute("vars.x", None, vars={"x": value})
    with pytest.raises(NotImplementedError, match="is not a DataWeave Number, which is finite"):
        runtime.execute("payload", [value])


@pytest.mark.parametrize("case", [
    lambda W: f"sum([1, {W('true')}, {W('{a: 1}')}])",
    lambda W: f"[1, 2][{W('{a: 1}')}]",
    lambda W: f"1 to {W('[2]')}",
])
def test_a_wrapped_value_fails_as_the_value_it_wraps(strict, case):
    def error_of(W):
        with pytest.raises(DataWeaveEvaluationError) as caught:
            strict.execute(case(W), None)
        return str(caught.value)

    assert error_of(wrapped) == error_of(plain)


@pytest.mark.parametrize("template, repeated, single",
                         [row for row in REPEATED if row[0].startswith("payload.r.")])
def test_a_repeated_element_is_its_first_in_compiled_bodies(strict, template, repeated, single):
    # The first record is evaluated, the rest run the body compiled from it.
    body = template.format(e="item").replace("payload.r", "x", 1)
    script = f"%dw 2.0\noutput application/json\n---\n[payload.r, payload.r, payload.r] map ((x) -> {body})"
    assert json.loads(strict.execute(script, DOCUMENT, payload_format="xml")) == [repeated] * 3
