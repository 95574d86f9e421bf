"""URL built-ins (parseURI, decodeURI, encodeURI, encodeURIComponent,
compose), docTypeAsString and the one-argument field and index."""

import pytest

from evaluation import check, parse_error, unsupported


def absolute(raw, scheme, host, authority, path, **rest):
    record = {"isValid": True, "raw": raw, "scheme": scheme, "isAbsolute": True, "isOpaque": False,
              "host": host, "authority": authority, "path": path}
    record.update(rest)
    return record


def relative(raw):
    return {"isValid": True, "raw": raw, "isAbsolute": False, "isOpaque": False, "path": raw}


SAMPLE = "a b#c+d/e?f=g"

CASES = [
    ("parseURI('ftp://example:8080/a/b?x=1#top')", None,
     absolute("ftp://example:8080/a/b?x=1#top", "ftp", "example", "example:8080", "/a/b", fragment="top", query="x=1")),
    ("parseURI('a#b?c')", None, relative("a#b?c")),
    ("parseURI('s://h#f?q')", None, absolute("s://h#f?q", "s", "h", "h", "", fragment="f?q")),
    ("parseURI('s://h?q/r')", None, absolute("s://h?q/r", "s", "h", "h", "", query="q/r")),
    ("parseURI('s://u:p@h/x')", None, absolute("s://u:p@h/x", "s", "h", "u:p@h", "/x")),
    ('parseURI("s://")', None, absolute("s://", "s", "", "", "")),
    ("parseURI(null)", None, relative("null")),
    ("parseURI([1])", None, unsupported("cannot coerce Array [Number(1)] to string")),
    ("decodeURI('%41%62')", None, "Ab"),
    ("decodeURI('%+9')", None, "\t"),
    ("decodeURI('abc%4')", None, "abc%4"),
    ('decodeURI("%")', None, "%"),
    ("decodeURI('%C3%A9 x')", None, "é x"),
    ("decodeURI('%zz')", None, parse_error("invalid percent escape %zz")),
    # An escape whose two bytes end inside a character shows whole characters.
    ("decodeURI(payload)", "%zé", parse_error("invalid percent escape %zé")),
    ("decodeURI('%C3')", None, parse_error("incomplete utf-8 byte sequence from index 0")),
    ("decodeURI('ab%FFc')", None, parse_error("invalid utf-8 sequence of 1 bytes from index 2")),
    ("decodeURI('%C3%28')", None, parse_error("invalid utf-8 sequence of 1 bytes from index 0")),
    ("decodeURI('%ED%A0%80')", None, parse_error("invalid utf-8 sequence of 1 bytes from index 0")),
    ("encodeURI(payload)", SAMPLE, "a%20b%23c%2Bd/e?f=g"),
    ("encodeURIComponent(payload)", SAMPLE, "a%20b%23c%2Bd%2Fe%3Ff%3Dg"),
    ("encodeURIComponent(payload)", "-_.!~*'()$&,;@é", "-_.!~*'()%24%26%2C%3B%40%C3%A9"),
    ("encodeURI(payload)", "$&,/:;=?@€", "$&,/:;=?@%E2%82%AC"),
    ("decodeURI(encodeURIComponent(payload))", "ü/ 1+", "ü/ 1+"),
    ("encodeURI(true)", None, "true"),
    ("docTypeAsString({rootName: 'html', publicId: \"p\"})", None, "html"),
    ('docTypeAsString({rootName: "html", publicId: "p", systemId: "s"})', None, "html PUBLIC p s"),
    ('docTypeAsString({rootName: 1, systemId: "s"})', None, " SYSTEM s"),
    ('docTypeAsString({rootName: "r", systemId: 2})', None, "r"),
    ("docTypeAsString(1)", None, unsupported("docTypeAsString(Number(1))")),
    ('field("a")', None, {"kind": "Object", "namespace": None, "selector": "a"}),
    ("index(1)", None, {"kind": "Array", "namespace": None, "selector": 1}),
    ('do { var x = "c&d" --- compose(["s://h/", "?q="], payload) }', ["a b", "$(x)"], "s://h/a%20b?q=c%26d"),
    ('compose(["s://h/", "?q="], payload)', ["a b", "$(x)"], "s://h/a%20b?q=%24(x)"),
    # Extra values are ignored; parts without a value are appended alone.
    ('compose(["a", "b", "c"], [1])', None, "a1bc"),
    ('compose(["a"], [1, 2])', None, "a1"),
    ('compose("a", [])', None, unsupported('compose(String("a"))')),
    ('compose([], "a")', None, unsupported('compose substitutions String("a")')),
]


@pytest.mark.parametrize("script, payload, expected", CASES)
def test_url_builtins(strict, script, payload, expected):
    check(strict, script, payload, expected)
