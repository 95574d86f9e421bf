"""match expressions: case scanning, the pattern forms, guards and errors."""

import datetime

import pytest

from evaluation import check, parse_error, unsupported

CASES = [
    # Literal patterns, first match wins, no match gives null.
    ('payload match { case 1 -> "a", case 2 -> "b" }', 2, "b"),
    ('payload match { case 1 -> "a", case 2 -> "b" }', 3, None),
    ('payload match { case 1 -> "a" else -> "z" }', 3, "z"),
    ('payload match { case "x" -> 1, case [1, 2] -> 2 }', [1, 2], 2),
    # Bare true, false and null compare instead of binding.
    ("payload match { case true -> 1, case false -> 2, case null -> 3 }", False, 2),
    ("payload match { case true -> 1, case false -> 2, case null -> 3 }", None, 3),
    # Bindings: a bare name, var, name: value.
    ("payload match { case x -> x + 1 }", 4, 5),
    ("payload match { case var v -> [v] }", "s", ["s"]),
    ("payload match { case n: 5 -> n * 2 }", 5, 10),
    ("payload match { case n: 5 -> n * 2 }", 6, None),
    # "n : 5" is not the name form: the pattern is evaluated as an expression.
    ("payload match { case n : 5 -> 1 }", 5, None),
    ("payload match { case n : 5 -> 1 }", {"n": 5}, 1),
    # Guards with when and if; only null and false reject.
    ("payload match { case x when x > 1 -> x, else -> 0 }", 2, 2),
    ("payload match { case x if x > 1 -> x, else -> 0 }", 1, 0),
    ("payload match { case x if null -> 1, else -> 0 }", 1, 0),
    ("payload match { case x if 0 -> 1, else -> 0 }", 1, 1),
    # Type cases.
    ('payload match { case is String -> "s", case is Number -> "n" }', "t", "s"),
    ('payload match { case is String -> "s", case is Number -> "n" }', 1, "n"),
    ("payload match { case s is Number -> s + 1 }", 1, 2),
    ("payload match { case s is Number -> s + 1 }", "1", None),
    ('payload match { case is Date -> "d", else -> "other" }', "2020-01-01", "d"),
    ('payload match { case x is Array<String> -> "arr" }', [1], "arr"),
    # Regex cases bind the groups of the first match.
    ("payload match { case m matches /([a-z]+)-(\\d+)/ -> m }", "ab-12", ["ab-12", "ab", "12"]),
    ("payload match { case m matches /([a-z]+)-(\\d+)/ -> m[2] }", "ab-12", "12"),
    ("payload match { case m matches /(a)|(b)/ -> m }", "b", ["b", None, "b"]),
    ("payload match { case m matches /\\d+/ -> m, else -> \"no\" }", "12a", "no"),
    ("payload match { case m matches /\\d+/ -> m, else -> \"no\" }", None, "no"),
    ("payload match { case m matches /^\\d+$/ -> m }", "42", ["42"]),
    ("payload match { case m matches /^[a-z]+$/ -> m }", "ab", ["ab"]),
    ("payload match { case m matches /^([a-z]+)$/ -> m }", "ab", ["ab", "ab"]),
    ("payload match { case m matches /a{2}/ -> m, else -> \"no\" }", "aa", ["aa"]),
    # The case scope is the caller's scope plus the binding; else sees the caller's.
    ("do { var y = 10 --- payload match { case x -> x + y } }", 1, 11),
    # An else before other cases ends the match there.
    ("payload match { else -> 0, case 1 -> 1 }", 1, 0),
    # A top-level comma ends a case: the rest is dropped.
    ("payload match { case x -> x, 99 }", 7, 7),
    # A parenthesised if/else stays whole.
    ("payload match { case x -> (if (x > 1) 1 else 2) }", 1, 2),
    # Nested match in a body.
    ("payload match { case x -> (x match { case 1 -> \"one\" }) }", 1, "one"),
]


@pytest.mark.parametrize("script, payload, expected", CASES)
def test_match(strict, script, payload, expected):
    check(strict, script, payload, expected)


ERRORS = [
    ("payload match { case 1 }", 1, parse_error("invalid match case case 1")),
    ("payload match { else }", 1, parse_error("invalid match case else")),
    ("payload match { case var 1x -> 1 }", 1, parse_error("invalid match binding 1x")),
    # An else inside a body starts a case of its own without "->".
    ("payload match { case x -> if (x > 1) 1 else 2 }", 1, unsupported("if (x > 1) 1")),
    ("payload match { case 5 -> if (true) 1 else 2 }", 1, parse_error("invalid match case else 2")),
    # Errors of the subject, patterns, guards and bodies pass through.
    ("nope match { case x -> x }", 1, unsupported("nope")),
    ("payload match { case nope + 1 -> 1 }", 1, unsupported("nope")),
    ("payload match { case x when nope -> 1 }", 1, unsupported("nope")),
    ("payload match { case x -> nope }", 1, unsupported("nope")),
    # Cases after the chosen one are never looked at.
    ("payload match { case 1 -> 1, case }", 1, 1),
]


@pytest.mark.parametrize("script, payload, expected", ERRORS)
def test_match_errors(strict, script, payload, expected):
    check(strict, script, payload, expected)


TYPE_TESTS = [
    ('"x" is String | Null', True),
    ("null is String | Null", True),
    ("1 is String | Null", False),
    ('"2020-01-01" is Date', True),
    ('"2020-1-01" is Date', False),
    ('"2020-01-01T10:00:00" is Date', False),
    ('"a" is Key', True),
    ('"a" is CDATA', True),
    ('"a" is CData', False),
    ('"a" is string', False),
    ("1 is Any", True),
    ("null is Any", True),
    ("{} is Object", True),
    ("{} is Object {}", False),
    ('"x" is Stringy', False),
    ('{name: "json", defaultMimeType: "application/json"} is DataFormatDescriptor', True),
    # Brace constraints compare the metadata; the name is tested on the inner value.
    ("(12 as String {class: \"x\"}) is Number {class: 'x'}", True),
    ("(12 as String {class: \"x\"}) is String {class: 'x'}", False),
    ("(12 as String {class: \"x\"}) is Number {class: 'x', b: 'y'}", False),
    ("(12 as String {class: \"x\"}) is Number {\"class\": 'x'}", False),
    ("(12 as String {class: \"x\"}) is Number {class: 'x', n: 1}", True),
    ("{a: 1} is {a: String}", False),
]


@pytest.mark.parametrize("script, expected", TYPE_TESTS)
def test_type_test(strict, script, expected):
    check(strict, script, None, expected)


# Dates, times and zones from every source: `is` holds for exactly the name
# typeOf gives, and `match` picks the case of that name.
TEMPORAL_NAMES = ["DateTime", "LocalDateTime", "Time", "LocalTime", "TimeZone", "Date"]
PYTHON_TEMPORALS = {
    "aware": datetime.datetime(2024, 1, 5, 10, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
    "naive": datetime.datetime(2024, 1, 5, 10, 0),
    "day": datetime.date(2024, 1, 5),
    "clock": datetime.time(10, 0),
    "zoned_clock": datetime.time(10, 0, tzinfo=datetime.timezone.utc),
}

TEMPORAL_TYPES = [
    ("|2024-01-05T10:00:00Z|", "DateTime"),
    ("|2024-01-05T10:00:00.5+02:00|", "DateTime"),
    ("|2024-01-05T10:00:00[Europe/Paris]|", "DateTime"),
    ("now()", "DateTime"),
    ("|2024-01-05T10:00:00Z| + |PT1H|", "DateTime"),
    ('"2024-01-05T10:00:00-03:00" as DateTime', "DateTime"),
    ('"2024-01-05T10:00:00Z"', "DateTime"),
    ("payload.aware", "DateTime"),
    ("|2024-01-05T10:00:00|", "LocalDateTime"),
    ("payload.naive", "LocalDateTime"),
    ("|10:00:00Z|", "Time"),
    ("|10:00:00+02:00|", "Time"),
    ("payload.zoned_clock", "Time"),
    ("|10:00:00|", "LocalTime"),
    ("payload.clock", "LocalTime"),
    ("|-05:00|", "TimeZone"),
    # A date keeps its rule and is no DateTime.
    ("|2024-01-05|", "Date"),
    ("|2024-01-05| + |P1D|", "Date"),
    ("today()", "Date"),
    ("payload.day", "Date"),
    ('"2024-13-45"', "Date"),
    # Texts of no temporal shape.
    ('"10:00"', "String"),
    ('"Z"', "String"),
]


@pytest.mark.parametrize("value, name", TEMPORAL_TYPES)
def test_temporal_type_tests_agree_with_type_of(strict, value, name):
    tests = ", ".join(f"v is {t}" for t in TEMPORAL_NAMES)
    cases = " ".join(f'case is {t} -> "{t}"' for t in TEMPORAL_NAMES)
    script = f"do {{ var v = {value} --- [typeOf(v), {tests}, v match {{ {cases} else -> \"String\" }}] }}"
    expected = [name] + [t == name for t in TEMPORAL_NAMES] + [name]
    check(strict, script, PYTHON_TEMPORALS, expected)
    # The value written in place of the variable.
    check(strict, f"({value}) is {name}", PYTHON_TEMPORALS, True)


@pytest.mark.parametrize(
    "value, name",
    [
        ('"hi" as Binary', "Binary"),
        ("payload", "Binary"),
        # Neighbours: other objects stay Objects and no text is a Binary.
        ("{a: 1}", "Object"),
        ("{}", "Object"),
        ('"hi"', "String"),
    ],
)
def test_binary_type_tests_agree_with_type_of(strict, value, name):
    names = ["Binary", "Object", "String"]
    tests = ", ".join(f"v is {t}" for t in names)
    script = f'do {{ var v = {value} --- [typeOf(v), {tests}, v match {{ case is Binary -> "Binary" else -> "other" }}] }}'
    expected = [name] + [t == name for t in names] + ["Binary" if name == "Binary" else "other"]
    check(strict, script, b"hi", expected)


def test_type_aliases_expand_before_the_test(strict):
    header = "type Id = String | Number\n---\n"
    check(strict, header + "[1 is Id, \"a\" is Id, true is Id]", None, [True, True, False])


def doubling_aliases(levels):
    # Each alias is a union of two copies of the next, so the alternatives
    # double at every level.
    lines = [f"type A{i} = A{i + 1} | A{i + 1}" for i in range(levels)]
    return "\n".join(lines) + f"\ntype A{levels} = String\n---\n"


BOUNDED_TYPE_TESTS = [
    # A long chain of alternatives and aliases that double them end as errors
    # (they crashed or ran for minutes); short ones keep their answer.
    ("1 is " + " | ".join(["String"] * 1000) + " | Number", True),
    ("1 is " + " | ".join(["String"] * 20000), unsupported("type test expands too far")),
    ("1 is " + " | ".join(["String"] * 2100), unsupported("expression nested too deeply")),
    (doubling_aliases(10) + "[1 is A0, \"a\" is A0]", [False, True]),
    (doubling_aliases(40) + "1 is A0", unsupported("type test expands too far")),
    (doubling_aliases(40) + 'payload match { case is A0 -> 1 else -> 2 }',
     unsupported("type test expands too far")),
]


@pytest.mark.parametrize("script, expected", BOUNDED_TYPE_TESTS)
def test_type_tests_are_bounded(strict, script, expected):
    check(strict, script, 1, expected)
