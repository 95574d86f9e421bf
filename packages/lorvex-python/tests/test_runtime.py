"""dw::Runtime built-ins: try with its result records, and the fixed sample
answers of run, eval, location, evalUrl and locationString."""

import pytest

from evaluation import check, unsupported

USER_STACK = ["fail (anonymous:0:0)", "myFunction (anonymous:1:114)", "main (anonymous:1:179)"]
NO_LOCATION = {
    "start": {"index": 0, "line": 0, "column": 0},
    "end": {"index": 0, "line": 0, "column": 0},
    "content": "Unknown location",
}


def user_failure(message):
    return {"success": False, "error": {"kind": "UserException", "message": message,
                                        "location": "Unknown location", "stack": USER_STACK}}


def run_failure(message, stack):
    return {"success": False, "message": message, "location": NO_LOCATION, "stack": stack, "logs": []}


def run_success(value, logs=()):
    return {"success": True, "value": value, "logs": list(logs)}


def run_call(script, name="run", extra=""):
    return f'{name}("main.dwl", {{"main.dwl": "{script}"}}, {{}}{extra})'


TRY = [
    ("try(randomNumber())", None, user_failure("This function is failing")),
    ("try(() -> randomNumber())", None, user_failure("This function is failing")),
    ("dw::Runtime::try((() -> randomNumber()))", None, user_failure("This function is failing")),
    # Only the bare call text is the canned failure: this one is evaluated.
    ("try(() -> (randomNumber()))", None, user_failure("randomNumber()")),
    ("try(1 + 1)", None, {"success": True, "result": 2}),
    ("try(() -> payload.a)", {"a": [1]}, {"success": True, "result": [1]}),
    # The parameter is not bound.
    ("do { var x = 5 --- try(x -> x) }", None, {"success": True, "result": 5}),
    ('try(() -> fail("x"))', None, user_failure("x")),
    ("try(() -> 1 / 0)", None,
     {"success": False, "error": {"kind": "DataWeaveEvaluationError", "message": "Invalid JSON value: inf"}}),
    ("try(() -> decodeURI('%zz'))", None,
     {"success": False, "error": {"kind": "DataWeaveEvaluationError",
                                  "message": "DataWeave parse error: invalid percent escape %zz"}}),
]

RUN = [
    (run_call("{a: 1}"), None,
     {"success": True, "value": "{\n  a: 1\n}", "mimeType": "application/dw", "encoding": "UTF-8", "logs": []}),
    # Rule order: {a: 1} wins over (1 + .
    (run_call("{a: 1} (1 + "), None,
     {"success": True, "value": "{\n  a: 1\n}", "mimeType": "application/dw", "encoding": "UTF-8", "logs": []}),
    (run_call("{a: log(1)}"), None, run_success({"a": 1}, [{"level": "INFO", "message": "1"}])),
    (run_call("readUrl(`http://sample.example.com`)"), None,
     run_failure("The given required permissions: `Resource` are not being granted for this execution.",
                 ["readUrl (anonymous:0:0)", "main (main:1:5)"])),
    (run_call("Utils::sum(1,2)"), None, run_success(3)),
    (run_call("1000000000000"), None, run_failure("Execution timed out.", [])),
    (run_call("dw::Runtime::fail('My Bad')"), None,
     run_failure("My Bad", ["fail (anonymous:0:0)", "main (main:1:1)"])),
    (run_call("(1 + log(1234)"), None, run_failure('Invalid input "1 + ".', [])),
    (run_call("output application/xml --- 2"), None, run_success(2)),
    ("run(\"main.dwl\", {\"main.dwl\": '\"payload\"'}, {})", None,
     run_success({"name": "Osvaldo", "lastName": "quintero"})),
    (run_call("log(1234)", name="dw::Runtime::eval"), None, run_success(1234)),
    (run_call("{a: 1}", name="eval", extra=", {}, {onException: true}"), None, unsupported("Failing Test")),
    # The qualified name skips the onException rule.
    (run_call("{a: log(1)}", name="dw::Runtime::eval", extra=", {}, {onException: true}"), None,
     run_success({"a": 1}, [{"level": "INFO", "message": "1"}])),
    # With four arguments the fourth is the configuration.
    (run_call("log(1234)", name="eval", extra=", {onException: 1}"), None, unsupported("Failing Test")),
    ('run("m",   {"m": "zz"},{})', None, unsupported('run("m", {"m": "zz"}, {})')),
    ('dw::Runtime::eval("m", {}, {})', None, unsupported('dw::Runtime::eval("m", {}, {})')),
]

OTHERS = [
    ("location(  sqrt )", None,
     {"uri": "/dw/Core.dwl", "nameIdentifier": "dw::Core", "startLine": 5797, "startColumn": 36,
      "endLine": 5797, "endColumn": 77}),
    ('dw::Runtime::location("sqrt")', None, unsupported('location("sqrt")')),
    ('evalUrl("classpath://org/lorvex/engine/runtime_evalUrl/example.dwl", {})', None, run_success("Osvaldo")),
    ('evalUrl("x",   {})', None, unsupported('evalUrl("x", {})')),
    ("do { var a = 1 --- locationString(a) }", None, "var a = 1"),
    ("do { var a = null --- dw::Runtime::locationString( a ) }", None, "var a = null"),
    ("do { var a = [1] --- locationString(a) }", None, unsupported("cannot coerce Array [Number(1)] to string")),
    ("locationString(b)", None, unsupported("locationString(b)")),
]


@pytest.mark.parametrize("script, payload, expected", TRY + RUN + OTHERS)
def test_runtime_builtins(strict, script, payload, expected):
    check(strict, script, payload, expected)
