"""The texts made per item: periods from date arithmetic, dates moved and
cut, dates and numbers through patterns, numbers made from doubles. Each is
written in place by its own writer, so the edge values (far and negative
years, zones, negative and fractional periods, rounding halves and carries,
huge numbers) are checked as a caller reads them."""

import pytest

from conftest import UNSUPPORTED_PREFIX

HEADER = "%dw 2.0\nimport * from dw::core::Dates\noutput application/json\n---\n"


def written(runtime, expression, payload=None):
    return runtime.execute(HEADER + expression, payload)


PERIODS = [
    ("|2023-01-02T00:00:00.5| - |2023-01-01T00:00:00|", '"PT24H0.5S"'),
    ("|2023-01-01T00:00:00| - |2023-01-02T00:00:00.25|", '"PT-24H-0.25S"'),
    ("|2023-03-01T10:00:00Z| - |2023-02-28T23:59:59.999999999+05:30|", '"PT15H30M0.000000001S"'),
    ("|2023-01-01T00:00:00| - |2023-01-01T00:00:00|", '"PT0S"'),
    ("|+1000000-01-01T00:00:00| - |-999999-12-31T23:59:59.000000001|",
     '"PT17531622456H0.999999999S"'),
    ('(|2023-01-02T00:00:00.5| - |2023-01-01T00:00:00|) as Number {unit: "hours"}', "24"),
    ('(|2023-01-01T00:00:00| - |2023-01-02T00:00:00.25|) as Number {unit: "seconds"}', "-86400"),
    ('(|2023-01-01T00:00:00| - |2023-01-02T00:00:00.25|) as Number {unit: "millis"}', "-86400250"),
    ('(|+1000000-01-01T00:00:00| - |-999999-12-31T23:59:59.000000001|) as Number {unit: "nanos"}',
     "63113840841600999999999"),
    ("|PT1.5S| + |PT0.25S|", '"PT1.75S"'),
    ("|PT0.1S| + |PT0.2S|", '"PT0.3S"'),
    ("|PT1H| - |PT90M|", '"PT-30M"'),
    ("|P1M| - |P1D|", '"P1M-1D"'),
    ("|PT-0.000000000001S| + |PT0S|", '"PT-0.000000000001S"'),
    ("|PT9007199254740993S| + |PT1S|", '"PT2501999792983H36M32S"'),
]

DATES = [
    ("atBeginningOfWeek(|9999-12-31T10:00:00-03:00|)", '"9999-12-26T00:00:00-03:00"'),
    ("atBeginningOfWeek(|-0001-01-03T10:00:00+14:00|)", '"-001-01-03T00:00:00+14:00"'),
    ("atBeginningOfMonth(|+123456789-07-15|)", '"123456789-07-01"'),
    ("atBeginningOfYear(|2024-07-15T10:11:12Z|)", '"2024-01-01T00:00:00.000Z"'),
    ("atBeginningOfHour(|2024-07-15T10:11:12.345+05:30[Asia/Kolkata]|)",
     '"2024-07-15T10:00:00+05:30[Asia/Kolkata]"'),
    ("atBeginningOfDay(|10:11:12+01:00|)", '"00:00:00+01:00"'),
    ('atBeginningOfWeek("2024-07-15T10:11:12")', '"2024-07-14T00:00:00"'),
    ("atBeginningOfMonth(|2024-07-15| as Date) + |P1M| - |P1D|", '"2024-07-31"'),
    ("|2024-01-31| + |P1M|", '"2024-02-29"'),
    ("|9999-12-31| + |P1D|", '"10000-01-01"'),
    ("|-9999-01-01| - |P1D|", '"-10000-12-31"'),
    ("|0000-01-01T00:00:00Z| - |PT1S|", '"-001-12-31T23:59:59Z"'),
    ("|2024-02-29T23:59:59.999999999Z| + |PT0.000000001S|", '"2024-03-01T00:00:00Z"'),
    ('|2024-07-15T10:11:12Z| as String {format: "yyyy-MM-dd"}', '"2024-07-15"'),
    ('|-0044-03-15| as String {format: "yyyy-MM-dd"}', '"-044-03-15"'),
    ('|+12345-01-02T03:04:05Z| as String {format: "uuuu/MM/dd"}', '"12345/01/02"'),
    ('"2024-07-15T10:11:12" as String {format: "yyyy-MM-dd"}', '"2024-07-15"'),
    ('|2024-07-15T10:11:12+05:30| as String {format: "yyyy-MM-dd"}', '"2024-07-15"'),
    # Texts whose fields carry signs or are followed by more characters.
    ('atBeginningOfMonth("2023-+5-16")', '"2023-05-01"'),
    ('atBeginningOfMonth("2023-05-16\u00e9")', '"2023-05-01"'),
    ('atBeginningOfMonth("+123-05-16")', '"0123-05-01"'),
    ('"2023-05-16T10:00:00\u00e9" + |P1D|', '"2023-05-17"'),
    ("|2024-01-31| + |P-13M|", '"2022-12-31"'),
    ("|-0001-03-31| + |P-1M|", '"-001-02-28"'),
    ("|2024-01-31| + |P83333333Y|", '"83335357-01-31"'),
    ("|2024-03-31T10:00:00Z| + |P1M|", '"2024-04-30T10:00:00Z"'),
    ('typeOf("10:11:12")', '"LocalTime"'),
    ('typeOf("1a:11:12")', '"String"'),
    ('typeOf("+1:11:12")', '"LocalTime"'),
    ('typeOf("2023-05-01T10:11:1x")', '"String"'),
    ('"2023-05-01T10:11:12" as Date', '"2023-05-01"'),
    ('"10:11:12.5" as Time', '"10:11:12.5Z"'),
    ('"10:11:12" as String {format: "hh:m:s"}', '"10:11:12"'),
]

NUMBERS = [
    ('2.675 as String {format: "#,##0.00"}', '"2.68"'),
    ('0.005 as String {format: "#,##0.00"}', '"0.01"'),
    ('-0.004 as String {format: "#,##0.00"}', '"0.00"'),
    ('-0 as String {format: "0.00"}', '"0.00"'),
    ('999.995 as String {format: "#,##0.00"}', '"1,000.00"'),
    ('-999999.995 as String {format: "#,##0.00"}', '"-1,000,000.00"'),
    ('9.995 as String {format: "0.00"}', '"10.00"'),
    ('99999999999999999999999999999999999999.95 as String {format: "#,##0.0"}',
     '"100,000,000,000,000,000,000,000,000,000,000,000,000.0"'),
    ('123456789012345678901234567890123456789012.5 as String {format: "#,##0.0"}',
     '"123,456,789,012,345,678,901,234,567,890,123,456,789,012.5"'),
    ('1e20 as String {format: "#,##0.00"}', '"100,000,000,000,000,000,000.00"'),
    ('1.5 as String {format: "#,##0.000000000000000"}', '"1.500000000000000"'),
    ('1.5 as String {format: "#,##0.0000000000000000"}', '"1.5000000000000000"'),
    ('1234.5 as String {format: "#,##0.00", locale: "de"}', '"1.234,50"'),
    ('2.5 as String {format: "0", roundMode: "HALF_EVEN"}', '"2"'),
    ('[1, 2] map ($ as String {format: "[0"})', '["[1","[2"]'),
    ("0.1 * 3", "0.30000000000000004"),
    ("1e-7 * 1", "1e-7"),
    ("2.5e-5 * 1", "0.000025"),
    ("2.5e-6 * 1", "2.5e-6"),
    ("123456789.123 * 1000000000", "123456789123000000"),
    ("1e15 / 3", "333333333333333.3"),
    ("1e16 / 3", "3333333333333333.5"),
    ("-1e-300 / 1e10", "-1e-310"),
    ("-0.0 * 1", "0"),
]


@pytest.mark.parametrize("expression, expected", PERIODS + DATES + NUMBERS)
def test_written_forms(strict, expression, expected):
    assert written(strict, expression) == expected


@pytest.mark.parametrize("expression", [
    "|+999999999-12-31| + |P1D|",
    "|2024-01-31| + |P1099511627775M|",
    "|2024-01-31| + |P1099511627776M|",
    "|2024-01-31| - |P1099511627776Y|",
])
def test_dates_past_the_calendar_fail(strict, expression):
    with pytest.raises(Exception) as failure:
        written(strict, expression)
    assert str(failure.value).startswith(UNSUPPORTED_PREFIX + "date out of range")


NUMBER_PATTERNS = ["#,##0.00", "0", "0.0", "#,##0", "#.##", "0.00E0", "#,##0.00'x", "[0", "0" * 400,
                   "0" * 1000, "x" * 1025 + "0"]
PATTERNED = ["0", "-0.5", "2.675", "-999.995", "123456789012345678901234567890.125", "1e-12", "0.1"]


@pytest.mark.parametrize("pattern", NUMBER_PATTERNS)
def test_as_string_with_a_pattern_is_to_string(strict, pattern):
    """`as String {format}` writes a Number on its own road; it answers, and
    fails, as `toString` does, on the first item and on every later one."""
    payload = {"numbers": PATTERNED, "pattern": pattern}
    script = (
        'payload.numbers map (n) -> do {\n'
        '  var x = n as Number\n'
        '  ---\n'
        '  [try(() -> x as String {format: "' + pattern + '"}),'
        ' try(() -> toString(x, payload.pattern))]\n'
        '}'
    )
    for as_string, to_string in strict.execute("%dw 2.0\n---\n" + script, payload):
        assert as_string.get("result") == to_string.get("result")
        assert as_string.get("error", {}).get("message") == to_string.get("error", {}).get("message")


DATE_PATTERNS = ["yyyy-MM-dd", "uuuu/MM/dd", "MM/dd/uuuu", "dd-MMM-uu", "HH:mm:ss", "MMMM", "e", "qqq"]
DATED = ["|2024-07-15T10:11:12Z|", "|-0044-03-15|", "|+12345-01-02T03:04:05+05:30|", "|10:11:12|",
         '"2024-07-15"', '"not a date"', "|P1D|"]


@pytest.mark.parametrize("pattern", DATE_PATTERNS)
def test_as_string_of_a_date_with_a_pattern_is_to_string(strict, pattern):
    script = "[" + ", ".join(
        f'[try(() -> {d} as String {{format: "{pattern}"}}), try(() -> toString({d}, "{pattern}"))]'
        for d in DATED) + "]"
    for as_string, to_string in strict.execute("%dw 2.0\n---\n" + script, None):
        assert as_string.get("result") == to_string.get("result")
        assert as_string.get("error", {}).get("message") == to_string.get("error", {}).get("message")
