"""Arithmetic, concatenation, difference, comparison and range operators
through execute(), with the exact number texts of their results."""

import json

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from conftest import UNSUPPORTED_PREFIX

JSON_OUTPUT = "output application/json\n---\n"
CANNED_COERCION = (
    "You called the function '+' with these arguments, but it expects one of these combinations:\n"
    "(Number, Number)\n\nLocation:\nmain (line: 1, column: 1)"
)


def rendered(runtime, expression, payload=None):
    """The compact JSON text of the expression's value: number texts and key order exactly."""
    return runtime.execute(JSON_OUTPUT + expression, payload)


def raw_error(runtime, expression, payload=None):
    """The full display text of the expression's error, as orElseTry records it.

    The binding replaces coercion messages with a canned text on their way to
    Python; the failure record keeps the engine's own text.
    """
    record = runtime.execute('{"success": false} orElseTry ' + expression, payload)
    assert record["success"] is False, record
    assert record["error"]["kind"] == "DataWeaveEvaluationError"
    return record["error"]["message"]


# ---- Numbers: computed as doubles, written back as integers or shortest doubles ----

NUMBER_TEXTS = [
    ("1 + 2", "3"),
    ("1.5 + 1.5", "3"),
    ("6 / 2", "3"),
    ("3.0 * 1", "3"),
    ("10 / 4", "2.5"),
    ("1 / 3", "0.3333333333333333"),
    ("0.1 + 0.2", "0.30000000000000004"),
    ("0.3 - 0.1", "0.19999999999999998"),
    ("7 - 10", "-3"),
    ("2 * 3", "6"),
    ("-0.0 * 1", "0"),
    ("0 * -1", "0"),
    ("123.456 * 1", "123.456"),
    ("1e2 * 1", "100"),
    ("1e16 * 1", "10000000000000000"),
    ("1e19 * 1", "1e+19"),
    ("1e20 * 1", "1e+20"),
    ("-9.3e18 * 1", "-9.3e+18"),
    ("0.00001 * 1", "0.00001"),
    ("0.000001 * 1", "1e-6"),
    ("1.5e-7 * 1", "1.5e-7"),
    ("1e-400 + 0", "0"),
    # 2^63 saturates to the largest integer; -2^63 is exact.
    ("9223372036854775807 + 1", "9223372036854775807"),
    ("9223372036854775808 * 1", "9223372036854775807"),
    ("-9223372036854775808 - 1", "-9223372036854775808"),
    # Whole numbers up to 15 digits add exactly; longer ones go through doubles.
    ("999999999999999 + 999999999999999", "1999999999999998"),
    ("-999999999999999 - 1", "-1000000000000000"),
    ("9007199254740993 + 0", "9007199254740992"),
    ("-0 + 0", "0"),
    ("-0 - 0", "0"),
    ("0 - 5", "-5"),
    # Strings and Booleans are read as numbers.
    ('"1" + "2"', "3"),
    ("true + true", "2"),
    ("false * 5", "0"),
    ('"1.5E+3" * 1', "1500"),
    ('".5" + 0', "0.5"),
    ('"5." + 0', "5"),
    ('0 + "+5"', "5"),
    ('5 - "3"', "2"),
    ('"-2" * "-2"', "4"),
]


@pytest.mark.parametrize("expression, text", NUMBER_TEXTS)
def test_arithmetic_number_texts(strict, expression, text):
    assert rendered(strict, expression) == text


def test_operators_group_to_the_left_and_multiplication_binds_tighter(strict):
    assert strict.execute("10 - 2 - 3", None) == 5
    assert strict.execute("8 / 2 / 2", None) == 2
    assert strict.execute("1 + 2 * 3", None) == 7
    assert strict.execute("(1 + 2) * 3", None) == 9
    assert strict.execute("2 * 3 / 4", None) == 1.5


NON_FINITE = [
    ("1 / 0", "inf"),
    ("(0 - 1) / 0", "-inf"),
    ("0 / 0", "NaN"),
    ("1e308 * 10", "inf"),
    ('"inf" + 0', "inf"),
    ('"-Infinity" * 1', "-inf"),
    ('"nan" + 1', "NaN"),
    ('"1e999" + 0', "inf"),
    # A number literal that is no finite double is refused with its own text.
    ("1e400 + 1", "1e400"),
    ("1 * 1e400", "1e400"),
]


@pytest.mark.parametrize("expression, text", NON_FINITE)
def test_non_finite_results_are_invalid_json_errors(strict, expression, text):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute(expression, None)
    assert str(info.value) == "Invalid JSON value: " + text


COERCION_MESSAGES = [
    ('"a" + 1', "cannot coerce string 'a' to Number"),
    ('" 1" * 1', "cannot coerce string ' 1' to Number"),
    ('1 - "0x10"', "cannot coerce string '0x10' to Number"),
    ('1 / ""', "cannot coerce string '' to Number"),
    ('"1_000" + 0', "cannot coerce string '1_000' to Number"),
    ('"." + 0', "cannot coerce string '.' to Number"),
    ('"1e" + 0', "cannot coerce string '1e' to Number"),
    ('"infinit" + 0', "cannot coerce string 'infinit' to Number"),
    ("null + 1", "expected number, got Null"),
    ("1 * null", "expected number, got Null"),
    ("[1, true] * 2", "expected number, got Array [Number(1), Bool(true)]"),
    ('{"a": "x\\ty"} / 1', 'expected number, got Object {"a": String("x\\ty")}'),
    ("5 - [1]", "expected number, got Array [Number(1)]"),
]


@pytest.mark.parametrize("expression, message", COERCION_MESSAGES)
def test_operands_that_are_no_numbers(strict, expression, message):
    assert raw_error(strict, expression) == UNSUPPORTED_PREFIX + message
    # Python sees the binding's canned coercion text for these.
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute(expression, None)
    assert str(info.value) == CANNED_COERCION


def test_left_operand_error_wins_over_right(strict):
    assert raw_error(strict, '"a" + null') == UNSUPPORTED_PREFIX + "cannot coerce string 'a' to Number"
    assert raw_error(strict, '(1/0) + "a"') == "Invalid JSON value: inf"


# ---- Concatenation and the array and date forms of "+" ----------------------

CONCATENATION = [
    ("[1] + [2]", "[1,[2]]"),
    ("[1] + null", "[1,null]"),
    ('[] + {"a": 1}', '[{"a":1}]'),
    ("[1] ++ [2]", "[1,2]"),
    ("[] ++ []", "[]"),
    ('"a" ++ null', '"a"'),
    ('null ++ "a"', '"a"'),
    ("1 ++ 2", '"12"'),
    ('1.50 ++ ""', '"1.50"'),
    ('true ++ [1, {"a": "x"}]', '"true[1,{\\"a\\":\\"x\\"}]"'),
    ("[1] ++ 2", '"[1]2"'),
    ('{"a": 1, "b": 2} ++ {"a": 3, "c": 4}', '{"a":3,"b":2,"c":4}'),
    ('{"z": 1} ++ {}', '{"z":1}'),
    ("{} ++ {}", "{}"),
    # Objects with repeated keys keep every pair.
    ("{a: 1, a: 2} ++ {b: 3}", '{"a":1,"a":2,"b":3}'),
    ("{b: 3} ++ {a: 1, a: 2}", '{"b":3,"a":1,"a":2}'),
    ("{a: 1, a: 2} ++ {a: 3}", '{"a":1,"a":2,"a":3}'),
    ("{a: 1, a: 2} ++ {b: 3, b: 4}", '{"a":1,"a":2,"b":3,"b":4}'),
    ("do { var m = {a: 1, b: 2, a: 3} --- m ++ m }", '{"a":1,"b":2,"a":3,"a":1,"b":2,"a":3}'),
    ("do { var m = {a: 1, a: 2} --- [m ++ {c: 0}, m] }", '[{"a":1,"a":2,"c":0},{"a":1,"a":2}]'),
    # Texts and numbers join as their texts.
    ('"ab" ++ "cd"', '"abcd"'),
    ('"\u00e9" ++ 1.50 ++ "" ++ -2', '"\\u00e91.50-2"'),
    # A day period added to a date text, either way round.
    ('"2020-01-31" + "P1D"', '"2020-02-01"'),
    ('"P-1D" + "2020-03-01"', '"2020-02-29"'),
    ('"2020-01-31T10:00:00" + "P1D"', '"2020-02-01"'),
    ('"2020-12-31" + "P+1D"', '"2021-01-01"'),
    ('"2021-02-31" + "P0D"', '"2021-03-03"'),
    ('"2019-03-01" + "P-1D"', '"2019-02-28"'),
    ('"0000-01-01" + "P-1D"', '"-001-12-31"'),
    ('"2020-01-01" + "P36524D"', '"2120-01-01"'),
]


@pytest.mark.parametrize("expression, text", CONCATENATION)
def test_concatenation_and_plus(strict, expression, text):
    assert rendered(strict, expression) == text


@pytest.mark.parametrize("period", ["P1W", "PD", "P+D", "P1.5D", "p1D", "P1d", "P1D "])
def test_only_whole_day_periods_shift_a_date_text(strict, period):
    # Anything else is an ordinary sum, which the texts cannot make.
    message = raw_error(strict, f'"2020-01-01" + "{period}"')
    assert message == UNSUPPORTED_PREFIX + "cannot coerce string '2020-01-01' to Number"


def test_huge_day_periods_wrap_without_failing(strict):
    # The calendar arithmetic wraps on 64-bit overflow rather than failing.
    for period in ("P9223372036854775807D", "P-9223372036854775808D"):
        assert isinstance(strict.execute(f'"2020-01-01" + "{period}"', None), str)
    assert raw_error(strict, '"2020-01-01" + "P9223372036854775808D"').endswith(
        "cannot coerce string '2020-01-01' to Number"
    )


# ---- Difference ---------------------------------------------------------------

DIFFERENCE = [
    ('"banana" -- "an"', '"ba"'),
    ('"aaa" -- "aa"', '"a"'),
    ('"abc" -- ""', '"abc"'),
    ('"abc" -- null', '"abc"'),
    ('"a1b1" -- 1', '"ab"'),
    ('"a[1]" -- [1]', '"a"'),
    ('"5" - 3', '"5"'),
    ('"1e400" - 0', '"1e4"'),
    ("[1, 2, 1, 3] -- 1", "[2,3]"),
    ("[1, 2, 3] -- [2, 3]", "[1]"),
    ("[1, 2, 3] - 2", "[1,3]"),
    ("[1, 1.0] -- 1", "[1.0]"),
    ('[1, "1"] -- ["1"]', "[1]"),
    ("[[1], 1] -- [[1]]", "[1]"),
    ('[{"a": 1, "b": 2}] -- {"b": 2, "a": 1}', "[]"),
    ("[] -- [1]", "[]"),
    ("[1, null] -- null", "[1]"),
    ('{"a": 1, "b": 2} -- ["a"]', '{"b":2}'),
    ('{"a": 1, "b": 2} - "a"', '{"b":2}'),
    ('{"a": 1, "b": 2} -- {"b": 0}', '{"a":1}'),
    ('{"1": 1} -- [1]', "{}"),
    ('{"a": 1, "true": 2} -- [true]', '{"a":1}'),
    ('{"a": 1, "null": 2} -- [null]', '{"a":1,"null":2}'),
    ('{"x": 1, "{\\"a\\":1}": 2} -- [{"a": 1}]', '{"x":1}'),
    ('{"b": 1, "a": 2, "c": 3} -- ["a"]', '{"b":1,"c":3}'),
    ('{"a": 1, "b": 2} - "z"', '{"a":1,"b":2}'),
    ('{a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8, i: 9, j: 10} -- ["j", "a", "c", "e", "g", "i", "x", "y", "z"]',
     '{"b":2,"d":4,"f":6,"h":8}'),
    ('{a: |2020-01-01|, b: 1, c: |P1D|} - "b"', '{"a":"2020-01-01","c":"P1D"}'),
    # What is kept is an object like any other: grown, looked up, removed from again.
    ('(({a: 1, b: 2, c: 3} - "b") ++ {b: 4, a: 5}).b', "4"),
    ('(({a: 1, b: 2, c: 3} - "b") ++ {b: 4}) - "a"', '{"c":3,"b":4}'),
    # Every pair of a removed key goes; the others keep their repeats.
    ('{a: 1, a: 2} -- ["a"]', '{}'),
    ('{a: 1, b: 2, a: 3, c: 4} -- "b"', '{"a":1,"a":3,"c":4}'),
    ('{a: 1, b: 2} -- {b: 0, b: 1}', '{"a":1}'),
    ("null -- 1", "null"),
    ("null - [1]", "null"),
]


@pytest.mark.parametrize("expression, text", DIFFERENCE)
def test_difference(strict, expression, text):
    assert rendered(strict, expression) == text


def test_array_difference_compares_by_value_in_long_lists(strict):
    # Long removal lists take a hashed path; equality must stay exact there.
    payload = {
        "left": [1, 1.0, "1", [1], {"k": [1, 2]}, {"k": [2, 1]}, None, True, 1, "x"] * 3,
        "right": [1, "x", {"k": [1, 2]}, None, False, 2, 3, 4],
    }
    expected = [1.0, "1", [1], {"k": [2, 1]}, True] * 3
    assert strict.execute("payload.left -- payload.right", payload) == expected


DIFFERENCE_ERRORS = [
    ("5 -- 1", "difference between Number(5) and Number(1)"),
    ("true - 1", "difference between Bool(true) and Number(1)"),
    ('false -- "a"', 'difference between Bool(false) and String("a")'),
    ('{"a": 1} -- 1', "object difference with Number(1)"),
    ('{"a": 1} - true', "object difference with Bool(true)"),
    ('{"a": 1} -- null', "object difference with Null"),
]


@pytest.mark.parametrize("expression, message", DIFFERENCE_ERRORS)
def test_difference_errors(strict, expression, message):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute(expression, None)
    assert str(info.value) == UNSUPPORTED_PREFIX + message


def test_difference_keeps_xml_elements_whole_on_its_left(strict):
    # The left of "--" is a raw operand: a selected element keeps its
    # attributes instead of being reduced to its text.
    payload = {"root": {"item": {"@id": "1", "#text": "x"}}}
    assert strict.execute('payload.root.item -- ["@id"]', payload) == {"#text": "x"}


# ---- Comparison -----------------------------------------------------------------

COMPARISONS = [
    ("1 == 1", True),
    ("1 == 1.0", False),
    ("1 != 1.0", True),
    ("1e2 == 100", False),
    ('1 == "1"', False),
    ("true == 1", False),
    ("null == null", True),
    ("null != false", True),
    ('"a" == "a"', True),
    ('{"a": 1, "b": 2} == {"b": 2, "a": 1}', True),
    ('{"a": 1} == {"a": 1, "b": 2}', False),
    ("[1, 2] == [2, 1]", False),
    ('[1, {"a": [null]}] == [1, {"a": [null]}]', True),
    ("{a: 1, a: 2} == {a: 1, a: 2}", True),
    ('"abc" < "abd"', True),
    ('"ab" < "abc"', True),
    ('"abc" > "ab"', True),
    ('"b" >= "b"', True),
    ('"B" < "a"', True),
    ('"\u00e9" > "z"', True),  # bytewise: the UTF-8 lead byte is above every ASCII byte
    ("2 < 10", True),
    ('"2" < "10"', False),
    ("2 > 10", False),
    ("1.0 <= 1", True),
    ("1 >= 1.0", True),
    ("1e2 >= 100", True),
    ("-1 < 0", True),
    ("0.1 + 0.2 > 0.3", True),
    ("1 < 2 == true", True),
    ('"a" ++ "b" == "ab"', True),
]


@pytest.mark.parametrize("expression, expected", COMPARISONS)
def test_comparisons(strict, expression, expected):
    assert strict.execute(expression, None) is expected


ORDERING_ERRORS = [
    ('1 < "2"', 'comparison between Number(1) and String("2")'),
    ('"2" >= 1', 'comparison between String("2") and Number(1)'),
    ("null < 1", "comparison between Null and Number(1)"),
    ("[1] < [2]", "comparison between Array [Number(1)] and Array [Number(2)]"),
    ("true > false", "comparison between Bool(true) and Bool(false)"),
    ('{"a": 1} <= {"a": 1}', 'comparison between Object {"a": Number(1)} and Object {"a": Number(1)}'),
]


@pytest.mark.parametrize("expression, message", ORDERING_ERRORS)
def test_ordering_refuses_mixed_and_structured_values(strict, expression, message):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute(expression, None)
    assert str(info.value) == UNSUPPORTED_PREFIX + message


def test_ordering_a_number_that_is_no_finite_double(strict):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute("1e400 < 1", None)
    assert str(info.value) == "Invalid JSON value: 1e400"
    # Equality compares the texts and never fails.
    assert strict.execute("1e400 == 1e400", None) is True


# ---- Ranges -----------------------------------------------------------------------

RANGES = [
    ("1 to 3", [1, 2, 3]),
    ("3 to 1", [3, 2, 1]),
    ("5 to 1", [5, 4, 3, 2, 1]),
    ("2 to 2", [2]),
    ("1.9 to 3.7", [1, 2, 3]),
    ("-1.5 to 1.5", [-1, 0, 1]),
    ("-3 to -1", [-3, -2, -1]),
    ('"1" to 3', [1, 2, 3]),
    ('"2" to 1.5', [2, 1]),
    ("true to 2", [1, 2]),
    ('"nan" to 1', [0, 1]),
    ("1 + 1 to 2 * 2", [2, 3, 4]),
    ("(1 to 3) ++ [4]", [1, 2, 3, 4]),
    # Bounds beyond the 64-bit range saturate.
    ("9223372036854775806 to 1e19", [9223372036854775807]),
    ("-1e19 to -9223372036854775807", [-9223372036854775808]),
    ("9223372036854774784 to 1e300", [9223372036854774784 + i for i in range(1024)]),
    # Items on both sides of the integers whose texts are laid out once, read
    # as numbers, texts and keys, and kept after the range itself is gone.
    ("4094 to 4097", [4094, 4095, 4096, 4097]),
    ("-1023 to -1026", [-1023, -1024, -1025, -1026]),
    ('(4095 to 4097) map ($ ++ "")', ["4095", "4096", "4097"]),
    ("{((-1025 to -1024) map {($): $ + 1})}", {"-1025": -1024, "-1024": -1023}),
    ("[(1 to 100000)[-1], (1 to 100000)[50000]]", [100000, 50001]),
]


@pytest.mark.parametrize("expression, expected", RANGES)
def test_ranges(strict, expression, expected):
    assert strict.execute(expression, None) == expected


def test_range_items_are_integer_texts(strict):
    assert rendered(strict, "1.9 to 3.7") == "[1,2,3]"
    assert rendered(strict, "-0.5 to 0.5") == "[0]"


RANGE_ERRORS = [
    ('"a" to 3', "cannot coerce string 'a' to Number"),
    ("1 to null", "expected number, got Null"),
    ("{} to 1", "expected number, got Object {}"),
    ("[1] to 3", "expected number, got Array [Number(1)]"),
]


@pytest.mark.parametrize("expression, message", RANGE_ERRORS)
def test_range_bounds_that_are_no_numbers(strict, expression, message):
    assert raw_error(strict, expression) == UNSUPPORTED_PREFIX + message


def test_range_bounds_are_evaluated_before_they_are_coerced(strict):
    assert raw_error(strict, '"x" to (1/0)') == "Invalid JSON value: inf"
    assert raw_error(strict, '1e400 to "x"') == "Invalid JSON value: 1e400"


@pytest.mark.parametrize(
    "expression, shown",
    [
        ("1 to 10000001", "range 1 to 10000001"),
        ("0 to -10000000", "range 0 to -10000000"),
        ("0 to 1e18", "range 0 to 1000000000000000000"),
        ("-1e300 to 1e300", "range -9223372036854775808 to 9223372036854775807"),
    ],
)
def test_ranges_past_ten_million_items_are_refused(strict, expression, shown):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute(expression, None)
    assert str(info.value) == UNSUPPORTED_PREFIX + shown + " exceeds 10000000 items"


def test_a_range_of_exactly_ten_million_items_is_built(strict):
    assert strict.execute("(0 to 9999999)[-1]", None) == 9999999


# Whole numbers and short decimals are read and combined without the general
# double routines where that gives the same double: the results must be the
# doubles' own, at the edges of exactness too.
DOUBLE_CASES = [
    ("94906265 * 94906267", float(94906265) * float(94906267)),
    ("-94906265 * 94906267", float(-94906265) * float(94906267)),
    ("67108864 * 134217728", float(67108864) * float(134217728)),
    ("999999999999999 * 999999999999999", 999999999999999.0 * 999999999999999.0),
    ("123456789012345 * 10", 1234567890123450.0),
    ("1234567890123456 * 3", 1234567890123456.0 * 3),
    ("-0 * 5", 0.0),
    ("0.1 + 0.2", 0.1 + 0.2),
    ("1.15 * 100", 1.15 * 100),
    ("123456789.12345 * 3", 123456789.12345 * 3),
    ("12345678901234.56 + 0", 12345678901234.56),
    ("0.000001 * 3", 0.000001 * 3),
    ("-7 mod 2", -1.0),
    ("7 mod -2", 1.0),
    ("-8 mod 4", 0.0),
    ("123456789012345 mod 1000", 345.0),
    ("9007199254740993 mod 10", 9007199254740992.0 % 10),
    ("0.3 mod 0.1", 0.1),
]


@pytest.mark.parametrize("expression, value", DOUBLE_CASES)
def test_whole_numbers_combine_as_doubles_do(strict, expression, value):
    text = rendered(strict, expression)
    assert float(text) == value
    # A whole double within the 64-bit integers is written as an integer.
    if abs(value) < 2**63:
        assert ("." in text or "e" in text) == (value != int(value))


def test_products_past_exact_integers_round_as_doubles(strict):
    factor = 4503599627370497
    assert json.loads(rendered(strict, f"(1 to 3) map ($ * {factor})")) == [
        int(float(i) * float(factor)) for i in range(1, 4)]


def test_remainder_by_zero_stays_an_error(strict):
    with pytest.raises(DataWeaveEvaluationError):
        strict.execute("5 mod 0", None)
