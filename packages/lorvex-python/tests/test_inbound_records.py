"""Records (dicts of leaves) crossing into the engine: the value, and the
column of a refusal, are what json.dumps's text read back gives, whether a
record is read whole or meets a container, a subclass or a non-str key
part way through."""

import json

import pytest

from conftest import nested_lists


class Text(str):
    pass


class Count(int):
    pass


class Pairs(dict):
    pass


def echo(strict, payload):
    return strict.execute("payload", payload)


def as_json(value):
    # The text tells 1 from 1.0 and keeps the order of keys.
    return json.dumps(value, ensure_ascii=False)


LEAVES = {
    "texts": {"a": "", "b": "plain", "c": "é😀", "d": "\u0000\"\\\n\t", "e": "x" * 300},
    "ints": {"a": 0, "b": -1024, "c": -1025, "d": 4095, "e": 4096, "f": 99999, "g": -100000},
    "wide ints": {"a": 2**63 - 1, "b": -(2**63), "c": 2**63, "d": -(2**70), "e": 10**30},
    "floats": {"a": 0.1, "b": -0.0, "c": 1e16, "d": 1.5e-7, "e": 2.0, "f": 1e308},
    "words": {"a": None, "b": True, "c": False},
}

RECORDS = [
    *[[record, dict(reversed(record.items()))] for record in LEAVES.values()],
    # A container, a subclass or a non-str key first, between and last.
    [{"a": [1, {"x": "y"}], "b": 1, "c": "t"}],
    [{"a": 1, "b": {"x": [None]}, "c": "t"}],
    [{"a": 1, "b": "t", "c": []}, {"a": 1, "b": "t", "c": {}}],
    [{"a": Text("s"), "b": Count(7), "c": Pairs(k=1), "d": 2}],
    [{"a": 1, 2: "two", "2": "str two", True: "yes", None: 0, 1.5: "f"}],
    [{"z": 1, "1": "str one", 1: "int one"}],
    [{"__lorvex_number": "1.50"}, {"__lorvex_number": "x"}],
    # Records enough that a check for signals falls inside some of them.
    [{"id": i, "name": f"n{i % 7}", "score": i / 4, "ok": i % 2 == 0} for i in range(5000)],
    [{f"k{j}": j for j in range(300)} for _ in range(30)],
]


@pytest.mark.parametrize("payload", RECORDS, ids=range(len(RECORDS)))
def test_records_convert_as_their_json_text_reads(strict, payload):
    expected = json.loads(json.dumps(payload))
    assert as_json(echo(strict, payload)) == as_json(expected)
    # The same records under a list and as vars take the same road.
    assert as_json(strict.execute("vars.v", None, {"v": payload})) == as_json(expected)


def refusal_column(payload):
    text = json.dumps(payload)
    return min(text.index(escape) for escape in ("\\ud800", "\\udc00") if escape in text) + 1


BAD = "x\ud800"
REFUSED = [
    {"a": BAD},
    {"a": 1, "b": "é", "c": BAD, "d": 2},
    {"a": 1, BAD: 2},
    {"a": 2**70, "b": [1, "\udc00"], "c": BAD},
    {"a": [1], "b": BAD},
    {"a": 1, "b": {"c": 2, "d": BAD}},
    {"a": Text("t"), 7: "seven", "b": "\udc00y"},
]


@pytest.mark.parametrize("record", REFUSED, ids=range(len(REFUSED)))
def test_refusal_names_the_column_of_the_json_text(strict, record):
    payload = [{"first": 1, "é": "ü"}, record]
    with pytest.raises(NotImplementedError, match=f" at line 1 column {refusal_column(payload)} "):
        echo(strict, payload)


@pytest.mark.parametrize(
    "record, place",
    [
        ({"a": 1, "b": float("nan")}, 'payload[1]["b"]'),
        ({"a": "t", "b": [1, float("inf")]}, 'payload[1]["b"][1]'),
        ({"a": 2**70, "b": Count(1), "c": -float("inf")}, 'payload[1]["c"]'),
    ],
)
def test_non_finite_float_in_a_record_names_its_place(strict, record, place):
    with pytest.raises(NotImplementedError, match=place.replace("[", r"\[").replace("]", r"\]")):
        echo(strict, [{"a": 1}, record])


def test_record_holding_itself_is_circular(strict):
    record = {"a": 1, "b": "t"}
    record["me"] = record
    with pytest.raises(ValueError, match="Circular reference"):
        strict.infer_type_descriptor("payload", [record])


def test_nested_records_count_each_level(strict):
    def nested(depth):
        value = {"leaf": 1}
        for _ in range(depth - 1):
            value = {"a": 1, "down": value, "z": "t"}
        return value

    assert strict.execute("1", nested(2000)) == 1
    with pytest.raises(NotImplementedError, match="payload nested deeper than 2000 levels"):
        strict.infer_type_descriptor("payload", nested(2001))
    assert strict.execute("1", [nested(1999)]) == 1
    with pytest.raises(NotImplementedError, match="payload nested deeper than 2000 levels"):
        strict.infer_type_descriptor("payload", [nested_lists(1999), nested(2000)])


def test_record_changed_by_a_subclass_is_the_hosts_error(strict):
    class Shrinking(dict):
        def items(self):
            record.pop("z")
            return super().items()

    record = {"a": 1, "b": Shrinking(k=1), "z": 2}
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        echo(strict, [record])
