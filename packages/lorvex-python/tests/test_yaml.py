"""YAML payloads read by the engine's own reader, and YAML output written by libyaml's emitter."""

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError
from lorvex.parser import ParseError

from evaluation import same, xml_list

READ_ERROR_PREFIX = "DataWeave parse error: Failed to parse input as yaml: DataWeave parse error: "


def read(runtime, text, script="payload", payload_format="yaml"):
    return runtime.execute(script, text, payload_format=payload_format)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", None),
        ("  \n\n", None),
        ("a: 1\nb: x\nc:\nd: ~", {"a": 1, "b": "x", "c": None, "d": None}),
        ("a:\n  - 1\n  - two\nb:\n  c: true", {"a": [1, "two"], "b": {"c": True}}),
        ("- name: x\n  age: 3\n- y", [{"name": "x", "age": 3}, "y"]),
        ("a:\n  b:\n    - x\n    - y: 1\n      z: 2\n  c: 3", {"a": {"b": ["x", {"y": 1, "z": 2}], "c": 3}}),
        ("  a: 1\n  b: 2", {"a": 1, "b": 2}),
        ("a: 1\r\n\r\nb: 2\r\n", {"a": 1, "b": 2}),
        # A repeated key keeps its first position and takes the last value.
        ("a: 1\nb: 2\na: 3", {"a": 3, "b": 2}),
        # Sequence items: "- - " nests; a colon before a blank makes a mapping.
        ("- - a", [["a"]]),
        ("- - a\n  - b\n- c", [["a", "b"], "c"]),
        ("- 12:30", ["12:30"]),
        ("- 12: 30", [{"12": 30}]),
        ("a:b: 1", {"a:b": 1}),
        ("- k:\n    a: 1\n  b: 2", [{"k": {"a": 1}, "b": 2}]),
        # A sequence at its key's indent, as the writer lays it out.
        ("a:\n- 1\n- 2\nb: 3", {"a": [1, 2], "b": 3}),
        ("- k:\n  - a\n  m: 1", [{"k": ["a"], "m": 1}]),
        # Scalar documents, the declaration line, explicit keys.
        ("hello", "hello"),
        ("-", "-"),
        ("'on'", "on"),
        ("---\na: 1", {"a": 1}),
        ("? long key\n: value\n? other\n: - 1", {"long key": "value", "other": [1]}),
        # Literal block scalars: clip, strip and keep, indentation indicators, blank lines inside.
        ("a: |\n  x\n  y\nb: 1", {"a": "x\ny\n", "b": 1}),
        ("a: |-\n  x\n\n   y\n\nb: 1", {"a": "x\n\n y", "b": 1}),
        ("a: |+\n  x\n\nb: 1", {"a": "x\n\n", "b": 1}),
        ("- |2-\n   lead\n  x", [" lead\nx"]),
        ("|\r\n  crlf\r\n", "crlf\n"),
        ("a: |\nb: 1", {"a": "", "b": 1}),
        ("- |+\n  a\n\n...\n", ["a\n\n"]),
        ("- key:\n  x: 1", [{"key": "", "x": 1}]),
        ("- : 1", [{"": 1}]),
        ("- a: 1\n  a: 2", [{"a": 2}]),
        # White space after an indicator is trimmed, tabs included, as on any line.
        ("- \ta", ["a"]),
        ("- a\n-  \t b", ["a", "b"]),
        ("? \tk\n: \tv", {"k": "v"}),
        ("- \t- a", [["a"]]),
        # A leading byte-order mark is not part of the first key or scalar.
        ("\ufeffa: 1", {"a": 1}),
        ("\ufeff- |\n  x\n", ["x\n"]),
        ("\ufeffhello", "hello"),
    ],
)
def test_reads_block_structure(strict, text, expected):
    result = read(strict, text)
    assert same(result, expected), result


@pytest.mark.parametrize(
    "scalar, expected",
    [
        ("~", None),
        ("null", None),
        ("true", True),
        ("false", False),
        ("Null", "Null"),
        ("True", "True"),
        ("yes", "yes"),
        ("on", "on"),
        ("007", 7),
        ("+5", 5),
        ("-0", 0),
        ("-9223372036854775808", -9223372036854775808),
        ("12345678901234567890", 12345678901234567890),
        ("9223372036854775808", 9223372036854775808),
        ("-000123456789012345678901234567890", -123456789012345678901234567890),
        ("-00", 0),
        ("1.5e3", 1500),
        ("3.0", 3),
        (".5", 0.5),
        ("1.", 1),
        ("-1.5E+3", -1500),
        ("-", "-"),
        ("1e-400", 0),
        ("inf", "inf"),
        ("-Infinity", "-Infinity"),
        ("NaN", "NaN"),
        ("1e400", "1e400"),
        ("0x1F", "0x1F"),
        ("[1, 2]", "[1, 2]"),
        ("{a: 1}", "{a: 1}"),
        ("'x: y'", "x: y"),
        ("'it''s'", "it's"),
        ("\"'both'\"", "'both'"),
        ('"a\\nb"', "a\nb"),
        ('"\\t\\"\\\\\\u00e9\\U0001F600\\x41\\0\\ \\/\\L"', '\t"\\é😀A\0 /\u2028'),
        # An unknown escape or a quote closed early is not one quoted scalar: the pair around it goes.
        ('"a\\qb"', "a\\qb"),
        ("'a' b'", "a' b"),
        ("[]", []),
        ("{}", {}),
        ("[ ]", "[ ]"),
        ("1 # c", "1 # c"),
        ("&x 1", "&x 1"),
        ("*x", "*x"),
        ("é ü", "é ü"),
    ],
)
def test_reads_scalars(strict, scalar, expected):
    result = read(strict, "a: " + scalar)
    assert same(result, {"a": expected}), result


def test_quoted_keys_are_decoded(strict):
    text = "'k': 1\n\"q\" : 2\n'it''s': 3\n\"a\\tb\": 4\n'': 5\n'x: y': 6"
    assert same(read(strict, text), {"k": 1, "q": 2, "it's": 3, "a\tb": 4, "": 5, "x: y": 6})


def test_anchors_and_aliases_are_plain_text(strict):
    # No alias is ever expanded, so no small document can grow into a huge value.
    text = "a: &a [x, x]\n" + "".join(f"b{i}: &b{i} [*a, *a]\n" for i in range(30))
    result = read(strict, text)
    assert result["a"] == "&a [x, x]"
    assert result["b29"] == "&b29 [*a, *a]"


COMMENT_LINE = " (a comment line: this YAML reader reads no comments)"


@pytest.mark.parametrize(
    "text, message",
    [
        ("- a\n  b: 1", "invalid YAML sequence at line 2"),
        ("- a\nb: 1", "invalid YAML sequence at line 2"),
        ("a: [1, 2", "invalid YAML sequence at line 1"),
        ("- [x", "invalid YAML sequence at line 1"),
        ("a:\n  b: 1\n  c: [x", "invalid YAML sequence at line 3"),
        ("a: 1\n  b: 2", "invalid YAML indentation at line 2"),
        ("  a: 1\nb: 2", "invalid YAML indentation at line 2"),
        ("a: 1\n- b", "invalid YAML indentation at line 2"),
        ("a: 1\n\n\n  b: 2", "invalid YAML indentation at line 4"),
        ("hello\nworld", "invalid YAML mapping at line 2"),
        ("a: 1\nb:c", "invalid YAML mapping at line 2"),
        ("a: 1\n---\nb: 2", "invalid YAML mapping at line 2"),
        (": 1", "invalid YAML key at line 1"),
        ("a: 1\n  : 2", "invalid YAML indentation at line 2"),
        ("a:\n  : 2", "invalid YAML key at line 2"),
        ("a: 1\n? - x\n: 2", "invalid YAML key at line 2"),
        # A comment line, which the reader does not read, is said to be one,
        # wherever it stands.
        ("# note\na: 1", "invalid YAML mapping at line 1" + COMMENT_LINE),
        ("# note", "invalid YAML scalar at line 1" + COMMENT_LINE),
        ("\n\n# note\n", "invalid YAML scalar at line 3" + COMMENT_LINE),
        ("---\n# note", "invalid YAML scalar at line 2" + COMMENT_LINE),
        ("a: 1\n# note\nb: 2", "invalid YAML mapping at line 2" + COMMENT_LINE),
        ("a: 1\n  # note\nb: 2", "invalid YAML indentation at line 2" + COMMENT_LINE),
        ("a:\n  # note\n  b: 1", "invalid YAML mapping at line 2" + COMMENT_LINE),
        ("- a\n# note\n- b", "invalid YAML sequence at line 2" + COMMENT_LINE),
        ("\ufeffa: 1\r\n# note\r\n", "invalid YAML mapping at line 2" + COMMENT_LINE),
    ],
)
def test_reader_errors(strict, text, message):
    with pytest.raises(DataWeaveEvaluationError) as caught:
        read(strict, text)
    assert str(caught.value) == READ_ERROR_PREFIX + message


@pytest.mark.parametrize(
    "text",
    [
        "a:\n\tb: 1",
        "\ta: 1",
        "a:\n  \tb: 1",
        "a:\n\t  b: 1",
        "a:\n  b: 1\n\tc: 2",
        "- a\n\t- b",
        "a:\n \t- 1",
        "\t- a",
        "- k:\n\t  x: 1",
        "a: 1\n\tb",
        "hello\n\tworld",
        "---\n\ta: 1",
        "a: |\n  x\n\tb: 1",
    ],
)
def test_a_tab_in_leading_indentation_is_refused(strict, text):
    with pytest.raises(DataWeaveEvaluationError) as caught:
        read(strict, text)
    assert str(caught.value).startswith(READ_ERROR_PREFIX + "invalid YAML indentation at line ")


@pytest.mark.parametrize(
    "text, expected",
    [
        # Tabs after the indentation are white space as before.
        ("a:\t1", {"a": 1}),
        ("a: 1\t", {"a": 1}),
        ("- \ta", ["a"]),
        ("a:\n  - \tb: 1", {"a": [{"b": 1}]}),
        ("a: x\ty", {"a": "x\ty"}),
        # A line of white space only is skipped, tabs and all.
        ("a:\n\t\n  b: 1", {"a": {"b": 1}}),
        ("a: 1\n \t \nb: 2", {"a": 1, "b": 2}),
        # Inside a block scalar a tab after the indentation is content.
        ("a: |\n  \tx\n  y\nb: 1", {"a": "\tx\ny\n", "b": 1}),
    ],
)
def test_tabs_outside_leading_indentation_are_read(strict, text, expected):
    result = read(strict, text)
    assert same(result, expected), result


@pytest.mark.parametrize(
    "scalar, expected",
    [
        ('say "hi"', 'say "hi"'),
        ('27"', '27"'),
        ("27'", "27'"),
        ('"abc', '"abc'),
        ("'abc", "'abc"),
        ("it's", "it's"),
        ("don't stop'", "don't stop'"),
        ("5' 11\"", "5' 11\""),
        ('"a\'', '"a\''),
        ("'a\"", "'a\""),
        ('"', '"'),
        ("'", "'"),
        ('x "y" z', 'x "y" z'),
        # A matching pair around the whole scalar is removed, as before.
        ('"abc"', "abc"),
        ("'abc'", "abc"),
        ('""', ""),
        ("''", ""),
        ('"a\\qb"', "a\\qb"),
        ("'it's'", "it's"),
        ('"say "hi""', 'say "hi"'),
    ],
)
def test_quotes_go_only_as_a_matching_pair(strict, scalar, expected):
    result = read(strict, "a: " + scalar)
    assert same(result, {"a": expected}), result
    assert same(read(strict, "- " + scalar), [expected])


@pytest.mark.parametrize(
    "text",
    ['say "hi"', '27"', "27'", '"abc', "'abc", "it's'", '"', "'", '""', "''", '"a"', "'a'", 'x "y" z',
     '"a" and "b"', "'a' b'", '5\' 11"', '"a\\qb"', " 'padded' ", "#\"", "-\"", "a: 'b'"],
)
def test_written_quotes_read_back(strict, text):
    payload = {"k": text, "l": [text]}
    written = write(strict, payload)
    assert same(read(strict, written), payload), written


@pytest.mark.parametrize(
    "payload_format", ["yml", "yaml", "text/yaml", "text/x-yaml", "application/yaml", "application/x-yaml"]
)
def test_every_yaml_format_name_is_read(strict, payload_format):
    assert read(strict, "a:\n  b: 1", "payload.a.b", payload_format) == 1


def nested_mapping(depth):
    return "".join(" " * i + f"k{i}:\n" for i in range(depth - 1)) + " " * (depth - 1) + "k: v"


def depth_of(value):
    """How many objects and arrays nest down the first entries, and the leaf there: walked
    without recursion, as Python's own comparisons would pass its recursion limit."""
    depth = 0
    while isinstance(value, (dict, list)) and value:
        value = next(iter(value.values())) if isinstance(value, dict) else value[0]
        depth += 1
    return depth, value


# The reader takes what the writer writes up to the engine's nesting bound
# (2,000), and no more.
MAX_DEPTH = 2000


@pytest.mark.parametrize("depth", [300, MAX_DEPTH])
def test_nesting_is_read_to_the_engines_bound(strict, depth):
    assert depth_of(read(strict, nested_mapping(depth))) == (depth, "v")
    assert depth_of(read(strict, "- " * depth + "1")) == (depth, 1)
    # Each "- " of a line opens a sequence, under a key as alone.
    assert depth_of(read(strict, "k:\n" + "- " * (depth - 1) + "1")) == (depth, 1)


@pytest.mark.parametrize(
    "text, line",
    [
        (nested_mapping(MAX_DEPTH + 1), MAX_DEPTH + 1),
        ("- " * (MAX_DEPTH + 1) + "1", 1),
        ("k:\n" + "- " * MAX_DEPTH + "1", 2),
        ("- " * 100_000 + "x", 1),
    ],
    ids=["mappings", "sequences", "under-a-key", "far-past"],
)
def test_nesting_past_the_bound_is_refused(strict, text, line):
    with pytest.raises(DataWeaveEvaluationError) as caught:
        read(strict, text)
    assert str(caught.value) == READ_ERROR_PREFIX + f"YAML nesting deeper than {MAX_DEPTH} levels at line {line}"


NEST = "fun nest(n) = if (n == 0) 1 else {a: nest(n - 1)}\nfun rows(n) = if (n == 0) 1 else [rows(n - 1)]\n"


@pytest.mark.parametrize("value", ["nest(300)", "rows(300)"])
def test_written_nesting_reads_back_in_a_script(strict, value):
    script = f'{NEST}---\nread(write({value}, "application/yaml"), "application/yaml") == {value}'
    assert strict.execute(script, None) is True


def nested_value(kind, depth):
    """`depth` levels of objects, of arrays, or of both in turn (an object with a sibling
    key in an array, an array under a key)."""
    value = "leaf"
    for level in range(depth):
        if kind == "objects":
            value = {"a": value}
        elif kind == "arrays":
            value = [value]
        else:
            value = [value] if level % 2 else {"k": value, "n": level}
    return value


@pytest.mark.parametrize("kind", ["objects", "arrays", "both"])
@pytest.mark.parametrize("depth", [300, MAX_DEPTH])
def test_written_nesting_reads_back(strict, kind, depth):
    value = nested_value(kind, depth)
    back = strict.execute('read(write(payload, "application/yaml"), "application/yaml")', value)
    # Walked level by level: the same shape, the same leaf.
    for _ in range(depth):
        assert type(back) is type(value)
        if isinstance(value, dict):
            assert list(back) == list(value)
            assert all(back[k] == value[k] for k in value if k != next(iter(value)))
            back, value = back[next(iter(value))], value[next(iter(value))]
        else:
            assert len(back) == len(value) == 1
            back, value = back[0], value[0]
    assert back == value == "leaf"


def test_written_nesting_past_the_bound_is_refused_when_read(strict):
    script = (
        "var d = (1 to 2000) reduce ((i, acc = 1) -> [acc])\n---\n"
        'read(write([d], "application/yaml"), "application/yaml")'
    )
    with pytest.raises(ParseError, match=f"YAML nesting deeper than {MAX_DEPTH} levels"):
        strict.execute(script, None)


def test_many_lines_read_in_linear_time(strict):
    count = 100_000
    text = "items:\n" + "".join(f"  - id: {i}\n    name: n{i}\n" for i in range(count))
    items = read(strict, text, "payload.items")
    assert len(items) == count
    assert items[-1] == {"id": count - 1, "name": f"n{count - 1}"}


# ---- Writer ---------------------------------------------------------------------


def write(runtime, payload, directive="application/yaml", body="payload"):
    return runtime.execute(f"%dw 2.0\noutput {directive}\n---\n{body}", payload)


@pytest.mark.parametrize(
    "payload, expected",
    [
        ({"a": 1, "c": "x"}, "a: 1\nc: x\n"),
        ({"a": "yes", "b": "on", "c": "N"}, "a: 'yes'\nb: 'on'\nc: 'N'\n"),
        (["y", "No", "maybe"], "- 'y'\n- 'No'\n- maybe\n"),
        (
            {"a": "true", "b": "123", "c": "", "d": "null", "e": "0x1F", "f": ".inf"},
            "a: 'true'\nb: '123'\nc: ''\nd: 'null'\ne: '0x1F'\nf: '.inf'\n",
        ),
        ({"a": "~", "b": "-0o17", "c": "+0b101", "d": "1.5e3", "e": "-.INF", "f": ".NaN", "g": "0123"},
         "a: '~'\nb: '-0o17'\nc: '+0b101'\nd: '1.5e3'\ne: '-.INF'\nf: '.NaN'\ng: '0123'\n"),
        # Texts that do not read back as another kind stay plain.
        ({"a": "1e400", "b": "+.nan", "c": "0x", "d": "1_000", "e": "abc"}, "a: 1e400\nb: +.nan\nc: 0x\nd: 1_000\ne: abc\n"),
        ("off", "'off'\n"),
        ("abc", "abc\n"),
        (5, "5\n"),
        (None, "null\n"),
        (True, "true\n"),
        ([], "[]\n"),
        ({}, "{}\n"),
        ([{"k": "on"}], "- k: on\n"),
        ({"yes": 1}, "yes: 1\n"),
        ({"k": "x: on"}, "k: 'x: on'\n"),
        # A quote at one end only is text: such a text stays plain.
        ({"k": "it's", "q": 'say "on"'}, "k: it's\nq: say \"on\"\n"),
        ({"a": None, "b": [None, 1]}, "a: null\nb:\n- null\n- 1\n"),
        ([[1, [2]], {"a": {"b": []}}], "- - 1\n  - - 2\n- a:\n    b: []\n"),
        ({"a": "é ü"}, "a: é ü\n"),
        ({"123": 1, "": 2}, "'123': 1\n'': 2\n"),
        # A plain text that only ends like a block header opens no block: later lines are quoted.
        ([{"k": "a |", "x": "on"}], "- k: a |\n  x: 'on'\n"),
        ([["a >-", "yes"]], "- - a >-\n  - 'yes'\n"),
        ({"a'b": "x\non", "c": "off"}, "a'b: |-\n  x\n  on\nc: 'off'\n"),
        # A block ends where its holder's next entry begins, also below "- ".
        ([{"k": "a\nb", "x": "on"}], "- k: |-\n    a\n    b\n  x: 'on'\n"),
        ([["on\nyes", "on"]], "- - |-\n    on\n    yes\n  - 'on'\n"),
        ([{"x\ny": "on"}], "- ? |-\n    x\n    y\n  : 'on'\n"),
    ],
)
def test_writes_values(strict, payload, expected):
    assert write(strict, payload) == expected


@pytest.mark.parametrize(
    "body, expected",
    [
        ("1.0", "1.0\n"),
        ("1e2", "100.0\n"),
        ("1.5", "1.5\n"),
        ("0.00001", "0.00001\n"),
        ("0.000001", "1e-6\n"),
        ("1e16", "1e16\n"),
        ("1.5e-7", "1.5e-7\n"),
        ("123456789012345.5", "123456789012345.5\n"),
        ("-0.0", "-0.0\n"),
        ("9223372036854775807", "9223372036854775807\n"),
        ("18446744073709551615", "18446744073709551615\n"),
        # Wider integers keep every digit, as the reader keeps them.
        ("18446744073709551616", "18446744073709551616\n"),
        ("-123456789012345678901234567890", "-123456789012345678901234567890\n"),
        # Beyond the double range the number's text is written as a string.
        ("1e400", "1e400\n"),
    ],
)
def test_writes_numbers(strict, body, expected):
    assert write(strict, None, body=body) == expected


def test_multi_line_strings_are_literal_blocks(strict):
    payload = {"m": "line1\nyes\nline3", "n": ["a\nb", "on"]}
    # Lines inside a block are string text: boolean words there stay as they are.
    assert write(strict, payload) == "m: |-\n  line1\n  yes\n  line3\nn:\n- |-\n  a\n  b\n- 'on'\n"
    assert write(strict, "multi\nline\n") == "|\n  multi\n  line\n"


@pytest.mark.parametrize(
    "directive, payload, expected",
    [
        ("application/yaml writeDeclaration=true", {"a": 1, "c": "x"}, "---\na: 1\nc: x\n"),
        ("yaml writeDeclaration=True", [1], "---\n- 1\n"),
        ("yml writeDeclaration=1", "x", "---\nx\n"),
        ("text/yaml writeDeclaration=yes", None, "---\nnull\n"),
        ("text/x-yaml writeDeclaration=false", {"a": 1}, "a: 1\n"),
        ("application/x-yaml writeDeclaration=1x", {"a": 1}, "a: 1\n"),
        ("yaml skipNullOn=arrays", [1, None, [None]], "- 1\n- []\n"),
        ("yaml skipNullOn=objects", {"a": None, "b": {"c": None}, "d": [None]}, "b: {}\nd:\n- null\n"),
        ("yaml skipNullOn=everywhere", {"a": None, "b": [None, 1, {"c": None}]}, "b:\n- 1\n- {}\n"),
        ("yaml skipNullOn=Everywhere", {"a": None}, "a: null\n"),
        ("yaml skipNullOn=everywhere", None, "null\n"),
        ('yaml skipNullOn="everywhere" writeDeclaration="true"', {"a": None, "b": 1}, "---\nb: 1\n"),
    ],
)
def test_writer_options(strict, directive, payload, expected):
    assert write(strict, payload, directive) == expected


def test_repeated_elements_are_written_as_repeated_keys(strict):
    assert write(strict, {"r": xml_list("1", {"#text": "2", "@k": "v"})}) == "r: '1'\nr:\n  '#text': '2'\n  '@k': v\n"


@pytest.mark.parametrize(
    "payload",
    [
        {"a": 1, "b": "x", "c": {"d": True, "e": None, "f": 1.5}},
        [{"name": "x", "age": 3}, {"name": "yes", "age": "3"}],
        ["on", "", "null", "0123", 0.5],
    ],
)
def test_written_yaml_reads_back(strict, payload):
    text = write(strict, payload)
    assert same(read(strict, text), payload), text


def test_writes_script_results(strict):
    body = '{name: "x", tags: ["on", "b"], nested: {n: 1.50}}'
    assert write(strict, None, body=body) == "name: x\ntags:\n- 'on'\n- b\nnested:\n  n: 1.5\n"


def test_metadata_is_not_written_as_mappings(strict):
    text = "<!DOCTYPE note SYSTEM 'note.dtd'><note><to>x</to></note>"
    script = "output application/yaml\n---\n{doc: payload}"
    assert strict.execute(script, text, payload_format="xml") == "doc:\n  note:\n    to: x\n"


def test_long_lines_are_never_folded(strict):
    text = " ".join(["word"] * 100)
    assert write(strict, {"k": text, "q": text + ": x"}) == f"k: {text}\nq: '{text}: x'\n"


# ---- Round trip: what the writer writes, the reader reads back ---------------------

AWKWARD_TEXTS = [
    "", " ", "  lead", "trail  ", "123", "-7", "0123", "1.5", "1e3", "0x1F", "1_000", "inf", ".inf", "nan",
    "true", "True", "yes", "off", "N", "null", "Null", "~", "2024-01-01", "2024-01-01T10:00:00Z", "12:30",
    "a: b", "a #b", "#a", "x:", "a:b", "- x", "? x", ": x", "-", "---", "...", "|", "|-", ">", "[]", "{}",
    "[1, 2]", "{a: 1}", "'q'", '"d"', "it's", "it's'", 'say "on"', '"', "'", "\\", "a\\nb", "&x", "*x", "!x",
    "%x", "@x", "`x", ",x", "a\tb", "\t", "😀", "é ü", "\u00a0x", "x\u00a0", "\x07\x00", "\u2028", "\u0085x",
    "a\nb", "a\n", "\n", "\n\n", "a\n\n", " lead\nx", "\nlead", "trail \nx", "a\n   \nb", "yes\nno",
    "- a\n- b", "a: 1\nb: 2", "a\r\nb", "a\rb", "k" * 200, "k" * 200 + "\nx",
]


def nested(depth):
    value = "leaf"
    for level in range(depth):
        value = {"k": [value]} if level % 2 else [{"k": value, "n": level}]
    return value


ROUND_TRIP_VALUES = [
    None, True, False, 0, -1, 9223372036854775808, -123456789012345678901234567890, 1.5, 0.1, -2.5e-7, 1e300,
    [], {}, [[]], [{}], {"a": [], "b": {}}, [[1, [2, [3]]]], [{"k": {"a": 1}}], [{"k": ["a"], "m": None}],
    {"k": [[1], {"x": [2]}]}, nested(40),
    *AWKWARD_TEXTS,
    {text: text for text in AWKWARD_TEXTS},
    [[text] for text in AWKWARD_TEXTS],
    [{text: [text]} for text in AWKWARD_TEXTS],
    {"outer": {"inner": AWKWARD_TEXTS}},
]


def same_json(actual, expected):
    """Equal as JSON values: numbers by value, booleans apart from numbers, keys in order."""
    if isinstance(expected, bool) or expected is None or isinstance(expected, str):
        return type(actual) is type(expected) and actual == expected
    if isinstance(expected, (int, float)):
        return type(actual) in (int, float) and not isinstance(actual, bool) and actual == expected
    if isinstance(expected, list):
        return isinstance(actual, list) and len(actual) == len(expected) and all(map(same_json, actual, expected))
    return (
        isinstance(actual, dict)
        and list(actual) == list(expected)
        and all(same_json(actual[k], expected[k]) for k in expected)
    )


@pytest.mark.parametrize("value", ROUND_TRIP_VALUES, ids=lambda value: repr(value)[:40])
def test_written_yaml_reads_back_as_the_same_value(strict, value):
    text = write(strict, value)
    assert same_json(read(strict, text), value), text
    declared = write(strict, value, "application/yaml writeDeclaration=true")
    assert same_json(read(strict, declared), value), declared


def test_write_and_read_built_ins_round_trip(strict):
    script = 'output application/json\n---\nread(write(payload, "application/yaml"), "application/yaml") == payload'
    assert strict.execute(script, {"a": AWKWARD_TEXTS, "b": [{"": None, "n": 12345678901234567890123}]}) == "true"
