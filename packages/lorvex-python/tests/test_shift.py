"""The shift operators: zoned date-times moved to another zone, array shifts."""

import pytest

from evaluation import check, unsupported

CASES = [
    ('"2020-01-01T12:00:00+01:00" >> "UTC"', "2020-01-01T11:00:00.000Z"),
    ('"2020-01-01T12:00:00+01:00" >> "Z"', "2020-01-01T11:00:00.000Z"),
    ('"2020-01-01T12:00:00+01:00" >> "GMT"', "2020-01-01T11:00:00.000Z"),
    ('"2020-01-01T00:30:00Z" >> "-01:00"', "2019-12-31T23:30:00.000-01:00"),
    ('"2020-01-01T10:00:00.5Z" >> "+05:30"', "2020-01-01T15:30:00.500+05:30"),
    # Milliseconds always, finer digits kept: the text names the same instant.
    ('"2020-01-01T10:00:00.12345Z" >> "+00:00"', "2020-01-01T10:00:00.12345Z"),
    ("|2020-01-01T10:00:00.123456789Z| >> \"+01:00\"", "2020-01-01T11:00:00.123456789+01:00"),
    ("|2020-01-01T10:00:00.100000Z| >> \"UTC\"", "2020-01-01T10:00:00.100Z"),
    ("|2020-01-01T23:59:59.999999999-01:00| >> \"Z\"", "2020-01-02T00:59:59.999999999Z"),
    ("(|2020-01-01T10:00:00.000001Z| >> \"+05:30\") == |2020-01-01T10:00:00.000001Z|", True),
    ("(|2020-01-01T10:00:00.000001Z| >> \"+05:30\") > |2020-01-01T10:00:00Z|", True),
    ('"2020-07-01T12:00:00Z" >> "America/New_York"', "2020-07-01T08:00:00.000-04:00"),
    ('"2020-11-01T12:00:00Z" >> "America/New_York"', "2020-11-01T07:00:00.000-05:00"),
    ('"2020-03-01T02:00:00Z" >> "America/New_York"', "2020-02-29T21:00:00.000-05:00"),
    ('"2020-07-01T12:00:00Z" >> "CET"', "2020-07-01T13:00:00.000+01:00"),
    ('"1970-01-01T00:00:00Z" >> "-00:01"', "1969-12-31T23:59:00.000-00:01"),
    ('"2020-01-01T12:00:00Z" >> "+-1:00"', "2020-01-01T11:00:00.000-01:00"),
    ("1 >> [2, 3]", [1, 2, 3]),
    ("[1] >> [2]", [[1], 2]),
    ("[1, 2] << 3", [1, 2, 3]),
    ("[1] << [2]", [1, [2]]),
    ('"2020-01-01T12:00:00Z" >> [1]', ["2020-01-01T12:00:00Z", 1]),
    ("[1] << 2 << 3", [1, 2, 3]),
]


@pytest.mark.parametrize("script, expected", CASES)
def test_shift(strict, script, expected):
    check(strict, script, None, expected)


ERRORS = [
    ('"2020-01-01T12:00:00" >> "UTC"', unsupported('shift operator String("2020-01-01T12:00:00") >> String("UTC")')),
    ('"2020-01-01T12:00:00Z" >> "Europe/Paris"',
     unsupported('shift operator String("2020-01-01T12:00:00Z") >> String("Europe/Paris")')),
    ('"2020-01-01T12:00:00Z" >> "utc"', unsupported('shift operator String("2020-01-01T12:00:00Z") >> String("utc")')),
    ('"2020-01-01T12:00:00Z" >> "+0100"', unsupported('shift operator String("2020-01-01T12:00:00Z") >> String("+0100")')),
    ("1 << 2", unsupported("shift operator Number(1) << Number(2)")),
    ("1 >> 2", unsupported("shift operator Number(1) >> Number(2)")),
    ("nope << 2", unsupported("nope")),
]


@pytest.mark.parametrize("script, expected", ERRORS)
def test_shift_errors(strict, script, expected):
    check(strict, script, None, expected)
