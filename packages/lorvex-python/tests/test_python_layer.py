import datetime
import json
from collections.abc import Mapping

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


def _aba():
    o = DWObject()
    for key, value in (("a", 1), ("b", 2), ("a", 3)):
        o.add(key, value)
    return o


@pytest.mark.parametrize(
    "read, expected",
    [
        (lambda o: o["a"], 1),
        (lambda o: o["b"], 2),
        (lambda o: o.get("a"), 1),
        (lambda o: o.get("z"), None),
        (lambda o: o.get("z", 0), 0),
        (lambda o: o.getall("a"), [1, 3]),
        (lambda o: o.getall("z"), []),
        (lambda o: ("a" in o, "z" in o, 0 in o), (True, False, False)),
        # Still the list of pairs it was.
        (lambda o: (len(o), list(o)), (3, ["a", "b", "a"])),
        (lambda o: (o.items()[2], o.values()), (("a", 3), [1, 2, 3])),
        (lambda o: dict(o), {"a": 1, "b": 2}),
        (lambda o: isinstance(o, Mapping), True),
    ],
)
def test_dwobject_reads_as_a_mapping(read, expected):
    assert read(_aba()) == expected


@pytest.mark.parametrize("key", ["z", 0, -1])
def test_dwobject_subscripts_are_keys_not_positions(key):
    with pytest.raises(KeyError):
        _aba()[key]


def test_dwobject_stays_read_only_and_unhashable():
    o = _aba()
    with pytest.raises(TypeError):
        o["a"] = 5  # type: ignore[index]
    with pytest.raises(TypeError):
        hash(o)
    assert o == _aba() and o != {"a": 1, "b": 2}
