"""toString with a number or date pattern, a locale and a rounding mode, and
the `as String {format: ...}` coercion that writes through the same patterns."""

import datetime
import decimal
from zoneinfo import ZoneInfo

import pytest

from evaluation import check, unsupported


def binary(*items):
    return {"__lorvex_binary": list(items)}


def wrapped(value, metadata):
    """A value carrying metadata reaches Python as the value alone; scripts
    read the metadata with `.^` (see the metadata cases)."""
    return value


NUMBERS = [
    ('toString(1234.5, "#,##0.00")', "1,234.50"),
    ('toString(1234.5, "0")', "1235"),
    ('toString(2.5, "0")', "3"),
    ('toString(-2.5, "0")', "-3"),
    ('toString(2.5, "0", null, "HALF_EVEN")', "2"),
    ('toString(3.5, "#", null, "half_even")', "4"),
    ('toString(0.125, "0.00", null, "half_even")', "0.12"),
    ('toString(2.5, "0", null, "half_up")', "3"),
    ('toString(0.5, "#.00")', ".50"),
    ('toString(-0.5, "#.00")', "-.50"),
    ('toString(0.5, ".0")', ".5"),
    ('toString(0.5, "0.00")', "0.50"),
    ('toString(1.5, "#.##")', "1.5"),
    ('toString(2, "#.##")', "2"),
    ('toString(1.005, "#.#")', "1"),
    ('toString(12.5, "$#.00 \'USD\'")', "$12.50 USD"),
    ('toString(12.5, "#.00\'%\'")', "12.50%"),
    ('toString(12.5, "#.00\u2003\'USD\'")', "12.50\u2003USD"),
    ('toString(12.5, "#.00\'%\' kept")', "12.50% kept"),
    ('toString(0.5, "0.00%")', "50.00%"),
    ('toString(7, "Nr #")', "Nr 7"),
    ('toString(7, "\'No.\' #")', "No. 7"),
    ('toString(7, "No. #")', unsupported("invalid number pattern 'No. #'")),
    ('toString(1234.5, "#.00", "es")', "1234,50"),
    ('toString(1234.5, "#.00", "ES")', "1234,50"),
    ('toString(1234.5, "#.00", "es-ES")', "1234,50"),
    ('toString(1234.5, "#.00", null)', "1234.50"),
    ('toString(5, "yyyy")', "yyyy5"),
    ('toString("1.5", "#.00")', "1.5"),
    ('toString(1e22, "0.0")', "1" + "0" * 22 + ".0"),
    ('toString(1e300, "0")', "1" + "0" * 300),
]

DATES = [
    ('toString(|2020-01-05|, "MMMM")', "January"),
    ('toString(|2020-01-05|, "MMM")', "Jan"),
    ('toString(|2020-01-05|, "EEEE")', "Sunday"),
    ('toString(|2020-01-05|, "E")', "Sun"),
    ('toString(|2021-02-06|, "cccc")', "Saturday"),
    ('toString(|2021-02-06|, "e")', "7"),
    ('toString(|2020-01-05|, "e")', "1"),
    ('toString(|2020-01-05|, "ee")', "01"),
    ('toString(|2020-01-05|, "QQQQ")', "1st quarter"),
    ('toString(|2020-05-05|, "QQQQ")', "2nd quarter"),
    ('toString(|2020-08-05|, "QQQ")', "Q3"),
    ('toString(|2020-12-05|, "QQ")', "04"),
    ('toString(|2020-01-05|, "G")', "AD"),
    ('toString(|2020-01-05|, "y")', "2020"),
    ('toString(|2020-01-05|, "yy")', "20"),
    ('toString(|2005-03-09|, "MM")', "03"),
    ('toString(|2005-03-09|, "M")', "3"),
    ('toString(|2005-03-09|, "d")', "9"),
    ('toString(|2020-12-31|, "D")', "366"),
    ('toString(|2021-01-03|, "w")', "53"),
    ('toString(|2020-01-15|, "W")', "3"),
    ('toString(|2020-01-15|, "F")', "1"),
    ('toString(|2020-01-05T09:00:00|, "a")', "AM"),
    ('toString(|2020-03-01T14:05:09+05:30|, "KK:mm:ss a")', "02:05:09 PM"),
    ('toString(|2020-03-01T14:05:09+05:30|, "Z")', "+0530"),
    ('toString(|2020-03-01T14:05:09+05:30|, "X")', "+0530"),
    ('toString(|2020-03-01T14:05:09+05:30|, "XXX")', "+05:30"),
    ('toString(|2020-03-01T14:05:09+05:30|, "O")', "GMT+5:30"),
    ('toString(|2020-03-01T14:05:09Z|, "O")', "GMT"),
    ('toString(|10:20:30+05:30|, "O")', "GMT+5:30"),
    ('toString(|10:20:30Z|, "XXX")', "Z"),
    ('toString(|10:20:30-0800|, "O")', "GMT-8"),
    ('toString("2020-03-01T14:05:09+0530", "O")', "GMT+5:30"),
    # A zone name and an offset with seconds are zones too: the offset
    # tokens write the offset, "VV" the zone's ID.
    ('toString(|2020-01-01T10:00:00-05:00[America/New_York]|, "VV")', "America/New_York"),
    ('toString(|2020-01-01T10:00:00-05:00[America/New_York]|, "xx")', "-0500"),
    ('toString(|2020-01-01T10:00:00-05:00[America/New_York]|, "O")', "GMT-5"),
    ('toString(|2020-07-01T10:00:00[America/New_York]|, "Z")', "-0400"),
    ('toString(|2020-06-01T10:00:00[America/Port-au-Prince]|, "X")', "-04"),
    ('toString(|2020-01-01T10:00:00Z[UTC]|, "XXX")', "Z"),
    ('toString(|1800-01-05T10:15:00-04:56:02|, "XXX")', "-04:56:02"),
    ('toString(|1800-01-05T10:15:00-04:56:02|, "XX")', "-045602"),
    ('toString(|1800-01-05T10:15:00-04:56:02|, "O")', "GMT-4:56:02"),
    ('toString(|10:15:00+04:56:02|, "xxx")', "+04:56:02"),
    ('toString(|2020-01-01T10:00:00Z| >> "America/New_York", "O")', "GMT-5"),
    ('toString(|2020-03-01T14:05:09+05:30|, "uuuu-MM-dd HH:mm:ss a")', "2020-03-01 14:05:09 PM"),
    ('toString(|2020-03-01T00:05:09|, "h")', "12"),
    ('toString(|2020-03-01T00:05:09|, "k")', "24"),
    ('toString(|2020-03-01T14:05:09|, "K")', "2"),
    ('toString(|2020-03-01T14:05:09|, "a")', "PM"),
    ('toString(|2020-03-01T14:05:09|, "hh:m:s")', "02:05:09"),
    ('toString(|2020-03-01T14:05:09|, "MM-dd-uuuu HH:mm:ss")', "03-01-2020 14:05:09"),
    ('toString(|2020-03-01T14:05:09|, "KK:mm:ss a, MMMM dd, uuuu")', "02:05:09 PM, March 01, 2020"),
    ('toString(|2020-03-01T14:05:09.5|, "S")', "5"),
    ('toString(|2020-03-01T00:00:01.25|, "A")', "1250"),
    ('toString(|2020-03-01T00:00:00.25|, "n")', "250000000"),
    ('toString(|2020-03-01T14:05:09.5+01:00|, "yyyy-MM-dd\'T\'HH:mm:ss.SSS")', "2020-03-01T14:05:09.500"),
    ('toString(|2020-03-01T14:05:09.123456Z|, "yyyy-MM-dd\'T\'HH:mm:ss.SSS")', "2020-03-01T14:05:09.123"),
    ('toString(|2020-03-01T14:05:09.5Z|, "yyyy-MM-dd\'T\'HH:mm:ss.SSS")', "2020-03-01T14:05:09.500"),
    ('toString(|2024-03-15T10:30:00Z|, "yyyy-MM-dd\'T\'HH:mm:ss.SSS")', "2024-03-15T10:30:00.000"),
    ('toString(|2024-03-15T10:30Z|, "KK:mm:ss a")', "10:30:00 AM"),
    ('toString(|2020-01-05|, "uuuu/MM/dd")', "2020/01/05"),
    ('toString(|2020-01-05|, "MM/dd/uuuu")', "01/05/2020"),
    ('toString(|2020-01-05|, "dd-MMM-yy")', "05-Jan-20"),
    ('toString(|2020-01-05|, "dd-MMM-yy", "es")', "05-ene.-20"),
    ('toString("-005-01-05", "y-MM-dd")', "-005-01-05"),
    ('toString("-005-01-05", "G")', "BC"),
    ('toString(|10:20:30|, "HH-mm-ss")', "10-20-30"),
    ('toString(|10:20:30Z|, "HH-mm-ss")', "10-20-30"),
    ('toString(|10:20:30|, "H")', "10"),
    ('toString(|10:20:30.25|, "A")', "37230250"),
    ('toString(|22:20:30|, "KK:mm:ss a")', "10:20:30 PM"),
    ('toString(|2020-03-01T14:05:09|, "HH-mm-ss")', "14-05-09"),
    ('toString(|2021-02-01T10:00:00|, "eeee, dd MMMM, uuuu HH:mm:ss a", "es")',
     "lunes, 01 febrero, 2021 10:00:00 a. m."),
    ('toString(|2021-09-04T18:30:00|, "eeee, dd MMMM, uuuu HH:mm:ss a", "ES")',
     "sábado, 04 septiembre, 2021 18:30:00 p. m."),
    ('toString(|2021-02-01T10:00:00|, "EEEE", "es")', "Monday"),
]

# Every whole pattern pads each number to two digits and the year to four,
# the sign counted in the width; single-digit fields show it. A date text may
# write its month and day as a sign and one digit.
SMALL = '"-005-+3-+1T01:02:03.456"'
WHOLE_PATTERNS = [
    ("y-MM-dd", "-005-03-01"),
    ("uuuu-MM-dd", "-005-03-01"),
    ("yyyy-MM-dd", "-005-03-01"),
    ("uuuu/MM/dd", "-005/03/01"),
    ("MM/dd/uuuu", "03/01/-005"),
    ("dd-MMM-yy", "01-Mar-95"),
    ("hh:m:s", "01:02:03"),
    ("KK:mm:ss a", "01:02:03 AM"),
    ("MM-dd-uuuu HH:mm:ss", "03-01--005 01:02:03"),
    ("uuuu-MM-dd HH:mm:ss a", "-005-03-01 01:02:03 AM"),
    ("KK:mm:ss a, MMMM dd, uuuu", "01:02:03 AM, March 01, -005"),
    ("yyyy-MM-dd'T'HH:mm:ss.SSS", "-005-03-01T01:02:03.456"),
]


@pytest.mark.parametrize("pattern, expected", WHOLE_PATTERNS)
def test_whole_patterns_pad_every_number(strict, pattern, expected):
    check(strict, f'toString({SMALL}, "{pattern}")', None, expected)


def test_whole_patterns_on_the_clock_edges(strict):
    check(strict, 'toString(|2020-03-01T00:05:09|, "hh:m:s")', None, "12:05:09")
    check(strict, 'toString(|2020-03-01T12:00:00|, "KK:mm:ss a")', None, "00:00:00 PM")
    check(strict, 'toString(|01:02:03|, "HH-mm-ss")', None, "01-02-03")


# "y" reads like "u" in every whole pattern.
YEAR_LETTERS = [
    ('toString(|2024-03-15|, "MM/dd/yyyy")', "03/15/2024"),
    ('toString(|2024-03-15|, "yyyy/MM/dd")', "2024/03/15"),
    ('toString(|2024-03-15T09:05:07|, "MM-dd-yyyy HH:mm:ss")', "03-15-2024 09:05:07"),
    ('toString(|2024-03-15T21:05:07|, "yyyy-MM-dd HH:mm:ss a")', "2024-03-15 21:05:07 PM"),
    ('toString(|2024-03-15T21:05:07|, "KK:mm:ss a, MMMM dd, yyyy")', "09:05:07 PM, March 15, 2024"),
    ('toString(|2024-03-15|, "dd-MMM-uu")', "15-Mar-24"),
    ('toString(|2024-03-15T10:00:00|, "eeee, dd MMMM, yyyy HH:mm:ss a", "es")',
     "viernes, 15 marzo, 2024 10:00:00 a. m."),
    ('|2024-03-15| as String {format: "MM/dd/yyyy"}', "03/15/2024"),
    # A quoted "y" is a literal letter, not a year.
    ('toString(|2024-03-15T10:00:00.5|, "yyyy-MM-dd\'y\'HH:mm:ss.SSS")',
     unsupported("date format 'yyyy-MM-dd'y'HH:mm:ss.SSS'")),
]


@pytest.mark.parametrize("script, expected", YEAR_LETTERS)
def test_whole_patterns_read_y_as_u(strict, script, expected):
    check(strict, script, None, expected)


def unserved(pattern):
    return unsupported(f"date format '{pattern}'")


# A pattern writes what the value holds or fails: a date, time or date-time
# with a pattern that is neither a single token nor a whole pattern, or one
# that writes a part the value lacks (a time of a Date, a date of a Time, a
# zone of a local date-time), fails naming the pattern.
UNSERVED = [
    ('toString(|2024-03-15|, "dd")', unserved("dd")),
    ('toString(|2024-03-15|, "yyyy")', unserved("yyyy")),
    ('toString(|2024-03-15|, "z")', unserved("z")),
    ('toString(|2024-03-15|, "MM/dd/yyyyy")', unserved("MM/dd/yyyyy")),
    ('toString(|2024-03-15T10:00:00Z|, "dd.MM.yyyy HH:mm")', unserved("dd.MM.yyyy HH:mm")),
    ('toString(|10:20:30|, "HH:mm")', unserved("HH:mm")),
    ('toString(|2024-03-15T10:00:00|, "eeee, dd MMMM, uuuu HH:mm:ss a")',
     unserved("eeee, dd MMMM, uuuu HH:mm:ss a")),
    ('|2024-03-15| as String {format: "dd/MM/yyyy"}', unserved("dd/MM/yyyy")),
    ('"2024-03-15" as String {format: "d MMM yyyy"}', unserved("d MMM yyyy")),
    ('toString(|2024-03-15|, "hh:m:s")', unserved("hh:m:s")),
    ('toString(|2024-03-15|, "KK:mm:ss a")', unserved("KK:mm:ss a")),
    ('toString(|2024-03-15|, "HH-mm-ss")', unserved("HH-mm-ss")),
    ('toString(|2024-03-15|, "yyyy-MM-dd\'T\'HH:mm:ss.SSS")', unserved("yyyy-MM-dd'T'HH:mm:ss.SSS")),
    ('|2024-03-15| as String {format: "MM-dd-yyyy HH:mm:ss"}', unserved("MM-dd-yyyy HH:mm:ss")),
    ('toString(|2021-02-01|, "eeee, dd MMMM, uuuu HH:mm:ss a", "es")',
     unserved("eeee, dd MMMM, uuuu HH:mm:ss a")),
    ('toString(|2020-01-05|, "a")', unserved("a")),
    ('toString(|2020-01-05|, "H")', unserved("H")),
    ('toString(|10:20:30|, "MMMM")', unserved("MMMM")),
    ('toString(|10:20:30|, "yyyy-MM-dd")', unserved("yyyy-MM-dd")),
    ('toString(|2020-03-01T14:05:09|, "O")', unserved("O")),
    ('toString(|2020-03-01T14:05:09|, "zz")', unserved("zz")),
    ('toString(|2020-03-01|, "XXX")', unserved("XXX")),
    ('toString("2020-03-01T14:05:09-1", "XXX")', unserved("XXX")),
]


# A value with neither a date nor a time in it is no date: the pattern has
# nothing to write and the value's text stands.
NOT_DATES = [
    ('toString("hello", "MMMM")', "hello"),
    ('toString("hello", "dd/MM/yyyy")', "hello"),
    ('"abc" as String {format: "x"}', "abc"),
    ('toString(|P1D|, "dd")', "P1D"),
    ('toString(true, "dd")', "true"),
]


@pytest.mark.parametrize("script, expected", NOT_DATES)
def test_values_without_a_date_keep_their_text(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize("script, expected", UNSERVED)
def test_unserved_date_patterns_fail(strict, script, expected):
    check(strict, script, None, expected)


OTHERS = [
    ('toString(payload, "UTF-8")', binary(104, 105), "hi"),
    ('toString(payload, "ASCII")', binary(104, 105), unsupported("binary encoding ASCII")),
    ('toString(1.5)', None, "1.5"),
]

COERCIONS = [
    ('1.5 as String {format: "#.00"}', "1.50"),
    ('1234.5 as String {format: "#.00", locale: "es"}', "1234,50"),
    ('|2020-01-05| as String {format: "MMMM"}', "January"),
    ('|2020-01-05| as String {format: "dd-MMM-yy", locale: "es"}', "05-ene.-20"),
    ('1.5 as String {format: "0", class: "x"}', wrapped("2", {"class": "x"})),
    ('null as String {format: "#.00"}', None),
    ('1.5 as String {locale: "es"}', "1.5"),
    ('2.5 as String {format: "0", roundMode: "HALF_EVEN"}', "2"),
    ('3.5 as String {format: "0", roundMode: "half_even"}', "4"),
    ('(2.5 as String {format: "0", class: "x", roundMode: "HALF_EVEN"}).^class', "x"),
    ('(2.5 as String {format: "0", class: "x", roundMode: "HALF_EVEN"}).^roundMode', None),
]


@pytest.mark.parametrize("script, expected", NUMBERS)
def test_number_patterns(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize("script, expected", DATES)
def test_date_patterns(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize("script, payload, expected", OTHERS)
def test_binary_and_other_values(strict, script, payload, expected):
    check(strict, script, payload, expected)


@pytest.mark.parametrize("script, expected", COERCIONS)
def test_as_string_with_format(strict, script, expected):
    check(strict, script, None, expected)


def test_call_forms_beyond_four_arguments_fall_through(strict):
    check(strict, 'toString(1, "0", null, null, null)', None,
          unsupported('toString(1, "0", null, null, null)'))


def test_fraction_digits_past_the_double_range_are_written_exactly(strict):
    # 10^n overflows a double here; the value must still come out, not inf or NaN.
    out = strict.execute('toString(0.5, "0.' + "0" * 400 + '")', None)
    assert out == "0.5" + "0" * 399
    out = strict.execute('toString(0, "#.' + "#" * 400 + '")', None)
    assert out == "0"


# The standard decimal pattern syntax: grouping, minimum integer and fraction
# digits, optional digits, percent, per mille, quoted literals, exponents,
# significant digits, padding and a negative subpattern.
DECIMAL_PATTERNS = [
    ('1234567.891 as String {format: "#,##0.00"}', "1,234,567.89"),
    ('toString(42, "00000")', "00042"),
    ('toString(0.5, "0.0%")', "50.0%"),
    ('toString(7, "000")', "007"),
    ('toString(1234567, "#,##0")', "1,234,567"),
    ('toString(1234567, "#,##,##0")', "12,34,567"),
    ('toString(0.5, "0\u2030")', "500\u2030"),
    ('toString(50, "0\'%\'")', "50%"),
    ('toString(5, "0 \'o\'\'clock\'")', "5 o'clock"),
    ('toString(12345, "0.00E0")', "1.23E4"),
    ('toString(12345, "##0.##E0")', "12.3E3"),
    ('toString(-0.00123, "0.0E00")', "-1.2E-03"),
    ('toString(0.000123456, "@@@")', "0.000123"),
    ('toString(12, "*x#####0")', "xxxx12"),
    ('toString(-12.5, "#,##0.0;(#)")', "(12.5)"),
    ('toString(12.5, "#,##0.0;(#)")', "12.5"),
    ('toString(1.25, "#,##0.05")', "1.25"),
    ('toString(1.27, "#,##0.05")', "1.25"),
]


@pytest.mark.parametrize("script, expected", DECIMAL_PATTERNS)
def test_standard_decimal_patterns(strict, script, expected):
    check(strict, script, None, expected)


# Separators come from the locale, a language tag written with "-" or "_";
# without one they are English.
LOCALES = [
    ('toString(1234.5, "#,##0.00", "de")', "1.234,50"),
    ('toString(1234.5, "#,##0.00", "de-DE")', "1.234,50"),
    ('toString(1234.5, "#,##0.00", "pt_BR")', "1.234,50"),
    ('toString(1234.5, "#,##0.00", "de-CH")', "1\u2019234.50"),
    ('toString(1234.5, "#,##0.00", "en")', "1,234.50"),
    ('toString(1234.5, "#,##0.00", "en_US")', "1,234.50"),
    ('toString(1234.5, "#,##0.00", null)', "1,234.50"),
    ('toString(0.5, "0.0%", "de")', "50,0%"),
    ('1234.5 as String {format: "#,##0.00", locale: "de"}', "1.234,50"),
    ('toString(1, "0", "not a locale!")', unsupported("invalid locale 'not a locale!'")),
]


@pytest.mark.parametrize("script, expected", LOCALES)
def test_number_patterns_write_the_locale_separators(strict, script, expected):
    check(strict, script, None, expected)


# The number's own decimal text is rounded, never its nearest double: 2.675
# and 1.005 lie just below their halves as doubles.
EXACT = [
    ('toString(2.675, "0.00")', "2.68"),
    ('toString(1.005, "0.00")', "1.01"),
    ('toString(2.665, "0.00", null, "HALF_EVEN")', "2.66"),
    ('toString(9007199254740993, "#,##0")', "9,007,199,254,740,993"),
    ('toString(0.1 + 0.2, "0.00000000000000000")', "0.30000000000000004"),
    ('toString(1e400, "0.0E0")', "1.0E400"),
]


@pytest.mark.parametrize("script, expected", EXACT)
def test_number_patterns_round_the_exact_decimal(strict, script, expected):
    check(strict, script, None, expected)


def test_number_patterns_keep_a_large_python_int_whole(strict):
    assert strict.execute('toString(payload, "#,##0")', 2**70 + 1) == f"{2**70 + 1:,}"


# Rounded to zero, a negative number is written as zero, negative
# subpattern or not.
@pytest.mark.parametrize(
    "script, expected",
    [
        ('toString(-0.001, "0.00")', "0.00"),
        ('toString(-0.4, "0")', "0"),
        ('toString(-0.4, "0;(0)")', "0"),
        ('toString(-0.6, "0;(0)")', "(1)"),
        ('toString(-0.5, "0")', "-1"),
    ],
)
def test_a_number_rounded_to_zero_has_no_sign(strict, script, expected):
    check(strict, script, None, expected)


# ---- Rounding modes ---------------------------------------------------------------------

# Each standard mode by its name, Python's decimal module as the oracle.
ROUNDING_MODES = {
    "UP": decimal.ROUND_UP,
    "DOWN": decimal.ROUND_DOWN,
    "CEILING": decimal.ROUND_CEILING,
    "FLOOR": decimal.ROUND_FLOOR,
    "HALF_UP": decimal.ROUND_HALF_UP,
    "HALF_DOWN": decimal.ROUND_HALF_DOWN,
    "HALF_EVEN": decimal.ROUND_HALF_EVEN,
}
ROUNDED_NUMBERS = ["2.5", "-2.5", "3.5", "2.4", "-2.6", "1.15", "-1.15", "0.125", "-0.05", "1234.45", "7"]
ROUNDING_PATTERNS = {"0": "1", "0.0": "0.1", "#,##0.00": "0.01"}


def rounded_text(number, pattern, rounding):
    q = decimal.Decimal(number).quantize(decimal.Decimal(ROUNDING_PATTERNS[pattern]), rounding=rounding)
    if q == 0:
        q = abs(q)  # a number rounded to zero is written without its sign
    places = len(ROUNDING_PATTERNS[pattern].partition(".")[2])
    return format(q, f"{',' if ',' in pattern else ''}.{places}f")


@pytest.mark.parametrize("mode", list(ROUNDING_MODES))
@pytest.mark.parametrize("pattern", list(ROUNDING_PATTERNS))
def test_each_rounding_mode_rounds_as_its_name_says(strict, mode, pattern):
    expected = [rounded_text(n, pattern, ROUNDING_MODES[mode]) for n in ROUNDED_NUMBERS]
    numbers = ", ".join(ROUNDED_NUMBERS)
    # Any letter case, on both roads.
    for name in (mode, mode.lower(), mode.title()):
        assert strict.execute(f'[{numbers}] map toString($, "{pattern}", null, "{name}")', None) == expected
        assert strict.execute(
            f'[{numbers}] map ($ as String {{format: "{pattern}", roundMode: "{name}"}})', None) == expected


def rounding_needed(number, pattern):
    return unsupported(f"rounding needed to write Number({number}) with the pattern '{pattern}' "
                       "and the rounding mode UNNECESSARY")


ROUNDING_ERRORS = [
    # UNNECESSARY writes what needs no rounding and refuses the rest.
    ('toString(2.5, "0.0", null, "UNNECESSARY")', "2.5"),
    ('toString(2.50, "0", null, "unnecessary")', rounding_needed("2.50", "0")),
    ('toString(7, "0.00", null, "Unnecessary")', "7.00"),
    ('toString(1234.5, "#,##0", "de", "UNNECESSARY")', rounding_needed("1234.5", "#,##0")),
    ('2.5 as String {format: "0", roundMode: "UNNECESSARY"}', rounding_needed("2.5", "0")),
    ('toString(1e400, "0", null, "UNNECESSARY")', "1" + "0" * 400),
    # An unknown name is an error naming it, whatever the value.
    ('toString(2.5, "0", null, "NEAREST")', unsupported("unknown rounding mode 'NEAREST'")),
    ('toString(2.5, "0", null, "half even")', unsupported("unknown rounding mode 'half even'")),
    ('toString(2.5, "0", null, "")', unsupported("unknown rounding mode ''")),
    ('2.5 as String {format: "0", roundMode: "HALFUP"}', unsupported("unknown rounding mode 'HALFUP'")),
    ('toString(|2020-01-05|, "MMMM", null, "SIDEWAYS")', unsupported("unknown rounding mode 'SIDEWAYS'")),
    # Half up stays the default; a null mode is no mode; a date ignores the mode.
    ('toString(2.5, "0")', "3"),
    ('toString(-2.5, "0", null, null)', "-3"),
    ('2.5 as String {format: "0"}', "3"),
    ('toString(|2020-01-05|, "MMMM", null, "DOWN")', "January"),
    # Without a pattern a mode rounds nothing, but the value still becomes its
    # text and the name is still checked, as in `toString`.
    ('2.5 as String {roundMode: "DOWN"}', "2.5"),
    ('typeOf(2.5 as String {roundMode: "half_even"})', "String"),
    ('(2.5 as String {roundMode: "DOWN"}).^roundMode', None),
    ('2.5 as String {roundMode: null}', "2.5"),
    ('toString(2.5, null, null, "DOWN")', "2.5"),
    ('2.5 as String {roundMode: "SIDEWAYS"}', unsupported("unknown rounding mode 'SIDEWAYS'")),
    ('toString(2.5, null, null, "SIDEWAYS")', unsupported("unknown rounding mode 'SIDEWAYS'")),
    ('1.5 as String {class: "x"}', wrapped(1.5, {"class": "x"})),
]


@pytest.mark.parametrize("script, expected", ROUNDING_ERRORS)
def test_unnecessary_rounding_and_unknown_modes_are_errors(strict, script, expected):
    check(strict, script, None, expected)


# Every road that writes a number by a pattern gives the same text.
ROADS = [
    ('toString({n}, "{p}", "{l}", "{m}")'),
    ('{n} as String {{format: "{p}", locale: "{l}", roundMode: "{m}"}}'),
    ('do {{ var x = {n} --- x as String {{format: "{p}", locale: "{l}", roundMode: "{m}"}} }}'),
    ('[{n}] map (toString($, "{p}", "{l}", "{m}"))'),
]


@pytest.mark.parametrize(
    "number, pattern, locale, mode, expected",
    [
        ("1234567.125", "#,##0.00", "de", "HALF_EVEN", "1.234.567,12"),
        ("1234567.125", "#,##0.00", "de", "HALF_UP", "1.234.567,13"),
        ("-0.25", "0.0%", "en", "HALF_UP", "-25.0%"),
        ("2.5", "000", "es", "half_even", "002"),
        ("2.5", "000", "es", "down", "002"),
        ("-1234567.125", "#,##0.00", "de", "Ceiling", "-1.234.567,12"),
        ("-1234567.125", "#,##0.00", "de", "FLOOR", "-1.234.567,13"),
        ("1234567.121", "#,##0.00", "en", "UP", "1,234,567.13"),
    ],
)
def test_every_road_writes_a_number_alike(strict, number, pattern, locale, mode, expected):
    for road in ROADS:
        script = road.format(n=number, p=pattern, l=locale, m=mode)
        result = strict.execute(script, None)
        assert (result[0] if isinstance(result, list) else result) == expected, script


# One run keeps the formatters it made; a kept one never writes an item that
# another pattern, locale or rounding mode asked for, and eviction loses none.
WRITERS = [
    'toString($, "0")',
    'toString($, "0", null, "HALF_EVEN")',
    'toString($, "#,##0.00", "de")',
    'toString($, "#,##0.00")',
    '$ as String {format: "#,##0.00", locale: "es"}',
    '$ as String {format: "0.0%"}',
    '$ as String {format: "0.###E0"}',
    'toString($, "#;(#)")',
    'toString($, "000.0", "fr")',
    'toString($, "#,##0.00", "de", "HALF_EVEN")',
]


def test_one_run_writes_each_item_by_its_own_pattern(strict):
    numbers = ["2.5", "-1234.125", "0.5"]
    alone = [strict.execute(w.replace("$", n), None) for n in numbers for w in WRITERS]
    cases = ", ".join(f"({w})" for w in WRITERS)
    # Twice through, so the second pass meets evicted and kept formatters.
    script = f"([{', '.join(numbers)}] flatMap [{cases}]) ++ ([{', '.join(numbers)}] flatMap [{cases}])"
    assert strict.execute(script, None) == alone + alone
    assert alone[:2] == ["3", "2"] and alone[2] == "2,50"


@pytest.mark.parametrize(
    "pattern, shown",
    [
        ("0" * 1000, "0" * 1000),
        ("0." + "0" * 1000, "0." + "0" * 1000),
        ("@" * 1000, "@" * 1000),
        ("0E" + "0" * 1000, "0E" + "0" * 1000),
    ],
)
def test_patterns_asking_for_too_many_digits_are_refused(strict, pattern, shown):
    check(strict, f'toString(1, "{pattern}")', None,
          unsupported(f"number pattern '{shown}' asks for more than 999 digits"))


def test_number_pattern_output_stays_bounded(strict):
    too_long = unsupported("number written by the pattern '0' exceeds the output limit")
    check(strict, 'toString(1e9999999, "0")', None, too_long)
    # An exponent, or rounding to the pattern's fraction, keeps the text short.
    assert strict.execute('toString(1e9999999, "0.0E0")', None) == "1.0E9999999"
    assert strict.execute('toString(1e-9999999, "0.00")', None) == "0.00"
    # Padding fills the width the pattern itself spells out.
    padded = strict.execute('toString(12, "*x" ++ ("#" repeat 5000) ++ "0")', None)
    assert padded == "x" * 4999 + "12"


# The text before a pattern's digits is written a character at a time, each
# moving the ones before: a pattern of a few hundred thousand such characters
# ran for minutes. Past 1024 bytes, in either subpattern, it is refused.
PREFIX_TOO_LONG = unsupported("number pattern text before the digits exceeds 1024 bytes")


@pytest.mark.parametrize(
    "script, expected",
    [
        ('toString(1e300, "ab" repeat 200000)', PREFIX_TOO_LONG),
        ('toString(1, ("a" repeat 1025) ++ "#")', PREFIX_TOO_LONG),
        ('toString(-1, "#;" ++ ("a" repeat 1025) ++ "#")', PREFIX_TOO_LONG),
        ("""toString(1, ("''" repeat 513) ++ "#")""", PREFIX_TOO_LONG),
        ('1 as String {format: "' + "a" * 1025 + '#"}', PREFIX_TOO_LONG),
        # Neighbours: up to the bound, after the digits, and padding are written.
        ('toString(1, ("a" repeat 1024) ++ "#") == ("a" repeat 1024) ++ "1"', True),
        ('toString(-1, "#;" ++ ("a" repeat 1024) ++ "#") == ("a" repeat 1024) ++ "1"', True),
        ('sizeOf(toString(1, "#" ++ ("a" repeat 200000) ++ "%"))', 200004),
        ("toString(1, (\"''\" repeat 512) ++ \"#\") == (\"'\" repeat 512) ++ \"1\"", True),
        ('sizeOf(toString(12, "*x" ++ ("#" repeat 200000) ++ "0"))', 200001),
        ("""toString(5, "'#;'#")""", "#;5"),
    ],
)
def test_long_text_before_the_digits_is_refused(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize("pattern", ["#.#.#", "0.0.0", "'open", "##0E0.0"])
def test_invalid_number_patterns_are_refused_by_name(strict, pattern):
    check(strict, f'toString(1, "{pattern}")', None,
          unsupported(f"invalid number pattern '{pattern}'"))


# ---- Zones, nanoseconds and wide years, against Python's own calendar ---------

def offset_texts(value):
    """What the offset letters write, from Python's own offset text."""
    colon = value.isoformat()[-6:]
    plain = value.strftime("%z")
    short = plain[:3] if plain.endswith("00") else plain
    zero = value.utcoffset() == datetime.timedelta(0)
    return {"X": "Z" if zero else short, "XX": "Z" if zero else plain, "XXX": "Z" if zero else colon,
            "x": short, "xx": plain, "xxx": colon}


ZONED = [
    datetime.datetime(2020, 7, 15, 12, tzinfo=ZoneInfo("Europe/London")),
    datetime.datetime(2020, 1, 15, 12, tzinfo=ZoneInfo("Europe/London")),
    datetime.datetime(2020, 7, 15, 12, tzinfo=ZoneInfo("America/New_York")),
    datetime.datetime(2020, 7, 15, 12, tzinfo=ZoneInfo("Asia/Kolkata")),
]


def zoned_roads(value):
    """One zone-named date-time reached as a literal, as a computed value and
    as a text read `as DateTime`."""
    named = value.replace(tzinfo=None).isoformat() + f"[{value.tzinfo.key}]"
    full = value.isoformat() + f"[{value.tzinfo.key}]"
    return [f"|{named}|", f"(|{named}| + |PT0S|)", f'("{full}" as DateTime)']


@pytest.mark.parametrize("value", ZONED, ids=str)
def test_offset_letters_write_the_offset_of_a_named_zone(strict, value):
    expected = dict(offset_texts(value), VV=value.tzinfo.key)
    for road in zoned_roads(value):
        for letters, text in expected.items():
            script = f'toString({road}, "{letters}")'
            assert strict.execute(script, None) == text, script
            assert strict.execute(f"[1, 2] map ((x) -> {script})", None) == [text, text], script


@pytest.mark.parametrize(
    "literal, offset",
    [("2020-03-01T14:05:09+05:30", "+05:30"), ("2020-03-01T14:05:09Z", "+00:00"),
     ("2020-03-01T14:05:09-08:00", "-08:00"), ("10:20:30+05:30", "+05:30")],
)
def test_offset_letters_of_an_offset_value(strict, literal, offset):
    base = datetime.datetime.fromisoformat("2020-03-01T00:00:00" + offset)
    expected = dict(offset_texts(base), VV=offset_texts(base)["XXX"])
    for letters, text in expected.items():
        assert strict.execute(f'toString(|{literal}|, "{letters}")', None) == text, letters


@pytest.mark.parametrize(
    "literal",
    ["2020-01-01T10:00:05.123456789Z", "2020-01-01T23:59:59.999999999", "13:04:05.000000007",
     "13:04:05.000000007+02:00", "00:00:00.5", "2020-01-01T10:00:05Z"],
)
def test_nanosecond_letters_write_the_value_own_nanoseconds(strict, literal):
    time_text = literal.split("T")[-1]
    digits = time_text.partition(".")[2].rstrip("Z").split("+")[0]
    nanos = int(digits.ljust(9, "0"))
    clock = datetime.time.fromisoformat(time_text[:8])
    of_day = (clock.hour * 3600 + clock.minute * 60 + clock.second) * 10**9 + nanos
    assert strict.execute(f"|{literal}|.nanoseconds", None) == nanos
    for letter, expected in [("n", nanos), ("N", of_day)]:
        script = f'toString(|{literal}|, "{letter}")'
        assert strict.execute(script, None) == str(expected)
        assert strict.execute(f"[1, 2] map ((x) -> {script})", None) == [str(expected)] * 2


def in_python_range(year, month, day):
    """The same day of the Gregorian cycle within Python's years: 400 years
    hold a whole number of weeks, so names, weekdays and days of the year
    are those of the date itself."""
    return datetime.date(year - 400 * ((year - 2000) // 400), month, day)


WIDE_YEARS = [
    ("|9999-12-31| + |P1D|", (10000, 1, 1)),
    ("|-0005-01-01|", (-5, 1, 1)),
    ("|+10000-03-04|", (10000, 3, 4)),
    ("|0000-02-29|", (0, 2, 29)),
    ("|2020-03-04|", (2020, 3, 4)),
    ("|-0005-01-01| - |P1D|", (-6, 12, 31)),
]


@pytest.mark.parametrize("expression, ymd", WIDE_YEARS)
def test_every_pattern_serves_every_year(strict, expression, ymd):
    year, month, day = ymd
    same_day = in_python_range(year, month, day)
    expected = {
        "MMMM": same_day.strftime("%B"), "EEEE": same_day.strftime("%A"),
        "D": str(same_day.timetuple().tm_yday), "G": "AD" if year >= 1 else "BC",
        "MM/dd/uuuu": same_day.strftime("%m/%d/") + ("-" if year < 0 else "") + str(abs(year)).zfill(4 - (year < 0)),
    }
    for pattern, text in expected.items():
        script = f'toString({expression}, "{pattern}")'
        assert strict.execute(script, None) == text, script
        assert strict.execute(f"[1] map ((x) -> {script})", None) == [text], script
    with_time = f'toString({expression} ++ |10:11:12|, "MM-dd-uuuu HH:mm:ss")'
    assert strict.execute(with_time, None) == expected["MM/dd/uuuu"].replace("/", "-") + " 10:11:12"
