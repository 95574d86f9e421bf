"""Dates handed in from Python, dates read with a format and dates the engine
computed are dates in every operation, as a date literal is; a binary's
text is its bytes read as UTF-8."""

import datetime
import json

import pytest

from evaluation import check, unsupported

PAYLOAD = {
    "d": datetime.date(2024, 1, 5),
    "dt": datetime.datetime(2024, 1, 5, 10, 30),
    "t": datetime.time(10, 30),
    "rows": [{"d": datetime.date(2024, 1, 5)}, {"d": datetime.date(2023, 3, 1)}],
    "b": b"hi",
}

# The same date written four ways: a literal, a Python date, a text read
# with a format, and a date the engine computed.
DATE_FORMS = {
    "literal": "|2024-01-05|",
    "python": "payload.d",
    "formatted": '("05-01-2024" as Date {format: "dd-MM-yyyy"})',
    "computed": "(|2024-01-04| + |P1D|)",
}


def plain(value):
    """A result with its Python dates as their ISO texts, as a literal gives
    them, and a date kept with its format as the date itself."""
    if isinstance(value, (datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, list):
        return [plain(item) for item in value]
    if isinstance(value, dict):
        if "__lorvex_metadata_value" in value:
            return plain(value["__lorvex_metadata_value"])
        return {key: plain(item) for key, item in value.items()}
    return value


# X stands for the date.
DATE_OPERATIONS = [
    ("X == |2024-01-05|", True),
    ("X != |2024-01-05|", False),
    ('X == "2024-01-05"', True),
    ("X == |2024-01-06|", False),
    ("X < |2024-02-01|", True),
    ("X >= |2024-01-05|", True),
    ("|2023-12-31| < X", True),
    ("X + |P1D|", "2024-01-06"),
    ("X - |P1D|", "2024-01-04"),
    ("|P1D| + X", "2024-01-06"),
    ("X - |2024-01-01|", "PT96H"),
    ("|2024-01-10| - X", "PT120H"),
    ("(X + |P1M|) == |2024-02-05|", True),
    ("daysBetween(X, |2024-02-01|)", 27),
    ("isLeapYear(X)", True),
    ("X.year", 2024),
    ("X.dayOfWeek", 5),
    ('"on $(X)"', "on 2024-01-05"),
    ('X ++ "!"', "2024-01-05!"),
    ("X ++ |10:00|", "2024-01-05T10:00:00"),
    ("X as String", "2024-01-05"),
    ("X as Date", "2024-01-05"),
    ('X as String {format: "MMMM"}', "January"),
    ("upper(X)", "2024-01-05"),
    ("sizeOf(X)", 10),
    ("typeOf(X)", "Date"),
    ("X is Date", True),
    ('X contains "01"', True),
    ("X[0 to 3]", "2024"),
    ("X match { case |2024-01-05| -> 1 else -> 2 }", 1),
    ("X match { case d is Date -> 1 else -> 2 }", 1),
    ("{(X): 1}", {"2024-01-05": 1}),
    ("[X, |2024-01-05|] groupBy $", {"2024-01-05": ["2024-01-05", "2024-01-05"]}),
    ("[X, |2024-01-05|] distinctBy $", ["2024-01-05"]),
    ("[|2025-01-01|, X, |2023-01-01|] orderBy $", ["2023-01-01", "2024-01-05", "2025-01-01"]),
    ("max([X, |2025-01-01|])", "2025-01-01"),
    ("min([X, |2025-01-01|])", "2024-01-05"),
    ("[X] contains |2024-01-05|", True),
    ("[|2023-01-01|, X] indexOf |2024-01-05|", 1),
    ("[X] -- [|2024-01-05|]", []),
    ("{a: X} == {a: |2024-01-05|}", True),
]


@pytest.mark.parametrize("form", DATE_FORMS)
@pytest.mark.parametrize("template, expected", DATE_OPERATIONS)
def test_a_date_from_anywhere_is_a_date(strict, form, template, expected):
    script = f"do {{ var date = {DATE_FORMS[form]} --- {template.replace('X', 'date')} }}"
    assert plain(strict.execute(template.replace("X", DATE_FORMS["literal"]), PAYLOAD)) == expected
    assert plain(strict.execute(script, PAYLOAD)) == expected


@pytest.mark.parametrize("value", [*DATE_FORMS.values(), "payload.dt", "payload.t", "(|P1D| + |PT1H|)"])
def test_a_value_shifted_into_an_array_is_the_value_joined(strict, value):
    # `<<` and `>>` put the item in as `++` does: a date stays a date.
    script = f"do {{ var v = {value} --- [[1] ++ [v], [1] << v, [v] ++ [1], v >> [1]] }}"
    joined, appended, first, prepended = strict.execute(script, PAYLOAD)
    assert appended == joined and prepended == first


# Date-times and times from Python against their literals.
OTHER_TEMPORALS = [
    ("payload.dt == |2024-01-05T10:30:00|", True),
    ("payload.dt < |2024-01-05T11:00:00|", True),
    ("payload.dt - |2024-01-05T09:30:00|", "PT1H"),
    ("payload.dt + |PT1H|", datetime.datetime(2024, 1, 5, 11, 30)),
    ("payload.dt as Date", "2024-01-05"),
    ("typeOf(payload.dt)", "LocalDateTime"),
    ("[payload.dt] groupBy $", {"2024-01-05T10:30:00": [datetime.datetime(2024, 1, 5, 10, 30)]}),
    ("payload.t == |10:30:00|", True),
    ("payload.t < |11:00|", True),
    ("typeOf(payload.t)", "LocalTime"),
    ('"at $(payload.t)"', "at 10:30:00"),
    # Inside lambdas, plans or not.
    ("payload.rows filter ($.d > |2024-01-01|) map $.d", [datetime.date(2024, 1, 5)]),
    ("(payload.rows orderBy $.d) map ($.d as String)", ["2023-03-01", "2024-01-05"]),
    ("payload.rows map upper($.d)", ["2024-01-05", "2023-03-01"]),
    ("payload.rows some ($.d == |2023-03-01|)", True),
    ("payload.rows groupBy $.d", {"2024-01-05": [PAYLOAD["rows"][0]], "2023-03-01": [PAYLOAD["rows"][1]]}),
    # Two formatted dates apart, as two literals are.
    ('("10-01-2024" as Date {format: "dd-MM-yyyy"}) - ("05-01-2024" as Date {format: "dd-MM-yyyy"})', "PT120H"),
    ("payload.d - payload.rows[1].d", "PT7440H"),
    # Metadata is no part of a value: a formatted null is null.
    ('(null as Date {format: "dd-MM-yyyy"}) == null', True),
]


@pytest.mark.parametrize("script, expected", OTHER_TEMPORALS)
def test_python_date_times_and_times_are_temporal_values(strict, script, expected):
    check(strict, script, PAYLOAD, expected)


# What is no date keeps its own rules.
NOT_DATES = [
    # A marker of an unknown kind, or one whose text is no date, keeps its errors.
    ('{"__lorvex_temporal": "week", "value": "x"} + |P1D|', None, unsupported("temporal kind week")),
    ('{"__lorvex_temporal": "date", "value": "x"} + |P1D|', None, unsupported("date x")),
    ('{"__lorvex_temporal": "week", "value": "2024-01-05"} == |2024-01-05|', None, False),
    # An object with a "value" key is no marker.
    ('{value: "2024-01-05"} == |2024-01-05|', None, False),
    # Strings of no temporal shape keep their string meaning.
    ('"2024-1-5" < "2024-01-05"', None, False),
    ('"5" - 3', None, "5"),
    # A payload string is compared as a string; a Python date in a list stays a date.
    ("payload.s == |2024-01-05|", {"s": "2024-01-05"}, True),
    ("payload.s", {"s": "2024-01-05"}, "2024-01-05"),
    ("payload", [datetime.date(2024, 1, 5)], [datetime.date(2024, 1, 5)]),
]


@pytest.mark.parametrize("script, payload, expected", NOT_DATES)
def test_what_is_no_date_keeps_its_rules(strict, script, payload, expected):
    check(strict, script, payload, expected)


BINARY_TEXTS = [
    ('"hi" as Binary as String', None, "hi"),
    ('"<$(payload)>"', b"hi", "<hi>"),
    ("payload as String", "é€".encode(), "é€"),
    ('payload ++ "!"', b"hi", "hi!"),
    ('"x" ++ payload', b"", "x"),
    ('{(payload): 1}', b"k", {"k": 1}),
    # Bytes that are no UTF-8 read as replacement characters.
    ("payload as String", b"a\xffb", "a\ufffdb"),
    # The binary itself is kept where no text is asked for.
    ("payload", b"hi", b"hi"),
    ("sizeOf(payload)", "é".encode(), 2),
]


@pytest.mark.parametrize("script, payload, expected", BINARY_TEXTS)
def test_a_binary_reads_as_its_utf8_text(strict, script, payload, expected):
    check(strict, script, payload, expected)


# A date handed in from Python or computed is a marker whose entries are read
# by their places; the same marker laid out otherwise (a payload's, keys in
# another order) is read by its keys. Every operation must agree on both.
LAID_OUT = {
    "a": {"value": "2024-03-05T10:00:00", "__lorvex_temporal": "datetime"},
    "b": {"__lorvex_temporal": "date", "note": 1, "value": "2024-02-29"},
}


@pytest.mark.parametrize(
    "use",
    [
        "payload.a - |2024-02-29T08:30:00|",
        "atBeginningOfWeek(payload.a)",
        "payload.a as String {format: 'yyyy-MM-dd'}",
        "(payload.a - |2024-01-01T00:00:00|) as Number {unit: 'hours'}",
        "payload.b + |P1M| - |P1D|",
        "[typeOf(payload.a), typeOf(payload.b), payload.a > payload.b, payload.a.month]",
        "payload.a ++ ''",
        "[payload.a, payload.b] maxBy $",
    ],
)
def test_dates_by_place_and_by_key_agree(strict, use):
    script = "%dw 2.0\noutput application/json\n---\n" + use
    python = {"a": datetime.datetime(2024, 3, 5, 10, 0), "b": datetime.date(2024, 2, 29)}
    assert strict.execute(script, python) == strict.execute(
        script, json.dumps(LAID_OUT), payload_format="json")
