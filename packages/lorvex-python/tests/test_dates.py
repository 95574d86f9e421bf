"""Dates, times and date-times through execute(): literals, arithmetic with
periods, differences, members, "++", constructors, the beginning-of built-ins,
between / daysBetween / isLeapYear and the clock."""

import datetime
import json
import re

import pytest

from conftest import UNSUPPORTED_PREFIX
from evaluation import period_result, temporal_result
from lorvex import NativeDataWeaveRuntime

JSON_OUTPUT = "output application/json\n---\n"


def rendered(runtime, expression, payload=None):
    return runtime.execute(JSON_OUTPUT + expression, payload)


def marker(runtime, expression, payload=None):
    return temporal_result(runtime, expression, payload)


def raw_error(runtime, expression, payload=None):
    """The engine's own error text, as orElseTry records it (the binding
    replaces coercion messages on their way to Python)."""
    record = runtime.execute('{"success": false} orElseTry ' + expression, payload)
    assert record["success"] is False, record
    return record["error"]["message"]


def unsupported(message):
    return UNSUPPORTED_PREFIX + message


# ---- Literals and their kinds ------------------------------------------------------

@pytest.mark.parametrize(
    "script, expected",
    [
        ("|2020-01-01|", "2020-01-01"),
        ("|2020-01-01T10:30:00Z|", "2020-01-01T10:30:00Z"),
        # Written with the seconds it stands for.
        ("|10:30|", "10:30:00"),
    ],
)
def test_date_literals_are_plain_strings(strict, script, expected):
    result = strict.execute(script, None)
    assert type(result) is str and result == expected


def test_markers_reach_python_as_datetime_objects(strict):
    assert strict.execute("|2020-01-31| + |P1M|", None) == datetime.date(2020, 2, 29)
    assert strict.execute("|23:30| + |PT1H|", None) == datetime.time(0, 30)
    assert strict.execute("|2020-01-01T10:00Z| + |PT1H|", None) == datetime.datetime(
        2020, 1, 1, 11, tzinfo=datetime.timezone.utc
    )


# A value Python's datetime cannot hold (a year outside 1..9999) comes back as
# its text, as a literal does; its neighbours within range stay objects.
OUT_OF_PYTHON_RANGE = [
    ("|-001-03-01| - |P1D|", "-001-02-28"),
    ("|0001-01-01| - |P1D|", "0000-12-31"),
    ("|9999-12-31| + |P1D|", "10000-01-01"),
    ("|9999-12-31T23:59:59| + |PT1S|", "10000-01-01T00:00:00"),
    ("|9999-12-31T23:00:00Z| + |PT2H|", "10000-01-01T01:00:00Z"),
    ("|0001-01-01T00:30:00+05:00| - |PT1H|", "0000-12-31T23:30:00+05:00"),
    ("|0001-01-02| - |P1D|", datetime.date(1, 1, 1)),
    ("|9999-12-30| + |P1D|", datetime.date(9999, 12, 31)),
    ("|9999-12-31T22:59:59Z| + |PT1H|", datetime.datetime(9999, 12, 31, 23, 59, 59, tzinfo=datetime.timezone.utc)),
    ("|0001-01-01T01:30:00| - |PT1H|", datetime.datetime(1, 1, 1, 0, 30)),
    ("|23:59:59.123456| + |PT1S|", datetime.time(0, 0, 0, 123456)),
    ("|10:00:00-18:00| + |PT1S|", datetime.time(10, 0, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=-18)))),
]


@pytest.mark.parametrize("expression, expected", OUT_OF_PYTHON_RANGE)
def test_dates_python_cannot_hold_come_back_as_text(strict, expression, expected):
    for script, unwrap in [(expression, lambda r: r), (f"{{a: [{expression}]}}", lambda r: r["a"][0])]:
        for render in (True, False):
            result = unwrap(strict.execute(script, None, render_output=render))
            assert type(result) is type(expected) and result == expected


# ---- Shifting by a period -----------------------------------------------------------

SHIFTS = [
    # Month shifts clamp to the end of the month.
    ("|2020-01-31| + |P1M|", ["date", "2020-02-29"]),
    ("|2021-01-31| + |P1M|", ["date", "2021-02-28"]),
    ("|2020-03-31| - |P1M|", ["date", "2020-02-29"]),
    ("|2020-02-28| + |P1D|", ["date", "2020-02-29"]),
    ("|2020-12-31| + |P1D|", ["date", "2021-01-01"]),
    ("|P1D| + |2020-12-31|", ["date", "2021-01-01"]),
    ("|P1D| - |2020-12-31|", ["date", "2020-12-30"]),
    ("|2020-01-01| + |P1Y2M3D|", ["date", "2021-03-04"]),
    ("|2020-01-01| - |P13M|", ["date", "2018-12-01"]),
    # A date ignores the clock fields; a date-time carries them into its date.
    ("|2020-01-01| + |PT36H|", ["date", "2020-01-01"]),
    ("|2020-01-01T00:00| + |PT36H|", ["datetime", "2020-01-02T12:00:00"]),
    ("|2020-01-01T00:30| - |PT1H|", ["datetime", "2019-12-31T23:30:00"]),
    ("|2020-01-31T10:00Z| + |P1M|", ["datetime", "2020-02-29T10:00:00Z"]),
    ("|2020-01-01T10:00:00-05:00| + |P1.5D|", ["datetime", "2020-01-02T22:00:00-05:00"]),
    # Times wrap around the day and keep their zone; +00:00 becomes Z.
    ("|23:30| + |PT1H|", ["time", "00:30:00"]),
    ("|00:30| - |PT1H|", ["time", "23:30:00"]),
    ("|10:00+00:00| + |PT1M|", ["time", "10:01:00Z"]),
    ("|10:00:00+05:30| + |PT0.25S|", ["time", "10:00:00.25+05:30"]),
    ("|10:00| + |P1Y|", ["time", "10:00:00"]),
    # Year 0 is a leap year.
    ("|0000-03-01| - |P1D|", ["date", "0000-02-29"]),
    ("|0001-01-01| - |P1D|", ["date", "0000-12-31"]),
    ("|-001-03-01| - |P1D|", ["date", "-001-02-28"]),
]


@pytest.mark.parametrize("expression, expected", SHIFTS)
def test_shift_by_period(strict, expression, expected):
    assert marker(strict, expression) == expected


def test_a_fraction_of_a_second_never_rounds_into_the_seconds_field(strict):
    # 59.9999999 seconds would otherwise be written "59" followed by "1.";
    # the shift is exact to the nanosecond, so the fraction stays.
    assert marker(strict, "|10:00:59| + seconds(0.9999999)") == ["time", "10:00:59.9999999"]
    assert marker(strict, "|10:00:59| + seconds(0.9999999999)") == ["time", "10:00:59.999999999"]
    assert marker(strict, "|10:00:59| + seconds(1.0000000001)") == ["time", "10:01:00"]


DIFFERENCES = [
    ("|2020-01-02| - |2020-01-01|", "PT24H"),
    ("|2020-01-01| - |2020-01-02|", "PT-24H"),
    ("|2020-01-01T10:30| - |2020-01-01|", "PT10H30M"),
    ("|2020-01-01T00:00:01.5| - |2020-01-01|", "PT1.5S"),
    # Date-time zones are ignored, time offsets applied.
    ("|2020-01-01T10:00:00+05:00| - |2020-01-01T10:00:00Z|", "PT-5H"),
    ("|10:00+05:00| - |05:00Z|", "PT0S"),
    ("|10:00-01:30| - |10:00|", "PT1H30M"),
]


@pytest.mark.parametrize("expression, text", DIFFERENCES)
def test_difference_of_temporal_values_is_a_duration(strict, expression, text):
    assert period_result(strict, expression)["text"] == text


@pytest.mark.parametrize(
    "expression, message",
    [
        ('{"__lorvex_temporal": "week", "value": "x"} + |P1D|', "temporal kind week"),
        ('{"__lorvex_temporal": "date", "value": "x"} + |P1D|', "date x"),
        ('{"__lorvex_temporal": "time", "value": "x"} + |P1D|', "time x"),
        ('{"__lorvex_temporal": "datetime", "value": "xTy"} - |P1D|', "datetime xTy"),
        ('{"__lorvex_temporal": "date", "value": "x"} - |2020-01-01|', "datetime x"),
        ('|2020-01-01| - {"__lorvex_temporal": "time", "value": "y"}', "datetime y"),
    ],
)
def test_temporal_arithmetic_errors(strict, expression, message):
    assert raw_error(strict, expression) == unsupported(message)


# A time field that reads as NaN or an infinity is refused in arithmetic;
# a finite neighbour still computes.
@pytest.mark.parametrize(
    "expression",
    [
        '"inf:5" + |PT0S|',
        '"10:nan" - |PT1H|',
        '"10:1e400" + |PT0S|',
        '"2020-01-01Tinf:00" + |PT1H|',
        '"2020-01-01T10:00:nan" + |P1D|',
        '"inf:00" - |10:00|',
        '|2020-01-01T10:00| - "2020-01-01Tnan:00"',
        '"inf:00" as Number {unit: "seconds"}',
    ],
)
def test_time_fields_that_are_not_finite_are_refused(strict, expression):
    assert raw_error(strict, expression) == unsupported("date, time or period field is not finite")


def test_finite_time_fields_in_exponent_form_still_compute(strict):
    assert marker(strict, '"1e1:5" + |PT0S|') == ["time", "10:05:00"]
    assert rendered(strict, '"1e1:00" as Number {unit: "seconds"}') == "36000"


def test_strings_that_are_no_temporal_values_keep_their_operator_meaning(strict):
    assert rendered(strict, '"abcabc" - "b"') == '"acac"'
    assert rendered(strict, '"2020-01-31" + "P1D"') == '"2020-02-01"'
    assert rendered(strict, '[1] + |P1D|') == '[1,"P1D"]'


# Past the calendar's years a computation ends with the range error; it never wraps.
BEYOND_THE_CALENDAR = [
    '|2020-01-01| + {"__lorvex_period": true, "years": 9223372036854775807, "months": 9223372036854775807, "days": 1e300, "dateBased": true}',
    '|2020-01-01T10:00| + {"__lorvex_period": true, "years": -9223372036854775808, "seconds": 1e308}',
]


@pytest.mark.parametrize("expression", BEYOND_THE_CALENDAR)
def test_extreme_fields_past_the_calendar_are_refused(strict, expression):
    assert raw_error(strict, expression) == unsupported(
        "date out of range: a year past 999999999 or before -999999999")


EXTREMES = [
    '|10:00| + {"__lorvex_period": true, "seconds": 1e308}',
    '|9999-12-31T23:59:59.999| - |-999-01-01|',
    '{"__lorvex_temporal": "date", "value": "-999-99-99"} + |P-1D|',
]


@pytest.mark.parametrize("expression", EXTREMES)
def test_extreme_fields_give_a_result_without_failing(strict, expression):
    assert isinstance(rendered(strict, expression), str)


# ---- Members ------------------------------------------------------------------------

MEMBER_NAMES = [
    "year", "month", "day", "quarter", "dayOfWeek", "dayOfYear", "hour", "minutes", "seconds",
    "milliseconds", "nanoseconds", "offsetSeconds",
]


def members(runtime, literal_or_value, names=MEMBER_NAMES, payload=None):
    selections = ", ".join(f"d.{name}" for name in names)
    return runtime.execute(JSON_OUTPUT + f"do {{ var d = {literal_or_value} --- [{selections}] }}", payload)


@pytest.mark.parametrize(
    "value, expected",
    [
        ("|2020-05-17T10:45:12.5+05:30|", "[2020,5,17,2,7,138,10,45,12,500,500000000,19800]"),
        ("|2020-05-17T10:45:12-05:30|", "[2020,5,17,2,7,138,10,45,12,0,0,-19800]"),
        ("|2020-12-31T23:59:59.123456Z|", "[2020,12,31,4,4,366,23,59,59,123,123456000,0]"),
        ("|2020-05-17|", "[2020,5,17,2,7,138,null,null,null,0,0,0]"),
        ('"2020-05-17 is Sunday"', "[2020,5,17,2,7,138,null,null,null,0,0,0]"),
        ("|2021-01-01T07:08|", "[2021,1,1,1,5,1,7,8,0,0,0,0]"),
        # A time part that does not read hides every member.
        ("|2020-05-17Tnoon|", "[null,null,null,null,null,null,null,null,null,null,null,null]"),
        # A time answers its clock members and no calendar ones.
        ("|10:30:00|", "[null,null,null,null,null,null,10,30,0,0,0,0]"),
        ('{"__lorvex_temporal": "date", "value": "1999-02-03"}', "[1999,2,3,1,3,34,null,null,null,0,0,0]"),
    ],
)
def test_temporal_members(strict, value, expected):
    assert members(strict, value) == expected


def test_a_computed_date_answers_its_members_and_no_marker_keys(strict):
    assert rendered(
        strict, "do { var d = |2020-01-31| + |P1D| --- [d.value, d.__lorvex_temporal, d.year, d.minute] }"
    ) == "[null,null,2020,null]"


def test_period_members_are_the_stored_fields(strict):
    assert members(strict, "|PT90M|", ["minutes", "hours", "seconds", "secs", "days"]) == "[90,0,0,0,0]"
    assert members(strict, "|P1.5D|", ["days"]) == "[1.5]"
    # A period shows no fields of its own beyond its members.
    assert members(strict, "|P1Y2M|", ["years", "months", "dateBased", "text"]) == "[1,2,null,null]"
    assert members(strict, "(|P1Y| + |P1Y2M|)", ["years", "months"]) == "[2,2]"


def test_members_of_payload_strings(strict):
    assert members(strict, "payload.d", ["year", "dayOfWeek"], {"d": "1970-01-01T00:00:00Z"}) == "[1970,4]"


# ---- Concatenation ------------------------------------------------------------------

CONCATENATIONS = [
    ("|2020-01-01| ++ |10:30|", "2020-01-01T10:30:00"),
    ("|10:30| ++ |2020-01-01|", "2020-01-01T10:30:00"),
    ("|2020-01-01| ++ |10:30:15.5Z|", "2020-01-01T10:30:15.5Z"),
    ('|2020-01-01| ++ "Z"', "2020-01-01T00:00:00Z"),
    ('"+05:30" ++ |2020-01-01|', "2020-01-01T00:00:00+05:30"),
    ('|10:30| ++ "Z"', "10:30:00Z"),
    ('|10:30:00-03:00| ++ "+01:00"', "10:30:00+01:00"),
    ('|10:30Z| ++ "-03:00"', "10:30:00-03:00"),
    ('|2020-01-01T10:30| ++ "Z"', "2020-01-01T10:30:00Z"),
    ('|2020-01-01T10:30:00Z| ++ "+01:00"', "2020-01-01T10:30:00Z+01:00"),
    ('(|2020-01-01| + |P1D|) ++ (|10:00| + |PT1M|)', "2020-01-02T10:01:00"),
    # Offsets with seconds join as other offsets do.
    ("|2020-01-01| ++ |10:00:00.5-04:56:02|", "2020-01-01T10:00:00.5-04:56:02"),
    ("|2020-01-01| ++ |10:00-04:56:02|", "2020-01-01T10:00:00-04:56:02"),
    ('|10:30:00-04:56:02| ++ "+01:00"', "10:30:00+01:00"),
    ('|2020-01-01T10:30| ++ "-04:56:02"', "2020-01-01T10:30:00-04:56:02"),
    # A join is a date value: a format passes it by, members answer on it.
    ('(|2020-01-01| ++ |10:00|) as Date {format: "dd-MM-yyyy"}', "2020-01-01"),
    ('(|2020-01-01| ++ |10:00:00.5-04:56:02|) as Time {format: "HH-mm-ss"}', "10:00:00.5-04:56:02"),
    ('(|2020-01-01| ++ |10:00:00.5-04:56:02|).offsetSeconds as String', "-17762"),
    # Not joined: "++" falls back to its text meaning.
    ('|2020-01-01| ++ "24:00"', "2020-01-0124:00"),
    ('|2020-01-01| ++ "10:60"', "2020-01-0110:60"),
    ('"9:30" ++ |2020-01-01|', "9:302020-01-01"),
    ("|2020-01-01| ++ |2020-01-02|", "2020-01-012020-01-02"),
    ("|10:30| ++ |11:30|", "10:30:0011:30:00"),
    ('"Z" ++ "Z"', "ZZ"),
    # A text is a date, time or date-time operand only when its whole text is one.
    ('"2024-03-15T" ++ "14:30"', "2024-03-15T14:30"),
    ('"2024-03-15 at " ++ "14:30"', "2024-03-15 at 14:30"),
    ('"2024-03-15" ++ " 14:30"', "2024-03-15 14:30"),
    ('"Due 2024-03-15" ++ "Z"', "Due 2024-03-15Z"),
    ('"2024-03-15x" ++ "Z"', "2024-03-15xZ"),
    ('"2024-03-15xT10:00" ++ "Z"', "2024-03-15xT10:00Z"),
    ('"2024-03-15" ++ "14:30"', "2024-03-15T14:30:00"),
    ('"2024-03-15T10:00:00" ++ "+01:00"', "2024-03-15T10:00:00+01:00"),
    # A side that begins as no date, time or zone does joins as text at once.
    ('"2024-03-15" ++ " "', "2024-03-15 "),
    ('" 2024-03-15" ++ "Z"', " 2024-03-15Z"),
    ('"" ++ "Z"', "Z"),
    ('|2020-01-01| ++ "a"', "2020-01-01a"),
    ('"-03:00" ++ "2024-03-15"', "2024-03-15T00:00:00-03:00"),
]


@pytest.mark.parametrize("expression, text", CONCATENATIONS)
def test_temporal_concatenation(strict, expression, text):
    # A date would reach Python as a date object: the joined text stays a String.
    assert type(strict.execute(expression, None)) is str
    assert rendered(strict, expression) == f'"{text}"'


def test_concatenation_of_arrays_and_objects_is_unchanged(strict):
    assert rendered(strict, "[|2020-01-01|] ++ [|10:30|]") == '["2020-01-01","10:30:00"]'
    assert rendered(strict, "{a: 1} ++ {b: |10:30|}") == '{"a":1,"b":"10:30:00"}'


# ---- Constructors -------------------------------------------------------------------

CONSTRUCTORS = [
    ("date({year: 2020, month: 1, day: 5})", ["date", "2020-01-05"]),
    ("date({})", ["date", "0000-00-00"]),
    ("date({year: 5, month: 1, day: 1})", ["date", "0005-01-01"]),
    ("date({year: -5, month: 1, day: 1})", ["date", "-005-01-01"]),
    ("date({year: 2020, month: 13, day: 45})", ["date", "2020-13-45"]),
    ('date({year: "2020", month: 2.9, day: true})', ["date", "2020-02-01"]),
    ("time({hour: 9, minutes: 5, seconds: 7.9, timeZone: 'Z'})", ["time", "09:05:07Z"]),
    ("localTime({hour: 9, minutes: 5, seconds: 7.9, timeZone: 'Z'})", ["time", "09:05:07"]),
    ("dateTime({year: 2020, month: 2, day: 29, hour: 23, timeZone: '+05:30'})",
     ["datetime", "2020-02-29T23:00:00+05:30"]),
    ("localDateTime({year: 2020, month: 2, day: 29, hour: 23, timeZone: '+05:30'})",
     ["datetime", "2020-02-29T23:00:00"]),
    # A zone that is no zone leaves a text no script reads as a time.
    ("time({timeZone: |PT1H|})", [None, "00:00:00PT1H"]),
    ("time({timeZone: null})", ["time", "00:00:00"]),
    ('time({hour: "abc", minute: 5})', ["time", "00:00:00"]),
    ("time({hour: 1e-400, minutes: [1]})", ["time", "00:00:00"]),
    ("time({hour: 1e300, seconds: -1e300})", [None, "9223372036854775807:00:-9223372036854775808"]),
]


@pytest.mark.parametrize("expression, expected", CONSTRUCTORS)
def test_temporal_constructors(strict, expression, expected):
    assert marker(strict, expression) == expected


@pytest.mark.parametrize(
    "expression, message",
    [
        ("date('2020-01-01')", 'date(String("2020-01-01"))'),
        ("date(null)", "date(Null)"),
        ("localTime(5)", "localTime(Number(5))"),
        ('dateTime([true, "a"])', 'dateTime(Array [Bool(true), String("a")])'),
        ('date({year: "abc"})', "cannot coerce string 'abc' to Number"),
        ('localTime({day: "x", hour: 1})', "cannot coerce string 'x' to Number"),
        # A clock field beyond the double range is infinite, as the text "1e400" is.
        ("time({hour: 1e400})", "date, time or period field is not finite"),
        ("localDateTime({seconds: -1e400})", "date, time or period field is not finite"),
        ('time({minutes: "1e400"})', "date, time or period field is not finite"),
    ],
)
def test_temporal_constructor_errors(strict, expression, message):
    assert raw_error(strict, expression) == unsupported(message)


# ---- atBeginningOf ------------------------------------------------------------------

BEGINNINGS = [
    ("atBeginningOfDay(|2020-05-17T10:30:00Z|)", ["datetime", "2020-05-17T00:00:00Z"]),
    ("atBeginningOfDay(|2020-05-17|)", ["date", "2020-05-17"]),
    ("atBeginningOfDay(|10:30:00+02:00|)", ["time", "00:00:00+02:00"]),
    ("atBeginningOfDay('2020-05-17 10:30')", ["date", "2020-05-17"]),
    ("atBeginningOfHour(|2020-05-17T10:45:12-03:00|)", ["datetime", "2020-05-17T10:00:00-03:00"]),
    ("atBeginningOfHour('7:45')", ["time", "07:00:00"]),
    ("atBeginningOfWeek(|2024-01-03|)", ["date", "2023-12-31"]),
    ("atBeginningOfWeek(|2023-12-31|)", ["date", "2023-12-31"]),
    ("atBeginningOfWeek(|2024-01-06T18:00|)", ["datetime", "2023-12-31T00:00:00"]),
    ("atBeginningOfMonth(|2020-05-17T10:30|)", ["datetime", "2020-05-01T00:00:00"]),
    ("atBeginningOfYear(|2020-05-17T10:30:00Z|)", ["datetime", "2020-01-01T00:00:00.000Z"]),
    ("atBeginningOfYear(|2020-05-17T10:30|)", ["datetime", "2020-01-01T00:00:00"]),
    ("atBeginningOfYear(|2020-05-17|)", ["date", "2020-01-01"]),
    ("atBeginningOfYear(|10:30+01:00|)", ["time", "00:00:00+01:00"]),
    ("atBeginningOfMonth(|2020-05-17| + |P1M|)", ["date", "2020-06-01"]),
]


@pytest.mark.parametrize("expression, expected", BEGINNINGS)
def test_at_beginning_of(strict, expression, expected):
    assert marker(strict, expression) == expected


def test_beginnings_made_again_in_one_run_are_each_as_alone(strict):
    # A run keeps the starts it made: every call, on every kind, repeated and
    # in turn with the others, gives what it gives alone.
    script = "%dw 2.0\nimport * from dw::core::Dates\noutput application/json\n---\n"
    alone = [strict.execute(script + expression, None) for expression, _ in BEGINNINGS]
    together = "[" + ", ".join(expression for expression, _ in BEGINNINGS * 2) + "]"
    assert json.loads(strict.execute(script + together, None)) == [json.loads(a) for a in alone] * 2


def test_starts_of_many_moments_in_one_run(strict):
    # Moments of few days, hours and zones: the run's kept starts must tell
    # every call, hour and zone apart.
    base = datetime.datetime(2023, 12, 28, 0, 30)
    moments = [base + datetime.timedelta(minutes=97 * i) for i in range(400)]
    zones = ["", "Z", "+05:30"]
    texts = [m.isoformat() + zones[i % 3] for i, m in enumerate(moments)]
    script = ("%dw 2.0\nimport * from dw::core::Dates\noutput application/json\n---\n"
              "payload map (t) -> do {\n  var d = if (sizeOf(t) > 19) t as DateTime else t as LocalDateTime\n"
              "  ---\n  [atBeginningOfDay(d), atBeginningOfHour(d), atBeginningOfWeek(d), "
              "atBeginningOfMonth(d), atBeginningOfYear(d)] map ($ as String)\n}")
    for i, (moment, row) in enumerate(zip(moments, json.loads(strict.execute(script, texts)))):
        zone = zones[i % 3]
        day = moment.replace(hour=0, minute=0)
        week = day - datetime.timedelta(days=(day.weekday() + 1) % 7)
        year = day.replace(month=1, day=1).isoformat() + (".000" if zone else "")
        assert row == [day.isoformat() + zone, moment.replace(minute=0).isoformat() + zone,
                       week.isoformat() + zone, day.replace(day=1).isoformat() + zone, year + zone]


@pytest.mark.parametrize(
    "expression, message",
    [
        ("atBeginningOfDay('hello')", "atBeginningOfDay(hello)"),
        ("atBeginningOfDay(|P1D|)", "atBeginningOfDay(P1D)"),
        ("atBeginningOfHour(|2020-05-17|)", "atBeginningOfHour(date)"),
        ("atBeginningOfMonth(|2020-05-17Tnoon|)", "atBeginningOfMonth(2020-05-17Tnoon)"),
    ],
)
def test_at_beginning_of_errors(strict, expression, message):
    assert raw_error(strict, expression) == unsupported(message)


# ---- between, daysBetween, isLeapYear -----------------------------------------------

@pytest.mark.parametrize(
    "expression, text",
    [
        ("between(|2020-03-15|, |2020-01-10|)", "P2M5D"),
        ("between(|2020-03-05|, |2020-01-10|)", "P1M24D"),
        ("between(|2020-01-10|, |2020-03-15|)", "P-2M-5D"),
        ("between(|2020-01-20|, |2020-03-15|)", "P-1M-26D"),
        ("between(|2021-02-28|, |2021-03-31|)", "P-1M-1D"),
        ("between(|2023-03-31|, |2020-01-31|)", "P3Y2M"),
        ("between(|2020-01-01T23:00|, |2020-01-01|)", "P0D"),
    ],
)
def test_between(strict, expression, text):
    assert period_result(strict, expression)["text"] == text


@pytest.mark.parametrize(
    "expression, expected",
    [
        ("daysBetween(|2020-01-01|, |2020-03-01|)", "60"),
        ("daysBetween(|2020-03-01|, |2020-01-01|)", "-60"),
        ("daysBetween('1970-01-01T23:59', |2000-01-01| + |P1D|)", "10958"),
        ("[isLeapYear(|2000-05-05|), isLeapYear(|1900-01-01|), isLeapYear(|2024-02-29T10:00|)]",
         "[true,false,true]"),
        ("isLeapYear(|0000-01-01|)", "true"),
    ],
)
def test_days_between_and_leap_years(strict, expression, expected):
    assert rendered(strict, expression) == expected


@pytest.mark.parametrize(
    "expression, message",
    [
        ("daysBetween('10:30', |2020-01-01|)", "date 10:30"),
        ("daysBetween(|2020-01-01|, 5)", "date 5"),
        ("between(null, 5)", "date "),
        ("isLeapYear(|10:30|)", "date 10:30:00"),
    ],
)
def test_date_built_in_errors(strict, expression, message):
    assert raw_error(strict, expression) == unsupported(message)


def test_other_argument_counts_reach_the_header_functions(strict):
    assert raw_error(strict, "daysBetween(|2020-01-01|)") == unsupported("daysBetween(|2020-01-01|)")
    assert raw_error(strict, "today(1)") == unsupported("today(1)")
    script = "fun isLeapYear(a, b) = a + b\n---\nisLeapYear(1, 2)"
    assert strict.execute(script, None) == 3


# ---- The clock ----------------------------------------------------------------------

def test_clock_built_ins_have_the_shapes_of_utc_dates(strict):
    result = strict.execute("[yesterday(), today(), tomorrow(), now()]", None)
    assert all(type(item) is str for item in result)
    yesterday, today, tomorrow, now = result
    for day in (yesterday, today, tomorrow):
        assert re.fullmatch(r"\d{4}-\d{2}-\d{2}", day)
    assert re.fullmatch(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z", now)
    parsed_today = datetime.date.fromisoformat(today)
    # The clock may cross midnight between the calls.
    assert parsed_today - datetime.date.fromisoformat(yesterday) in (datetime.timedelta(days=1), datetime.timedelta(0))
    assert datetime.date.fromisoformat(tomorrow) - parsed_today in (datetime.timedelta(days=1), datetime.timedelta(days=2))
    utc_now = datetime.datetime.now(datetime.timezone.utc)
    engine_now = datetime.datetime.fromisoformat(now.replace("Z", "+00:00"))
    assert abs(utc_now - engine_now) < datetime.timedelta(minutes=5)


def test_clock_results_are_dates_for_the_other_operations(strict):
    result = rendered(strict, "[daysBetween(today(), tomorrow()), (now()).offsetSeconds, today() ++ |10:00|]")
    days, offset, joined = result.strip("[]").split(",", 2)
    assert days in ("1", "2") and offset == "0"
    assert re.fullmatch(r'"\d{4}-\d{2}-\d{2}T10:00:00"', joined)


@pytest.mark.parametrize(
    "body, expected",
    [
        ('"a" ++ (|2020-01-01| + |P1D|)', '"a2020-01-02"'),
        ('"d: $(|2020-01-31| + |P1M|)"', '"d: 2020-02-29"'),
        ('"p" ++ |P1Y2M|', '"pP1Y2M"'),
        ("{(|2020-01-01| + |P1D|): 1}", '{"2020-01-02":1}'),
    ],
)
def test_temporal_values_inside_text_show_their_iso_form(body, expected):
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    assert runtime.execute("output application/json\n---\n" + body, None) == expected


# ---- Orderings: dates, times and date-times order as what they name ----

# (left, right, how left orders against right); every operator and every
# built-in that orders must agree with the third column.
TEMPORAL_ORDERINGS = [
    # Zoned date-times by their instant, whatever their offsets or fractions.
    ("|2024-03-01T10:00:00+02:00|", "|2024-03-01T09:00:00Z|", "<"),
    ("|2024-03-01T10:00:00.5Z|", "|2024-03-01T10:00:00Z|", ">"),
    ("|2024-03-02T01:00:00+05:00|", "|2024-03-01T21:00:00Z|", "<"),
    ("|2024-03-01T10:00:00+02:00|", "|2024-03-01T08:00:00Z|", "="),
    ("|2024-03-01T10:00:00-00:30|", "(|2024-03-01T10:00:00Z| + |PT30M|)", "="),
    ('"2024-03-01T10:00:00+02:00"', '"2024-03-01T09:00:00.000001Z"', "<"),
    ('("2024-03-01T10:00:00+02:00" as DateTime)', "|2024-03-01T09:00:00Z|", "<"),
    # Offsets in the basic forms, which typeOf also calls DateTime.
    ('"2024-03-01T10:00:00+0200"', '"2024-03-01T09:00:00Z"', "<"),
    ("|2024-03-01T10:00:00-01|", "|2024-03-01T10:30:00Z|", ">"),
    # Zoned times by the moment they name on one day.
    ("|10:00:00+02:00|", "|09:00:00Z|", "<"),
    ("|23:30-01:00|", "|00:15Z|", ">"),
    # Local date-times and local times by their fields, fractions as numbers.
    ("|2024-03-01T10:00|", "|2024-03-01T10:00:00|", "="),
    ("|2024-03-01T10:00:00|", "|2024-03-01T10:00:00.5|", "<"),
    ("|10:00|", "|10:00:00.000|", "="),
    ("|10:00:01|", "|10:00:00.999|", ">"),
    # Dates by year, month and day, years past 9999 and below 1 included.
    ("(|9999-12-31| + |P1D|)", "|2020-01-01|", ">"),
    ("(|0001-01-01| - |P20000Y|)", "(|0001-01-01| - |P2Y|)", "<"),
    ("|2024-01-05|", "|2024-01-05|", "="),
    # Any other pair keeps the order of texts, byte by byte.
    ("|2024-03-01T10:00:00+02:00|", "|2024-03-01T09:00:00|", ">"),
    ("|2024-03-01|", "|2024-03-01T00:00:00Z|", "<"),
    ("|10:00:00Z|", "|09:00:00|", ">"),
    ('"2024-03-01T10:00:00+02:00 "', '"2024-03-01T09:00:00Z"', ">"),
    ('"2024-03-01T25:00:00Z"', '"2024-03-01T09:00:00Z"', ">"),
    ('"10000-01-01 "', '"2020-01-01"', "<"),
    ('"b"', '"ab"', ">"),
]


@pytest.mark.parametrize("left, right, order", TEMPORAL_ORDERINGS)
def test_operators_order_dates_as_moments(strict, left, right, order):
    for op, holds in (("<", "<"), (">", ">"), ("<=", "<="), (">=", ">=")):
        expected = {"<": order == "<", ">": order == ">", "<=": order != ">", ">=": order != "<"}[holds]
        assert strict.execute(f"{left} {op} {right}", None) is expected, op


@pytest.mark.parametrize("left, right, order", TEMPORAL_ORDERINGS)
def test_built_ins_that_order_agree_with_the_operators(strict, left, right, order):
    a, b = (json.loads(rendered(strict, side)) for side in (left, right))
    first, second = (b, a) if order == ">" else (a, b)
    greatest = b if order == "<" else a
    least = b if order == ">" else a
    items = f"[{left}, {right}]"
    records = f"[{{t: {left}}}, {{t: {right}}}]"
    cases = [
        (f"{items} orderBy $", [first, second]),
        (f"{records} orderBy $.t map $.t", [first, second]),
        (f"{records} orderBy [$.t][0] map $.t", [first, second]),
        (f"max({items})", greatest),
        (f"min({items})", least),
        (f"{items} maxBy $", greatest),
        (f"{items} minBy $", least),
        (f"{records} maxBy $.t", {"t": greatest}),
        # A filter with a cutoff: planned, and evaluated (the wrapped twin).
        (f"[{{t: {left}}}] filter $.t < {right}", [{"t": a}] if order == "<" else []),
        (f"[{{t: {left}}}] filter [$.t < {right}][0]", [{"t": a}] if order == "<" else []),
        (f"[{{t: {left}}}] filter $.t >= {right}", [{"t": a}] if order != "<" else []),
    ]
    for script, expected in cases:
        assert json.loads(rendered(strict, script)) == expected, script


UTC = datetime.timezone.utc
PLUS_TWO = datetime.timezone(datetime.timedelta(hours=2))


@pytest.mark.parametrize(
    "script, expected",
    [
        ("payload.plus_two < payload.utc", True),
        ("payload.utc_fraction > payload.utc", True),
        ("payload.plus_two < |2024-03-01T09:00:00Z|", True),
        ("payload.local < |2024-03-01T10:00:00.5|", True),
        ("[payload.utc, payload.plus_two] orderBy $ map ($ as String)",
         ["2024-03-01T10:00:00+02:00", "2024-03-01T09:00:00Z"]),
        # A zero offset arrives as "Z", the form the literals write.
        ("payload.utc == |2024-03-01T09:00:00Z|", True),
        ("payload.utc_time == |09:00:00Z|", True),
        ("payload.utc as String", "2024-03-01T09:00:00Z"),
        ("payload.plus_two as String", "2024-03-01T10:00:00+02:00"),
        # Back in Python, a UTC date-time is one again.
        ("payload.utc", datetime.datetime(2024, 3, 1, 9, tzinfo=UTC)),
        ("payload.utc_time", datetime.time(9, tzinfo=UTC)),
    ],
)
def test_python_date_times_order_and_compare_as_their_literals(strict, script, expected):
    payload = {
        "utc": datetime.datetime(2024, 3, 1, 9, tzinfo=UTC),
        "utc_fraction": datetime.datetime(2024, 3, 1, 9, 0, 0, 500000, tzinfo=UTC),
        "plus_two": datetime.datetime(2024, 3, 1, 10, tzinfo=PLUS_TWO),
        "local": datetime.datetime(2024, 3, 1, 10),
        "utc_time": datetime.time(9, tzinfo=UTC),
    }
    result = strict.execute(script, payload)
    assert result == expected and type(result) is type(expected)
