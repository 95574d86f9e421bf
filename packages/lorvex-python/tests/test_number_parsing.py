"""toNumber: integer and float syntax, durations in a unit, the Spanish
decimal comma, and the exact errors."""

import re

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from evaluation import Fails, check, unsupported


def invalid_json(message):
    text = "Invalid JSON value: " + message
    return Fails(DataWeaveEvaluationError, re.escape(text) + r"\Z", text)


CASES = [
    ('toNumber("42")', 42),
    ('toNumber(" 1.50 ")', 1.5),
    ('toNumber("\u00a07\u2003")', 7),
    ('toNumber("1e3")', 1000),
    ('toNumber(".5")', 0.5),
    ('toNumber("1.")', 1),
    ('toNumber("+5")', 5),
    ('toNumber("007")', 7),
    ('toNumber("-0")', 0),
    ('toNumber(-12)', -12),
    ('toNumber("9223372036854775808")', 9223372036854775807),
    ('toNumber("abc")', unsupported('cannot coerce String("abc") to Number')),
    ('toNumber("+")', unsupported('cannot coerce String("+") to Number')),
    ("toNumber(null)", unsupported("cannot coerce Null to Number")),
    ("toNumber(true)", unsupported("cannot coerce Bool(true) to Number")),
    ('toNumber("inf")', invalid_json("inf")),
    ('toNumber("NaN")', invalid_json("NaN")),
    # Durations in a unit
    ('toNumber("PT1H30M", "minutes")', 90),
    ('toNumber("PT1H30M", "hours")', 1),
    ('toNumber("PT2.5S", "milliseconds")', 2500),
    ('toNumber("PT1H", "days")', 3600000),
    ('toNumber("PT1H", "")', 3600000),
    ('toNumber("PT1H", null)', 3600000),
    ('toNumber("PT30M1H", "milliseconds")', 5400000),
    ('toNumber("PT.5M", "seconds")', 30),
    ('toNumber("PT", "seconds")', 0),
    ('toNumber("PT1H", "Hours")', 3600000),
    ('toNumber(|PT2M|, "seconds")', 120),
    ('toNumber("PT99999999999999999999H", "hours")', 2562047788015),
    ('toNumber("PT1H")', unsupported('cannot coerce String("PT1H") to Number')),
    ('toNumber("PT1D", "hours")', unsupported('cannot coerce String("PT1D") to Number')),
    ('toNumber("PT1h", "hours")', unsupported('cannot coerce String("PT1h") to Number')),
    ('toNumber("PT1.2.3H", "hours")', unsupported('cannot coerce String("PT1.2.3H") to Number')),
    ('toNumber("PT-1H", "hours")', unsupported('cannot coerce String("PT-1H") to Number')),
    ('toNumber("PT1", "hours")', unsupported('cannot coerce String("PT1") to Number')),
    ('toNumber("P1D", "days")', unsupported('cannot coerce String("P1D") to Number')),
    # Locale
    ('toNumber("1.234,5", null, "es")', 1234.5),
    ('toNumber("1,5", "#", "ES")', 1.5),
    ('toNumber("PT1H", "minutes", "es")', 60),
    ('toNumber("1,5", "#", "es-ES")', unsupported('cannot coerce String("1,5") to Number')),
    ('toNumber("1,234", "#,###")', unsupported('cannot coerce String("1,234") to Number')),
    ('toNumber("1.5", "#", "en")', 1.5),
]


@pytest.mark.parametrize("script, expected", CASES)
def test_to_number(strict, script, expected):
    check(strict, script, None, expected)


def test_four_arguments_fall_through(strict):
    check(strict, 'toNumber("1", null, null, null)', None,
          unsupported('toNumber("1", null, null, null)'))
