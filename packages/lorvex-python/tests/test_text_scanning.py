"""Scripts that the text scanners used to misread or swallow, with the
neighbouring scripts whose reading must not change."""

import datetime

import pytest

from evaluation import check, parse_error, unsupported

UNION_MATCH = 'payload match { case is String | Number -> "sn", case is Boolean -> "b", else -> "o" }'
REGEX_GUARD = "payload match { case x if x contains /(a|b)/ -> 1 else -> 2 }"
LITERAL_CASES = 'payload match { case |2020-01-01| -> "d", case |2021-01-01| -> "e", else -> "o" }'
QUOTED_CASES = "payload match { case \"a|b\" -> 1, case 'c/d' -> 2, else -> 3 }"

# In a case block, "|" opens a date literal only where an operand begins, and
# a regex literal is skipped whole.
MATCH_CASES = [
    (UNION_MATCH, 1, "sn"),
    (UNION_MATCH, "t", "sn"),
    (UNION_MATCH, True, "b"),
    (UNION_MATCH, [1], "o"),
    ('payload match { case is String|Number -> "sn", else -> "o" }', "t", "sn"),
    ('payload match { case s is String | Null -> "s", case n is Number -> n + 1 }', 2, 3),
    (REGEX_GUARD, "xbz", 1),
    (REGEX_GUARD, "xyz", 2),
    ('payload match { case m matches /(a|b)c/ -> m[1], else -> "no" }', "bc", "b"),
    ('payload match { case m matches /(a|b)c/ -> m[1], else -> "no" }', "dc", "no"),
    ("payload match { case x if x matches /a\\/b|c/ -> 1, else -> 2 }", "a/b", 1),
    # A comma inside a regex does not end the case.
    ("payload match { case x if x matches /a,b/ -> 1, else -> 2 }", "a,b", 1),
    ("payload match { case x if x matches /a,b/ -> 1, else -> 2 }", "ab", 2),
    # Date and period literal cases keep working.
    (LITERAL_CASES, "2021-01-01", "e"),
    (LITERAL_CASES, "2019-01-01", "o"),
    ('|P1D| match { case |P2D| -> "two", case |P1D| -> "one", else -> "o" }', None, "one"),
    ('payload match { case x when x == |2020-01-01| -> "day", else -> "o" }', "2020-01-01", "day"),
    # "/" after an operand divides.
    ('payload match { case x if x / 2 > 1 -> "big", else -> "small" }', 6, "big"),
    ('payload match { case x if x / 2 > 1 -> "big", else -> "small" }', 2, "small"),
    ("payload match { case x -> x / 4 }", 2, 0.5),
    # Quoted texts holding "|" or "/".
    (QUOTED_CASES, "a|b", 1),
    (QUOTED_CASES, "c/d", 2),
    (QUOTED_CASES, "x", 3),
    ('payload match { case x -> x ++ "|2020|", else -> 3 }', "a", "a|2020|"),
]


@pytest.mark.parametrize("script, payload, expected", MATCH_CASES)
def test_bars_and_regexes_in_match(strict, script, payload, expected):
    check(strict, script, payload, expected)


# A selector after a literal's closer selects as it does on a variable that
# holds the same value.
LITERAL_SELECTORS = [
    ("|2020-01-01|.year", "|2020-01-01|", ".year", 2020),
    ("|2020-01-01|.month", "|2020-01-01|", ".month", 1),
    ("|2020-01-01T10:00:00Z|.hour", "|2020-01-01T10:00:00Z|", ".hour", 10),
    ("|P1Y2M|.months", "|P1Y2M|", ".months", 2),
    ("{a: 1}.a", "{a: 1}", ".a", 1),
    ("{a: 1} .a", "{a: 1}", ".a", 1),
    ("{a: 1}.b", "{a: 1}", ".b", None),
    ("{a: {b: 2}}.a.b", "{a: {b: 2}}", ".a.b", 2),
    ("{a: 1}.*a", "{a: 1}", ".*a", [1]),
    ('{"a b": 1}."a b"', '{"a b": 1}', '."a b"', 1),
    ("{a: [1, 2]}.a[1]", "{a: [1, 2]}", ".a[1]", 2),
    ('"abc"[0]', '"abc"', "[0]", "a"),
    ("[1, 2][-1]", "[1, 2]", "[-1]", 2),
    ("[{a: 3}][0].a", "[{a: 3}]", "[0].a", 3),
    # After a string literal.
    ('"abc".key', '"abc"', ".key", None),
    ("'abc'.key", "'abc'", ".key", None),
    ("`abc`.key", "`abc`", ".key", None),
    ('"a.b" .key', '"a.b"', ".key", None),
    ('"abc".key?', '"abc"', ".key?", False),
    ('"abc".key.x', '"abc"', ".key.x", None),
    ('"abc".*key', '"abc"', ".*key", []),
    ('"abc"..x', '"abc"', "..x", []),
    ('"abc"..', '"abc"', "..", []),
    ('"abc"[1 to 2]', '"abc"', "[1 to 2]", "bc"),
    ('"a\\"b".key', '"a\\"b"', ".key", None),
    ('"x$(1 + 1)".key', '"x$(1 + 1)"', ".key", None),
    ('"2020-05-17".year', '"2020-05-17"', ".year", 2020),
    ('"abc".key!', '"abc"', ".key!", unsupported("There is no key named 'key'")),
    ('"abc".', '"abc"', ".", parse_error("empty path segment .")),
    # After the keyword literals.
    ("null.a", "null", ".a", None),
    ("null.a?", "null", ".a?", False),
    ("null .a", "null", ".a", None),
    ("null.a.b", "null", ".a.b", None),
    ("null.*a", "null", ".*a", []),
    ("true.a", "true", ".a", None),
    ("true.a?", "true", ".a?", False),
    ("false.a", "false", ".a", None),
    ('null.a default "none"', "null", '.a default "none"', "none"),
    ('true.a ++ "x"', "true", '.a ++ "x"', "x"),
    ("[null.a, false.b?]", None, None, [None, False]),
]


@pytest.mark.parametrize("script, literal, selector, expected", LITERAL_SELECTORS)
def test_selectors_after_literals(strict, script, literal, selector, expected):
    check(strict, script, None, expected)
    if literal is not None:
        check(strict, f"do {{ var v = {literal} --- v{selector} }}", None, expected)
        check(strict, f"({literal}){selector}", None, expected)


# Neighbours: the literals alone, and operators around a selected literal.
LITERAL_NEIGHBOURS = [
    ("{a: 1}", None, {"a": 1}),
    ("{a: 1}.a + 1", None, 2),
    ("[{a: 1}.a, |2020-01-01|.day]", None, [1, 1]),
    ("{a: 1} ++ {b: 2}", None, {"a": 1, "b": 2}),
    ("1.5", None, 1.5),
    ("payload.a.b", {"a": {"b": 4}}, 4),
    ("(payload).a", {"a": 5}, 5),
    ('"a.b"', None, "a.b"),
    # A text that begins and ends with the same quote stays one string literal.
    ('"abc"."key"', None, 'abc"."key'),
    ('"abc" ++ "d"', None, "abcd"),
    ('"abc".key ++ "d"', None, "d"),
    ('{a: "abc".key, b: 1}', None, {"a": None, "b": 1}),
    ('"abc', None, parse_error('unterminated string literal "abc')),
    ('"ab" ++ "c', None, parse_error('unterminated string literal "c')),
    # Names that begin with a keyword literal are names.
    ("do { var nullable = {a: 1} --- nullable.a }", None, 1),
    ("do { var truth = {a: 2} --- truth.a }", None, 2),
    ("payload.null", {"null": 3}, 3),
    ("payload.true.a", {"true": {"a": 4}}, 4),
    ("null", None, None),
    ("[true, false]", None, [True, False]),
]


@pytest.mark.parametrize("script, payload, expected", LITERAL_NEIGHBOURS)
def test_literal_neighbours(strict, script, payload, expected):
    check(strict, script, payload, expected)


# A quote character may be a bare option value of the output line.
OUTPUT_DIRECTIVES = [
    ("output application/csv quote='\n---\n[{a: \"x,y\", b: 1}]", "a,b\n'x,y',1\n"),
    ("output application/csv quote=\"'\"\n---\n[{a: \"x,y\", b: 1}]", "a,b\n'x,y',1\n"),
    ("output application/csv quote=`\n---\n[{a: \"x,y\"}]", "a\n`x,y`\n"),
    # The declarations after the directive are still read.
    ("output application/csv quote='\nvar x = \"v,w\"\n---\n[{a: x}]", "a\n'v,w'\n"),
    ("%dw 2.0\noutput application/csv quote=' separator=;\n---\n[{a: \"x;y\", b: 1}]", "a;b\n'x;y';1\n"),
    # Other quoted options and quotes elsewhere in the header keep their reading.
    ("output application/csv separator=\";\"\n---\n[{a: \"x;y\", b: 1}]", 'a;b\n"x;y";1\n'),
    ("output application/csv quote=\"'\" header=false\n---\n[{a: \"x,y\", b: 1}]", "'x,y',1\n"),
    ("output application/json indent=2\nvar q = \"a='\"\n---\n{q: q}", '{\n  "q": "a=\'"\n}'),
    ("output application/json\nvar q = 'a\n---\nb'\n---\nq", '"a\\n---\\nb"'),
    # A quoted value with white space is one string, and the header reads on after it.
    ("output application/csv separator=\" \"\nvar x = \"v w\"\n---\n[{a: x, b: 1}]", 'a b\n"v w" 1\n'),
    ("output application/csv separator=' ' quote=\"'\"\n// it's\n---\n[{a: \"x y\"}]", "a\n'x y'\n"),
    ("output application/csv separator=\" \" quote='\nvar x = \"v w\"\n---\n[{a: x}]", "a\n'v w'\n"),
    ("output text/markdown columns=\"b, first name\"\n---\n[{\"first name\": 1, b: 2}]",
     "| b   | first name   |\n|:----|:-------------|\n| 2   | 1            |"),
]


@pytest.mark.parametrize("script, expected", OUTPUT_DIRECTIVES)
def test_bare_quote_in_output_directive(strict, script, expected):
    check(strict, script, None, expected)


# A line of a string that runs over lines is no output line, whatever it reads.
OUTPUT_LINES_IN_STRINGS = [
    ('"x\noutput application/csv"', "x\noutput application/csv"),
    ('%dw 2.0\nvar a = "x\noutput application/csv"\n---\na', "x\noutput application/csv"),
    ("%dw 2.0\nvar a = 'x\n  output application/xml'\n---\na", "x\n  output application/xml"),
    ('%dw 2.0\nvar a = "$("x\noutput application/csv")"\n---\na', "x\noutput application/csv"),
    ('%dw 2.0\noutput application/json\nvar a = "x\noutput application/csv"\n---\na',
     '"x\\noutput application/csv"'),
    ("output application/csv quote=\"'\"\nvar a = 'x\noutput application/json'\n---\n[{a: a}]",
     "a\n'x\noutput application/json'\n"),
    # Neighbours: the first output line outside literals still wins.
    ('%dw 2.0\nvar a = "x"\noutput application/xml\n---\n{a: a}', "<a>x</a>"),
    ('%dw 2.0\n// "\noutput application/xml\n---\n{a: 1}', "<a>1</a>"),
    ("%dw 2.0\ninput payload application/csv quote='\noutput application/xml\n---\n{a: 1}", "<a>1</a>"),
]


@pytest.mark.parametrize("script, expected", OUTPUT_LINES_IN_STRINGS)
def test_output_line_inside_a_string(strict, script, expected):
    check(strict, script, None, expected)


# The result of an object constructor does not depend on whether vars were
# given: an entry the static reading would take otherwise goes the general way.
CONSTRUCTORS = [
    ("{x: payload.a-b}", {"a": 5, "b": 2}, {"x": 3}),
    ("{x: payload.a*b}", {"a": 5, "b": 2}, {"x": 10}),
    ("{x: payload.a/b}", {"a": 6, "b": 2}, {"x": 3}),
    ("{x: payload.a+1}", {"a": 5}, {"x": 6}),
    ("{x: payload.a!=5}", {"a": 5}, {"x": False}),
    ("{x: payload.a, y: upper(payload.b-c)}", {"a": 1, "b": "x", "c": "y"}, {"x": 1, "y": "X"}),
    # Neighbours: plain paths, multi-value steps, defaults.
    ("{x: payload.a, y: payload.c}", {"a": 5}, {"x": 5, "y": None}),
    ("{x: payload.*a}", {"a": 5}, {"x": [5]}),
    ('{x: payload.c default "n"}', {"a": 5}, {"x": "n"}),
    # Errors are the same on both roads.
    ("{x: payload.}", {"a": 5}, parse_error("empty path segment .")),
    ("{x: payload.a-b}", {"a-b": 5}, unsupported("b")),
]


@pytest.mark.parametrize("script, payload, expected", CONSTRUCTORS)
@pytest.mark.parametrize("variables", [None, {"unused": 1}])
def test_constructor_result_ignores_vars(strict, script, payload, expected, variables):
    check(strict, script, payload, expected, vars=variables)


# "++" and comparisons after type arguments split before the coercion.
COERCIONS = [
    ("[1] as Array<Number> ++ [2]", None, [1, 2]),
    ("[1] as Array<Array<Number>> ++ [2]", None, [1, 2]),
    ('payload as Array<String> ++ ["b"]', ["a"], ["a", "b"]),
    ("[[1] as Array<Number> ++ [2], 3]", None, [[1, 2], 3]),
    ("[1] as Array<Number> == [1]", None, True),
    ('"1" as Array<Number> ++ [2]', None, unsupported('cannot coerce String("1") to Array<Number>')),
    # Neighbours.
    ("[1] as Array<Number>", None, [1]),
    ('"5" as Number ++ "x"', None, "5x"),
    ('1 as String ++ "x"', None, "1x"),
    ("payload is Array<Number> and true", [1], True),
    ("[[1], [2]] map (x) -> x ++ [0]", None, [[1, 0], [2, 0]]),
]


@pytest.mark.parametrize("script, payload, expected", COERCIONS)
def test_concat_after_type_arguments(strict, script, payload, expected):
    check(strict, script, payload, expected)


# A union type reads the same with or without blanks around its bars; "{bar}"
# stands for the bar of the union.
UNION_TYPES = [
    ('payload match {{ case is Number{bar}Time -> "nt", else -> "o" }}', 1, "nt"),
    ('payload match {{ case is Number{bar}Time -> "nt", else -> "o" }}', "x", "o"),
    ('payload match {{ case is Time{bar}Number -> |2020-01-01|, else -> |P1D| }}', 1, "2020-01-01"),
    ('payload match {{ case is Time{bar}Number -> |2020-01-01|, else -> |P1D| }}', "x", "P1D"),
    ("payload is Number{bar}Time", 1, True),
    ("payload is Number{bar}Time", "x", False),
    ("payload is Period{bar}String", "x", True),
    ("payload is Array<Number>{bar}Time", [1], True),
    ("payload is Array<Number>{bar}Time", "x", False),
    ("payload is Array<Number>{bar}Period{bar}String", "x", True),
    ("payload as Number{bar}Time", "1", 1),
    ("payload as Time{bar}Number", "10:00:00", "10:00:00Z"),
    ("payload as String{bar}Period", 5, "5"),
    ("%dw 2.0\ntype T = Number{bar}Time\n---\npayload is T", 1, True),
    ("%dw 2.0\ntype T = Number{bar}Time\n---\npayload as T", "2", 2),
    ("%dw 2.0\ntype T1 = Boolean\n---\npayload is Number{bar}T1", True, True),
    ("%dw 2.0\nfun f(x: Number{bar}Time) = x + 1\n---\nf(payload)", 1, 2),
    ("%dw 2.0\nfun f(x: Number{bar}Time): Number{bar}Time = x\n---\nf(payload)", 1, 1),
    ("%dw 2.0\nvar x: Number{bar}Time = payload\n---\nx", 1, 1),
    ("{{a: payload is Number{bar}String, b: 2}}.b", 1, 2),
    ("[{{a: payload is Number{bar}String, b: |2020-01-01|}}][0]", 1, {"a": True, "b": "2020-01-01"}),
    ("{{a: payload is Number{bar}String, b: if (true) |P1D| else 1}}.b", 1, "P1D"),
    (
        "%dw 2.0\nimport * from dw::core::Types\ntype T = Number{bar}Time\n---\n"
        "[isUnionType(T), unionItems(T)]",
        None,
        [True, ["Number", "Time"]],
    ),
]


@pytest.mark.parametrize("bar", ["|", " | "])
@pytest.mark.parametrize("script, payload, expected", UNION_TYPES)
def test_union_types_with_or_without_blanks(strict, script, payload, expected, bar):
    check(strict, script.format(bar=bar), payload, expected)


# Date, time and period literals keep their reading wherever an operand
# begins, after the condition of an "if" included.
TEMPORAL_LITERALS = [
    ("if (payload) |2020-01-01| else |P1D|", True, "2020-01-01"),
    ("if (payload) |2020-01-01| else |P1D|", False, "P1D"),
    ("if (payload) |PT1H| else |10:30:00|", True, "PT1H"),
    ("if (payload) |-P1D| else |+P1D|", True, "-P1D"),
    ("[|2020-01-01|,|P1D|]", None, ["2020-01-01", "P1D"]),
    ("|2020-01-01| + |P1D|", None, datetime.date(2020, 1, 2)),
    ("payload default |2020-01-01|", None, "2020-01-01"),
    ("{a:|2020-01-01|}.a", None, "2020-01-01"),
    ("payload map (x) -> |2020-01-01|", [1], ["2020-01-01"]),
    ('payload match { case |2020-01-01| -> "d", else -> "o" }', "2020-01-01", "d"),
    ('"a|T10:00|b"', None, "a|T10:00|b"),
    ("6 / 2 / 3", None, 1),
]


@pytest.mark.parametrize("script, payload, expected", TEMPORAL_LITERALS)
def test_temporal_literals_keep_their_reading(strict, script, payload, expected):
    check(strict, script, payload, expected)


# Every scanner skips literals alike: a bracket, separator, bar or keyword
# inside a string (its interpolations nested to any depth), a regex or a
# date literal counts for nothing.
INSIDE_LITERALS = [
    # Parentheses around a text whose literal holds one.
    ('("(" ++ payload)', "x", "(x"),
    ('(")" ++ payload)', "x", ")x"),
    ('[1, 2] map ("x)" ++ $)', None, ["x)1", "x)2"]),
    ('[1, 2] map (("(" ++ $) ++ ")")', None, ["(1)", "(2)"]),
    ("((/[(]/))", None, "/[(]/"),
    # Interpolations inside entries, array items, arguments and other strings.
    ('{tags: "$(["a", "b"] joinBy ", ")"}', None, {"tags": "a, b"}),
    ('{tags: "$(["a", "b"] joinBy ", ")", n: 1}', None, {"tags": "a, b", "n": 1}),
    ('["$(["a", "b"] joinBy ", ")", "c"]', None, ["a, b", "c"]),
    ('upper("$(["a", "b"] joinBy ", ")")', None, "A, B"),
    ('"<$("[$(["a", "b"] joinBy ", ")]")>"', None, "<[a, b]>"),
    ('"$(")")"', None, ")"),
    ('"$("(" ++ ")")" ++ "!"', None, "()!"),
    ('{a: "x)" ++ "$(1 + 1)", b: ["(", "]"]}', None, {"a": "x)2", "b": ["(", "]"]}),
    # Regexes and dates holding brackets and separators.
    ('{a: "a(b" splitBy /[(]/, b: 1}', None, {"a": ["a", "b"], "b": 1}),
    ('["x,y"] map ($ splitBy /,/)', None, [["x", "y"]]),
    ('["a{b"] map ((s) -> s replace /[{]/ with "-")', None, ["a-b"]),
    ("{d: |2020-01-01|, e: 1}", None, {"d": "2020-01-01", "e": 1}),
    # Type options holding brackets and bars.
    ('("a" as String {class: "x}|y"}).^class', None, "x}|y"),
    ('{a: "a" as String {class: ")"}, b: 1}', None, {"a": "a", "b": 1}),
    ('[1, 2] map ((x) -> "(" ++ (x as String {format: "0)"}))', None, ["(1)", "(2)"]),
    ('%dw 2.0\nfun f(x) = "(" ++ x\nvar b = 1\n---\n[f(")"), b]', None, ["()", 1]),
    # Neighbours keep their answers.
    ("(1 + 2) * 3", None, 9),
    ("((1))", None, 1),
    ('"a" ++ "(" ++ "b"', None, "a(b"),
    ('"$(1 + 1)"', None, "2"),
    ('"cost: $5"', None, "cost: $5"),
    ('"a\\$(b)"', None, "a$(b)"),
    ('"$(1 + 1" ++ "x"', None, parse_error("unterminated string interpolation")),
]


@pytest.mark.parametrize("script, payload, expected", INSIDE_LITERALS)
def test_brackets_inside_literals(strict, script, payload, expected):
    check(strict, script, payload, expected)


# Header and do-block declarations: a regex, string or interpolation holding
# an unbalanced bracket swallows no later declaration.
DECLARATION_LINES = [
    ('var re = /\\(/\nvar b = 2\n---\n["a(c" splitBy re, b]', [["a", "c"], 2]),
    ('fun f(s) = s splitBy /[(]/\nvar b = 2\n---\nf("a(b") ++ [b]', ["a", "b", 2]),
    ('fun g(s) = s replace /[{]/ with "-"\nvar b = 2\n---\n[g("a{b"), b]', ["a-b", 2]),
    ('var t = "$(["a", "b"] joinBy ", (")"\nvar b = 2\n---\n[t, b]', ["a, (b", 2]),
    ('var s = "$("a" ++ "//(")"\nvar b = 2\n---\n[s, b]', ["a//(", 2]),
    ("var r =\n  /[(]/\nvar b = 2\n---\n[\"a(c\" splitBy r, b]", [["a", "c"], 2]),
    ('var d = |2020-01-01|\nvar b = 2\n---\n[d, b]', ["2020-01-01", 2]),
    # A string that runs over lines holds them as written: a line that
    # begins with a declaration word, blank lines, blanks at either end.
    ('var a = "x\nvar b = 2"\n---\na', "x\nvar b = 2"),
    ("var a = 'x\nfun b() = 2'\n---\na", "x\nfun b() = 2"),
    ("var a = `x\ntype T = String`\n---\na", "x\ntype T = String"),
    ('var a = "$("x\nvar b = 2")"\n---\na', "x\nvar b = 2"),
    ('var a = "x   \n\n   // y\n  z"\nvar b = 2\n---\n[a, b]', ["x   \n\n   // y\n  z", 2]),
    ('var a = "x\n  $(1 +\n 2)"\nvar b = 2\n---\n[a, b]', ["x\n  3", 2]),
    ('fun f(s) = s ++ "\nvar q = 1"\nvar b = 2\n---\n[f("a"), b]', ["a\nvar q = 1", 2]),
    # Neighbours: an open bracket still joins the next lines.
    ("fun f(a,\nb) = a + b\n---\nf(1, 2)", 3),
    ("var o = {\na: 1,\nb: [2,\n3]\n}\n---\no.b", [2, 3]),
    ('var s = "a (" // a comment (\nvar t = 2\n---\n[s, t]', ["a (", 2]),
    ("var x = 6\nvar y = (x\n/ 2)\n---\ny", 3),
    ('var a = "x" // "\nvar b = 2\n---\n[a, b]', ["x", 2]),
    ("var a = \"x\"   \n\n  var b = 2  \n---\n[a, b]", ["x", 2]),
]


@pytest.mark.parametrize("script, expected", DECLARATION_LINES)
def test_declaration_lines_with_literals(strict, script, expected):
    check(strict, "%dw 2.0\n" + script, None, expected)
    header, body = script.split("\n---\n")
    check(strict, "do {\n" + header + "\n---\n" + body + "\n}", None, expected)


# Many comment lines: each "//" looked back over every comment blanked before
# it, so forty thousand comment lines took seconds and a few hundred thousand
# minutes. The neighbours keep their readings.
MANY_COMMENTS = "// c\n" * 40000


@pytest.mark.parametrize(
    "script, expected",
    [
        (MANY_COMMENTS + "1", 1),
        ("%dw 2.0\n" + MANY_COMMENTS + "---\n[1,\n" + MANY_COMMENTS + "2]", [1, 2]),
        ("%dw 2.0\noutput application/json indent=2 // c\n---\n[1, // c\n2]", "[\n  1,\n  2\n]"),
        ('{a: "http:" // c\n}', {"a": "http:"}),
        ("{a: 1, b: 2 // x:\n}", {"a": 1, "b": 2}),
        ("1 // c:\n// d", 1),
        ("{a: //c\n 1}", unsupported("//c\n 1")),
    ],
)
def test_comment_lines(strict, script, expected):
    check(strict, script, None, expected)


# Blank lines inside an object's entry: each line feed trimmed the entry so
# far, blank lines and all, so two hundred thousand of them took minutes.
BLANK_LINES = "\n" * 200000


@pytest.mark.parametrize(
    "script, expected",
    [
        ("{a:" + BLANK_LINES + "1}", {"a": 1}),
        ("{a: 1" + BLANK_LINES + "b: 2}", {"a": 1, "b": 2}),
        ("{a: 1 +" + BLANK_LINES + "2}", {"a": 3}),
        ("{a:" + " \r\n" * 100000 + "1,\r\n b: 2}", {"a": 1, "b": 2}),
        ("{a: 1\n\n  \nb: 2}", {"a": 1, "b": 2}),
        ("{a: 1 +\n\n2}", {"a": 3}),
        ("{b: [1,\n\n2]}", {"b": [1, 2]}),
        ("{a: 1\n\n  \n}", {"a": 1}),
    ],
)
def test_blank_lines_in_entries(strict, script, expected):
    check(strict, script, None, expected)


# `update` cases: a bar or regex in a body or guard ends no case.
UPDATE_CASES = [
    ("{a: 1, b: 2} update { case x at .a -> x is String | Number, case y at .b -> y + 1 }",
     {"a": True, "b": 3}),
    ('{a: "b", b: 2} update { case x at .a -> x matches /a|b/, case y at .b -> y + 1 }',
     {"a": True, "b": 3}),
    ('{a: "b", b: 2} update { case x at .a if x matches /a|b/ -> x ++ "!", case y at .b -> y + 1 }',
     {"a": "b!", "b": 3}),
    ('{a: "b", b: 2} update { case x at .a -> x ++ "|case |", case y at .b -> y + 1 }',
     {"a": "b|case |", "b": 3}),
    ('{a: 1, b: 2} update { case x at .a -> "$(x), case" case y at .b -> y + 1 }',
     {"a": "1, case", "b": 3}),
    ("{a: 1, b: 2} update { case x at .a -> [x, |2020-01-01|] case y at .b -> y + 1 }",
     {"a": [1, "2020-01-01"], "b": 3}),
    # Neighbours.
    ("{a: 1, b: 2} update { case x at .a -> x + 1, case y at .b -> y + 1 }", {"a": 2, "b": 3}),
    ("{a: 1, b: 2} update { case x at .a -> x + 1 case y at .b -> y * 10 }", {"a": 2, "b": 20}),
    ("{a: 6, b: 2} update { case x at .a -> x / 2, case y at .b -> y }", {"a": 3, "b": 2}),
]


@pytest.mark.parametrize("script, expected", UPDATE_CASES)
def test_update_cases_with_bars_and_regexes(strict, script, expected):
    check(strict, script, None, expected)


# In `match`, "else" is a keyword only as a whole word.
ELSE_WORDS = [
    ("do { var elseValue = 5 --- 1 match { case x -> elseValue } }", 5),
    ("do { var elseValue = 5 --- 1 match { case 2 -> 0, case x -> elseValue } }", 5),
    ("do { fun elsewise(x) = x * 2 --- 3 match { case 4 -> 0 case x -> elsewise(x) } }", 6),
    ("do { var else_ = 7 --- 3 match { case 4 -> 0 case x -> else_ } }", 7),
    ('"a,b" match { case x -> x splitBy /[,(]/ }', ["a", "b"]),
    ('"x" match { case x -> "case, else" }', "case, else"),
    # Neighbours: the else case itself.
    ("3 match { case 4 -> 0 else -> 9 }", 9),
    ("3 match { case 4 -> 0, else -> 9 }", 9),
    ("3 match { case 4 -> 0 else-> 9 }", 9),
    ("4 match { case 4 -> 0 else -> 9 }", 0),
]


@pytest.mark.parametrize("script, expected", ELSE_WORDS)
def test_else_is_a_whole_word_in_match(strict, script, expected):
    check(strict, script, None, expected)
