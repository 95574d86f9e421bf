"""Text and value built-ins of the dispatcher: display text (trim, upper,
lower, fail), the log family, version, sizeOf with its shortcuts, typeOf,
toBoolean, toString, isBlank, the text searches (startsWith, contains, find,
joinBy), the plain array and object built-ins, and the debug form of values
in their messages."""

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from evaluation import check, unsupported

JSON_OUTPUT = "output application/json\n---\n"

META = {"__lorvex_metadata_value": "abc", "__lorvex_metadata": {"k": 1}}
XML_TEXT = {"#text": " hi ", "@id": "1"}
BINARY = {"__lorvex_binary": [1, 2, 3]}
PERIOD = {"__lorvex_period": True, "years": 0, "months": 0, "days": 1, "dateBased": True}

DISPLAY = [
    ("trim(null)", None, None),
    ('trim("  a b \\t")', None, "a b"),
    ("trim(payload)", "\u3000x\u00a0", "x"),
    ("trim(1.50)", None, "1.50"),
    # A text with nothing to trim is shared; what grows from it leaves it as it was.
    ('do { var a = "abc" --- [trim(a) ++ "d", a, trim(a)] }', None, ["abcd", "abc", "abc"]),
    ("payload map (trim($) ++ \"!\")", ["a", " b"], ["a!", "b!"]),
    ('[upper(1.5e2), lower("ÀB"), upper("")]', None, ["1.5E2", "àb", ""]),
    # A text whose case is already as asked is shared in the same way; a
    # Number, a date value or a text past ASCII is still made anew.
    ('do { var a = "a-1@b.c"\nvar b = "A-1@B.C" --- [lower(a) ++ "d", a, upper(b) ++ "e", b] }', None,
     ["a-1@b.cd", "a-1@b.c", "A-1@B.Ce", "A-1@B.C"]),
    ('[lower(12), upper(1e3), lower("abc\u00c9"), upper("ABC\u00e9"), lower("@[`{"), upper("@[`{")]', None,
     ["12", "1E3", "abc\u00e9", "ABC\u00c9", "@[`{", "@[`{"]),
    ("[lower(|2020-01-01|) is String, upper(|10:20|) is Time, upper(|10:20|)]", None,
     [True, False, "10:20:00"]),
    ("trim(true)", None, "true"),
    ("trim(payload)", XML_TEXT, "hi"),
    ("upper(null)", None, "NULL"),
    ('upper("straße")', None, "STRASSE"),
    ("upper(payload)", META, "ABC"),
    ("lower(true)", None, "true"),
    ('lower("ΟΔΟΣ ΑΣ")', None, "οδος ας"),
    ("upper([1])", None, unsupported("cannot coerce Array [Number(1)] to string")),
    ("upper([])", None, unsupported("cannot coerce Array [] to string")),
    ("lower({a: 1})", None, unsupported('cannot coerce Object {"a": Number(1)} to string')),
    ("trim(payload)", {"__lorvex_xml_list": [{"#text": "x"}]}, "x"),
    ("MyModule::myFunc(1.0)", None, "1.0_"),
    ("MyModule::myFunc([])", None, unsupported("cannot coerce Array [] to string")),
    # fail ends with the display text of its argument.
    ('fail("boom")', None, unsupported("boom")),
    ("dw::Runtime::fail(12)", None, unsupported("12")),
    ("fail([1])", None, unsupported("cannot coerce Array [Number(1)] to string")),
    # The log family writes nothing; with two arguments the prefix is never evaluated.
    ("log([1, 2])", None, [1, 2]),
    ("logWarn(nosuch +, 5)", None, 5),
    ("logInfo(\"p\", null)", None, None),
    ("logDebug(1, 2, 3)", None, unsupported("logDebug(1, 2, 3)")),
    ("version()", None, "2.5"),
    ("dw::Runtime::version()", None, "2.5"),
    ("evaluateCompatibilityFlag(nosuch(1))", None, True),
    # Counts the rows do not accept.
    ("trim()", None, unsupported("trim()")),
    ("upper(1, 2)", None, unsupported("upper(1, 2)")),
    ("version(1)", None, unsupported("version(1)")),
    ("fail()", None, unsupported("fail()")),
]

SIZE_OF = [
    # A coercion in the argument is evaluated like any other text.
    ('sizeOf(["1", "2", "3"] map ($ as Number))', None, 3),
    ('sizeOf("123" as Number)', None, 3),
    ("sizeOf(1 to 5)", None, 5),
    ("sizeOf(5 to 1)", None, 5),
    ("sizeOf((0 to 0))", None, 1),
    ("sizeOf(2.9 to 4.1)", None, 3),
    ("sizeOf(-9223372036854775808 to 9223372036854775807)", None,
     unsupported("range size from -9223372036854775808 to 9223372036854775807 exceeds i64")),
    ("sizeOf(0 to 1e300)", None, unsupported("range size from 0 to 9223372036854775807 exceeds i64")),
    ("sizeOf(1 to 9223372036854775807)", None, 9223372036854775807),
    ("sizeOf(nosuch to 3)", None, unsupported("nosuch")),
    ("sizeOf(null)", None, 0),
    ("sizeOf(true)", None, unsupported("sizeOf(Bool(true))")),
    ("sizeOf(100)", None, 3),
    ("sizeOf(-1.5)", None, 4),
    ('sizeOf("héllo")', None, 5),
    ("sizeOf([1, [2, 3]])", None, 2),
    ("sizeOf({a: 1, b: 2})", None, 2),
    ("sizeOf(payload)", BINARY, 3),
    ("sizeOf(payload)", PERIOD, 3),
    ('sizeOf("2020-01-01")', None, 10),
    ("sizeOf(1, 2)", None, unsupported("sizeOf(1, 2)")),
]

TYPES = [
    ("typeOf(null)", None, "Null"),
    ("typeOf(false)", None, "Boolean"),
    ("typeOf(1.0)", None, "Number"),
    ("typeOf([])", None, "Array"),
    ("typeOf({})", None, "Object"),
    ("typeOf(payload)", BINARY, "Binary"),
    ("typeOf(payload)", PERIOD, "Period"),
    ('typeOf("2020-01-01")', None, "Date"),
    # A zone (a trailing "Z", an offset, a bracketed name) makes a Time or a
    # DateTime; without one the value is local.
    ('typeOf("10:20:30Z")', None, "Time"),
    ('typeOf("10:20:30")', None, "LocalTime"),
    ('typeOf("2020-01-01T10:20:30")', None, "LocalDateTime"),
    ('typeOf("2020-01-01T10:20:30.5Z")', None, "DateTime"),
    ('typeOf("2020-01-01T10:20:30[Europe/Paris]")', None, "DateTime"),
    ('typeOf("-05:00")', None, "TimeZone"),
    ('typeOf("Z")', None, "String"),
    ('typeOf("2020-01-01T10:20:30+05:00")', None, "DateTime"),
    ('typeOf("2020-01-01T10:20:3é")', None, "String"),
    ('typeOf("10:20:30.25ZZ")', None, "Time"),
    ('typeOf("10:20:30+05:00")', None, "Time"),
    # An offset after a fraction, or an offset with seconds, is a zone too.
    ('typeOf("10:20:30.5+05:00")', None, "Time"),
    ("typeOf(|10:20:30.5-04:56:02|)", None, "Time"),
    ('typeOf("10:20:30-04:56:02")', None, "Time"),
    ('"10:20:30.5+05:00" is LocalTime', None, False),
    ('typeOf("10:20:3x")', None, "String"),
    ('typeOf("2020-01-01T10:2x:30")', None, "String"),
    ('typeOf("2020-01-01T10:20:30 and more")', None, "LocalDateTime"),
    # Time fields are signed integers; the fraction and fields past the third are not read.
    ('typeOf("+1:20:30")', None, "LocalTime"),
    ('typeOf("10:-1:30")', None, "LocalTime"),
    ('typeOf("10:20:30.")', None, "LocalTime"),
    ('typeOf("10:20:30.5x")', None, "LocalTime"),
    ('typeOf("10:20:30:40")', None, "LocalTime"),
    ('typeOf("2020-01-01T+1:20:30")', None, "LocalDateTime"),
    ('typeOf("1a:20:30")', None, "String"),
    ('typeOf("2020-01-0")', None, "String"),
    ('typeOf("hello")', None, "String"),
    ('toBoolean("TRUE")', None, True),
    ('toBoolean("fAlSe")', None, False),
    ("toBoolean(true)", None, True),
    ('toBoolean(" true")', None, unsupported("cannot coerce string ' true' to Boolean")),
    ("toBoolean(1)", None, unsupported("cannot coerce Number(1) to Boolean")),
    ("toBoolean(null)", None, unsupported("cannot coerce Null to Boolean")),
    ("isBlank(null)", None, True),
    ('isBlank("")', None, True),
    ("isBlank(payload)", " \t\u3000\u2028", True),
    ('isBlank(" a ")', None, False),
    ("isBlank(0)", None, False),
    ("isBlank([])", None, False),
]

TO_STRING = [
    ('toString([1, "a", null])', None, "1a"),
    ("toString([])", None, ""),
    # Integers keep their exact digits, beyond 2^53 and beyond 64 bits.
    ("toString(9007199254740993)", None, "9007199254740993"),
    ("toString(-9007199254740993)", None, "-9007199254740993"),
    ("toString(123456789012345678901234567890)", None, "123456789012345678901234567890"),
    ("toString(payload)", 2**64 + 1, str(2**64 + 1)),
    ("toString(-0)", None, "0"),
    ("toString(9007199254740993) == (9007199254740993 as String)", None, True),
    ("toString(1e21)", None, "1" + "0" * 21),
    ("toString(1e300)", None, "1" + "0" * 300),
    ("toString(0.0000001)", None, "0.0000001"),
    ("toString(-1.5e-7)", None, "-0.00000015"),
    ("toString(1.50)", None, "1.5"),
    ("toString(2.0)", None, "2"),
    ("toString(1e3)", None, "1000"),
    ("toString(1e400)", None, "0"),
    ('toString("/ab+/")', None, "ab+"),
    ('toString("/")', None, "/"),
    ("toString(null)", None, ""),
    ("toString(false)", None, "false"),
    ("toString(payload)", PERIOD, "P1D"),
    ('toString("2020-01-01")', None, "2020-01-01"),
    ('toString({type: "text", subtype: "plain", parameters: {charset: "utf-8"}})', None,
     "text/plain;charset=utf-8"),
    ('toString({type: "text"})', None, '{"type":"text"}'),
]

SEARCHES = [
    ('"abc" startsWith ""', None, True),
    ('null startsWith "a"', None, False),
    ("123 startsWith 12", None, True),
    ('startsWith("abc", null)', None, True),
    ('"abc" contains "b"', None, True),
    ('"abc" contains ""', None, True),
    ('"abc" contains null', None, False),
    ("[1, 2] contains 1.0", None, False),
    ("[1, 2] contains 2", None, True),
    ('{a: 1} contains "a"', None, True),
    ("{a: 1} contains 1", None, True),
    ("{a: 1} contains 2", None, False),
    ("null contains 1", None, False),
    ("5 contains 5", None, unsupported("contains(Number(5), Number(5))")),
    ('true contains "t"', None, unsupported('contains(Bool(true), String("t"))')),
    ('find("abab", "ab")', None, [0, 2]),
    ('find("aaa", "aa")', None, [0]),
    ('find("héllo", "l")', None, [2, 3]),
    ('find("ab", "")', None, [0, 1, 2]),
    ('find("ab", null)', None, []),
    ("find([1, 2, 1], 1)", None, [0, 2]),
    ("find([1.0], 1)", None, []),
    ("find(null, 1)", None, []),
    ("find(true, 1)", None, unsupported("find(Bool(true), Number(1))")),
    ('[1, null, "x"] joinBy "-"', None, "1--x"),
    ('joinBy([], ",")', None, ""),
    ("joinBy([1, 2], null)", None, "12"),
    ('null joinBy ","', None, None),
    ('"a" joinBy ","', None, unsupported('joinBy expects an array, got String("a")')),
    ("contains([1])", None, unsupported("contains([1])")),
]

VALUES = [
    ("flatten([[1, [2]], 3])", None, [1, [2], 3]),
    ("flatten([])", None, []),
    # Arrays nothing else holds give their items up; shared ones keep theirs.
    ("do {\n  var inner = [2, 3]\n  ---\n  {f: flatten([inner, [4], inner, 5]), inner: inner}\n}", None,
     {"f": [2, 3, 4, 2, 3, 5], "inner": [2, 3]}),
    ("do {\n  var xs = [[1], [2, [3]]]\n  ---\n  {f: flatten(xs), xs: xs}\n}", None,
     {"f": [1, 2, [3]], "xs": [[1], [2, [3]]]}),
    ("do {\n  var a = [1]\n  ---\n  [flatten([[0] ++ a, a, [a]]), a]\n}", None, [[0, 1, 1, [1]], [1]]),
    ("flatten([[1, 2], [3]] map ($ ++ [0]))", None, [1, 2, 0, 3, 0]),
    ("flatten([1, [2], 3])", None, [1, 2, 3]),
    ("flatten(null)", None, None),
    ('flatten("ab")', None, unsupported('flatten(String("ab"))')),
    ('unzip([[1, "a"], [2, "b"]])', None, [[1, 2], ["a", "b"]]),
    ("unzip([[1, 2], [3]])", None, [1, 3]),
    ("unzip([[1], [2]])", None, [[1, 2]]),
    ("unzip([[1, 2], 5, [3, 4]])", None, [[1, 3], [2, 4]]),
    ("unzip([[], [1]])", None, []),
    ('unzip("x")', None, []),
    ('zip([1, 2, 3], ["a", "b"])', None, [[1, "a"], [2, "b"]]),
    ("zip(1, [2])", None, []),
    ("[1] zip [2]", None, [[1, 2]]),
    ('toArray("héllo")', None, ["h", "é", "l", "l", "o"]),
    ("toArray(5)", None, [5]),
    ("toArray({a: 1})", None, [{"a": 1}]),
    ("toArray([1])", None, [1]),
    ("toArray(null)", None, None),
    ("isEmpty(null)", None, True),
    ('isEmpty("")', None, True),
    ("isEmpty({})", None, True),
    ("isEmpty(0)", None, False),
    ("isEmpty(payload)", {"__lorvex_binary": []}, True),
    ("isEmpty(payload)", {"__lorvex_binary": [300]}, False),
    ("keysOf({b: 1, a: 2})", None, ["b", "a"]),
    ("keysOf(null)", None, None),
    ('keysOf("a")', None, unsupported('keysOf(String("a"))')),
    ("namesOf({x: 1})", None, ["x"]),
    ("nameSet([1])", None, unsupported("namesOf(Array [Number(1)])")),
    ("valuesOf({a: 1, b: [2]})", None, [1, [2]]),
    ("valuesOf(1)", None, unsupported("valuesOf(Number(1))")),
    ("mergeWith(null, 5)", None, 5),
    ("mergeWith({a: 1}, null)", None, {"a": 1}),
    ("mergeWith({x: 1, y: 2}, {x: 3})", None, {"y": 2, "x": 3}),
    ("mergeWith({a: 1, b: 2, c: 3}, {a: 0})", None, {"c": 3, "b": 2, "a": 0}),
    ("mergeWith({a: 1, b: 2, c: 3, d: 4}, {b: 0, a: 0})", None, {"c": 3, "d": 4, "b": 0, "a": 0}),
    ("mergeWith([1], {a: 1})", None, unsupported('mergeWith(Array [Number(1)], Object {"a": Number(1)})')),
    ('asExpressionString([{kind: "OBJECT_TYPE", selector: "a"}, {kind: "ARRAY_TYPE", selector: 0}, '
     '{kind: "ATTRIBUTE_TYPE", selector: "id"}, 5, {kind: "OTHER", selector: "z"}])', None, ".a[0].@id"),
    ("asExpressionString([])", None, ""),
    ("asExpressionString(null)", None, unsupported("asExpressionString(Null)")),
]

DEBUG_TEXT = [
    # The debug form as the messages show it: strings quoted with escapes.
    ('keysOf("a\\"b\\\\c\\n\\r\\t")', None, unsupported('keysOf(String("a\\"b\\\\c\\n\\r\\t"))')),
    ("keysOf(1.50)", None, unsupported("keysOf(Number(1.50))")),
    ('keysOf([1, "x", null, false])', None,
     unsupported('keysOf(Array [Number(1), String("x"), Null, Bool(false)])')),
    ('valuesOf([{"k": null}, {}])', None, unsupported('valuesOf(Array [Object {"k": Null}, Object {}])')),
]


@pytest.mark.parametrize("script, payload, expected", DISPLAY + SIZE_OF + TYPES + TO_STRING)
def test_text_builtins(strict, script, payload, expected):
    check(strict, script, payload, expected)


@pytest.mark.parametrize("script, payload, expected", SEARCHES + VALUES + DEBUG_TEXT)
def test_value_builtins(strict, script, payload, expected):
    check(strict, script, payload, expected)


def test_size_of_checks_binary_bytes(strict):
    with pytest.raises(DataWeaveEvaluationError, match=r"^Invalid JSON value: invalid binary byte 256\Z"):
        strict.execute("sizeOf(payload)", {"__lorvex_binary": [1, 256]})
    with pytest.raises(DataWeaveEvaluationError, match=r"^Invalid JSON value: invalid binary marker\Z"):
        strict.execute("sizeOf(payload)", {"__lorvex_binary": "x"})


def test_size_of_range_never_builds_it(strict):
    assert strict.execute("sizeOf(0 to 9000000000000000000)", None) == 9000000000000000001


def test_to_array_refuses_more_than_ten_million_characters(strict):
    with pytest.raises(DataWeaveEvaluationError, match="toArray of 10000001 characters exceeds 10000000 items"):
        strict.execute("toArray(payload)", "a" * 10_000_001)


# Every ASCII character, at every place of an eight-byte word and in texts
# ending inside one, maps as Python maps ASCII; past ASCII the full rules.
CASE_TEXTS = ["".join(chr(c) for c in range(1, 128)),
              *["".join(chr(c) for c in range(start, 128, 9)) for start in range(1, 10)],
              "@AZ[`az{", "a" * 7 + "B", "B" + "a" * 8, "", "x" * 300 + "Y", "\u00e9A", "A" * 20 + "\u00e9"]


@pytest.mark.parametrize("text", CASE_TEXTS)
def test_case_mapping_of_texts(strict, text):
    assert strict.execute("%dw 2.0\n---\n[lower(payload), upper(payload)]", text) == [
        text.lower(), text.upper()]
    out = strict.execute("%dw 2.0\n---\n[payload map lower($.t), payload map upper($.t)]",
                         [{"t": text}, {"t": text[::-1]}])
    assert out == [[text.lower(), text[::-1].lower()], [text.upper(), text[::-1].upper()]]
