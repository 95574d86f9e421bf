"""Runs table cases (script, payload, expected) through the native engine.

An expected value is compared by kind as well as by value (True is not 1, a
DWObject is not a dict); an expected error is a `Fails`, checked against the
exception class and the display text that reaches Python.
"""

import json
import re

import pytest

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


def stored(runtime, expression, payload=None):
    """The result as the engine holds it, markers as the objects they are.

    Scripts see a date or a period as its text, so no selector shows the
    marker; tests of what the engine builds read it here."""
    return json.loads(runtime.execute_smoke_json(expression, json.dumps(payload)))


def unsupported(message):
    """An Unsupported error: the message behind its display prefix, exactly."""
    text = UNSUPPORTED_PREFIX + message
    return Fails(DataWeaveEvaluationError, re.escape(text) + r"\Z", text)


def parse_error(message):
    """A Parse error: the message behind its display prefix, then the script position."""
    text = PARSE_PREFIX + message
    return Fails(ParseError, re.escape(text) + r" \(line: \d+, column: \d+\)\Z", text)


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
