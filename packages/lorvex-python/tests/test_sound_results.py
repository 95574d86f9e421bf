"""Results that must not be silently wrong: "as" inside arithmetic, date
patterns, period sums, zoned differences, midnight, non-finite fields, the
America/New_York zone, "is" with a looping alias, and a few built-ins
(uuid, random, parseURI, fromCharCode, every, text bounds, number patterns)."""

import json
import re

import pytest

from evaluation import check, period_result, temporal_result, unsupported

JSON_OUTPUT = "output application/json\n---\n"
NOT_FINITE = "date, time or period field is not finite"
TEXT_TOO_LARGE = "text of a value exceeds 268435456 bytes"


def period_text(runtime, expression):
    return period_result(runtime, expression)["text"]


def temporal(runtime, expression):
    return temporal_result(runtime, expression)


# ---- Coercions ------------------------------------------------------------------------

AS_IN_ARITHMETIC = [
    ('"5" as Number + 1', 6),
    ('"2" as Number + "3" as Number', 5),
    ('1 + "5" as Number', 6),
    ('"5" as Number * 2 + 1', 11),
    ('"5" as Number - 1 - 2', 2),
    ('"10" as Number / 4', 2.5),
    ('"4" as Number * -1', -4),
    ('"5" as Number + 1 > 5', True),
    # After "++", "--" and comparisons too.
    ('"Total: " ++ 1234.5 as String {format: "0.00"}', "Total: 1234.50"),
    ('"T" ++ 1234.5 as String {format: "0.00"} ++ "!"', "T1234.50!"),
    ('"a" ++ "b" ++ 5 as String {format: "0.0"}', "ab5.0"),
    ('"abc" -- "b" as String', "ac"),
    ('[1] ++ [2] as Array<Number>', [1, 2]),
    ('5 < "7" as Number', True),
    ('"a" ++ "7" as Number == "a7"', True),
    ('"7" as Number == 7', True),
    # What already followed the type keeps its meaning.
    ('1 as String ++ "x"', "1x"),
    ('"3" as Number > 2', True),
    ('"3" as Number as String', "3"),
    ('"5" as Number', 5),
]


@pytest.mark.parametrize("script, expected", AS_IN_ARITHMETIC)
def test_as_binds_to_its_own_operand(strict, script, expected):
    check(strict, script, None, expected)


def pattern_error(text, target, pattern):
    return unsupported(f"cannot coerce string '{text}' to {target} with format '{pattern}'")


DATE_PATTERNS = [
    # Texts that do not fit the pattern are refused, never read into other fields.
    ('"2020-01-05" as Date {format: "dd-MM-yyyy"}', pattern_error("2020-01-05", "Date", "dd-MM-yyyy")),
    ('"31-02-2020" as Date {format: "dd-MM-yyyy"}', pattern_error("31-02-2020", "Date", "dd-MM-yyyy")),
    ('"05-13-2020" as Date {format: "dd-MM-yyyy"}', pattern_error("05-13-2020", "Date", "dd-MM-yyyy")),
    ('"05-Jan-2021" as Date {format: "dd-MMM-yy"}', pattern_error("05-Jan-2021", "Date", "dd-MMM-yy")),
    ('"05-Foo-21" as Date {format: "dd-MMM-yy"}', pattern_error("05-Foo-21", "Date", "dd-MMM-yy")),
    ('"1/5/2020 13:04:05 PM" as LocalDateTime {format: "M/dd/uuuu h:mm:ss a"}',
     pattern_error("1/5/2020 13:04:05 PM", "LocalDateTime", "M/dd/uuuu h:mm:ss a")),
    ('"1/5/2020 3:04:60 PM" as DateTime {format: "M/dd/uuuu h:mm:ss a"}',
     pattern_error("1/5/2020 3:04:60 PM", "DateTime", "M/dd/uuuu h:mm:ss a")),
    ('"2020-01-05T10:00:00" as DateTime {format: "M/dd/uuuu h:mm:ss a"}',
     pattern_error("2020-01-05T10:00:00", "DateTime", "M/dd/uuuu h:mm:ss a")),
    ('"202013051015" as DateTime {format: "uuuuMMddHHmm"}',
     pattern_error("202013051015", "DateTime", "uuuuMMddHHmm")),
    ('"2020010510" as DateTime {format: "uuuuMMddHHmm"}',
     pattern_error("2020010510", "DateTime", "uuuuMMddHHmm")),
    # Texts that fit are read as before.
    ('"05-01-2020" as Date {format: "dd-MM-yyyy"} as String', "2020-01-05"),
    ('"29-02-2020" as Date {format: "dd-MM-yyyy"} as String', "2020-02-29"),
    ('"05-Jan-21" as Date {format: "dd-MMM-yy"} as String', "2021-01-05"),
    ('"12/31/2020 12:30:00 PM" as LocalDateTime {format: "M/dd/uuuu h:mm:ss a"}', "2020-12-31T12:30:00"),
    ('"202001052359" as DateTime {format: "uuuuMMddHHmm"}', "2020-01-05T23:59:00Z"),
    # A pattern toString does not write is refused, an ISO text included;
    # one it writes reads its own shape only.
    ('"2020-01-05" as Date {format: "yyyy/MM/dd"} as String', pattern_error("2020-01-05", "Date", "yyyy/MM/dd")),
    ('"2020/01/05" as Date {format: "yyyy/MM/dd"}', "2020-01-05"),
    ('"03/15/2024" as Date {format: "MM/dd/yyyy"}', "2024-03-15"),
    ('"2024-03-15 10:00" as DateTime {format: "yyyy-MM-dd HH:mm"}',
     pattern_error("2024-03-15 10:00", "DateTime", "yyyy-MM-dd HH:mm")),
    ('"2024-03-15T10:00:00" as LocalDateTime {format: "yyyy-MM-dd HH:mm"}',
     pattern_error("2024-03-15T10:00:00", "LocalDateTime", "yyyy-MM-dd HH:mm")),
    # A signed year: "-" or "+" and three digits.
    ('"-02001051015" as LocalDateTime {format: "uuuuMMddHHmm"}', "-020-01-05T10:15:00"),
    ('"+02001051015" as LocalDateTime {format: "uuuuMMddHHmm"}', "0020-01-05T10:15:00"),
    ('"-00002291015" as LocalDateTime {format: "uuuuMMddHHmm"}', "0000-02-29T10:15:00"),
    ('"-00102291015" as DateTime {format: "uuuuMMddHHmm"}',
     pattern_error("-00102291015", "DateTime", "uuuuMMddHHmm")),
    ('"2020-1051015" as DateTime {format: "uuuuMMddHHmm"}',
     pattern_error("2020-1051015", "DateTime", "uuuuMMddHHmm")),
]


@pytest.mark.parametrize("script, expected", DATE_PATTERNS)
def test_date_patterns_refuse_texts_that_do_not_fit(strict, script, expected):
    check(strict, script, None, expected)


# ---- Dates, times, periods -------------------------------------------------------------

PERIOD_SUMS = [
    ("|P1D| + |P2D|", "P3D"),
    ("|P1Y| + |P2M|", "P1Y2M"),
    ("|P1Y2M| - |P2M|", "P1Y"),
    ("|PT1H| - |PT30M|", "PT30M"),
    ("|PT1H| + |PT30M|", "PT1H30M"),
    ("|P1D| + |PT1H|", "P1DT1H"),
    ("|PT1H| + |P1Y|", "P1YT1H"),
    ("|P1D| - |P1D|", "P0D"),
    ("|PT0.1S| + |PT0.2S|", "PT0.3S"),
]


@pytest.mark.parametrize("expression, text", PERIOD_SUMS)
def test_period_plus_or_minus_period_sums_the_fields(strict, expression, text):
    assert period_text(strict, expression) == text


def test_a_summed_period_still_shifts_dates(strict):
    assert temporal(strict, "|2020-01-01T00:00:00| + (|P1D| + |PT1H|)") == ["datetime", "2020-01-02T01:00:00"]
    assert temporal(strict, "|2020-01-31| + (|P1M| + |P1D|)") == ["date", "2020-03-01"]


ZONED_DIFFERENCES = [
    ("|2020-01-01T10:00:00+05:00| - |2020-01-01T10:00:00Z|", "PT-5H"),
    ("|2020-01-01T10:00:00Z| - |2020-01-01T08:30:00-02:00|", "PT-30M"),
    ("|2020-01-02T00:00:00+01:00| - |2020-01-01T23:00:00-01:00|", "PT-1H"),
    # With one zone or none, the clock fields are compared as written.
    ("|2020-01-01T10:00:00+05:00| - |2020-01-01T10:00:00|", "PT0S"),
    ("|2020-01-01T10:00:00| - |2020-01-01T09:00:00|", "PT1H"),
]


@pytest.mark.parametrize("expression, text", ZONED_DIFFERENCES)
def test_difference_of_zoned_date_times_is_between_instants(strict, expression, text):
    assert period_text(strict, expression) == text


MIDNIGHT = [
    # Shifts are exact to the nanosecond: a fraction short of midnight stays
    # on its day, and finer digits are cut, never rounded up into 24:00.
    ("|2020-12-31T23:59:59.9999999| + |PT0S|", ["datetime", "2020-12-31T23:59:59.9999999"]),
    ("|2020-12-31T23:59:59.9999999Z| + |PT0S|", ["datetime", "2020-12-31T23:59:59.9999999Z"]),
    ("|2020-12-31T23:59:59| + |PT0.9999999S|", ["datetime", "2020-12-31T23:59:59.9999999"]),
    ("|23:59:59.9999999999| + |PT0S|", ["time", "23:59:59.999999999"]),
    ("|23:59:59.9999999+01:00| + |PT0.0000001S|", ["time", "00:00:00+01:00"]),
    ("|2020-12-31T23:59:59.999999999Z| + |PT0.000000001S|", ["datetime", "2021-01-01T00:00:00Z"]),
    ("|2020-12-31T23:59:59.999999| + |PT0S|", ["datetime", "2020-12-31T23:59:59.999999"]),
]


@pytest.mark.parametrize("expression, expected", MIDNIGHT)
def test_time_of_day_never_reads_24(strict, expression, expected):
    assert temporal(strict, expression) == expected


NOT_FINITE_FIELDS = [
    'seconds("inf")',
    'days("nan")',
    'hours("-Infinity")',
    'minutes("1e400")',
    'duration({seconds: "inf"})',
    'period({days: "nan"})',
    'date({year: "inf", month: 1, day: 1})',
    'localTime({hour: "nan"})',
    'dateTime({year: 2020, month: 1, day: 1, hour: 0, minutes: "inf", seconds: 0, timeZone: "Z"})',
    '|2020-01-01T00:00:00| + {"__lorvex_period": true, "hours": 1e308, "seconds": 1e308}',
    '|10:00| - {"__lorvex_period": true, "days": 1e308, "seconds": -1e308}',
    '{"__lorvex_period": true, "seconds": 1e308} + {"__lorvex_period": true, "seconds": 1e308}',
    '{"__lorvex_period": true, "seconds": 1e308} as Number {unit: "nanos"}',
]


@pytest.mark.parametrize("expression", NOT_FINITE_FIELDS)
def test_non_finite_fields_are_refused(strict, expression):
    check(strict, expression, None, unsupported(NOT_FINITE))


def test_finite_fields_still_build(strict):
    assert period_text(strict, "seconds(90)") == "PT1M30S"
    assert period_text(strict, "days(1.5)") == "PT36H"
    assert temporal(strict, "date({year: 2020, month: 2, day: 29})") == ["date", "2020-02-29"]


NEW_YORK = [
    # Summer time began on 8 March 2020 at 07:00Z and ended on 7 November 2021 at 06:00Z.
    ('"2020-03-01T12:00:00Z" >> "America/New_York"', "2020-03-01T07:00:00.000-05:00"),
    ('"2020-03-08T06:59:59Z" >> "America/New_York"', "2020-03-08T01:59:59.000-05:00"),
    ('"2020-03-08T07:00:00Z" >> "America/New_York"', "2020-03-08T03:00:00.000-04:00"),
    ('"2020-03-09T12:00:00Z" >> "America/New_York"', "2020-03-09T08:00:00.000-04:00"),
    ('"2021-11-03T12:00:00Z" >> "America/New_York"', "2021-11-03T08:00:00.000-04:00"),
    ('"2021-11-08T12:00:00Z" >> "America/New_York"', "2021-11-08T07:00:00.000-05:00"),
    ('"2020-07-01T16:00:00+04:00" >> "America/New_York"', "2020-07-01T08:00:00.000-04:00"),
    # CET keeps its fixed offset; other zone names are still no zone.
    ('"2020-07-01T12:00:00Z" >> "CET"', "2020-07-01T13:00:00.000+01:00"),
    ('"2020-07-01T12:00:00Z" >> "Europe/Paris"',
     unsupported('shift operator String("2020-07-01T12:00:00Z") >> String("Europe/Paris")')),
]


@pytest.mark.parametrize("script, expected", NEW_YORK)
def test_new_york_follows_its_daylight_saving_rule(strict, script, expected):
    check(strict, script, None, expected)


# ---- Types ----------------------------------------------------------------------------

ALIASES = "type A = B\ntype B = A\ntype N = Number\n---\n"
LOOPING = unsupported("type alias expands without end A")


@pytest.mark.parametrize(
    "script, expected",
    [
        ("1 is A", LOOPING),
        ("1 is String | A", LOOPING),
        ("1 match { case is A -> 1 else -> 2 }", LOOPING),
        ("1 as A", LOOPING),
        ("1 is N", True),
        ('"x" is N', False),
        ("1 is Nothing", False),
    ],
)
def test_is_reports_an_alias_that_expands_without_end(strict, script, expected):
    check(strict, ALIASES + script, None, expected)


# ---- Built-ins ------------------------------------------------------------------------

UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")


def test_uuid_is_random_version_four(strict):
    values = strict.execute(JSON_OUTPUT + "(1 to 50) map uuid()", None)
    values = json.loads(values)
    assert all(UUID.fullmatch(v) for v in values), values
    assert len(set(values)) == 50
    # Every bit outside version and variant varies, the clock's high zeros included.
    assert len({v[:8] for v in values}) > 40


def test_random_draws_spread_over_their_range(strict):
    fractions = json.loads(strict.execute(JSON_OUTPUT + "(1 to 200) map random()", None))
    assert all(0 <= x < 1 for x in fractions)
    assert len(set(fractions)) == 200
    assert min(fractions) < 0.25 and max(fractions) > 0.75
    ints = json.loads(strict.execute(JSON_OUTPUT + "(1 to 200) map randomInt(4)", None))
    assert set(ints) == {0, 1, 2, 3}


@pytest.mark.parametrize(
    "uri, host, authority",
    [
        ("http://user:pw@host:8080/p", "host", "user:pw@host:8080"),
        ("http://a@b@evil.example:1/x", "evil.example", "a@b@evil.example:1"),
        ("http://user@host/p", "host", "user@host"),
        ("http://[::1]:80/x", "[::1]", "[::1]:80"),
        ("http://u@[2001:db8::1]/x", "[2001:db8::1]", "u@[2001:db8::1]"),
        ("http://host:8080/p", "host", "host:8080"),
        ("http://host/p", "host", "host"),
    ],
)
def test_parse_uri_host_skips_user_information(strict, uri, host, authority):
    record = strict.execute(f'parseURI("{uri}")', None)
    assert (record["host"], record["authority"]) == (host, authority)
    assert list(record) == ["isValid", "raw", "scheme", "isAbsolute", "isOpaque", "host", "authority", "path"]


@pytest.mark.parametrize(
    "script, expected",
    [
        ("fromCharCode(-1)", "\u0000"),
        ("fromCharCode(-5)", "\u0000"),
        ("fromCharCode(-0.5)", "\u0000"),
        ("fromCharCode(-1e30)", "\u0000"),
        ('fromCharCode("-3")', "\u0000"),
        ("fromCharCode(1114112)", unsupported("invalid char code 1114112")),
        ("fromCharCode(1e30)", unsupported("invalid char code 4294967295")),
        ("fromCharCode(0)", "\u0000"),
        ("fromCharCode(1114111)", "\U0010ffff"),
    ],
)
def test_from_char_code_clamps_to_its_range(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize(
    "script, expected",
    [
        ("[] every (x) -> x > 1", True),
        ("every([], (x) -> x > 1)", True),
        ("[2, 3] every (x) -> x > 1", True),
        ("[2, 0] every (x) -> x > 1", False),
        ("null every (x) -> true", False),
        ('"abc" every (x) -> true', False),
        ("[] some (x) -> true", False),
    ],
)
def test_every_over_an_empty_array_is_true(strict, script, expected):
    check(strict, script, None, expected)


# A 300-item array of one shared 1 MB text: cheap to hold, 300 MB as JSON text.
BIG = 'do {\nvar s = "x" repeat 1000000\nvar big = (1 to 300) map s\n---\n'


@pytest.mark.parametrize(
    "script",
    [
        BIG + 'readLinesWith(big, "UTF-8") }',
        BIG + "[big] groupBy $ }",
        BIG + "{a: big} groupBy $ }",
        BIG + "reverse(big) }",
        BIG + '"x" ++ big }',
    ],
)
def test_texts_built_from_big_values_stay_under_the_bound(strict, script):
    check(strict, script, None, unsupported(TEXT_TOO_LARGE))


def test_texts_under_the_bound_are_still_built(strict):
    assert strict.execute('sizeOf(readLinesWith([1, "a"], "UTF-8"))', None) == 1
    assert strict.execute('sizeOf(reverse("é" repeat 50000000))', None) == 50000000
    assert strict.execute('reverse("ab" repeat 3) ++ reverse("àé")', None) == "bababaéà"
    assert strict.execute('reverse([1, "a"])', None) == ']"a",1['


@pytest.mark.parametrize(
    "script, expected",
    [
        ('toString(1e300, "0")', "1" + "0" * 300),
        ('toString(-1e300, "0")', "-1" + "0" * 300),
        ('toString(12345678901234567890123, "0")', "12345678901234567890123"),
        ('toString(12345678901234567890123.5, "0")', "12345678901234567890124"),
        ('toString(12345678901234567890122.5, "0", null, "HALF_EVEN")', "12345678901234567890122"),
        ('toString(99999999999999999999.7, "0")', "100000000000000000000"),
        ('toString(1.5e20, "0.00")', "150000000000000000000.00"),
        ('toString(1.5e20, "0.##")', "150000000000000000000"),
        # Values inside the 64-bit range keep their digits too.
        ('toString(9007199254740993, "0")', "9007199254740993"),
        ('toString(123.456, "0.00")', "123.46"),
    ],
)
def test_number_patterns_write_exact_digits_past_64_bits(strict, script, expected):
    check(strict, script, None, expected)
