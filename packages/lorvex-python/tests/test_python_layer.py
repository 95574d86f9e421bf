import datetime
import json

import pytest

from lorvex._native_bridge import json_default
from lorvex._python_runtime import DataWeaveEvaluationError
from lorvex.formats import DWObject
from lorvex.parser import ParseError


@pytest.mark.parametrize(
    "obj, expected",
    [
        (b"\x00\xff", {"__lorvex_binary": [0, 255]}),
        (bytearray(b"hi"), {"__lorvex_binary": [104, 105]}),
        (
            datetime.datetime(2024, 1, 2, 3, 4, 5),
            {"__lorvex_temporal": "datetime", "value": "2024-01-02T03:04:05"},
        ),
        (datetime.date(2024, 1, 2), {"__lorvex_temporal": "date", "value": "2024-01-02"}),
        (datetime.time(3, 4, 5, 600), {"__lorvex_temporal": "time", "value": "03:04:05.000600"}),
    ],
)
def test_json_default_markers(obj, expected):
    assert json_default(obj) == expected


def test_json_default_refuses_other_objects():
    with pytest.raises(TypeError):
        json_default(object())


def test_dwobject_keeps_repeated_keys_through_json_dumps():
    o = DWObject()
    o.add("a", 1)
    o.add("a", DWObject())
    o.add("b", b"x")
    text = json.dumps({"top": o}, default=json_default)
    assert json.loads(text) == {
        "top": {
            "__lorvex_object_pairs": [
                {"key": "a", "value": 1},
                {"key": "a", "value": {"__lorvex_object_pairs": []}},
                {"key": "b", "value": {"__lorvex_binary": [120]}},
            ]
        }
    }
    assert list(o) == ["a", "a", "b"]
    assert not isinstance(o, dict)


def test_dwobject_equality_and_repr():
    a, b = DWObject(), DWObject()
    a.add("k", 1)
    b.add("k", 1)
    assert a == b
    b.add("k", 2)
    assert a != b
    assert repr(a) == "DWObject({'k': 1})"


@pytest.mark.parametrize("cls", [ParseError, DataWeaveEvaluationError])
def test_exception_text_is_the_message(cls):
    e = cls("boom at line 1, column 2")
    assert str(e) == "boom at line 1, column 2"
    assert isinstance(e, Exception)
