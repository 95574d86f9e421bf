"""The dw::core::Strings built-ins through execute(): case and word forms,
character tests and codes, cutting, padding, wrapping, searching, counting,
splitting, distances and the character lambdas, in call and infix form, with
characters counted as Unicode scalar values, never bytes."""

import pytest

from conftest import UNSUPPORTED_PREFIX
from evaluation import check, unsupported

BOUND = 268435456


def raw_error(runtime, expression):
    """The engine's own Unsupported message, as orElseTry records it (the
    binding replaces coercion messages with a canned text on their way out)."""
    record = runtime.execute('{"success": false} orElseTry ' + expression, None)
    assert record["success"] is False, record
    assert record["error"]["message"].startswith(UNSUPPORTED_PREFIX), record
    return record["error"]["message"][len(UNSUPPORTED_PREFIX):]


# ---- One argument: case, words and inflection -------------------------------------------

UNARY = [
    ("capitalize('hello_world')", "Hello World"),
    ("capitalize('helloWorld')", "Hello World"),
    ("capitalize('HELLO')", "Hello"),
    ("capitalize('hello-world')", "Hello-World"),
    ("capitalize('  a   b ')", "A B"),
    ("capitalize('')", ""),
    ("capitalize(12)", "12"),
    ("capitalize('élan_ßig')", "Élan SSig"),
    ("camelize('customer_first_name')", "customerFirstName"),
    ("camelize('Hello_world')", "helloWorld"),
    ("camelize('_a_b_')", "aB"),
    ("camelize('hello world')", "hello world"),
    ("camelize('')", ""),
    ("camelize('über_öl')", "überÖl"),
    ("underscore('helloWorld')", "hello_world"),
    ("underscore('Hello  World')", "hello_world"),
    ("underscore(' a-b ')", "a_b"),
    ("underscore('a__b')", "a__b"),
    ("underscore('a1B')", "a1_b"),
    ("underscore('éÉ')", "é_é"),
    ("dasherize('helloWorld')", "hello-world"),
    ("dasherize('hello_world')", "hello-world"),
    ("dasherize('Hello\u3000World')", "hello-world"),
    ("singularize('cities')", "city"),
    ("singularize('Boxes')", "Box"),
    ("singularize('churches')", "church"),
    ("singularize('cats')", "cat"),
    ("singularize('glass')", "glass"),
    ("singularize('ies')", "ie"),
    ("singularize('s')", ""),
    ("pluralize('city')", "cities"),
    ("pluralize('day')", "days"),
    ("pluralize('box')", "boxes"),
    ("pluralize('church')", "churches"),
    ("pluralize('cat')", "cats"),
    ("pluralize('cats')", "cats"),
    ("pluralize('glass')", "glasses"),
    ("pluralize('y')", "ys"),
    ("pluralize('')", ""),
    ("ordinalize(1)", "1st"),
    ("ordinalize(2)", "2nd"),
    ("ordinalize(3)", "3rd"),
    ("ordinalize(4)", "4th"),
    ("ordinalize(11)", "11th"),
    ("ordinalize(12)", "12th"),
    ("ordinalize(21)", "21st"),
    ("ordinalize(111)", "111th"),
    ("ordinalize(-1)", "-1st"),
    ("ordinalize(2.9)", "2nd"),
    ('ordinalize("5")', "5th"),
    ("ordinalize(-9223372036854775808)", "-9223372036854775808th"),
    ("words(' a  b\tc ')", ["a", "b", "c"]),
    ("words('x\u00a0y\u2028z')", ["x", "y", "z"]),
    ("words('')", []),
    ("lines('a\\r\\nb\\n')", ["a", "b"]),
    ("lines('a\\n\\nb')", ["a", "", "b"]),
    ("lines('a\\rb')", ["a\rb"]),
    ("lines('')", []),
    ("lines('\\n')", [""]),
    ("lines('\\n\\n')", ["", ""]),
    ("lines('a\\n')", ["a"]),
    ("lines('\\r\\n')", [""]),
    ("collapse('aaabcc')", ["aaa", "b", "cc"]),
    ("collapse('ééa😀😀')", ["éé", "a", "😀😀"]),
    ("collapse('')", []),
]


@pytest.mark.parametrize("script, expected", UNARY)
def test_case_and_word_built_ins(strict, script, expected):
    check(strict, script, None, expected)


# Short ASCII texts are cased byte by byte, all others by the Unicode steps: a
# lead that each built-in drops (white space, or "_" for camelize) makes a text
# long enough for the Unicode steps, so both must give the same result.
ASCII_WORDS = [
    "", "a", "A", "john", "JOHN", "jOhN", "senior_data_engineer", "  john   smith ",
    "helloWorld", "XMLHttpRequest", "a1B2c3D", "1A", "99bottles", "v2Alpha", "__init__",
    "-x-", "_x_", "x-Y", "x_Y", "hello.world", "o'neil mc-donald", "tab\tsep\nline",
    "a\x0bb\x0cc\rd", "a  _ - b", "snake_case-and-kebab case", "ABC_DEF ghi", "a__b",
    "a--b", "a_-b", "trail  ", "%$#@!", "x\x1fy", "a..b", "_-_ -_",
]


@pytest.mark.parametrize("word", ASCII_WORDS)
@pytest.mark.parametrize(
    "name, lead", [("capitalize", " "), ("camelize", "_"), ("dasherize", " "), ("underscore", " ")]
)
def test_short_ascii_texts_case_as_long_ones_do(strict, name, lead, word):
    script = f"%dw 2.0\nimport * from dw::core::Strings\n---\n[{name}(payload.short), {name}(payload.long)]"
    short, long = strict.execute(script, {"short": word, "long": lead * 200 + word})
    assert short == long


@pytest.mark.parametrize(
    "name", ["capitalize", "camelize", "dasherize", "underscore", "pluralize", "singularize",
             "ordinalize", "words", "lines", "collapse", "reverse", "charCode", "fromCharCode"]
)
def test_null_gives_null(strict, name):
    check(strict, f"{name}(null)", None, None)


@pytest.mark.parametrize(
    "script, expected",
    [
        # Values that are not strings are read through their text.
        ("capitalize(true)", "True"),
        ("words([1, 2])", ["[1,2]"]),
        ('collapse({"a": 1})', ["{", '"', "a", '"', ":", "1", "}"]),
        ("reverse([1, 2])", "]2,1["),
    ],
)
def test_other_kinds_are_read_as_their_text(strict, script, expected):
    check(strict, script, None, expected)


def test_ordinalize_reports_coercion_errors(strict):
    assert raw_error(strict, "ordinalize('x')") == "cannot coerce string 'x' to Number"
    assert raw_error(strict, "ordinalize([1])") == "expected numeric value, got Array [Number(1)]"


# ---- One argument: character tests and codes ------------------------------------------------

CHARACTER_TESTS = [
    ("isLowerCase('abc')", True),
    ("isLowerCase('ab c')", False),
    ("isLowerCase('')", False),
    ("isLowerCase('éß')", True),
    ("isLowerCase('a1')", False),
    ("isLowerCase(null)", False),
    ("isUpperCase('ÀB')", True),
    ("isUpperCase('Ab')", False),
    ("isUpperCase(null)", False),
    ("isWhitespace('')", True),
    ("isWhitespace(' \t\u3000')", True),
    ("isWhitespace(' x')", False),
    ("isWhitespace(null)", False),
    ("isAlpha('abc1')", False),
    ("isAlpha('añ日本')", True),
    ("isAlpha('')", False),
    ("isAlpha(null)", False),
    ("isAlphanumeric('abc1')", True),
    ("isAlphanumeric('a²')", True),
    ("isAlphanumeric('a-1')", False),
    ("isAlphanumeric(null)", False),
    ("isNumeric('123')", True),
    ("isNumeric('1.5')", False),
    ("isNumeric(12)", True),
    ("isNumeric(1.5)", True),
    ("isNumeric(true)", False),
    ("isNumeric('²')", True),
    ("isNumeric('٣Ⅻ')", True),
    ("isNumeric('')", False),
    ("isNumeric(null)", False),
    ("isNumeric(['1'])", False),
    ("reverse('abc')", "cba"),
    ("reverse('héllo😀')", "😀olléh"),
    ("reverse('')", ""),
    ("reverse(120)", "021"),
    ("charCode('A')", 65),
    ("charCode('😀x')", 128512),
    ("fromCharCode(65)", "A"),
    ("fromCharCode(233.9)", "é"),
    ("fromCharCode(128512)", "😀"),
]


@pytest.mark.parametrize("script, expected", CHARACTER_TESTS)
def test_character_tests_and_codes(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize(
    "script, message",
    [
        ("charCode('')", "charCode expects a non-empty string"),
        ("fromCharCode(55296)", "invalid char code 55296"),
        ("fromCharCode(1114112)", "invalid char code 1114112"),
        ("fromCharCode(1e20)", "invalid char code 4294967295"),
        ("charCodeAt('abc', 3)", "charCodeAt index out of range"),
        ("charCodeAt('abc', -1)", "charCodeAt index out of range"),
        ("charCodeAt('é', 1)", "charCodeAt index out of range"),
    ],
)
def test_character_code_errors(strict, script, message):
    check(strict, script, None, unsupported(message))


# ---- Two arguments, in call and in infix form -------------------------------------------------

BINARY = [
    ("charCodeAt", "'abc'", "1", 98),
    ("charCodeAt", "'héllo'", "2", 108),
    ("charCodeAt", "'abc'", "1.9", 98),
    ("charCodeAt", "null", "1", None),
    ("first", "'abcd'", "2.7", "ab"),
    ("first", "'abc'", "0", ""),
    ("first", "'ab'", "9", "ab"),
    ("first", "'héllo'", "2", "hé"),
    ("first", "null", "2", None),
    ("last", "'abcd'", "2.2", "bcd"),
    ("last", "'abc'", "-1", ""),
    ("last", "'abc'", "9", "abc"),
    ("last", "'😀é'", "1", "é"),
    ("withMaxSize", "'abc'", "0", "abc"),
    ("withMaxSize", "'abcd'", "2", "ab"),
    ("withMaxSize", "'abcd'", "4", "abcd"),
    ("withMaxSize", "'ééé'", "2", "éé"),
    ("substringEvery", "'abcde'", "2", ["ab", "cd", "e"]),
    ("substringEvery", "'ééé'", "2", ["éé", "é"]),
    ("substringEvery", "'abc'", "0", []),
    ("substringEvery", "''", "2", []),
    ("repeat", "'ab'", "3", "ababab"),
    ("repeat", "'ab'", "0", ""),
    ("repeat", "'é'", "2.9", "éé"),
    ("repeat", "''", "9223372036854775807", ""),
    ("leftPad", "'ab'", "4", "  ab"),
    ("leftPad", "'abc'", "2", "abc"),
    ("leftPad", "5", "3", "  5"),
    ("leftPad", "'é'", "2", " é"),
    ("rightPad", "'ab'", "4", "ab  "),
    ("rightPad", "null", "4", None),
    ("substringBefore", "'a.b.c'", "'.'", "a"),
    ("substringBefore", "'a.b.c'", "'x'", ""),
    ("substringBefore", "'a.b.c'", "''", ""),
    ("substringBefore", "'.b'", "'.'", ""),
    ("substringBefore", "'a.b'", "null", ""),
    ("substringAfter", "'a.b.c'", "'.'", "b.c"),
    ("substringAfter", "'a.b.c'", "'x'", ""),
    ("substringAfter", "'a.b.c'", "''", "a.b.c"),
    ("substringAfter", "'a.b'", "null", "a.b"),
    ("substringBeforeLast", "'a.b.c'", "'.'", "a.b"),
    ("substringBeforeLast", "'a.b.c'", "'x'", ""),
    ("substringBeforeLast", "'a.b.c'", "''", "a.b."),
    ("substringBeforeLast", "'a.bé'", "null", "a.b"),
    ("substringAfterLast", "'a.b.c'", "'.'", "c"),
    ("substringAfterLast", "'a.b.c'", "'x'", ""),
    ("substringAfterLast", "'a.b.c'", "''", None),
    ("substringAfterLast", "'a.b'", "null", None),
    ("wrapWith", "'a'", "\"'\"", "'a'"),
    ("wrapWith", "'a'", "null", "a"),
    ("wrapIfMissing", "\"'a\"", "\"'\"", "'a'"),
    ("wrapIfMissing", "''", "\"'\"", "'"),
    ("wrapIfMissing", "'a'", "''", "a"),
    ("wrapIfMissing", "'xax'", "'x'", "xax"),
    ("unwrap", "\"'a'\"", "\"'\"", "a"),
    ("unwrap", "\"'\"", "\"'\"", "'"),
    ("unwrap", "'abab'", "'ab'", ""),
    ("unwrap", "'ab'", "null", "ab"),
    ("appendIfMissing", "'a.txt'", "'.txt'", "a.txt"),
    ("appendIfMissing", "'a'", "'.txt'", "a.txt"),
    ("prependIfMissing", "'b'", "'a'", "ab"),
    ("prependIfMissing", "'ab'", "'a'", "ab"),
    ("endsWith", "'abc'", "''", True),
    ("endsWith", "'abc'", "'bc'", True),
    ("endsWith", "'abc'", "'b'", False),
    ("endsWith", "null", "'a'", False),
    ("endsWith", "'abc'", "null", True),
    ("endsWith", "123", "23", True),
    ("remove", "'banana'", "'an'", "ba"),
    ("remove", "'banana'", "''", "banana"),
    ("remove", "'banana'", "null", "banana"),
    ("remove", "'ünïcödé'", "'ö'", "ünïcdé"),
    ("countMatches", "'aaaa'", "'aa'", 2),
    ("countMatches", "'aaaa'", "''", 0),
    ("countMatches", "'aaaa'", "null", 0),
    ("countMatches", "null", "'a'", None),
    ("countMatches", "'a1b22'", "'/[0-9]/'", 3),
    ("countMatches", "'a1b22'", "'/[0-9]+/'", 2),
    ("countMatches", "'héé'", "'/é/'", 2),
    ("countMatches", "'ab'", "'//'", 3),
    # A single "/" is plain text.
    ("countMatches", "'a/b/'", "'/'", 2),
    ("splitBy", "'a,b,,c'", "','", ["a", "b", "", "c"]),
    ("splitBy", "',a,'", "','", ["", "a", ""]),
    ("splitBy", "''", "','", [""]),
    ("splitBy", "'abc'", "''", ["a", "b", "c"]),
    ("splitBy", "'hé😀'", "''", ["h", "é", "😀"]),
    ("splitBy", "''", "''", []),
    ("splitBy", "'abc'", "null", ["abc"]),
    ("splitBy", "'a--b'", "'--'", ["a", "b"]),
    ("splitBy", "'/'", "'/'", ["", ""]),
    ("splitBy", "'a1b2'", "'/[0-9]/'", ["a", "b", ""]),
    ("splitBy", "'1a22b'", "'/[0-9]+/'", ["", "a", "b"]),
    ("splitBy", "'aéb'", "'/é/'", ["a", "b"]),
    ("splitBy", "'ab'", "'//'", ["", "a", "b", ""]),
    ("hammingDistance", "'abc'", "'abd'", 1),
    ("hammingDistance", "'ab'", "'abc'", None),
    ("hammingDistance", "'éa'", "'ea'", 1),
    ("hammingDistance", "null", "'a'", None),
    ("hammingDistance", "'a'", "null", None),
    ("levenshteinDistance", "'flaw'", "'lawn'", 2),
    ("levenshteinDistance", "''", "'abc'", 3),
    ("levenshteinDistance", "'kitten'", "'sitting'", 3),
    ("levenshteinDistance", "'same'", "'same'", 0),
    ("levenshteinDistance", "'héllo'", "'hello'", 1),
    ("levenshteinDistance", "'😀'", "'a'", 1),
    ("levenshteinDistance", "null", "'a'", None),
]


@pytest.mark.parametrize("name, left, right, expected", BINARY)
def test_two_argument_built_ins_in_call_form(strict, name, left, right, expected):
    check(strict, f"{name}({left}, {right})", None, expected)


@pytest.mark.parametrize("name, left, right, expected", BINARY)
def test_two_argument_built_ins_in_infix_form(strict, name, left, right, expected):
    check(strict, f"{left} {name} {right}", None, expected)


@pytest.mark.parametrize(
    "script, expected",
    [
        ("splitBy('a.`b.c`.d', '/[.](?=(?:[^`]*`[^`]*`)*[^`]*$)/')", ["a", "`b.c`", "d"]),
        ("splitBy('.a.', '/[.](?=(?:[^`]*`[^`]*`)*[^`]*$)/')", ["", "a", ""]),
        ("splitBy('`.', '/[.](?=(?:[^`]*`[^`]*`)*[^`]*$)/')", ["`."]),
    ],
)
def test_split_by_dots_outside_backticks(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize(
    "script",
    ["countMatches('abc', '/(/')", "splitBy('abc', '/(/')", "'abc' countMatches '/a)/'"],
)
def test_regular_expressions_that_do_not_compile(strict, script):
    message = raw_error(strict, script)
    assert message.startswith("regex pattern /"), message
    assert message.split("/: ", 1)[1], message


@pytest.mark.parametrize(
    "script",
    ["first('abc', 'x')", "last('abc', 'x')", "repeat('a', 'x')", "substringEvery('a', 'x')",
     "leftPad('a', 'x')", "withMaxSize('a', 'x')", "charCodeAt('a', 'x')"],
)
def test_numeric_arguments_report_coercion_errors(strict, script):
    assert raw_error(strict, script) == "cannot coerce string 'x' to Number"


def test_numeric_strings_and_booleans_count(strict):
    check(strict, "[first('abc', '2'), first('abc', true), repeat('ab', '2')]", None, ["ab", "a", "abab"])


# ---- Three arguments -------------------------------------------------------------------------

TERNARY = [
    ("substring('hello', 1, 3)", "el"),
    ("substring('hello', -2, 2)", "he"),
    ("substring('hello', 3, 1)", ""),
    ("substring('hello', 2, 99)", "llo"),
    ("substring('hello', 5, 9)", ""),
    ("substring('héllo😀', 1, 6)", "éllo😀"),
    ("substring('hello', 1.9, 3.9)", "el"),
    ("substring(null, 1, 3)", None),
    ("substring(12345, 1, 3)", "23"),
    ("leftPad('7', 3, '0')", "007"),
    ("leftPad('ab', 5, 'xy')", "xyxab"),
    ("leftPad('ab', 5, '')", "ab"),
    ("leftPad('ab', 4, null)", "  ab"),
    ("leftPad('ab', 5, 'éü')", "éüéab"),
    ("leftPad(7, 3, 0)", "007"),
    ("rightPad('ab', 5, 'xy')", "abxyx"),
    ("rightPad('é', 3, '😀')", "é😀😀"),
    ("rightPad(null, 3, 'x')", None),
    ("replaceAll('aaa', 'aa', 'b')", "ba"),
    ("replaceAll('aaa', '', 'b')", "aaa"),
    ("replaceAll('abc', null, 'x')", "abc"),
    ("replaceAll('abcb', 'b', null)", "ac"),
    ("replaceAll('héhé', 'é', 'ë')", "hëhë"),
    ("replaceAll(null, 'a', 'b')", None),
]


@pytest.mark.parametrize("script, expected", TERNARY)
def test_three_argument_built_ins(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize(
    "script",
    ["substring('abc', 1)", "replaceAll('abc', 'a')", "substring('abc', 1, 2, 3)", "leftPad('a')",
     "reverse('a', 'b')", "isAlpha()"],
)
def test_counts_outside_the_rows_go_to_header_functions(strict, script):
    check(strict, script, None, unsupported(script))


# ---- Bounds ----------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "script, name",
    [
        ("repeat('ab', 1e10)", "repeat"),
        ("repeat('ab', 134217729)", "repeat"),
        ("leftPad('a', 9223372036854775807)", "leftPad"),
        ("rightPad('a', 1e300, 'xyz')", "rightPad"),
        ("'a' leftPad 268435457", "leftPad"),
    ],
)
def test_results_past_the_bound_are_refused(strict, script, name):
    check(strict, script, None, unsupported(f"{name} result exceeds {BOUND} bytes"))


def test_results_up_to_the_bound_are_built(strict):
    # The last character of the padding is there, and nothing after it.
    check(strict, f"charCodeAt(leftPad('', {BOUND}), {BOUND - 1})", None, 32)
    check(strict, f"charCodeAt(rightPad('é', {BOUND // 2}), {BOUND // 2})", None,
          unsupported("charCodeAt index out of range"))


def test_replacements_that_multiply_a_text_are_refused(strict):
    text = "a" * 100000
    script = f"replaceAll(payload, 'a', payload)"
    check(strict, script, text, unsupported(f"replaceAll result exceeds {BOUND} bytes"))


@pytest.mark.parametrize(
    "script, name",
    [
        ("splitBy(payload, '')", "splitBy"),
        ("substringEvery(payload, 1)", "substringEvery"),
        ("payload substringEvery 1.5", "substringEvery"),
    ],
)
def test_piece_arrays_past_the_item_bound_are_refused(strict, script, name):
    check(strict, script, "é" * 10000001, unsupported(f"{name} result exceeds 10000000 items"))


def test_distances_of_long_texts_with_non_ascii_ends(strict):
    payload = {"a": "é" * 300000 + "ab" + "😀" * 300000, "b": "é" * 300000 + "b" + "😀" * 300000}
    check(strict, "levenshteinDistance(payload.a, payload.b)", payload, 1)
    check(strict, "hammingDistance(payload.a, payload.a ++ '')", payload, 0)
    # Characters that share their first byte are still told apart.
    check(strict, "levenshteinDistance('xé', 'xè')", None, 1)
    check(strict, "levenshteinDistance('éa', 'èa')", None, 1)


def test_levenshtein_distance_on_long_texts_is_refused_not_run(strict):
    check(
        strict,
        "levenshteinDistance(payload.a, payload.b)",
        {"a": "x" * 100000, "b": "y" * 100000},
        unsupported("levenshteinDistance of texts of 100000 and 100000 characters exceeds 268435456 steps"),
    )


def test_levenshtein_distance_skips_shared_ends_of_long_texts(strict):
    common = "z" * 200000
    assert strict.execute(
        "levenshteinDistance(payload.a, payload.b)", {"a": common + "ab" + common, "b": common + "ba" + common}
    ) == 2


# ---- Character lambdas --------------------------------------------------------------------------

CHARACTER_LAMBDAS = [
    ("mapString", "'abc'", "upper($)", "ABC"),
    ("mapString", "'straße'", "upper($)", "STRASSE"),
    ("mapString", "'abc'", '(c, i) -> i', "012"),
    ("mapString", "'abc'", '(c) -> c ++ c', "aabbcc"),
    ("mapString", "'abc'", "null", ""),
    ("mapString", "'a😀'", '(c) -> [c]', '["a"]["😀"]'),
    ("mapString", "''", '(c) -> c ++ "x"', ""),
    ("mapString", "null", "nosuch", None),
    ("substringBy", "'a,b,,c'", '$ == ","', ["a", "b", "", "c"]),
    ("substringBy", "',a,'", '$ == ","', ["", "a", ""]),
    ("substringBy", "''", '$ == ","', [""]),
    ("substringBy", "'héllo'", '$ == "l"', ["hé", "", "o"]),
    ("substringBy", "null", "nosuch", None),
    ("someCharacter", "'abc'", '$ == "b"', True),
    ("someCharacter", "'abc'", '$ == "x"', False),
    ("someCharacter", "''", '$ == "b"', False),
    ("someCharacter", "null", "nosuch", False),
    ("everyCharacter", "'aaa'", '$ == "a"', True),
    ("everyCharacter", "'aab'", '$ == "a"', False),
    ("everyCharacter", "''", '$ == "a"', False),
    ("everyCharacter", "null", "nosuch", False),
    ("countCharactersBy", "'banana'", '$ == "a"', 3),
    ("countCharactersBy", "1001", '$ == "1"', 2),
    ("countCharactersBy", "[1, 21]", '$ == "1"', 2),
    ("countCharactersBy", "'a😀b'", '(c, i) -> i == 1', 1),
    ("countCharactersBy", "''", '$ == "a"', 0),
    ("countCharactersBy", "null", "nosuch", None),
    # Truthiness: only null and false count as false.
    ("countCharactersBy", "'abc'", "0", 3),
    ("countCharactersBy", "'abc'", '(c, i) -> if (i == 1) null else ""', 2),
]


@pytest.mark.parametrize("name, text, lambda_text, expected", CHARACTER_LAMBDAS)
def test_character_lambdas_in_call_form(strict, name, text, lambda_text, expected):
    check(strict, f"{name}({text}, {lambda_text})", None, expected)


@pytest.mark.parametrize("name, text, lambda_text, expected", CHARACTER_LAMBDAS)
def test_character_lambdas_in_infix_form(strict, name, text, lambda_text, expected):
    check(strict, f"{text} {name} {lambda_text}", None, expected)


def test_character_lambdas_stop_at_the_deciding_character(strict):
    # A later character would fail; the first decides.
    check(strict, "'ab' someCharacter (c) -> if (c == 'a') true else nosuch", None, True)
    check(strict, "'ab' everyCharacter (c) -> if (c == 'a') false else nosuch", None, False)
    check(strict, "'ab' countCharactersBy (c) -> if (c == 'a') true else nosuch", None, unsupported("nosuch"))


def test_character_lambdas_see_the_callers_scope(strict):
    check(strict, "'x' then (k) -> 'abc' mapString (c) -> c ++ k", None, "axbxcx")


# Built-ins that read a text by position, called once per position of a long
# text: each answer is the one a single call gives.
MIXED = "ab\u00e9\u20ac\U0001f600" * 120


@pytest.mark.parametrize("script, expected", [
    ("(0 to sizeOf(payload) - 1) map charCodeAt(payload, $)", [ord(c) for c in MIXED]),
    ("(0 to sizeOf(payload) - 1) map charCodeAt(payload, 0)", [ord(MIXED[0])] * len(MIXED)),
    ("(0 to sizeOf(payload) - 3) map substring(payload, $, $ + 3)",
     [MIXED[i:i + 3] for i in range(len(MIXED) - 2)]),
    ("[substring(payload, -5, 2), substring(payload, 598, 900), substring(payload, 7, 3)]",
     [MIXED[:2], MIXED[598:], ""]),
    ("(1 to 3) map sizeOf(payload)", [len(MIXED)] * 3),
    ("charCodeAt(payload, sizeOf(payload))", unsupported("charCodeAt index out of range")),
    ("charCodeAt(payload, -1)", unsupported("charCodeAt index out of range")),
])
def test_text_read_by_position_in_a_loop(strict, script, expected):
    check(strict, script, MIXED, expected)
