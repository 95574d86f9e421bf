import datetime
import decimal
import math
import os
import subprocess
import sys

import pytest

import lorvex
import lorvex._python_runtime as python_runtime
from lorvex import NativeDataWeaveRuntime
from lorvex._python_runtime import DataWeaveEvaluationError
from lorvex.parser import ParseError

from conftest import REFUSAL_TAIL, UNSUPPORTED_PREFIX


def outcome(runtime, script, payload=None, *args, **kwargs):
    """'refused' when the native engine declined the call, else 'served'."""
    try:
        runtime.execute(script, payload, *args, **kwargs)
    except NotImplementedError as error:
        if str(error).endswith(REFUSAL_TAIL):
            return "refused"
    except DataWeaveEvaluationError:
        pass
    return "served"


SERVED = [
    ("payload", {}),
    ("%dw 2.0\n---\noutput csv", {}),  # an output line after the separator is body text
    ("output application/json with binary\n---\npayload", {}),
    ("output json indent = 2\n---\npayload", {}),
    ("output json indent= 2\n---\npayload", {}),
    ("output json indent=\"4\"\n---\npayload", {}),
    ("output json indent=1024\n---\npayload", {}),
    # The indent's cap is a limit of writing, checked by the writer.
    ("output json indent=1025\n---\npayload", {}),
    ("output json indent=18446744073709551615\n---\npayload", {"render_output": False}),
    ("output application/ld+json\n---\npayload", {}),
    ("output application/csv header=false\n---\npayload", {}),
    ("output text/plain anything at all\n---\npayload", {}),
    ("output application/yaml writeDeclaration=true skipNullOn=everywhere\n---\npayload", {}),
    ("payload", {"payload_format": "json"}),
    ("payload", {"payload_format": "application/json", "payload_format_options": {}}),
    ("payload", {"payload_format_options": {}}),
    ("payload", {"payload_format": None, "payload_format_options": None, "vars": None}),
]

REFUSED = [
    ("output csv\n---\npayload", {}),
    ("output text/csv\n---\npayload", {}),
    ("output application/json indent=2 with binary\n---\npayload", {}),
    ("output json indent=-1\n---\npayload", {}),
    ("output json indent=two\n---\npayload", {}),
    ("output json indent=18446744073709551616\n---\npayload", {"render_output": False}),
    ("output json pretty=true\n---\npayload", {}),
    ("output yaml indent=2\n---\npayload", {}),
    ("output csv\n---\npayload", {"render_output": False}),
    ("payload", {"payload_format": "JSON"}),
    ("payload", {"payload_format": "text/json"}),
    ("payload", {"payload_format": "json", "payload_format_options": {"header": True}}),
    ("payload", {"payload_format_options": {"header": True}}),
    ("payload", {"payload_format_options": []}),
    ("payload", {"payload_format_options": "separator"}),
    ("payload", {"payload_format": "csv", "payload_format_options": {"columns": 1}}),
    ("payload", {"payload_format": "md", "payload_format_options": {"separator": ","}}),
]


@pytest.mark.parametrize("script, kwargs", SERVED)
def test_prechecks_serve(strict, script, kwargs):
    assert outcome(strict, script, '{"a": 1}', **kwargs) == "served"


@pytest.mark.parametrize("script, kwargs", REFUSED)
def test_prechecks_refuse(strict, script, kwargs):
    assert outcome(strict, script, '{"a": 1}', **kwargs) == "refused"
    assert strict.last_execution_engine() == "native-unsupported"


# A comment on the output line is no option: the check before the run reads
# the line as the run does, and the options around the comment take effect.
COMMENTED_DIRECTIVES = [
    ('%dw 2.0\noutput application/csv separator=";" // the separator\n---\n[{a: 1, b: "x//y"}]',
     "a;b\n1;x//y\n"),
    ("%dw 2.0\noutput application/csv // separator=\";\"\n---\n[{a: 1, b: 2}]", "a,b\n1,2\n"),
    ('output application/csv header=false separator="|" /* one // line */\n---\n[{a: 1, b: 2}]',
     "1|2\n"),
    ("output application/json /* c */\n---\n{a: 1}", '{"a":1}'),
    ("output application/json // compact\r\n---\n{a: 1}", '{"a":1}'),
    ("output application/json indent=2 /* two */\n---\n{a: 1}", '{\n  "a": 1\n}'),
    ("output /* c */ application/json\n---\n[1]", "[1]"),
    # "//" inside a quoted value is the value's, and a comment may follow it.
    ('output text/markdown columns="x//y" // only this one\n---\n[{"x//y": 1, b: 2}]',
     "| x//y   |\n|:-------|\n| 1      |"),
    ("// output application/csv\n/* output application/csv */\n---\n{a: 1}", {"a": 1}),
]


@pytest.mark.parametrize("script, expected", COMMENTED_DIRECTIVES)
def test_comments_on_the_output_line_are_read_over(strict, script, expected):
    assert strict.execute(script, None) == expected
    assert strict.last_execution_engine() == "native-core"


@pytest.mark.parametrize(
    "script",
    [
        "output application/json /* c */ pretty=true\n---\n1",
        "output csv // c\n---\n1",
        "output application/csv separator=\";\" /* c */ indent=2\n---\n1",
    ],
)
def test_options_beside_a_comment_are_still_checked(strict, script):
    assert outcome(strict, script) == "refused"


def test_indent_past_the_cap_fails_only_when_written(strict):
    script = "output json indent=5000\n---\npayload"
    # Unrendered, the directive's indent never takes effect.
    assert strict.execute(script, {"a": 1}, render_output=False) == {"a": 1}
    with pytest.raises(DataWeaveEvaluationError) as caught:
        strict.execute(script, {"a": 1})
    assert str(caught.value) == UNSUPPORTED_PREFIX + "JSON indent 5000 exceeds the limit of 1024"
    assert strict.execute("output json indent=1024\n---\npayload", [1]) == "[\n" + " " * 1024 + "1\n]"


@pytest.mark.parametrize(
    "kwargs",
    [
        {"payload_format": "csv", "payload_format_options": {"separator": ";", "header": False}},
        {"payload_format": "text/csv", "payload_format_options": {"quote": "'"}},
        {"payload_format": "markdown", "payload_format_options": {"header": False}},
        {"payload_format": "yaml"},
    ],
)
def test_prechecks_serve_other_payload_formats(strict, kwargs):
    assert outcome(strict, "payload", "a", **kwargs) == "served"


@pytest.mark.parametrize(
    "payload",
    [float("nan"), {"a": float("inf")}, object(), {"k": {1, 2}}],
    ids=["nan", "inf", "object", "set"],
)
def test_payload_that_does_not_convert_is_refused(legacy, payload):
    runtime, recorder = legacy()
    assert runtime.execute("payload", payload) == "legacy result"
    assert recorder.calls[0][1] is payload
    strict = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    assert outcome(strict, "payload", payload) == "refused"


def test_payload_reader_error_carries_its_display_text(strict):
    with pytest.raises(DataWeaveEvaluationError) as caught:
        strict.execute("payload", "{", payload_format="json")
    assert str(caught.value).startswith("Invalid JSON value: ")
    assert strict.last_execution_engine() == "native-unsupported"
    # None is read as the empty text, which the reader refuses the same way.
    with pytest.raises(DataWeaveEvaluationError, match="^Invalid JSON value: "):
        strict.execute("payload", None, payload_format="json")


@pytest.mark.parametrize(
    "payload_format, data, expected",
    [
        ("json", b'{"a": ["\xc3\xa9"]}', {"a": ["é"]}),
        ("application/json", bytearray(b"[1, 2.50]"), [1, 2.5]),
        ("csv", b"a,b\n1,\xf0\x9f\x98\x80\n", [{"a": "1", "b": "😀"}]),
        ("text/csv", b"\xef\xbb\xbfa\n1", [{"a": "1"}]),
        ("xml", b"<r><a>\xc3\xa9</a></r>", {"r": {"a": "é"}}),
        ("yaml", b"a:\n- 1\n- x", {"a": [1, "x"]}),
        ("markdown", b"| a |\n|---|\n| 1 |", [{"a": "1"}]),
        ("csv", b"", []),
    ],
)
def test_bytes_payload_is_read_as_its_utf8_text(strict, payload_format, data, expected):
    assert strict.execute("output application/python\n---\npayload", data, payload_format=payload_format) == expected


@pytest.mark.parametrize("payload_format", ["json", "csv", "xml", "yaml", "md"])
@pytest.mark.parametrize(
    "data, shown",
    [(b"a\xff", "byte 0xFF at offset 1"), (b"\xc3(", "byte 0xC3 at offset 0"), (b"x\xed\xa0\x80", "byte 0xED at offset 1")],
)
def test_bytes_payload_that_is_not_utf8_is_an_error(strict, payload_format, data, shown):
    with pytest.raises(DataWeaveEvaluationError) as caught:
        strict.execute("payload", data, payload_format=payload_format)
    assert str(caught.value) == "DataWeave parse error: Payload bytes are not UTF-8 text: " + shown


def test_bytes_payload_with_a_format_the_engine_lacks_is_refused_like_text(strict):
    # "text" is no payload format of the engine: bytes are declined as a str would be.
    assert outcome(strict, "payload", b"x", payload_format="text") == "refused"
    assert outcome(strict, "payload", "x", payload_format="text") == "refused"


def test_payload_reader_error_goes_to_the_fallback(legacy):
    runtime, recorder = legacy()
    assert runtime.execute("payload", "{", payload_format="json") == "legacy result"
    assert runtime.last_execution_engine() == "python-legacy"


def test_reader_error_class_missing_is_raised_without_fallback(legacy, monkeypatch):
    runtime, recorder = legacy()
    runtime.execute("output csv\n---\n1", 1)
    assert runtime.last_execution_engine() == "python-legacy"
    monkeypatch.delattr(python_runtime, "DataWeaveEvaluationError")
    with pytest.raises(AttributeError):
        runtime.execute("payload", "{", payload_format="json")
    assert len(recorder.calls) == 1
    assert runtime.last_execution_engine() == "python-legacy"


@pytest.mark.parametrize(
    "vars_value, error",
    [({"x": float("nan")}, ValueError), ({"x": object()}, TypeError)],
)
def test_vars_conversion_error_is_handed_over(strict, legacy, vars_value, error):
    with pytest.raises(error):
        strict.execute("payload", 1, vars_value)
    assert strict.last_execution_engine() == "native-unsupported"
    runtime, recorder = legacy()
    assert runtime.execute("payload", 1, vars=vars_value) == "legacy result"
    assert recorder.calls[0][2]["vars"] is vars_value


def test_vars_are_converted_after_the_payload_is_read(strict):
    # The reader error wins over the bad variables.
    with pytest.raises(DataWeaveEvaluationError):
        strict.execute("payload", "{", {"x": object()}, payload_format="json")


def test_options_conversion_error_is_handed_over(strict):
    with pytest.raises(TypeError, match="not JSON serializable"):
        strict.execute("payload", 1, payload_format="csv", payload_format_options={"quote": object()})


def test_core_error_with_fallback_off(strict):
    with pytest.raises(DataWeaveEvaluationError) as caught:
        strict.execute("nosuchfn(1)", None)
    assert str(caught.value) == UNSUPPORTED_PREFIX + "nosuchfn(1)"
    assert strict.last_execution_engine() == "native-unsupported"


def test_core_error_class_missing_gives_not_implemented(strict, monkeypatch):
    monkeypatch.delattr(python_runtime, "DataWeaveEvaluationError")
    with pytest.raises(NotImplementedError) as caught:
        strict.execute("nosuchfn(1)", None)
    assert str(caught.value) == UNSUPPORTED_PREFIX + "nosuchfn(1)"


COERCION_TEXT = (
    "You called the function '+' with these arguments, but it expects one of these combinations:\n"
    "(Number, Number)\n\nLocation:\nmain (line: 1, column: 1)"
)


@pytest.mark.parametrize(
    "script, expected",
    [
        ('nosuchfn("expected number, got")', COERCION_TEXT),
        ('nosuchfn("cannot coerce string to Number")', COERCION_TEXT),
        (
            "%dw 2.0\n// } foo {\n---\nnosuchfn(1)",
            "Unable to resolve reference of `foo`.\n\n2| // } foo {\n\nLocation:\nmain (line: 2, column: 6)",
        ),
        ('%dw 2.0\n// } foo-bar {\n---\nnosuchfn("cannot coerce string")',
         UNSUPPORTED_PREFIX + '%dw 2.0\n// } foo-bar {\n---\nnosuchfn("cannot coerce string")'),
        # A keyword between two bodies is no reference: the run's own error stays.
        ("if (true) {a: nosuchfn(1)} else {b: 2}",
         UNSUPPORTED_PREFIX + "nosuchfn(1)"),
        ("fun f(n) = if (n == 0) {} else {a: f(n - 1)}\n---\nf(100000)",
         UNSUPPORTED_PREFIX + "expression nested too deeply"),
    ],
    ids=["expected-number", "coerce-to-number", "reference", "no-rewrite", "else", "depth-under-else"],
)
def test_error_text_rewrites(strict, script, expected):
    if expected.startswith(UNSUPPORTED_PREFIX):
        # Without a rewrite the text is the run's own message, without the script's lines.
        with pytest.raises(DataWeaveEvaluationError, match="^Native evaluator does not yet support") as caught:
            strict.execute(script, None)
        assert "Unable to resolve reference" not in str(caught.value)
        return
    with pytest.raises(DataWeaveEvaluationError) as caught:
        strict.execute(script, None)
    assert str(caught.value) == expected


def test_parse_error_reports_the_second_comma(strict):
    from lorvex.parser import ParseError

    with pytest.raises(ParseError) as caught:
        strict.execute("[1,,2]", None)
    assert str(caught.value).startswith("DataWeave parse error: ")
    assert str(caught.value).endswith(" (line: 1, column: 4)")


PARSE_PLACES = [
    # (script, message, line, column): the first character of the text that
    # could not be read, in the body, the header, lambda and function bodies.
    ("%dw 2.0\noutput application/json\nvar a = 1\n---\n{\n  x: a,\n  y: payload.\n}\n",
     "empty path segment .", 7, 13),
    ("%dw 2.0\noutput application/json\n---\nx: 1,\na: payload.,\nb: 2\n", "empty path segment .", 5, 11),
    ("\n\n  [1,\n 2,,3]", "empty array entry", 4, 4),
    ("{a: 1,,b: 2}", "empty object entry", 1, 7),
    ("{a:}", "object entry missing value in a:", 1, 2),
    ("{a: 1}.a.", "empty path segment .a.", 1, 9),
    ("[1, 2] map (x) -> {\n  k: x.\n}", "empty path segment .", 2, 7),
    ("fun f(x) =\n  x.\n---\nf(1)", "empty path segment .", 2, 4),
    ("fun f(x) = do {\n  var y = x\n  ---\n  [y,, 1]\n}\n---\nf(1)", "empty array entry", 4, 6),
    ("var g = (x) -> {a: x.}\n---\ng(1)", "empty path segment .", 1, 21),
    ("var a = 1\nvar b = [1,,2]\n---\nb", "empty array entry", 2, 12),
    ("var a = 1\n// note\n\n   var b = {a:}\n---\nb", "object entry missing value in a:", 4, 13),
    # A header string over several lines keeps its lines' places.
    ('var a = "x\n  y" ++ [1,,2]\n---\na', "empty array entry", 2, 12),
    ('do {\n  var a = "x  \n\n y " ++ {a:}\n  ---\n  a\n}', "object entry missing value in a:", 4, 10),
    # A parameter's default, in a header function and in a lambda variable.
    ("fun f(x, y = [1,,2]) = x\n---\nf(1)", "empty array entry", 1, 17),
    ("var a = 1\nfun f(x: Number,\n  y = {b: payload.}) = x\n---\nf(1)", "empty path segment .", 3, 18),
    ("var g = (x, y = {a:}) -> x\n---\ng(1)", "object entry missing value in a:", 1, 18),
    ("fun f(x) = do {\n  fun g(y = [1,,2]) = y\n  ---\n  g()\n}\n---\nf(1)", "empty array entry", 2, 16),
    ("[1, 2] reduce ((x, acc = [1,,2]) -> acc)", "empty array entry", 1, 29),
    ("var 1x = 2\n---\n1", "invalid var name 1x", 1, 5),
    ("fun 2f(x) = 1\n---\n1", "invalid function name 2f", 1, 5),
    ('{"a": 1} mask "a"', 'mask expression missing with in {"a": 1} mask "a"', 1, 1),
    # Columns count characters (comments blanked included) and carriage returns.
    ("// note \u00e9\nvar a = 1\n---\n[\n  /* \u00e9\u00e9 */ a.\n]", "empty path segment .", 5, 13),
    ('"\u00e9" ++ [1,,2]', "empty array entry", 1, 11),
    ("[0,\r\n[1,,2]]", "empty array entry", 2, 4),
    # Match and update bodies, interpolations, multi-line strings, and
    # comments that hold the same faulty text, which are not read.
    ("1 match {\n  case 1 -> {a: payload.}\n}", "empty path segment .", 2, 24),
    ("fun f(x) =\n  x match {\n    case 1 -> {a: x.}\n    else -> 2\n  }\n---\nf(1)",
     "empty path segment .", 3, 20),
    ("{a: 1} update {\n  case x at .a -> {q: x.}\n}", "empty path segment .", 2, 24),
    ("1 match {\n  case 2 -> 1\n  else -> \n}", "empty expression", 3, 10),
    ('"$(payload.)"', "empty path segment .", 1, 11),
    ('"""\nx\n""" ++ [1,,2]', "empty array entry", 3, 11),
    ('"a\nb" ++ {x: 1,, y: 2}', "empty object entry", 2, 13),
    ("/* [1,,2] */ [3,,4]", "empty array entry", 1, 17),
    ("// {a:,}\n{b: 1,, c: 2}", "empty object entry", 2, 7),
    # A tab and a character outside the BMP are one column each; a lone
    # carriage return ends no line.
    ("\t{a:\tpayload.}", "empty path segment .", 1, 13),
    ('"\U0001F600\U0001F600" ++ {a: payload.}', "empty path segment .", 1, 20),
    ("[0,\r[1,,2]]", "empty array entry", 1, 8),
    # A header function's parameter: on its line, on the parameter list's
    # second line, after an output line, in a do block's header.
    ("fun f(1x) = 1\n---\n1", "invalid function parameter 1x", 1, 7),
    ("fun f(a,\n  1x) = 1\n---\n1", "invalid function parameter 1x", 2, 3),
    ("fun f(a,\r\n\t1x) = 1\r\n---\r\n1", "invalid function parameter 1x", 2, 2),
    ("output application/json\nfun f(1x) = 1\n---\n1", "invalid function parameter 1x", 2, 7),
    ("do {\n  fun f(1x) = 1\n  ---\n  1\n}", "invalid function parameter 1x", 2, 9),
    # Text after an "as" type, wherever the "as" stands.
    ('"1" as Number qux', "unexpected qux after type Number", 1, 15),
    ('var a = "1" as Number qux\n---\na', "unexpected qux after type Number", 1, 23),
    ('fun f(x) = "1" as Number qux\n---\nf(1)', "unexpected qux after type Number", 1, 26),
    ('[1] map (x) -> "1" as Number qux', "unexpected qux after type Number", 1, 30),
    ("var g = (x) ->\r\n\tx as String bar\r\n---\r\ng(1)", "unexpected bar after type String", 2, 14),
    ('{a: {b: "1" as Number qux}}', "unexpected qux after type Number", 1, 23),
    ('(\n  "1" as Number qux)', "unexpected qux after type Number", 2, 17),
    ("1 as", "missing type after as", 1, 5),
    ('"a" as String {format: "x"', 'invalid coercion options String {format: "x"', 1, 15),
    # A branch first met once the body runs compiled, and a compiled type's
    # options first read for the second item.
    ('[1,2,3] map ((x) -> if (x > 1) "1" as Number qux else 1)',
     "unexpected qux after type Number", 1, 46),
    ('[null, 1] map ((x) -> x as String {format: "x")',
     'invalid coercion options String {format: "x"', 1, 35),
    # Match cases and bindings, update cases, using bindings, do blocks.
    ("1 match {\n  case 1 => 2\n}", "invalid match case case 1 => 2", 2, 3),
    ("1 match {\n  case var 1x -> 2\n}", "invalid match binding 1x", 2, 12),
    ("fun f(x) =\r\n\tx match {\r\n\t\tcase var 2y -> 1\r\n\t}\r\n---\r\nf(1)",
     "invalid match binding 2y", 3, 12),
    ("{a: 1} update {\n  case 1x at .a -> 2\n}", "invalid update binding 1x", 2, 8),
    ("{a: 1} update {\n  case .a. -> 2\n}", "empty path segment .a.", 2, 10),
    ("using (1a = 2) 1", "invalid using binding name 1a", 1, 8),
    ("\tusing (a = 1,\r\n\t1a = 2) a", "invalid using binding name 1a", 2, 2),
    ("do { 1 } 2", "invalid do block do { 1 } 2", 1, 10),
    ("do {\n  1", "unterminated do block", 1, 4),
    # A string that never ends, inside brackets as alone: an interpolation
    # open at the end is where its "$(" stands.
    ('["a$(x"]', "unterminated string interpolation", 1, 4),
    ('"a$(x"', "unterminated string interpolation", 1, 3),
    ('{a: [1,\n "abc]}', 'unterminated string literal "abc]}', 2, 2),
    # Neighbours keep their answers: the second comma of ",,", the start
    # of a literal that does not end, and the readers of a literal's own
    # text (a dangling escape, a path's quoted key).
    ("[1,,2]", "empty array entry", 1, 4),
    ('"abc', 'unterminated string literal "abc', 1, 1),
    ('"abc\\"', "dangling string escape", 1, 5),
    ("payload.'a", "unterminated path segment .'a", 1, 9),
]


@pytest.mark.parametrize("script, message, line, column", PARSE_PLACES)
def test_parse_error_points_at_its_place(strict, script, message, line, column):
    with pytest.raises(ParseError) as caught:
        strict.execute(script, {})
    assert str(caught.value) == f"DataWeave parse error: {message} (line: {line}, column: {column})"


@pytest.mark.parametrize("script, message", [
    # Unknown names keep their Unsupported text, wherever they stand.
    ("nosuch + 1", "nosuch"),
    ("fun f(x) = nosuch\n---\nf(1)", "nosuch"),
])
def test_unknown_names_stay_unsupported(strict, script, message):
    with pytest.raises(DataWeaveEvaluationError) as caught:
        strict.execute(script, None)
    assert str(caught.value) == UNSUPPORTED_PREFIX + message


def test_legacy_receives_only_the_given_keywords(legacy):
    runtime, recorder = legacy()
    payload = {"a": [1, 2]}
    options = {}
    runtime.execute("output csv\n---\npayload", payload)
    runtime.execute("output csv\n---\npayload", payload, None, payload_format=None, render_output=False)
    runtime.execute("output csv\n---\npayload", payload, {"v": 1}, payload_format="json",
                    payload_format_options=options)
    (s1, p1, k1), (s2, p2, k2), (s3, p3, k3) = recorder.calls
    assert s1 == "output csv\n---\npayload" and p1 is payload
    assert k1 == {"render_output": True}
    assert k2 == {"render_output": False}
    assert list(k3) == ["vars", "payload_format", "payload_format_options", "render_output"]
    assert k3["vars"] == {"v": 1}
    assert k3["payload_format"] == "json"
    assert k3["payload_format_options"] is options
    assert runtime.last_execution_engine() == "python-legacy"


def test_engine_tag_follows_each_outcome(legacy):
    runtime, recorder = legacy()
    assert runtime.last_execution_engine() == "not-run"
    recorder.outcome = ("raise", KeyError("legacy failed"))
    with pytest.raises(KeyError):
        runtime.execute("output csv\n---\n1", 1)
    assert runtime.last_execution_engine() == "not-run"
    recorder.outcome = ("return", [1])
    assert runtime.execute("output csv\n---\n1", 1) == [1]
    assert runtime.last_execution_engine() == "python-legacy"
    recorder.outcome = ("raise", ValueError("again"))
    with pytest.raises(ValueError, match="again"):
        runtime.execute("nosuchfn(1)", 1)
    assert runtime.last_execution_engine() == "python-legacy"


def test_legacy_returns_its_result_unchanged(legacy):
    runtime, recorder = legacy()
    marker = object()
    recorder.outcome = ("return", marker)
    assert runtime.execute("output csv\n---\n1", 1) is marker


def test_refusal_with_fallback_off_never_touches_legacy(strict):
    assert strict.last_execution_engine() == "not-run"
    with pytest.raises(NotImplementedError) as caught:
        strict.execute("output csv\n---\n1", 1)
    assert str(caught.value).startswith("output type 'csv' is not supported by lorvex")
    assert str(caught.value).endswith(REFUSAL_TAIL)
    assert strict.last_execution_engine() == "native-unsupported"


def test_the_packaged_legacy_runtime_raises_the_native_error():
    runtime = NativeDataWeaveRuntime()
    with pytest.raises(DataWeaveEvaluationError):
        runtime.execute("nosuchfn(1)", 1)
    assert runtime.last_execution_engine() == "not-run"


@pytest.fixture
def conversions(monkeypatch):
    """Counts the payload conversions that hand a value to the bridge hook."""
    import lorvex._native_bridge as bridge

    calls = []
    hook = bridge.json_default

    def counting(obj):
        calls.append(obj)
        return hook(obj)

    monkeypatch.setattr(bridge, "json_default", counting)
    return calls


@pytest.mark.parametrize("allow", [True, False])
def test_a_failed_run_runs_once(conversions, allow):
    # With the package's stand-in there is no other engine: the run's own
    # exception comes at once, and nothing is converted or run a second time.
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=allow)
    with pytest.raises(DataWeaveEvaluationError, match="boom"):
        runtime.execute('fail("boom")', {"when": datetime.date(2024, 3, 15)})
    assert len(conversions) == 1
    assert runtime.last_execution_engine() == ("not-run" if allow else "native-unsupported")


def test_a_failed_run_with_the_stand_in_keeps_its_exception():
    runtime = NativeDataWeaveRuntime()
    with pytest.raises(ParseError):
        runtime.execute("[1,,2]", None)
    with pytest.raises(TypeError):
        runtime.execute("payload", 1, {"x": object()})
    assert runtime.execute("1 + 1", None) == 2
    assert runtime.last_execution_engine() == "native-core"


OUTPUT_TYPES = ("it writes application/json (json), application/yaml (yaml), application/xml, "
                "application/csv, text/markdown (md) and text/plain (plain), and gives Python objects "
                "for application/python")

REFUSALS = [
    ({"payload_format": "toml"}, "payload_format 'toml' is not supported by lorvex; "
     "it reads json, yaml, xml, csv and markdown (md), or their MIME types"),
    ({"payload_format": "csv", "payload_format_options": {"seperator": ";"}},
     "payload_format_options key 'seperator' is not read for payload_format 'csv'; "
     "it reads separator, quote and header"),
    ({"payload_format": "json", "payload_format_options": {"header": True}},
     "payload_format_options key 'header' is not read for payload_format 'json'; it reads no options"),
    ({"payload_format_options": {"header": True}},
     "payload_format_options key 'header' is given without a payload_format"),
    ({"payload_format": "md", "payload_format_options": ["header"]}, "payload_format_options must be a dict"),
    ({"payload": decimal.Decimal("1.5")},
     "payload cannot become a DataWeave value: Object of type Decimal is not JSON serializable"),
    ({"payload": {1, 2}}, "payload cannot become a DataWeave value: Object of type set is not JSON serializable"),
    ({"script": "output text/csvx\n---\n1"}, "output type 'text/csvx' is not supported by lorvex; " + OUTPUT_TYPES),
    ({"script": "output csv\n---\n1"}, "output type 'csv' is not supported by lorvex; " + OUTPUT_TYPES),
    ({"script": "output json colour=red\n---\n1"},
     "writer option 'colour=red' of 'output json' is not supported by lorvex; the JSON writer takes "
     "indent=N or indent=false, and sort_keys, ensure_ascii and duplicateKeyAsArray set to true or false"),
    ({"script": "output application/yaml skipNullOn=everywhere indent=2\n---\n1"},
     "writer option 'indent=2' of 'output application/yaml' is not supported by lorvex; "
     "the YAML writer takes skipNullOn and writeDeclaration"),
    ({"script": "output application/csv sep=;\n---\n1"},
     "writer option 'sep=;' of 'output application/csv' is not supported by lorvex; "
     "the CSV writer takes separator, quote, header and columns"),
    ({"script": "output application/xml pretty=true\n---\n1"},
     "writer option 'pretty=true' of 'output application/xml' is not supported by lorvex; "
     "the XML writer takes root and inlineCloseOn"),
    ({"script": "output md columns=a align=left\n---\n1"},
     "writer option 'align=left' of 'output md' is not supported by lorvex; "
     "the Markdown writer takes header and columns"),
]


@pytest.mark.parametrize("allow, tail", [(False, REFUSAL_TAIL), (True, "")])
@pytest.mark.parametrize("call, reason", REFUSALS)
def test_a_refusal_says_what_was_refused(call, reason, allow, tail):
    call = dict(call)
    script = call.pop("script", "payload")
    payload = call.pop("payload", "a;b")
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=allow)
    with pytest.raises(NotImplementedError) as caught:
        runtime.execute(script, payload, **call)
    assert str(caught.value) == reason + tail
    # With only the stand-in behind it, the engine tag is left as it was.
    assert runtime.last_execution_engine() == ("native-unsupported" if tail else "not-run")


def test_a_real_legacy_runtime_still_gets_failed_and_refused_calls(legacy):
    runtime, recorder = legacy()
    assert runtime.execute('fail("boom")', None) == "legacy result"
    assert runtime.execute("payload", "x", payload_format="toml") == "legacy result"
    assert len(recorder.calls) == 2
    recorder.outcome = ("raise", NotImplementedError("legacy declined"))
    with pytest.raises(NotImplementedError) as caught:
        runtime.execute("payload", "x", payload_format="toml")
    # Another engine's error reaches the caller as it raised it.
    assert str(caught.value) == "legacy declined" and not hasattr(caught.value, "__notes__")


def test_smoke_and_inference_leave_the_tag(strict):
    with pytest.raises(NotImplementedError):
        strict.execute("output csv\n---\n1", 1)
    with pytest.raises(NotImplementedError):
        strict.execute_smoke_json("nosuchfn(1)", "1")
    with pytest.raises(NotImplementedError):
        strict.infer_type_descriptor("nosuchfn(1)")
    assert strict.last_execution_engine() == "native-unsupported"


@pytest.mark.skipif(bool(os.environ.get("LORVEX_SANITIZED")),
                    reason="an address-space limit breaks the sanitizer runtime")
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
def test_allocation_failure_becomes_memory_error():
    # A payload whose native copy cannot fit under the address-space limit:
    # the engine's std::bad_alloc reaches Python as MemoryError, never as the
    # fault exception, and the runtime serves the next call as before.
    code = r"""
import resource
import lorvex

size = 256 * 1024 * 1024
text = '"' + "a" * size + '"'
with open("/proc/self/status") as status:
    vm = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (vm + size // 2, resource.RLIM_INFINITY))
runtime = lorvex.NativeDataWeaveRuntime(allow_legacy_fallback=False)
for _ in range(2):
    try:
        runtime.execute_smoke_json("payload", text)
    except BaseException as error:
        print(type(error).__name__)
print(runtime.last_execution_engine())
print(runtime.execute("1 + 1", None), runtime.last_execution_engine())
"""
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300,
                            env=dict(os.environ))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["MemoryError", "MemoryError", "not-run", "2 native-core"]


@pytest.mark.skipif(bool(os.environ.get("LORVEX_SANITIZED")),
                    reason="an address-space limit breaks the sanitizer runtime")
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
def test_memory_running_out_at_a_threads_first_throw_is_memory_error():
    # Memory run out by many small values, at the first call of the process
    # and of a new thread: the C++ runtime's record of a thread's exceptions,
    # once made at that first throw, could not be made and the process ended.
    code = r"""
import resource, threading
import lorvex

with open("/proc/self/status") as status:
    vm = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (vm + (512 << 20), resource.RLIM_INFINITY))
runtime = lorvex.NativeDataWeaveRuntime(allow_legacy_fallback=False, max_values=10**9)

def run():
    try:
        runtime.execute("sizeOf((1 to 9000000) map {a: $, b: [$, $]})", None)
    except BaseException as error:
        print(type(error).__name__, flush=True)

run()
thread = threading.Thread(target=run)
thread.start()
thread.join()
print(runtime.execute("1 + 1", None))
"""
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300,
                            env=dict(os.environ))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["MemoryError", "MemoryError", "2"]
