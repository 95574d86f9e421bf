"""A date or time is one value however it is spelled: seconds-less literals,
"Z" or "+00:00", fractions written long or short, zone names and offsets
with seconds; instants and periods are exact to the nanosecond. Python's
datetime and zoneinfo are the oracle."""

import datetime
import json
from zoneinfo import ZoneInfo

import pytest

from lorvex import NativeDataWeaveRuntime

JSON_OUTPUT = "output application/json\n---\n"
UTC = datetime.timezone.utc
NEW_YORK = ZoneInfo("America/New_York")


@pytest.fixture(scope="module")
def strict():
    return NativeDataWeaveRuntime(allow_legacy_fallback=False)


def run(runtime, expression, payload=None):
    return json.loads(runtime.execute(JSON_OUTPUT + expression, payload))


# ---- Seconds-less literals ----------------------------------------------------------

SHORT_AND_LONG = [
    ("10:00", "10:00:00"),
    ("10:00Z", "10:00:00Z"),
    ("10:00+05:30", "10:00:00+05:30"),
    ("2020-01-05T10:15", "2020-01-05T10:15:00"),
    ("2020-01-05T10:15Z", "2020-01-05T10:15:00Z"),
    ("2020-01-05T10:15-03:00", "2020-01-05T10:15:00-03:00"),
]

OPERATIONS = [
    "[typeOf(v), v is DateTime, v is LocalDateTime, v is Time, v is LocalTime]",
    "v",
    "[v.hour, v.minutes, v.seconds, v.offsetSeconds]",
    "v + |PT30M|",
    "v - |PT1H|",
    "v == |{long}|",
    "[v] contains |{long}|",
    "v as String",
]


@pytest.mark.parametrize("short, long", SHORT_AND_LONG)
@pytest.mark.parametrize("operation", OPERATIONS)
def test_a_seconds_less_literal_is_the_value_with_zero_seconds(strict, short, long, operation):
    body = operation.replace("{long}", long)
    assert run(strict, f"do {{ var v = |{short}| --- {body} }}") == run(
        strict, f"do {{ var v = |{long}| --- {body} }}"
    )


@pytest.mark.parametrize(
    "expression, expected",
    [
        ("typeOf(|10:00|)", "LocalTime"),
        ("typeOf(|2020-01-01T10:00Z|)", "DateTime"),
        ("|2020-01-01T10:00Z|", "2020-01-01T10:00:00Z"),
        ("|2020-01-05T10:15Z| as Number", 1578219300),
        ("(|09:30| + |PT30M|) == |10:00|", True),
        ("|10:00:00|.hour", 10),
        ('|2020-01-01T10:00Z| >> "+01:00"', "2020-01-01T11:00:00.000+01:00"),
        # A plain text keeps its own spelling and type.
        ('typeOf("10:00")', "String"),
        ('"10:00"', "10:00"),
    ],
)
def test_seconds_less_literals_answer_as_full_values(strict, expression, expected):
    assert run(strict, expression) == expected


# ---- Members on every road ----------------------------------------------------------

CLOCK = ["hour", "minutes", "seconds", "milliseconds", "nanoseconds", "offsetSeconds"]
CALENDAR = ["year", "month", "day", "dayOfYear", "dayOfWeek"]


def clock_of(value):
    offset = value.utcoffset()
    return [
        value.hour, value.minute, value.second, value.microsecond // 1000,
        value.microsecond * 1000, int(offset.total_seconds()) if offset is not None else 0,
    ]


def calendar_of(value):
    return [value.year, value.month, value.day, value.timetuple().tm_yday, value.isoweekday()]


def selections(names):
    return "[" + ", ".join(f"v.{n}" for n in names) + "]"


PYTHON_VALUES = [
    datetime.datetime(2020, 5, 17, 10, 45, 12, 123456, tzinfo=datetime.timezone(datetime.timedelta(hours=5, minutes=30))),
    datetime.datetime(2021, 12, 31, 23, 59, 59, 500000),
    datetime.datetime(2024, 7, 1, 8, 0, tzinfo=NEW_YORK),
    datetime.datetime(1800, 1, 1, 0, 0, tzinfo=datetime.timezone(-datetime.timedelta(hours=4, minutes=56, seconds=2))),
]


@pytest.mark.parametrize("value", PYTHON_VALUES)
def test_members_of_python_date_times(strict, value):
    script = f"do {{ var v = payload.v --- {selections(CALENDAR + CLOCK)} }}"
    assert run(strict, script, {"v": value}) == calendar_of(value) + clock_of(value)


@pytest.mark.parametrize(
    "value",
    [datetime.time(7, 8, 9), datetime.time(23, 0, 0, 250000, tzinfo=datetime.timezone(datetime.timedelta(hours=-3)))],
)
def test_members_of_python_times(strict, value):
    script = f"do {{ var v = payload.v --- {selections(CLOCK + ['year'])} }}"
    assert run(strict, script, {"v": value}) == clock_of(value) + [None]


@pytest.mark.parametrize(
    "source",
    [
        "|2020-05-17T10:45:12.123456789+05:30|",
        '"2020-05-17T10:45:12.123456789+05:30"',
        '"2020-05-17T10:45:12.123456789+05:30" as DateTime',
        "|2020-05-17T10:45:12.123456789+05:30| as DateTime",
        "|2020-05-17T10:45:12.123456789+05:30| + |P0D|",
        "|2020-05-17T09:45:11.923456789+05:30| + |PT1H0.2S|",
    ],
)
def test_members_agree_on_literals_texts_and_computed_values(strict, source):
    script = f"do {{ var v = {source} --- {selections(CALENDAR + CLOCK)} }}"
    assert run(strict, script) == [2020, 5, 17, 138, 7, 10, 45, 12, 123, 123456789, 19800]


@pytest.mark.parametrize(
    "source, expected",
    [
        ("|10:30:00|", [10, 30, 0, 0, 0, 0]),
        ("|10:30|", [10, 30, 0, 0, 0, 0]),
        ("|23:30| + |PT1H|", [0, 30, 0, 0, 0, 0]),
        ("|23:30:00.123456+01:00| + |PT1H|", [0, 30, 0, 123, 123456000, 3600]),
        ('"07:45:30.5-02:00" as Time', [7, 45, 30, 500, 500000000, -7200]),
    ],
)
def test_times_answer_their_clock_members(strict, source, expected):
    assert run(strict, f"do {{ var v = {source} --- {selections(CLOCK)} }}") == expected
    assert run(strict, f"do {{ var v = {source} --- [v.year, v.day] }}") == [None, None]


# ---- Equality follows the order -----------------------------------------------------

SAME = [
    ("(|2020-01-01T09:00:00.25| + |PT1H|)", "|2020-01-01T10:00:00.250|"),
    ("|2020-01-01T23:00:00Z|", "|2020-01-01T23:00:00+00:00|"),
    ('(|2020-01-01T10:00:00Z| >> "UTC")', "|2020-01-01T10:00:00Z|"),
    ("|2020-01-01T10:00:00+02:00|", "|2020-01-01T08:00:00Z|"),
    ("|10:00:00+01:00|", "|09:00:00Z|"),
    ("|10:00:00.5|", "|10:00:00.500|"),
    ("|2020-01-01T10:00:00-05:00[America/New_York]|", "|2020-01-01T15:00:00Z|"),
]
DIFFERENT = [
    # Other kinds keep their rule: a local date-time is no zoned one.
    ("|2020-01-01T10:00:00|", "|2020-01-01T10:00:00Z|"),
    ("|2020-01-01|", "|2020-01-01T00:00:00|"),
    ("|10:00:00|", "|10:00:00Z|"),
    ('"2020-01-01T10:00:00Z"', '"2020-01-01 10:00"'),
    ("|2020-01-01T10:00:00.001Z|", "|2020-01-01T10:00:00Z|"),
]


@pytest.mark.parametrize("a, b", SAME + DIFFERENT)
def test_every_equality_agrees_with_the_order(strict, a, b):
    equal = (a, b) in SAME
    script = f"""do {{
        var a = {a}
        var b = {b}
        ---
        {{
            eq: a == b, ne: a != b, ordered: (a < b) == false and (b < a) == false,
            matched: a match {{ case {b} -> true else -> false }},
            contains: [b] contains a, index: [1, b] indexOf a,
            distinct: sizeOf([a, b] distinctBy $), diff: sizeOf([a] -- [b]), minus: sizeOf([a] - b),
            joined: sizeOf(join([a], [b], (x) -> x, (y) -> y))
        }}
    }}"""
    result = run(strict, script)
    assert result == {
        "eq": equal, "ne": not equal, "ordered": equal, "matched": equal, "contains": equal,
        "index": 1 if equal else -1, "distinct": 1 if equal else 2, "diff": 0 if equal else 1,
        "minus": 0 if equal else 1, "joined": 1 if equal else 0,
    }


def test_hashed_keys_holding_dates_agree_with_equality(strict):
    keys = "[[|10:00:00Z|], [|10:00:00+00:00|], {a: |2020-01-01T10:00:00Z|}, {a: |2020-01-01T11:00:00+01:00|}, [\"10:00\"], [1], [\"1\"]]"
    assert run(strict, f"sizeOf({keys} distinctBy $)") == 5
    assert run(strict, f"[{keys}[0] == {keys}[1], {keys}[2] == {keys}[3], {keys}[5] == {keys}[6]]") == [True, True, False]
    joined = "join([{d: [|2020-01-01T10:00:00Z|]}], [{d: [|2020-01-01T11:00:00+01:00|]}], (x) -> x.d, (y) -> y.d)"
    assert run(strict, f"sizeOf({joined})") == 1


def test_group_names_stay_the_key_texts(strict):
    script = '[|2020-01-01T10:00:00Z|, |2020-01-01T10:00:00+00:00|] groupBy ($ as String)'
    assert sorted(run(strict, script)) == ["2020-01-01T10:00:00+00:00", "2020-01-01T10:00:00Z"]
    grouped = "[|10:00:00|, |10:00:00.0|] groupBy $"
    assert run(strict, grouped) == {"10:00:00": ["10:00:00"], "10:00:00.0": ["10:00:00.0"]}


def test_python_utc_date_times_equal_their_literals(strict):
    value = datetime.datetime(2020, 1, 1, 23, tzinfo=UTC)
    script = "[payload.v == |2020-01-01T23:00:00+00:00|, payload.v == |2020-01-01T18:00:00-05:00|, payload.w == |2020-01-01T23:00:00|]"
    assert run(strict, script, {"v": value, "w": value.replace(tzinfo=None)}) == [True, True, True]


# ---- Zone names ---------------------------------------------------------------------

ZONED = [
    ("2020-01-01T10:00:00-05:00[America/New_York]", datetime.datetime(2020, 1, 1, 10, tzinfo=NEW_YORK)),
    ("2024-03-10T01:30:00-05:00[America/New_York]", datetime.datetime(2024, 3, 10, 1, 30, tzinfo=NEW_YORK)),
    ("2024-11-03T00:30:00-04:00[America/New_York]", datetime.datetime(2024, 11, 3, 0, 30, tzinfo=NEW_YORK)),
    ("2024-06-30T23:15:00[Europe/Paris]", datetime.datetime(2024, 6, 30, 23, 15, tzinfo=ZoneInfo("Europe/Paris"))),
]


def zoned_text(value):
    return value.isoformat().replace("+00:00", "Z") + f"[{value.tzinfo.key}]"


@pytest.mark.parametrize("literal, value", ZONED)
@pytest.mark.parametrize(
    "period, delta",
    [("PT1H", datetime.timedelta(hours=1)), ("PT-3H", datetime.timedelta(hours=-3)),
     ("PT90M", datetime.timedelta(minutes=90))],
)
def test_clock_periods_move_the_instant_of_a_zoned_date_time(strict, literal, value, period, delta):
    expected = (value.astimezone(UTC) + delta).astimezone(value.tzinfo)
    assert run(strict, f"|{literal}| + |{period}|") == zoned_text(expected)
    assert strict.execute(f"|{literal}| + |{period}|", None) == expected


@pytest.mark.parametrize("literal, value", ZONED)
def test_calendar_periods_move_the_wall_clock_of_a_zoned_date_time(strict, literal, value):
    # Python adds calendar days on the wall clock; the offset is the zone's there.
    expected = (value + datetime.timedelta(days=1)).astimezone(UTC).astimezone(value.tzinfo)
    assert run(strict, f"|{literal}| + |P1D|") == zoned_text(expected)


@pytest.mark.parametrize("literal, value", ZONED)
def test_zoned_date_times_answer_members_numbers_and_order(strict, literal, value):
    script = f"do {{ var v = |{literal}| --- {selections(CALENDAR + CLOCK)} }}"
    assert run(strict, script) == calendar_of(value) + clock_of(value)
    assert run(strict, f"|{literal}| as Number") == int(value.timestamp())
    assert run(strict, f'|{literal}| as Number {{unit: "milliseconds"}}') == int(value.timestamp()) * 1000
    instant = value.astimezone(UTC).strftime("%Y-%m-%dT%H:%M:%SZ")
    assert run(strict, f"[|{literal}| == |{instant}|, |{literal}| < |{instant}| + |PT1S|, typeOf(|{literal}|)]") == [
        True, True, "DateTime",
    ]


def test_a_zoned_date_time_keeps_its_zone_name_when_written(strict):
    assert run(strict, "|2020-01-01T10:00:00-05:00[America/New_York]| + |PT1H|") == (
        "2020-01-01T11:00:00-05:00[America/New_York]"
    )
    assert strict.execute("output application/csv\n---\n[{d: |2020-01-01T10:00-05:00[America/New_York]| + |P1M|}]", None) == (
        "d\n2020-02-01T10:00:00-05:00[America/New_York]\n"
    )


PYTHON_ZONED = [
    datetime.datetime(2020, 1, 1, 10, tzinfo=NEW_YORK),
    datetime.datetime(2024, 3, 10, 1, 30, tzinfo=NEW_YORK),
    datetime.datetime(2024, 11, 3, 1, 30, fold=1, tzinfo=NEW_YORK),
    datetime.datetime(2024, 6, 30, 23, 15, 0, 250000, tzinfo=ZoneInfo("Europe/Paris")),
    datetime.datetime(2024, 6, 30, 23, 15, tzinfo=ZoneInfo("UTC")),
]


@pytest.mark.parametrize("value", PYTHON_ZONED)
def test_a_python_date_time_in_a_region_zone_keeps_its_name(strict, value):
    assert strict.execute("payload", value) == value
    assert strict.execute("payload", value).tzinfo == value.tzinfo
    text = value.isoformat().replace("+00:00", "Z") + f"[{value.tzinfo.key}]"
    assert run(strict, "payload as String", value) == text
    assert strict.execute('output application/json\n---\n{"d": payload}', value) == f'{{"d":"{text}"}}'
    # Clock periods move the instant, calendar periods the wall clock, in the zone's rules.
    expected = (value.astimezone(UTC) + datetime.timedelta(hours=1)).astimezone(value.tzinfo)
    got = strict.execute("payload + |PT1H|", value)
    assert (got, got.tzinfo) == (expected, value.tzinfo)
    got = strict.execute("payload + |P1D|", value)
    assert got.tzinfo == value.tzinfo and got.replace(tzinfo=None) == value.replace(tzinfo=None, fold=0) + datetime.timedelta(days=1)
    instant = value.astimezone(UTC).isoformat().replace("+00:00", "Z")
    assert run(strict, f"[payload == |{instant}|, payload.hour, typeOf(payload), payload as Number]", value) == [
        True, value.hour, "DateTime", int(value.timestamp()),
    ]


# ---- Instants -----------------------------------------------------------------------

def offset(hours, minutes=0, seconds=0):
    sign = -1 if hours < 0 else 1
    return datetime.timezone(sign * datetime.timedelta(hours=abs(hours), minutes=minutes, seconds=seconds))


@pytest.mark.parametrize(
    "text, value, extra_nanos",
    [
        ("2024-03-10T01:30:00-05:00", datetime.datetime(2024, 3, 10, 1, 30, tzinfo=offset(-5)), 0),
        ("2024-03-10T01:30:00.123456789+09:30",
         datetime.datetime(2024, 3, 10, 1, 30, 0, 123456, tzinfo=offset(9, 30)), 789),
        ("1969-12-31T23:59:59.5Z", datetime.datetime(1969, 12, 31, 23, 59, 59, 500000, tzinfo=UTC), 0),
        ("1800-01-01T00:00:00-04:56:02", datetime.datetime(1800, 1, 1, tzinfo=offset(-4, 56, 2)), 0),
    ],
)
@pytest.mark.parametrize(
    "unit, nanos_per_unit",
    [("days", 86400 * 10**9), ("hours", 3600 * 10**9), ("minutes", 60 * 10**9), ("seconds", 10**9),
     ("milliseconds", 10**6), ("nanoseconds", 1)],
)
def test_every_unit_counts_from_the_instant(strict, text, value, extra_nanos, unit, nanos_per_unit):
    delta = value - datetime.datetime(1970, 1, 1, tzinfo=UTC)
    nanos = (delta.days * 86400 + delta.seconds) * 10**9 + delta.microseconds * 1000 + extra_nanos
    # Whole units, truncated toward zero.
    expected = abs(nanos) // nanos_per_unit * (1 if nanos >= 0 else -1)
    assert run(strict, f'|{text}| as Number {{unit: "{unit}"}}') == expected


# ---- Exact fractions ----------------------------------------------------------------

@pytest.mark.parametrize(
    "expression, expected",
    [
        ("|2024-06-30T12:00:00.3| - |2024-06-30T00:00:00|", "PT12H0.3S"),
        ("(|2024-06-30T12:00:00.3| - |2024-06-30T00:00:00|).seconds", 0.3),
        ("|2020-01-01T00:00:00.000000001Z| - |2020-01-01T00:00:00Z|", "PT0.000000001S"),
        ("|2020-01-01T00:00:00Z| - |2020-01-03T01:02:03.7Z|", "PT-49H-2M-3.7S"),
        ("|10:00:00.1| - |09:59:59.9|", "PT0.2S"),
        ('|PT8.2S| as Number {unit: "nanoseconds"}', 8200000000),
        ('|PT0.3S| as Number {unit: "milliseconds"}', 300),
        ('|PT-1.1S| as Number {unit: "nanoseconds"}', -1100000000),
        ('|P1DT0.1S| as Number {unit: "nanoseconds"}', 86400100000000),
        ("|PT0.1S| + |PT0.2S|", "PT0.3S"),
        ("(|PT0.1S| + |PT0.2S|).seconds", 0.3),
        ("|PT1H| - |PT0.7S|", "PT59M59.3S"),
        # Neighbours keep their answers.
        ("|2020-01-02| - |2020-01-01|", "PT24H"),
        ("|10:00+05:00| - |05:00Z|", "PT0S"),
        ('|PT90M| as Number {unit: "hours"}', 1),
        ("|PT1.5H|", "PT1H30M"),
        # Shifts keep every nanosecond.
        ("|2020-12-31T23:59:59.999999999Z| + |PT0.000000001S|", "2021-01-01T00:00:00Z"),
        ("|10:00:00.1| + |PT0.2S|", "10:00:00.3"),
        ("|00:00:00.000000001| - |PT0.000000002S|", "23:59:59.999999999"),
    ],
)
def test_differences_periods_and_units_are_exact(strict, expression, expected):
    assert run(strict, expression) == expected


@pytest.mark.parametrize(
    "later, earlier",
    [
        (datetime.datetime(2024, 6, 30, 12, 0, 0, 300000), datetime.datetime(2024, 6, 30)),
        (datetime.datetime(2024, 1, 1, 0, 0, 0, 1), datetime.datetime(2023, 12, 31, 23, 59, 59, 999999)),
        (datetime.datetime(2020, 2, 29, 6, tzinfo=UTC), datetime.datetime(2020, 3, 1, 7, 30, 0, 700000, tzinfo=UTC)),
    ],
)
def test_python_date_time_differences_match_timedelta(strict, later, earlier):
    nanos = run(strict, '(payload.a - payload.b) as Number {unit: "nanoseconds"}', {"a": later, "b": earlier})
    delta = later - earlier
    assert nanos == (delta.days * 86400 + delta.seconds) * 10**9 + delta.microseconds * 1000


# ---- Offsets with seconds -----------------------------------------------------------

def test_a_zone_shift_before_standard_time_keeps_the_offset_seconds(strict):
    instant = datetime.datetime(1800, 1, 1, tzinfo=UTC)
    local = instant.astimezone(NEW_YORK)
    text = run(strict, '|1800-01-01T00:00:00Z| >> "America/New_York"')
    assert text.endswith("-04:56:02")
    assert datetime.datetime.fromisoformat(text) == instant
    assert datetime.datetime.fromisoformat(text).utcoffset() == local.utcoffset()
    shifted = '(|1800-01-01T00:00:00Z| >> "America/New_York")'
    assert run(strict, f"[{shifted}.offsetSeconds, {shifted} == |1800-01-01T00:00:00Z|, typeOf({shifted})]") == [
        int(local.utcoffset().total_seconds()), True, "DateTime",
    ]


OFFSET = datetime.timezone(datetime.timedelta(hours=5, minutes=30, seconds=15))


@pytest.mark.parametrize(
    "value",
    [datetime.datetime(2020, 1, 1, 10, tzinfo=OFFSET), datetime.datetime(1883, 11, 18, 12, 3, 58, tzinfo=datetime.timezone(-datetime.timedelta(hours=4, minutes=56, seconds=2)))],
)
def test_python_offsets_with_seconds_are_read(strict, value):
    assert strict.execute("payload.v + |PT1H|", {"v": value}) == value + datetime.timedelta(hours=1)
    shifted = run(strict, 'payload.v >> "UTC"', {"v": value})
    assert datetime.datetime.fromisoformat(shifted) == value
    assert run(strict, "payload.v as Number", {"v": value}) == int(value.timestamp())
    assert run(strict, 'payload.v >> "+05:30:15"', {"v": value}).endswith("+05:30:15")


@pytest.mark.parametrize(
    "value",
    [datetime.time(10, 0, 0, 500, tzinfo=OFFSET), datetime.time(10, 0, 0, 250000, tzinfo=datetime.timezone(datetime.timedelta(hours=-5))),
     datetime.time(23, 59, 59, 999999, tzinfo=datetime.timezone(-datetime.timedelta(hours=4, minutes=56, seconds=2)))],
)
def test_python_zoned_times_with_fractions_are_times(strict, value):
    offset = int(value.utcoffset().total_seconds())
    local = value.replace(tzinfo=None)
    assert run(strict, "[typeOf(payload), payload is Time, payload is LocalTime, payload.offsetSeconds]", value) == [
        "Time", True, False, offset,
    ]
    assert strict.execute("payload as LocalTime", value) == local.isoformat()
    assert strict.execute("payload + |PT1S|", value) == (
        datetime.datetime.combine(datetime.date(2000, 1, 1), value) + datetime.timedelta(seconds=1)
    ).timetz()


# ---- Dates Python cannot hold -------------------------------------------------------

@pytest.mark.parametrize(
    "expression, expected",
    [
        ("date({year: 2024, month: 2, day: 30})", "2024-02-30"),
        ("date({year: 2024, month: 13, day: 1})", "2024-13-01"),
        ("date({year: 2024, month: 1, day: 32})", "2024-01-32"),
        ("localTime({hour: 25, minutes: 0, seconds: 0})", "25:00:00"),
        ("localDateTime({year: 2024, month: 13, day: 1, hour: 10, minutes: 0, seconds: 0})", "2024-13-01T10:00:00"),
        ('dateTime({year: 2024, month: 1, day: 1, hour: 24, minutes: 0, seconds: 0, timeZone: |Z|})',
         "2024-01-01T24:00:00Z"),
        ("time({hour: 10, minutes: 60, seconds: 0, timeZone: |+01:00|})", "10:60:00+01:00"),
        ("date({year: 12020, month: 1, day: 1})", "12020-01-01"),
        ("date({year: 12020, month: 1, day: 1}) + |P1D|", "12020-01-02"),
        ("date({year: 12020, month: 12, day: 31}) + |P1D|", "12021-01-01"),
        ("date({year: -5, month: 3, day: 1}) - |P1D|", "-005-02-28"),
    ],
)
def test_dates_python_cannot_hold_arrive_as_text(strict, expression, expected):
    assert strict.execute(expression, None) == expected


def test_wide_years_are_read_back_by_date_operations(strict):
    wide = "date({year: 12020, month: 3, day: 1})"
    script = f"[{wide}.year, {wide}.dayOfWeek, typeOf({wide}), isLeapYear({wide}), daysBetween({wide}, {wide} + |P1M|), {wide} > |9999-12-31|]"
    # 12020 repeats 2020's calendar 25 times over (the Gregorian cycle is 400 years).
    assert run(strict, script) == [12020, datetime.date(2020, 3, 1).isoweekday(), "Date", True, 31, True]


# ---- Named zones to the nanosecond, as every date type, and overflow ----------------

LONDON = ZoneInfo("Europe/London")


def nano_text(value, nanos):
    """The engine's text of an aware datetime plus nanoseconds past its
    microseconds: the fraction trimmed, a zero offset written "Z"."""
    fraction = (f"{value.microsecond:06}{nanos:03}").rstrip("0")
    text = value.replace(microsecond=0).isoformat().replace("+00:00", "Z")
    clock, zone = text[:19], text[19:]
    return clock + (f".{fraction}" if fraction else "") + zone + f"[{value.tzinfo.key}]"


def moved(value, nanos, delta, delta_nanos):
    """value + nanos, moved on the instant by delta + delta_nanos."""
    total = nanos + delta_nanos
    instant = value.astimezone(UTC) + delta + datetime.timedelta(microseconds=total // 1000)
    return instant.astimezone(value.tzinfo), total % 1000


NAMED_NANOS = [
    (datetime.datetime(2020, 12, 31, 23, 59, 59, 999999, tzinfo=LONDON), 999),
    (datetime.datetime(2024, 3, 31, 0, 59, 59, 999999, tzinfo=LONDON), 999),
    (datetime.datetime(2024, 11, 3, 1, 59, 59, 999999, tzinfo=NEW_YORK), 999),
    (datetime.datetime(2020, 7, 15, 12, 0, 0, 123456, tzinfo=ZoneInfo("Asia/Kolkata")), 789),
]
CLOCK_PERIODS = [("PT0S", datetime.timedelta(0), 0), ("PT0.000000001S", datetime.timedelta(0), 1),
                 ("PT-0.000000001S", datetime.timedelta(0), -1), ("PT1H", datetime.timedelta(hours=1), 0),
                 ("PT-1.000000002S", datetime.timedelta(seconds=-1), -2)]


@pytest.mark.parametrize("value, nanos", NAMED_NANOS)
@pytest.mark.parametrize("period, delta, delta_nanos", CLOCK_PERIODS)
def test_named_zone_arithmetic_is_exact_to_the_nanosecond(strict, value, nanos, period, delta, delta_nanos):
    literal = nano_text(value, nanos)
    expected = nano_text(*moved(value, nanos, delta, delta_nanos))
    script = f"|{literal}| + |{period}|"
    assert run(strict, script) == expected
    assert run(strict, f"[1, 2] map ((x) -> {script})") == [expected, expected]
    # The difference gives back the period, exactly.
    assert run(strict, f"({script}) - |{literal}| == |{period}|") is True
    assert run(strict, f'({script}) as Number {{unit: "nanoseconds"}}') == (
        int((value - datetime.datetime(1970, 1, 1, tzinfo=UTC)) / datetime.timedelta(microseconds=1)) * 1000
        + nanos + int(delta / datetime.timedelta(microseconds=1)) * 1000 + delta_nanos
    )


NAMED = [
    datetime.datetime(2020, 7, 1, 12, tzinfo=LONDON),
    datetime.datetime(2020, 1, 15, 8, 30, tzinfo=ZoneInfo("Europe/Paris")),
    datetime.datetime(2020, 7, 15, 23, 45, 10, tzinfo=NEW_YORK),
    datetime.datetime(2020, 7, 15, 6, tzinfo=ZoneInfo("Asia/Kolkata")),
]


def named_roads(value):
    named = value.replace(tzinfo=None).isoformat() + f"[{value.tzinfo.key}]"
    full = value.isoformat() + f"[{value.tzinfo.key}]"
    return [f"|{named}|", f"(|{named}| + |PT0S|)", f"|{full}|", f'("{named}" as DateTime)']


@pytest.mark.parametrize("value", NAMED, ids=str)
def test_every_date_type_takes_a_named_zone_date_time(strict, value):
    expected = {
        "Date": value.date().isoformat(),
        "LocalDateTime": value.replace(tzinfo=None).isoformat(),
        "LocalTime": value.time().isoformat(),
        "Time": value.time().isoformat() + value.isoformat()[-6:],
    }
    offset_value = value.isoformat()
    for road in named_roads(value) + [f"|{offset_value}|"]:
        for target, text in expected.items():
            script = f"{road} as {target}"
            assert run(strict, script) == text, script
            assert run(strict, f"[1] map ((x) -> {script})") == [text], script
        assert run(strict, f"({road} as DateTime) == |{offset_value}|") is True


def day_after(start, days):
    """The date `days` after `start`, past Python's years by whole 400-year
    cycles, which repeat the calendar exactly: (year, month, day)."""
    cycles, rest = divmod(days, 146097)
    day = start + datetime.timedelta(days=rest)
    return day.year + 400 * cycles, day.month, day.day


OUT_OF_RANGE = "date out of range: a year past 999999999 or before -999999999"


@pytest.mark.parametrize(
    "expression",
    [
        "|2020-01-01| + |P9223372036854775807D|",
        "|2020-01-01| - |P9223372036854775807D|",
        "|2020-01-01T00:00:00[Europe/London]| + |P200000000000000D|",
        "|2020-01-01T00:00:00Z| + |P200000000000000D|",
        "|2020-01-01T00:00:00| + |P200000000000000D|",
        "(|2020-01-01| + |P100000000000000000Y|).year",
        "|2020-01-01T10:00:00Z| + |PT9223372036854775807S|",
        "|2020-01-01T10:00:00[Europe/London]| - |PT9223372036854775807S|",
        "|2020-01-01| + |P9223372036854775807M|",
        "|999999999-12-31| + |P1D|",
        "|-999999999-01-01| - |P1M|",
    ],
)
def test_a_date_computation_past_the_calendar_is_an_error_naming_it(strict, expression):
    with pytest.raises(Exception) as error:
        strict.execute(expression, None)
    assert str(error.value).endswith(OUT_OF_RANGE)
    with pytest.raises(Exception) as compiled:
        strict.execute(f"[1] map ((x) -> {expression})", None)
    assert str(compiled.value) == str(error.value)


@pytest.mark.parametrize("days", [200_000_000, 365_000_000_000 // 1000, -200_000_000])
def test_far_dates_are_exact(strict, days):
    year, month, day = day_after(datetime.date(2020, 1, 1), days)
    date = f"{'-' if year < 0 else ''}{abs(year):04}-{month:02}-{day:02}"
    assert run(strict, f"|2020-01-01| + |P{days}D|") == date
    assert run(strict, f"|2020-01-01T10:00:00Z| + |P{days}D|") == f"{date}T10:00:00Z"
    # A named zone keeps its rules in far years: those of the same day whole
    # 400-year cycles away, its last rules after them, its first offset before.
    near = 2340 + (year - 2340) % 400 if year > 0 else 600 + (year - 600) % 400
    same_day = datetime.datetime(near, month, day, 10, tzinfo=LONDON)
    zone = same_day.isoformat()[19:].replace("+00:00", "Z")
    assert run(strict, f"|2020-01-01T10:00:00[Europe/London]| + |P{days}D|") == (
        f"{date}T10:00:00{zone}[Europe/London]"
    )


def test_counts_of_a_unit_are_exact_past_64_bits(strict):
    value = datetime.datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=UTC)
    micros = (value - datetime.datetime(1970, 1, 1, tzinfo=UTC)) // datetime.timedelta(microseconds=1)
    literal = "|9999-12-31T23:59:59.999999999Z|"
    assert run(strict, f'{literal} as Number {{unit: "nanoseconds"}}') == micros * 1000 + 999
    assert run(strict, f'{literal} as Number {{unit: "milliseconds"}}') == micros // 1000
    # Years -1 and 0 (a leap year) before Python's first day.
    days_before = datetime.date(1970, 1, 1).toordinal() - 1 + 365 + 366
    assert run(strict, '|-0001-01-01T00:00:00Z| as Number {unit: "nanoseconds"}') == -days_before * 86400 * 10**9
    assert run(strict, f'[1] map ((x) -> {literal} as Number {{unit: "nanoseconds"}})') == [micros * 1000 + 999]


@pytest.mark.parametrize("removal", ["[b]", "[b, 1, 2, 3, 4, 5]"])
def test_array_difference_removes_a_date_however_spelt_whatever_the_list_length(strict, removal):
    script = f"do {{ var b = |2020-01-01T10:00:00Z|\n --- [|2020-01-01T10:00+00:00|, \"x\"] -- {removal} }}"
    assert run(strict, script) == ["x"]
