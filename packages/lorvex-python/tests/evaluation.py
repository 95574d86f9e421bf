"""Runs table cases (script, payload, expected) through the native engine.

An expected value is compared by kind as well as by value (True is not 1, a
DWObject is not a dict); an expected error is a `Fails`, checked against the
exception class and the display text that reaches Python.
"""

import json
import re

import pytest

from lorvex import NativeDataWeaveRuntime
from lorvex._python_runtime import DataWeaveEvaluationError
from lorvex.formats import DWObject
from lorvex.parser import ParseError

from conftest import UNSUPPORTED_PREFIX

PARSE_PREFIX = "DataWeave parse error: "


class Fails:
    def __init__(self, error_class, pattern, shown):
        self.error_class = error_class
        self.pattern = pattern
        self.shown = shown

    def __repr__(self):
        return f"Fails({self.shown!r})"


TEMPORAL_KINDS = {"Date": "date", "DateTime": "datetime", "LocalDateTime": "datetime",
                  "Time": "time", "LocalTime": "time"}
PERIOD_FIELDS = ["years", "months", "days", "hours", "minutes", "seconds"]


def temporal_result(runtime, expression, payload=None):
    """[kind, text] of a date, time or date-time result as a script sees it:
    "date", "datetime" or "time" by its type (None for any other type), and
    the text JSON writes."""
    kind = TEMPORAL_KINDS.get(runtime.execute(f"typeOf({expression})", payload))
    return [kind, json.loads(runtime.execute("output application/json\n---\n" + expression, payload))]


def period_result(runtime, expression):
    """A period's members and the text JSON writes of it."""
    members = ", ".join(f"p.{name}" for name in PERIOD_FIELDS)
    values = runtime.execute(f"do {{\n var p = {expression}\n --- [{members}, p as String] }}", None)
    return dict(zip(PERIOD_FIELDS + ["text"], values))


def unsupported(message):
    """An Unsupported error: the message behind its display prefix, exactly."""
    text = UNSUPPORTED_PREFIX + message
    return Fails(DataWeaveEvaluationError, re.escape(text) + r"\Z", text)


def parse_error(message):
    """A Parse error: the message behind its display prefix, then the script position."""
    text = PARSE_PREFIX + message
    return Fails(ParseError, re.escape(text) + r" \(line: \d+, column: \d+\)\Z", text)


def not_writable(where="the value is a function"):
    """The error of a function value handed out as data."""
    return unsupported("a function value cannot be written: " + where)


def dw_object(*pairs):
    """An object whose keys keep their order and may repeat."""
    result = DWObject()
    for key, value in pairs:
        result.add(key, value)
    return result


def xml_list(*items):
    """The values of a repeated XML child element under one key."""
    return {"__lorvex_xml_list": list(items)}


def same(actual, expected):
    if isinstance(expected, DWObject):
        return isinstance(actual, DWObject) and same(actual.items(), expected.items())
    if isinstance(expected, (list, tuple)):
        return (
            isinstance(actual, (list, tuple))
            and len(actual) == len(expected)
            and all(same(a, e) for a, e in zip(actual, expected))
        )
    if isinstance(expected, dict):
        return (
            isinstance(actual, dict)
            and list(actual) == list(expected)
            and all(same(actual[k], expected[k]) for k in expected)
        )
    return type(actual) is type(expected) and actual == expected


def check(runtime, script, payload, expected, **kwargs):
    if isinstance(expected, Fails):
        with pytest.raises(expected.error_class) as caught:
            runtime.execute(script, payload, **kwargs)
        assert re.match(expected.pattern, str(caught.value)), (str(caught.value), expected.shown)
        return
    result = runtime.execute(script, payload, **kwargs)
    assert same(result, expected), (result, expected)


def smallest_cap(script, high=1 << 20):
    """The smallest max_values under which `script` runs to its end; every
    smaller one ends it with the run's bound."""
    low = 0
    while low + 1 < high:
        middle = (low + high) // 2
        runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False, max_values=middle)
        try:
            runtime.execute(script, None)
            high = middle
        except DataWeaveEvaluationError as error:
            assert "run builds more than" in str(error)
            low = middle
    return high
