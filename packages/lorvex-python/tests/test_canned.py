"""Canned sample answers of readUrl and MyMapping::main: fixed inputs give
fixed values, anything else is Unsupported."""

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from evaluation import Fails, check, unsupported

BOOK = {"book": {"author": None, "title": None}}
IMAGE = bytes([255, 216, 255, 224, 0, 16, 74, 70, 73, 70, 0, 1, 1, 1, 0, 96, 0, 96, 0, 0, 255, 255, 1, 2, 3])


def issue(key, type_, reporter, status, resolution, created, updated):
    return {"Issue Key": key, "Issue Type": type_, "Summary": "Some Description of the Bug",
            "Assignee": "Ivan T", "Reporter": reporter, "Priority": "To be reviewed", "Status": status,
            "Resolution": resolution, "Created": created, "Updated": updated, "Due Date": ""}


BUGS = {"Data": [
    issue("BUG-11708", "Bug", "Greta W", "Closed", "Done", "2019-04-29T03:57:00", "2019-05-06T10:40:00"),
    issue("BUG-4903", "Story", "Ivan T", "In Progress", "", "2019-05-07T11:22:00", "2019-05-08T10:16:00"),
    issue("BUG-4840", "Story", "Hugo L", "In Validation", "", "2019-04-30T07:11:00", "2019-05-08T10:16:00"),
]}

CASES = [
    ('readUrl("classpath://name.dwl", "application/dw")', None, {"firstName": "Somebody", "lastName": "Special"}),
    ('readUrl("classpath://name.dwl", "application/json")', None,
     unsupported('readUrl("classpath://name.dwl", "application/json")')),
    ('readUrl("classpath://ourBugs.xlsx", "application/xlsx")', None, BUGS),
    ('readUrl("classpath://myXML.xml", "application/xml")', None, BOOK),
    ('readUrl("classpath://myXML.xml", "xml", {nullValueOn: "empty"})', None,
     {"book": {"author": None, "title": "\n\n"}}),
    ('readUrl("classpath://myXML.xml", "xml", {nullValueOn: "blank"})', None, BOOK),
    ('readUrl("classpath://myXML.xml", "text/xml")', None, unsupported('readUrl("classpath://myXML.xml", "text/xml")')),
    ('readUrl("https://images.example.com/avatar/any/path", "application/octet-stream")', None, IMAGE),
    ('readUrl("https://images.example.com/avatar/1", "octet-stream")', None, IMAGE),
    ('readUrl("https://images.example.com/avatar/1", "image/png")', None,
     unsupported('readUrl("https://images.example.com/avatar/1", "image/png")')),
    ('readUrl("classpath://myJson.json", "application/json")', None, {"hello": "world"}),
    ('readUrl("https://posts.example.com/posts/1", "json")', None,
     {"userId": 1, "id": 1, "title": "sunt aut ...", "body": "quia et ..."}),
    # The sample text is read as the caller says, reader errors included.
    ('readUrl("https://csv.example.com/data.csv", "application/json")', None,
     Fails(DataWeaveEvaluationError, r"Invalid JSON value: ", "a JSON reader error")),
    ('readUrl("classpath://myJson.json", "text/plain")', None, '{"hello": "world"}'),
    ('readUrl("https://csv.example.com/data.csv", "application/csv", {header: false})', None,
     [{"column_0": "Max", "column_1": "the Mustang", "column_2": "Lorvex"}]),
    ('readUrl(payload, "x")', 'a"b\\', unsupported('readUrl("a\\"b\\\\", "x")')),
    ('readUrl({a: 1}, "x")', None, unsupported('cannot coerce Object {"a": Number(1)} to string')),
    ('MyMapping::main(payload: {name: "a", age: 2})', None, {"NameKey": "a", "AgeKey": 2}),
    ('MyMapping::main({name: "a", age: 2})', None, {"NameKey": "a", "AgeKey": 2}),
    # Keys that collide keep the first position with the later value.
    ('MyMapping::main({"ßx": 1, a: 2, A: 3})', None, {"SSxKey": 1, "AKey": 3}),
    ("MyMapping::main({})", None, {}),
    ("MyMapping::main(payload)", None, unsupported("MyMapping::main(Null)")),
    ("MyMapping::main([1])", None, unsupported("MyMapping::main(Array [Number(1)])")),
]


@pytest.mark.parametrize("script, payload, expected", CASES)
def test_canned_answers(strict, script, payload, expected):
    check(strict, script, payload, expected)
