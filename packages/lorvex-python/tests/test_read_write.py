"""The read and write built-ins: text in and out by MIME type inside a script."""

import datetime
import json
import re

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from evaluation import Fails, check, parse_error, unsupported
from conftest import UNSUPPORTED_PREFIX, nested_lists

INVALID_JSON = Fails(DataWeaveEvaluationError, r"Invalid JSON value: ", "Invalid JSON value: ...")

READ = "read(payload.text, payload.mime, payload.options)"


def read_case(text, mime, options=None):
    return {"text": text, "mime": mime, "options": options}


@pytest.mark.parametrize(
    "payload, expected",
    [
        (read_case('{"b": 1, "a": [1.50, null]}', "application/json"), {"b": 1, "a": [1.5, None]}),
        (read_case('{"a": 1}', "application/json; charset=UTF-8"), {"a": 1}),
        (read_case('[1] ', "text/json"), [1]),
        (read_case('{"a": 1', "json"), INVALID_JSON),
        (read_case('[1] x', "json"), INVALID_JSON),
        (read_case("[" * 128 + "]" * 128, "json"), INVALID_JSON),
        (read_case("[" * 127 + "]" * 127, "json"), nested_lists(127)),
        (read_case(12, "text/plain"), "12"),
        (read_case(" a\n", " plain "), " a\n"),
        (read_case("hi", "application/octet-stream"), b"hi"),
        (read_case("é", "octet-stream"), "é".encode()),
        (read_case("x", "text/html"), unsupported("read text/html")),
        (read_case("x", "JSON"), unsupported("read JSON")),
        (read_case("x", "application/csv, text/plain"), unsupported("read application/csv, text/plain")),
        # YAML and XML readers; nullValueOn applies to XML only.
        (read_case("a: 1\nb: x\n", "application/yaml"), {"a": 1, "b": "x"}),
        (read_case("a: 1", "text/x-yaml; charset=UTF-8"), {"a": 1}),
        (read_case("a: ''", "yaml", {"nullValueOn": "empty"}), {"a": ""}),
        (read_case("a: [\n", "yml"), parse_error("invalid YAML sequence at line 1")),
        (read_case("a: 1\n# note\n", "yml"),
         parse_error("invalid YAML mapping at line 2 (a comment line: this YAML reader reads no comments)")),
        (read_case("<a><b></b><c>x</c></a>", "application/xml"), {"a": {"b": "", "c": "x"}}),
        (read_case("<a><b></b><c>x</c></a>", "xml", {"nullValueOn": "empty"}), {"a": {"b": None, "c": "x"}}),
        (read_case("<a><b></b></a>", "text/xml", {"nullValueOn": True}), {"a": {"b": ""}}),
        (read_case("<a", "xml"), parse_error("expected XML name at line 1")),
        # CSV: the header option's texts, separators, untrimmed column objects without a header.
        (read_case("a,b\n1,2\n", "application/csv"), [{"a": "1", "b": "2"}]),
        (read_case("a,b\n1,2\n", "csv", {"header": False}),
         [{"column_0": "a", "column_1": "b"}, {"column_0": "1", "column_1": "2"}]),
        (read_case(" a , b \n\nr", "text/csv", {"header": None}),
         [{"column_0": " a ", "column_1": " b "}, {"column_0": "r"}]),
        (read_case("a,b\n1,2", "csv", {"header": "yes"}), [{"a": "1", "b": "2"}]),
        (read_case("a,b\n1,2", "csv", {"header": "on"}),
         [{"column_0": "a", "column_1": "b"}, {"column_0": "1", "column_1": "2"}]),
        (read_case("a;b\n1;2", "csv", {"separator": ";"}), [{"a": "1", "b": "2"}]),
        (read_case("a\n'x,y'", "csv", {"quote": "'", "separator": ""}), [{"a": "x,y"}]),
        (read_case("a\n1", "csv", "not an object"), [{"a": "1"}]),
        # Bytes are read as the UTF-8 text they hold, not as their marker's JSON text.
        (read_case(b'{"a": [1]}', "application/json"), {"a": [1]}),
        (read_case(b"hi \xc3\xa9", "text/plain"), "hi é"),
        (read_case(b"a,b\n1,2", "csv"), [{"a": "1", "b": "2"}]),
        (read_case(b"<a>\xc3\xa9</a>", "xml"), {"a": "é"}),
        (read_case(b"a: 1", "yaml"), {"a": 1}),
        (read_case(b"\xff\x00", "octet-stream"), b"\xff\x00"),
        (read_case(b"a: \xff", "yaml"), parse_error("read bytes are not UTF-8 text: byte 0xFF at offset 3")),
        (read_case(b"\xff", "text/html"), unsupported("read text/html")),
    ],
)
def test_read(strict, payload, expected):
    check(strict, READ, payload, expected)


def test_read_with_two_arguments_and_inline_texts(strict):
    assert strict.execute('read("[1, 2]", "application/json")', None) == [1, 2]
    assert strict.execute('read("hi" as Binary, "text/plain")', None) == "hi"
    assert strict.execute('read(payload, "text/csv")', "k\nv") == [{"k": "v"}]
    assert strict.execute('read(payload, "csv", {header: false})[0].column_0', "k\nv") == "k"


BODY = (
    "--XyZ\r\n"
    'Content-Disposition: form-data; name="a"\r\n'
    "\r\n"
    "value a\r\n"
    "--XyZ\r\n"
    "content-disposition: form-data; name='b'; filename=\"b.txt\"\r\n"
    "Content-Type :  text/plain \r\n"
    "\r\n"
    "line 1\r\nline 2\r\n"
    "--XyZ--\r\n"
)

PARTS = {
    "parts": {
        "a": {"headers": {"Content-Disposition": 'form-data; name="a"'}, "content": "value a"},
        "b": {
            "headers": {
                "content-disposition": "form-data; name='b'; filename=\"b.txt\"",
                "Content-Type": "text/plain",
            },
            "content": "line 1\r\nline 2",
        },
    }
}


@pytest.mark.parametrize(
    "payload, expected",
    [
        (read_case(BODY, "multipart/form-data; boundary=XyZ"), PARTS),
        (read_case(BODY, 'multipart/form-data; charset=x; boundary="XyZ"'), PARTS),
        (read_case(BODY, "multipart/form-data", {"boundary": "XyZ"}), PARTS),
        # The options' boundary comes first.
        (read_case(BODY, "multipart/form-data; boundary=nope", {"boundary": "XyZ"}), PARTS),
        (read_case(BODY.replace("\r\n", "\n"), "multipart/form-data; boundary=XyZ"),
         {"parts": {"a": PARTS["parts"]["a"],
                    "b": {"headers": PARTS["parts"]["b"]["headers"], "content": "line 1\nline 2"}}}),
        (read_case(BODY, "multipart/form-data"), unsupported("multipart/form-data boundary")),
        (read_case(BODY, "multipart/form-data; Boundary=XyZ"), unsupported("multipart/form-data boundary")),
        (read_case("", "multipart/form-data; boundary=B"), {"parts": {}}),
        # An empty or null boundary is refused rather than splitting at every "--".
        (read_case(BODY, "multipart/form-data", {"boundary": ""}), unsupported("multipart/form-data boundary is empty")),
        (read_case(BODY, "multipart/form-data", {"boundary": None}), unsupported("multipart/form-data boundary is empty")),
        (read_case(BODY, "multipart/form-data; boundary=XyZ", {"boundary": ""}),
         unsupported("multipart/form-data boundary is empty")),
        (read_case(BODY, "multipart/form-data; boundary="), unsupported("multipart/form-data boundary is empty")),
        (read_case(BODY, 'multipart/form-data; boundary=""'), unsupported("multipart/form-data boundary is empty")),
        (read_case(BODY, "multipart/form-data; boundary=''"), unsupported("multipart/form-data boundary is empty")),
        # A value holding "--" stays whole.
        (read_case('--B\nContent-Disposition: form-data; name=v\n\nval--ue\n--B--', "multipart/form-data; boundary=B"),
         {"parts": {"v": {"headers": {"Content-Disposition": "form-data; name=v"}, "content": "val--ue"}}}),
        # A part named only by a filename is left out; a repeated name keeps its first position.
        (read_case('--B\nContent-Disposition: form-data; filename="f"\n\nx\n--B\n'
                   'Content-Disposition: form-data; name=p\n\n1\n--B\n'
                   'Content-Disposition: form-data; name=q\n\n2\n--B\n'
                   'Content-Disposition: form-data; name=p\n\n3\n--B--',
                   "multipart/form-data; boundary=B"),
         {"parts": {"p": {"headers": {"Content-Disposition": "form-data; name=p"}, "content": "3"},
                    "q": {"headers": {"Content-Disposition": "form-data; name=q"}, "content": "2"}}}),
        # Without a blank line the header block is the leading run of header lines.
        (read_case('--B\nContent-Disposition: form-data; name=c\n<p>a: b</p>\nmore\n--B--',
                   "multipart/form-data; boundary=B"),
         {"parts": {"c": {"headers": {"Content-Disposition": "form-data; name=c"},
                          "content": "<p>a: b</p>\nmore"}}}),
        (read_case('--B\nContent-Disposition: form-data; name=c\n--B--', "multipart/form-data; boundary=B"),
         {"parts": {}}),
    ],
)
def test_read_multipart(strict, payload, expected):
    check(strict, READ, payload, expected)


WRITE = "write(payload.value, payload.mime, payload.options)"


def write_case(value, mime, options=None):
    return {"value": value, "mime": mime, "options": options}


@pytest.mark.parametrize(
    "payload, expected",
    [
        (write_case({"a": [1, "é"]}, "application/json"), '{"a":[1,"é"]}'),
        (write_case(None, "json"), "null"),
        (write_case({"q": 'a"\\\n\U0001F600'}, "text/json"), '{"q":"a\\"\\\\\\n\U0001F600"}'),
        (write_case("x", "text/plain; charset=UTF-8"), "x"),
        (write_case("x", "plain"), "x"),
        (write_case(1, "plain"), unsupported("Plain text writer expects a string value")),
        (write_case([1], "application/csv"), unsupported("write application/csv")),
        (write_case([1], " xml ; a=b"), unsupported("write xml")),
        (write_case([1], "JSON"), unsupported("write JSON")),
        # skipNullOn, then the modes that are no mode.
        (write_case({"a": None, "b": [None, 1]}, "json", {"skipNullOn": "everywhere"}), '{"b":[1]}'),
        (write_case([1, None, [None]], "json", {"skipNullOn": "arrays"}), "[1,[]]"),
        (write_case({"a": None, "b": {"c": None}, "d": [None]}, "json", {"skipNullOn": "objects"}),
         '{"b":{},"d":[null]}'),
        (write_case({"a": None, "b": [None]}, "json", {"skipNullOn": "Everywhere"}), '{"a":null,"b":[null]}'),
        (write_case({"a": None}, "json", {"skipNullOn": ""}), '{"a":null}'),
        (write_case(None, "json", {"skipNullOn": "everywhere"}), "null"),
        # writeAttributes renames "#text" at every depth, only for the boolean true.
        (write_case({"x": {"#text": "t", "@id": 1, "#textual": 2}}, "json", {"writeAttributes": True}),
         '{"x":{"__text":"t","@id":1,"#textual":2}}'),
        (write_case([{"#text": 1}], "json", {"writeAttributes": True}), '[{"__text":1}]'),
        (write_case({"x": {"#text": "t"}}, "json", {"writeAttributes": "true"}), '{"x":{"#text":"t"}}'),
        (write_case({"__text": 1, "a": 2, "#text": 3}, "json", {"writeAttributes": True}), '{"__text":3,"a":2}'),
        # writeAttributes comes first, so a renamed null member is then dropped.
        (write_case({"#text": None, "a": 1}, "json", {"writeAttributes": True, "skipNullOn": "objects"}), '{"a":1}'),
        # Markers are written as the compact JSON writer writes them.
        (write_case(b"hi", "json"), '"hi"'),
        (write_case({"n": {"__lorvex_nonfinite": "inf"}}, "json"), '{"n":null}'),
        (write_case({"r": {"__lorvex_xml_list": [{"#text": "1", "@k": "v"}, 2]}}, "json"), '{"r":{"#text":"1","@k":"v"},"r":2}'),
        # YAML and Markdown ignore every option.
        (write_case({"a": None, "b": [1]}, "application/x-yaml", {"skipNullOn": "everywhere"}), "a: null\nb:\n- 1\n"),
        (write_case([{"a": None}], "text/markdown", {"skipNullOn": "everywhere", "header": False}),
         "| a   |\n|:----|\n|     |"),
        (write_case("x", "md"), unsupported("Markdown writer expects a list or dict value")),
    ],
)
def test_write(strict, payload, expected):
    check(strict, WRITE, payload, expected)


def test_write_with_two_arguments(strict):
    assert strict.execute('write({a: 1.50, b: [true]}, "application/json")', None) == '{"a":1.50,"b":[true]}'
    assert strict.execute('write(payload, "json")', {"k": "ü"}) == '{"k":"ü"}'


def test_write_gives_dates_as_text(strict):
    assert strict.execute('write(payload, "json")', datetime.date(2024, 1, 2)) == '"2024-01-02"'
    assert strict.execute('write(|2024-01-02|, "json")', None) == '"2024-01-02"'
    assert strict.execute('write({d: payload}, "json")', datetime.date(2024, 1, 2)) == '{"d":"2024-01-02"}'


# A computed date, a period, a binary or a value under metadata is written as
# plain text as every other writer writes it; other values stay refused.
PLAIN_TEXTS = [
    ("|2020-01-01| + |P1D|", None, "2020-01-02"),
    ("|2020-01-01T10:00:00Z| + |PT1H|", None, "2020-01-01T11:00:00Z"),
    ("|P1D|", None, "P1D"),
    ("|PT1H30M|", None, "PT1H30M"),
    ('"hi é" as Binary', None, "hi é"),
    ('"05-01-2020" as Date {format: "dd-MM-yyyy"}', None, "2020-01-05"),
    ('"x" as String {class: "c"}', None, "x"),
    ("payload", datetime.date(2024, 1, 2), "2024-01-02"),
    ("payload", b"bytes", "bytes"),
    ("payload", "text", "text"),
]


@pytest.mark.parametrize("body, payload, expected", PLAIN_TEXTS)
def test_plain_text_writes_scalars_as_every_writer_does(strict, body, payload, expected):
    assert strict.execute(f"output text/plain\n---\n{body}", payload) == expected
    assert strict.execute(f'write({body}, "text/plain")', payload) == expected
    assert json.loads(strict.execute(f"output application/json ensure_ascii=false\n---\n{body}", payload)) == expected


@pytest.mark.parametrize("body, shown", [("42", "42"), ("{a: |P1D|}", '{"a":"P1D"}'), ("[true]", "[true]"),
                                         ("null", "null")])
def test_plain_text_refuses_other_values(strict, body, shown):
    with pytest.raises(DataWeaveEvaluationError) as written:
        strict.execute(f"output text/plain\n---\n{body}", None)
    assert str(written.value) == UNSUPPORTED_PREFIX + "Plain text writer expects a string value, got " + shown
    with pytest.raises(DataWeaveEvaluationError) as built:
        strict.execute(f'write({body}, "plain")', None)
    assert str(built.value) == UNSUPPORTED_PREFIX + "Plain text writer expects a string value"


def test_write_handles_deep_and_shared_values(strict):
    deep = nested_lists(127)
    assert strict.execute('write(payload, "json", {skipNullOn: "everywhere"})', deep) == "[" * 127 + "]" * 127
    written = strict.execute('write(payload, "json", {writeAttributes: true})', [{"#text": [None] * 3}] * 1000)
    assert written == "[" + ",".join(['{"__text":[null,null,null]}'] * 1000) + "]"


def test_read_write_round_trip(strict):
    script = 'read(write(payload, "application/json"), "application/json")'
    payload = {"a": [1, {"b": "é"}], "c": None}
    assert strict.execute(script, payload) == payload


# Every text reader drops one leading byte-order mark, which files saved by
# common editors begin with, on every road: a payload format (an ASCII str
# read in place, a non-ASCII str, UTF-8 bytes) and read() of a String or a
# Binary.
BOM = "\ufeff"
BOM_DOCUMENTS = [
    ("json", '{{"a": "{v}"}}', lambda v: {"a": v}),
    ("xml", "<a>{v}</a>", lambda v: {"a": v}),
    ("xml", '<?xml version="1.0"?>\n<a>{v}</a>', lambda v: {"a": v}),
    ("yaml", "a: '{v}'", lambda v: {"a": v}),
    ("csv", "a\n{v}", lambda v: [{"a": v}]),
    ("md", "| a |\n|-|\n| {v} |", lambda v: [{"a": v}]),
]


@pytest.mark.parametrize("name, document, expected", BOM_DOCUMENTS)
def test_every_reader_drops_a_leading_byte_order_mark(strict, name, document, expected):
    for v in ["1", "é"]:
        text = BOM + document.format(v=v)
        for payload in [text, text.encode()]:
            assert strict.execute("payload", payload, payload_format=name) == expected(v)
            if name != "md":
                assert strict.execute(f'read(payload, "{name}")', payload) == expected(v)
    plain = document.format(v="1")
    assert strict.execute("payload", plain, payload_format=name) == expected("1")
    # Only one: a second mark is the document's first character.
    try:
        twice = strict.execute("payload", BOM + BOM + plain, payload_format=name)
    except DataWeaveEvaluationError:
        return
    assert twice != expected("1")
