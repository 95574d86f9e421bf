"""The as coercions: each target, options, metadata and the exact error texts."""

import pytest

from evaluation import check, parse_error, unsupported


def wrapped(value, metadata):
    """A value carrying metadata reaches Python as the value alone; scripts
    read the metadata with `.^` (see the metadata cases)."""
    return value


CASES = [
    # Number
    ('"5" as Number', 5),
    ('"5.0" as Number', 5),
    ('"007" as Number', 7),
    ('"+5" as Number', 5),
    ('"2.50" as Number', 2.5),
    ('"1e3" as Number', 1000),
    ('"2020-01-01T00:00:00Z" as Number', 1577836800),
    ('"2020-01-01T01:00:00+01:00" as Number', 1577836800),
    ('"2020-01-01T00:00:00.999Z" as Number', 1577836800),
    ("true as Number", 1),
    ("null as Number", None),
    ("12.50 as Number", 12.5),
    ('"P1Y14M" as Number {unit: "years"}', 2),
    ('"P1Y14M" as Number {unit: "months"}', 26),
    ('"PT2H" as Number {unit: "minutes"}', 120),
    ('"7" as Number {unit: "weeks"}', 7),
    ('"2020-01-02" as Number {unit: "days"}', 18263),
    ('"2020-01-01T00:00:01Z" as Number {unit: "millis"}', 1577836801000),
    # Boolean
    ("0 as Boolean", False),
    ("-0.0 as Boolean", False),
    ("2.5 as Boolean", True),
    ('"TRUE" as Boolean', True),
    ('"fAlSe" as Boolean', False),
    ('"" as Boolean', False),
    ("null as Boolean", None),
    # Binary
    ("65 as Binary", b"A"),
    ('"hé" as Binary', "hé".encode()),
    ("null as Binary", None),
    # String
    ("null as String", None),
    ("12 as String", "12"),
    ('12 as String {class: "a"}', wrapped(12, {"class": "a"})),
    ('12 as String {locale: "en"}', "12"),
    # Key, Uri, Regex
    ("null as Key", ""),
    ("12 as Uri", "12"),
    # Date
    ('"2020-01-05" as Date', "2020-01-05"),
    ('"2020-01-05T10:00:00" as Date', "2020-01-05"),
    ("null as Date", None),
    ('"05-01-2020" as Date {format: "dd-MM-yyyy"}', wrapped("2020-01-05", {"format": "dd-MM-yyyy"})),
    ('"31-12-2020" as Date {format: "dd-MM-yyyy", class: "x", locale: "es"}',
     wrapped("2020-12-31", {"class": "x", "format": "dd-MM-yyyy", "locale": "es"})),
    ('("05-01-2020" as Date {format: "dd-MM-yyyy"}).^format', "dd-MM-yyyy"),
    ('("31-12-2020" as Date {format: "dd-MM-yyyy", class: "x", locale: "es"}).^locale', "es"),
    ('(12 as String {class: "a"}).^class', "a"),
    ('"05-Jan-21" as Date {format: "dd-MMM-yy"} as String', "2021-01-05"),
    ('"05-jan.-21" as Date {format: "dd-MMM-yy"} as String', "2021-01-05"),
    # Time, LocalTime
    ('"2020-01-05T10:15:00Z" as Time', "10:15:00Z"),
    # A local time takes "Z" as a Time; a zoned one drops its zone as a
    # LocalTime; a time without seconds has ":00".
    ('"10:15" as Time', "10:15:00Z"),
    ('"10:15+01:00" as Time', "10:15:00+01:00"),
    ('"10:15+01:00" as LocalTime', "10:15:00"),
    # DateTime, LocalDateTime
    ('"202001051015" as DateTime {format: "uuuuMMddHHmm"}', "2020-01-05T10:15:00Z"),
    ('"12/31/2020 12:30:00 AM" as LocalDateTime {format: "M/dd/uuuu h:mm:ss a"}', "2020-12-31T00:30:00"),
    ('"1/5/2020 3:04:05 PM" as DateTime {format: "M/dd/uuuu h:mm:ss a"}', "2020-01-05T15:04:05Z"),
    ('"2020-01-05T10:15:00Z" as DateTime', "2020-01-05T10:15:00Z"),
    # Period
    ('"P1Y2M" as Period', "P1Y2M"),
    # Array form: values untouched.
    ('[1, "a"] as Array<Number>', [1, "a"]),
    ("null as Array<String>", None),
    # What follows the type: "++", comparisons, another "as", matches.
    ('1 as String ++ "x"', "1x"),
    ('"3" as Number > 2', True),
    ('"3" as Number as String', "3"),
    # A decimal text's Number is written with its own digits, less the zeros
    # that say nothing, up to where the writer turns to an exponent.
    ('["-0.0", "0.00001", "0.000001", "007.50", "-00.5", "0.10", "99999999999999.9", '
     '"12345678901234.56"] map ($ as Number as String)',
     ["0", "0.00001", "1e-6", "7.5", "-0.5", "0.1", "99999999999999.9", "12345678901234.56"]),
    ('12 as String matches /\\d+/', True),
    # Type aliases are expanded first.
    ('"5" as Num', 5),
]


@pytest.mark.parametrize("script, expected", CASES)
def test_coercion(strict, script, expected):
    check(strict, "type Num = Number\n---\n" + script, None, expected)


# A Number from the caller (a small one, one packed with the call's texts, a
# float, a literal) becomes a String with its exact text, which then acts as
# any String: grown, measured, used as a key, typed, compared.
NUMBERS_AS_STRING = [
    ('payload map ($ as String)', ["7", "5000", "12345678901234567890123", "2.5", "-0.0"]),
    ('payload map (($ as String) ++ "x")', ["7x", "5000x", "12345678901234567890123x", "2.5x", "-0.0x"]),
    ('payload map typeOf($ as String)', ["String"] * 5),
    ('payload map sizeOf($ as String)', [1, 4, 23, 3, 4]),
    ('{(payload[1] as String): 1}["5000"]', 1),
    ('(payload[1] as String) == "5000"', True),
    ('[12.50 as String, 12.50 as String ++ "0"]', ["12.50", "12.500"]),
    # Growing the String leaves the Number whose text it took as it was.
    ('do { var n = payload[1] * 3 --- [(n as String) ++ "x", n, n + 1] }', ["15000x", 15000, 15001]),
    ('payload reduce ((n, acc = "") -> acc ++ (n as String))', "7" "5000" "12345678901234567890123" "2.5" "-0.0"),
]


@pytest.mark.parametrize("script, expected", NUMBERS_AS_STRING)
def test_numbers_as_strings_keep_their_text(strict, script, expected):
    check(strict, script, [7, 5000, 12345678901234567890123, 2.5, -0.0], expected)


ERRORS = [
    ("[1] as Number", unsupported("cannot coerce Array [Number(1)] to Number")),
    ('"yes" as Boolean', unsupported("cannot coerce string 'yes' to Boolean")),
    ("{} as Boolean", unsupported("cannot coerce Object {} to Boolean")),
    ("256 as Binary", unsupported("cannot coerce 256 to Binary")),
    ("1.0 as Binary", unsupported("cannot coerce 1.0 to Binary")),
    ("true as Binary", unsupported("cannot coerce Bool(true) to Binary")),
    ('"x" as Array<String>', unsupported('cannot coerce String("x") to Array<String>')),
    ("1 as Object", unsupported("coercion as Object")),
    # Options right after the name read as they do after a blank.
    ("1 as Date{format: 'x'}", unsupported("cannot coerce Number(1) to Date")),
    ("1 as Map<String>", unsupported("coercion as Map<String>")),
    ("1 as Date {format: 'dd-MM-yyyy'", parse_error("invalid coercion options Date {format: 'dd-MM-yyyy'")),
    ("1 as Date", unsupported("cannot coerce Number(1) to Date")),
    ('"2020/01/05" as Date', unsupported("cannot coerce string '2020/01/05' to Date")),
    ('"20200105101x" as DateTime {format: "uuuuMMddHHmm"}',
     unsupported("cannot coerce string '20200105101x' to DateTime with format 'uuuuMMddHHmm'")),
    ('"" as Time', unsupported("cannot coerce string '' to Time")),
    ('"2020-01-05" as LocalDateTime', unsupported("cannot coerce string '2020-01-05' to LocalDateTime")),
    ('"x" as Period', unsupported("cannot coerce string 'x' to Period")),
    ("5 as Period", unsupported("cannot coerce 5 to Period")),
]


@pytest.mark.parametrize("script, expected", ERRORS)
def test_coercion_errors(strict, script, expected):
    check(strict, script, None, expected)


def raw_error(runtime, expression):
    """The engine's own error text: the binding cans some coercion messages."""
    record = runtime.execute('{"success": false} orElseTry ' + expression, None)
    assert record["success"] is False, record
    return record["error"]["message"]


@pytest.mark.parametrize(
    "expression, message",
    [
        ('"2020-01-01T00:00:00" as Number', "cannot coerce string '2020-01-01T00:00:00' to Number"),
        ('"12a" as Number', "cannot coerce string '12a' to Number"),
        ('" 1" as Number', "cannot coerce string ' 1' to Number"),
    ],
)
def test_number_coercion_messages(strict, expression, message):
    assert raw_error(strict, expression).endswith(message)


def test_non_finite_number_texts_fail_as_invalid_json(strict):
    assert raw_error(strict, '"nan" as Number').endswith("NaN")
    assert raw_error(strict, '"-infinity" as Number').endswith("-inf")


def date_chain(count):
    return '"2020-01-05" as ' + " as ".join(["Date"] * count)


@pytest.mark.parametrize(
    "script, expected",
    [
        # A long chain of dates coerced again (it crashed the process) applies
        # one type after another without nesting, quickly, as a short one does.
        (date_chain(1500), "2020-01-05"),
        (date_chain(100000), "2020-01-05"),
    ],
)
def test_chains_of_date_coercions_are_bounded(strict, script, expected):
    check(strict, script, None, expected)


# ---- What follows a type ----------------------------------------------------------------

# The type of `as` is a name with its type arguments and options (or several
# joined by "|"); the rest of the expression applies to the coerced value with
# the usual operator order, exactly as with the coercion in parentheses.
RECORD = {"amount": 12.5, "currency": "EUR", "from": "2", "to": "4", "year": 2024,
          "stamp": "2024-01-05T10:00:00+02:00", "rows": [{"a": 1, "b": "x"}, {"a": 2, "b": "y"}]}

AFTER_THE_TYPE = [
    ('payload.amount as String {format: "0.00"} ++ " " ++ payload.currency',
     '(payload.amount as String {format: "0.00"}) ++ " " ++ payload.currency', "12.50 EUR"),
    ('"7" as String ++ "-" ++ "1"', '("7" as String) ++ "-" ++ "1"', "7-1"),
    ('"10" as Number mod 3', '("10" as Number) mod 3', 1),
    ('("4" as Number mod 2) == 0', '(("4" as Number) mod 2) == 0', True),
    ('"5" as Number pow 2', '("5" as Number) pow 2', 25),
    ("payload.from as Number to payload.to as Number",
     "(payload.from as Number) to (payload.to as Number)", [2, 3, 4]),
    # Names "from" and "to": a "to" with nothing on its left is a name, not the range.
    ("do {\n  var from = payload.from\n  var to = payload.to\n  ---\n  from as Number to to as Number\n}",
     "do {\n  var from = payload.from\n  var to = payload.to\n  ---\n  (from as Number) to (to as Number)\n}",
     [2, 3, 4]),
    ("do {\n  var to = 2\n  ---\n  [1, 2, 3, 4][0 to to]\n}", "do {\n  var to = 2\n  ---\n  [1, 2, 3, 4][0 to (to)]\n}",
     [1, 2, 3]),
    ('payload.year as String startsWith "20"', '(payload.year as String) startsWith "20"', True),
    ('payload.year as String contains "02"', '(payload.year as String) contains "02"', True),
    ('"a,b,c" as String splitBy ","', '("a,b,c" as String) splitBy ","', ["a", "b", "c"]),
    ('payload.stamp as DateTime >> "UTC"', '(payload.stamp as DateTime) >> "UTC"',
     "2024-01-05T08:00:00.000Z"),
    ('"abc" as String matches /a.c/', '("abc" as String) matches /a.c/', True),
    ('"abc" as String match /(a)bc/', '("abc" as String) match /(a)bc/', ["abc", "a"]),
    ('"3" as Number is Number', '("3" as Number) is Number', True),
    ('"5" as Number >= 5', '("5" as Number) >= 5', True),
    # Alternatives, type arguments (closing with ">>") and chains.
    ('"x" as String | Number ++ "y"', '("x" as String | Number) ++ "y"', "xy"),
    ("[[1]] as Array<Array<Number>> ++ [2]", "([[1]] as Array<Array<Number>>) ++ [2]", [[1], 2]),
    ('"3" as Number as String ++ "x"', '(("3" as Number) as String) ++ "x"', "3x"),
    ('"05-01-2020" as Date {format: "dd-MM-yyyy"} as String ++ "!"',
     '("05-01-2020" as Date {format: "dd-MM-yyyy"} as String) ++ "!"', "2020-01-05!"),
    # Options written right after the name, without a blank.
    ('payload.amount as String{format: "0.00"} ++ "!"', '(payload.amount as String {format: "0.00"}) ++ "!"', "12.50!"),
    ('"05-01-2020" as Date{format: "dd-MM-yyyy"}', '("05-01-2020" as Date {format: "dd-MM-yyyy"})', "2020-01-05"),
    # Neighbours: the looser forms keep the whole coercion as their operand.
    ("null as Number default 0", "(null as Number) default 0", 0),
    ('"5" as Number match { case n is Number -> n + 1 else -> 0 }',
     '("5" as Number) match { case n is Number -> n + 1 else -> 0 }', 6),
    ('if (true) "5" as Number + 1 else 0', 'if (true) ("5" as Number) + 1 else 0', 6),
    ('1 + "5" as Number * 2', '1 + ("5" as Number) * 2', 11),
    # Inside lambda bodies, planned or evaluated.
    ('["1", "2", "3"] map ($ as Number mod 2)', '["1", "2", "3"] map (($ as Number) mod 2)', [1, 0, 1]),
    ('["1", "2"] filter ((x) -> x as Number > 1)', '["1", "2"] filter ((x) -> (x as Number) > 1)', ["2"]),
    ('payload.rows map ((r) -> r.a as String ++ "-" ++ r.b)',
     'payload.rows map ((r) -> (r.a as String) ++ "-" ++ r.b)', ["1-x", "2-y"]),
    ('payload.rows reduce ((r, acc = 0) -> acc + r.a as String as Number)',
     'payload.rows reduce ((r, acc = 0) -> acc + ((r.a as String) as Number))', 3),
    ('{total: payload.amount as String ++ payload.currency}',
     '{total: (payload.amount as String) ++ payload.currency}', {"total": "12.5EUR"}),
]


@pytest.mark.parametrize("script, parenthesised, expected", AFTER_THE_TYPE)
def test_the_type_of_as_ends_where_an_operator_begins(strict, script, parenthesised, expected):
    check(strict, script, RECORD, expected)
    check(strict, parenthesised, RECORD, expected)


@pytest.mark.parametrize(
    "script, message",
    [
        ('"7" as String foo', "unexpected foo after type String"),
        ('"7" as String [0]', "unexpected [0] after type String"),
        ('"7" as String {format: "0"} x ++ "y"', 'unexpected x after type String {format: "0"}'),
        ('"7" as Number | String .x', "unexpected .x after type Number | String"),
        ('["7"] map ($ as Number 1)', "unexpected 1 after type Number"),
        ('"7" as (String)', "expected a type after as, found (String)"),
        ('"7" as', "missing type after as"),
        ('"7" as String as', "missing type after as"),
    ],
)
def test_text_after_a_type_that_no_operator_begins_is_refused(strict, script, message):
    check(strict, script, None, parse_error(message))


# A type path after `as` is part of the type: the alias is expanded and
# followed field by field before the coercion, wherever the `as` stands.
TYPES = "%dw 2.0\ntype User = {name: String, age: {years: Number}}\ntype Box<T> = {value: T}\ntype Rec = {id: Number}\ntype Name = String\n"
TYPE_PATHS = [
    ('"5" as User.age.years', 5),
    ('"5" as Box<Number>.value', 5),
    ('"7" as Rec.id + 1', 8),
    ('"7" as Rec.id as String ++ "!"', "7!"),
    ('1 + "7" as Rec.id * 2', 15),
    ('12 as User.name', "12"),
    ('"12.5" as User.age.years {unit: "years"}', 12.5),
    ('"5" as User.age.years default 0', 5),
    ('"5" as User.age.years | Null', 5),
    ('["1", "2"] map ($ as Rec.id + 1)', [2, 3]),
    ('["1", "2"] map ((x) -> x as Box<Number>.value)', [1, 2]),
    ('{a: "3" as Rec.id, b: 4 as User.name}', {"a": 3, "b": "4"}),
    ('do { var n = "6" as Rec.id --- n * 2 }', 12),
    ('"4" match { case s is String -> s as Rec.id + 1, else -> 0 }', 5),
    ('{a: "1"} update { case x at .a -> x as Rec.id + 1 }', {"a": 2}),
    # A path on a non-object type or to a missing field is no type.
    ("12 as Name.length", unsupported("coercion as String.length")),
    ('"5" as User.missing', unsupported("coercion as {name: String, age: {years: Number}}.missing")),
    ('"5" as String.length', unsupported("coercion as String.length")),
    # Neighbours keep their answers.
    ('"5" as Number', 5),
    ('"5" as Box<Number>', unsupported("coercion as {value: Number}")),
    ('"5" as Rec.id.x', unsupported("coercion as {id: Number}.id.x")),
    ('"7" as Number | String .x', parse_error("unexpected .x after type Number | String")),
    ('"7" as User .age', parse_error("unexpected .age after type User")),
]


@pytest.mark.parametrize("script, expected", TYPE_PATHS)
def test_type_paths_after_as(strict, script, expected):
    check(strict, TYPES + "---\n" + script, None, expected)


def test_type_paths_in_header_functions(strict):
    script = TYPES + 'fun age(s) = s as User.age.years + 1\n---\n[age("5"), age("6")]'
    check(strict, script, None, [6, 7])


# A plain decimal text keeps its own digits as a Number; the same text with an
# exponent is read through its double and written back. Both must agree on
# the Number's text, its type and the value Python receives.
@pytest.mark.parametrize("text", [
    "12.30", "-0.5", "0.00001", "0.000001", "000.5", "-12.000", "1.5", "0.1", "-00.0250",
    "123456789012.345", "12345678901234.5", "1234567890123.456", "9007199254740.993",
    "0.1000000000000", "99999999999999.9",
])
def test_plain_decimal_texts_read_as_their_double(strict, text):
    header = "%dw 2.0\noutput application/json\n---\n"
    plain = f'"{text}" as Number'
    through_double = f'("{text}" ++ "e0") as Number'
    show = "[{n}, {n} as String, typeOf({n})]"
    assert (strict.execute(header + show.format(n=f"({plain})"), None)
            == strict.execute(header + show.format(n=f"({through_double})"), None))
    assert strict.execute("%dw 2.0\n---\n" + plain, None) == float(text)


# A Number becomes its text without its type being read: numbers from the
# script, from Python and computed ones agree with the same coercion written
# so that its type text is read (empty options), down to the text and what
# later operators make of it.
NUMBER_TEXTS = [
    "1", "-0", "1.50", "1e3", "-2.5E-7", "12345678901234567890", "0.1 + 0.2", "1 / 3",
    "payload.i", "payload.f", "payload.big", "payload.d", "payload.ids[1]", "sizeOf(payload.ids)",
]


@pytest.mark.parametrize("number", NUMBER_TEXTS)
def test_numbers_as_strings_read_their_type_alike(strict, number):
    import decimal
    payload = {"i": 20001, "f": 2.50, "big": 2 ** 70, "d": decimal.Decimal("1.230"), "ids": [7, -3]}
    script = ('do {{\nvar s = ({n}) as String\nvar t = ({n}) as String {{}}\n---\n'
              '[s, s ++ "!", sizeOf(s), s is String, s == t, t] }}').format(n=number)
    result = strict.execute(script, payload)
    assert result[0] == result[5] and result[4] is True and result[3] is True, result
    assert result[1] == result[0] + "!" and result[2] == len(result[0]), result
