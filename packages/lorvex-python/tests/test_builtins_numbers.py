"""Number built-ins: the one-number functions, the array summaries, `mod`
and `pow` (call and infix forms), the clock-derived values, and their
argument counts and errors."""

import math
import re

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from evaluation import Fails, check, unsupported

JSON_OUTPUT = "output application/json\n---\n"


def invalid_json(message):
    text = "Invalid JSON value: " + message
    return Fails(DataWeaveEvaluationError, re.escape(text) + r"\Z", text)


# Exact number texts of the results, as the JSON writer shows them.
NUMBER_TEXTS = [
    ("abs(-3.5)", "3.5"),
    ("abs(-0)", "0"),
    ('abs("-2")', "2"),
    ("abs(true)", "1"),
    ("round(2.5)", "2"),
    ("round(3.5)", "4"),
    ("round(-2.5)", "-2"),
    ("round(-0.5)", "0"),
    ("ceil(1.2)", "2"),
    ("floor(-1.2)", "-2"),
    ("ceil(1e300)", "9223372036854775807"),
    ("floor(-1e300)", "-9223372036854775808"),
    ("sqrt(16)", "4"),
    ("sqrt(2)", "1.4142135623730951"),
    ("toDegrees(1)", "57.29577951308232"),
    ("toRadians(180)", "3.141592653589793"),
    ("sin(0)", "0"),
    ("cos(0)", "1"),
    ("atan(1)", "0.7853981633974483"),
    ("logn(1)", "0"),
    ("log10(1000)", "3"),
    ("sum([1, 2.5])", "3.5"),
    ("sum([])", "0"),
    ("sum(null)", "0"),
    ('sum(["1", true])', "2"),
    ("sum([1e300, 1e300])", "9223372036854775807"),
    ("avg([1, 2])", "1.5"),
    ("avg([2, 4])", "3"),
    ("max([2, 7, 7.0])", "7"),
    ("min([3, 1.0, 1])", "1.0"),
    ('max(["b", "a"])', '"b"'),
    ("7 mod 3", "1"),
    ("-7 mod 3", "-1"),
    ("7 mod -3", "1"),
    ("5.5 mod 2", "1.5"),
    ("0.3 mod 0.1", "0.1"),
    ("mod(7, 3)", "1"),
    ("pow(2, 10)", "1024"),
    ("pow(2, -1)", "0.5"),
    ("2 pow 3", "8"),
]


@pytest.mark.parametrize("expression, text", NUMBER_TEXTS)
def test_number_texts(strict, expression, text):
    assert strict.execute(JSON_OUTPUT + expression, None) == text


# max and min of whole numbers of at most 15 digits compare them as machine
# integers: each answer, text and all, must be the one the general ordering
# gives when a decimal that is never the extreme stands beside them.
WHOLE_EXTREMES = ["3, 9, -2, 9", "-0, 0", "0, -0", "007, 7, 8, 008", "5",
                  "999999999999999, -999999999999999", "1000000000000000, 999999999999999"]


@pytest.mark.parametrize("items", WHOLE_EXTREMES)
@pytest.mark.parametrize("extreme, aside", [("max", "-1e20"), ("min", "1e20")])
def test_extremes_of_whole_numbers_are_the_general_ordering_s(strict, extreme, aside, items):
    whole = strict.execute(f"{JSON_OUTPUT}{extreme}([{items}])", None)
    assert whole == strict.execute(f"{JSON_OUTPUT}{extreme}([{items}, {aside}])", None)
    assert whole == strict.execute(f"{JSON_OUTPUT}{extreme}([{aside}, {items}])", None)


CASES = [
    # Results that are not finite.
    ("sqrt(-4)", None, invalid_json("NaN")),
    ("acos(2)", None, None),
    ("logn(0)", None, None),
    ("log10(-1)", None, None),
    ("1 mod 0", None, invalid_json("NaN")),
    ("pow(0, -1)", None, invalid_json("inf")),
    ("tan(1e400)", None, invalid_json("1e400")),
    # Parity and integrality.
    ("isOdd(3.7)", None, True),
    ("isOdd(-3)", None, True),
    ("isEven(-2)", None, True),
    ("isEven(1)", None, False),
    ("isDecimal(null)", None, False),
    ("isInteger(null)", None, False),
    ("isDecimal(1.0)", None, False),
    ("isDecimal(1.5)", None, True),
    ("isInteger(2.0)", None, True),
    ("isInteger(2.5)", None, False),
    # Summaries of arrays and what they refuse.
    ("max([])", None, None),
    ("max(null)", None, None),
    ("min([])", None, None),
    ("max(5)", None, unsupported("min/max(Number(5))")),
    ("min({})", None, unsupported("min/max(Object {})")),
    ("avg([])", None, unsupported("avg expects a non-empty array")),
    ("avg(null)", None, unsupported("avg(Null)")),
    ('sum("a")', None, unsupported('sum(String("a"))')),
    ("sum([1, null])", None, unsupported("expected numeric value, got Null")),
    ("avg([1, []])", None, unsupported("expected numeric value, got Array []")),
    # Number inputs that do not coerce.
    ("abs(null)", None, unsupported("expected numeric value, got Null")),
    ("ceil([1])", None, unsupported("expected numeric value, got Array [Number(1)]")),
    ("isOdd({})", None, unsupported("expected numeric value, got Object {}")),
    ("mod(null, 2)", None, unsupported("expected numeric value, got Null")),
    ("pow(2, [])", None, unsupported("expected numeric value, got Array []")),
    # Other argument counts go on to the header functions.
    ("abs(1, 2)", None, unsupported("abs(1, 2)")),
    ("sum()", None, unsupported("sum()")),
    ("mod(1)", None, unsupported("mod(1)")),
    ("pow(1, 2, 3)", None, unsupported("pow(1, 2, 3)")),
    ("random(1)", None, unsupported("random(1)")),
    ("uuid(1)", None, unsupported("uuid(1)")),
    ("%dw 2.0\nfun abs(a, b) = a - b\n---\nabs(5, 2)", None, 3),
    # The argument's own error comes first.
    ("abs(nosuch)", None, unsupported("nosuch")),
]


@pytest.mark.parametrize("script, payload, expected", CASES)
def test_number_builtins(strict, script, payload, expected):
    check(strict, script, payload, expected)


def test_asin_outside_its_domain_is_the_nan_marker(strict):
    assert math.isnan(strict.execute("asin(2)", None))
    assert strict.execute("typeOf(asin(2))", None) == "Number"


def test_random_is_a_fraction(strict):
    value = strict.execute("random()", None)
    assert isinstance(value, (int, float)) and 0 <= value < 1


def test_random_int_stays_below_its_bound(strict):
    values = [strict.execute("randomInt(1000)", None) for _ in range(20)]
    assert all(isinstance(v, int) and 0 <= v < 1000 for v in values)
    assert strict.execute("randomInt(0)", None) == 0


def test_uuid_has_the_version_four_layout(strict):
    text = strict.execute("uuid()", None)
    assert re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", text), text
