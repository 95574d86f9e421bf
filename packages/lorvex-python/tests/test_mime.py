"""MIME types as records: fromString, isHandledBy and the record form of
one-argument toString."""

import pytest

from evaluation import check


def parsed(type_, subtype, parameters):
    return {"success": True, "result": {"type": type_, "subtype": subtype, "parameters": parameters}}


def no_subtype(text):
    return {"success": False, "error": {"message": f"Unable to find a sub type in `{text}`."}}


API_JSON = '{type: "application", subtype: "vnd.api+json"}'

CASES = [
    ("fromString('application/json; charset=UTF-8')", None, parsed("application", "json", {"charset": "UTF-8"})),
    # Empty and "="-less pieces are skipped; quotes go, the blank after "=" stays.
    ("fromString(payload)", 'text/plain;a="x";;b;c= y', parsed("text", "plain", {"a": "x", "c": " y"})),
    # A repeated name keeps its first position with the later value.
    ("fromString('a/b; x=1; y=2; x=3')", None, parsed("a", "b", {"x": "3", "y": "2"})),
    ("fromString(' text / html ')", None, parsed("text", "html", {})),
    ("fromString(' /x')", None, parsed("", "x", {})),
    ('fromString("json")', None, no_subtype("json")),
    ("fromString(payload)", " json ;a/b", no_subtype(" json ;a/b")),
    ("fromString(null)", None, no_subtype("")),
    ('toString({type: "text", subtype: "csv", parameters: {header: true}})', None, "text/csv;header=true"),
    ("toString(fromString('a/b; q=\"1\"').result)", None, "a/b;q=1"),
    ('toString({type: "text"})', None, '{"type":"text"}'),
    ('toString({type: "", subtype: "x"})', None, '{"type":"","subtype":"x"}'),
    (f'isHandledBy({{type: "*", subtype: "*+json"}}, {API_JSON})', None, True),
    (f'isHandledBy({{type: "*", subtype: "json"}}, {API_JSON})', None, False),
    (f'isHandledBy({{type: "*", subtype: "*+"}}, {{type: "a", subtype: "x+"}})', None, True),
    (f'isHandledBy({{type: "text", subtype: "*"}}, {API_JSON})', None, False),
    ('isHandledBy({type: "Text", subtype: "*"}, {type: "text", subtype: "x"})', None, False),
    ("isHandledBy(fromString('*/*').result, fromString('a/b; c=d').result)", None, True),
    ('isHandledBy("*/*", {type: "a", subtype: "b"})', None, False),
    ('isHandledBy({type: "*", subtype: "*"}, "a/b")', None, False),
]


@pytest.mark.parametrize("script, payload, expected", CASES)
def test_mime_builtins(strict, script, payload, expected):
    check(strict, script, payload, expected)
