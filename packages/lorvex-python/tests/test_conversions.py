import datetime
import json
import math

import pytest

import lorvex._native_bridge as native_bridge
from lorvex import NativeDataWeaveRuntime
from lorvex._python_runtime import DataWeaveEvaluationError
from lorvex.formats import DWObject

from conftest import nested_lists


def converts_inbound(runtime, value):
    """Whether a payload converts: inference runs (or declines) only after conversion."""
    try:
        runtime.infer_type_descriptor("payload", value)
    except NotImplementedError as error:
        assert str(error).startswith("Native evaluator does not yet support this DataWeave feature: ")
    return True


@pytest.mark.parametrize(
    "value, error, text",
    [
        (float("nan"), ValueError, None),
        ([1, float("inf")], ValueError, None),
        ({"a": -float("inf")}, ValueError, None),
        (nested_lists(2001), NotImplementedError, "nested deeper than 2000 levels"),
        ({"a": object()}, TypeError, "not JSON serializable"),
        ({1j: 1}, TypeError, None),
    ],
    ids=["nan", "inf", "-inf", "nested-2001", "object", "complex-key"],
)
def test_inbound_refusals_raise(strict, value, error, text):
    with pytest.raises(error, match=text):
        strict.infer_type_descriptor("payload", value)
    # vars take the same road
    with pytest.raises(error, match=text):
        strict.infer_type_descriptor("payload", None, value)


def nested_around(depth, leaf, wrap):
    value = leaf
    for _ in range(depth):
        value = wrap(value)
    return value


def repeated(value):
    pairs = DWObject()
    pairs.add("a", value)
    pairs.add("a", 1)
    return pairs


# A payload or vars nest as deep as a caller sees: a DWObject is one level, a
# date or bytes a scalar, whatever form they take on the way in.
@pytest.mark.parametrize(
    "leaf, wrap",
    [
        (1, lambda v: [v]),
        (datetime.date(2020, 1, 2), lambda v: [v]),
        (datetime.datetime(2020, 1, 2, 3, 4, tzinfo=datetime.timezone.utc), lambda v: {"k": v}),
        (b"hi", lambda v: [v]),
        (1, repeated),
        (b"hi", repeated),
    ],
    ids=["number", "date", "datetime", "bytes", "dwobject", "dwobject-bytes"],
)
def test_inbound_depth_counts_what_a_caller_sees(strict, leaf, wrap):
    assert strict.execute("1", nested_around(2000, leaf, wrap)) == 1
    assert strict.execute("vars.v[0] default 1", None, {"v": nested_around(1999, leaf, wrap)}) is not None
    with pytest.raises(NotImplementedError, match="payload nested deeper than 2000 levels"):
        strict.infer_type_descriptor("payload", nested_around(2001, leaf, wrap))
    with pytest.raises(DataWeaveEvaluationError, match="payload nested deeper than 2000 levels"):
        strict.execute("1", nested_around(2001, leaf, wrap))


def test_inbound_non_finite_float_error_names_value_and_place(strict):
    with pytest.raises(ValueError) as caught:
        strict.infer_type_descriptor("payload", [1, float("nan")])
    assert "float nan at payload[1]" in str(caught.value)


def test_inbound_circular_reference_is_the_hosts_error(strict):
    loop = []
    loop.append(loop)
    with pytest.raises(ValueError, match="Circular reference"):
        strict.infer_type_descriptor("payload", loop)


def test_inbound_hook_missing(strict, monkeypatch):
    monkeypatch.delattr(native_bridge, "json_default")
    with pytest.raises(AttributeError):
        strict.infer_type_descriptor("payload", 1)


@pytest.mark.parametrize(
    "value",
    [
        None, True, 0, -(2**70), 1.5, 1e300, "é😀\u0000", [], {}, (1, 2), {"b": 1, "a": 2},
        nested_lists(127), b"\x00\xff", datetime.date(2020, 1, 2), datetime.time(10, 0),
        datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc),
    ],
    ids=lambda v: type(v).__name__,
)
def test_inbound_kinds_convert(strict, value):
    assert converts_inbound(strict, value)


def test_smoke_json_refuses_invalid_payload_text(strict):
    for text in ["{", "", "[1,]", "NaN", "1 2", "{'a': 1}", "[" * 128 + "]" * 128]:
        with pytest.raises(ValueError):
            strict.execute_smoke_json("payload", text)
    # 127 levels are read; the run itself then answers.
    try:
        strict.execute_smoke_json("payload", "[" * 127 + "]" * 127)
    except NotImplementedError:
        pass


def test_smoke_json_core_error_has_the_display_text(strict):
    with pytest.raises(NotImplementedError) as caught:
        strict.execute_smoke_json("nosuchfn(1)", "{}")
    assert str(caught.value) == "Native evaluator does not yet support this DataWeave feature: nosuchfn(1)"


def test_smoke_json_never_falls_back(legacy):
    runtime, recorder = legacy()
    with pytest.raises(NotImplementedError):
        runtime.execute_smoke_json("nosuchfn(1)", "{}")
    with pytest.raises(NotImplementedError):
        runtime.infer_type_descriptor("nosuchfn(1)", {"a": 1})
    assert recorder.calls == []
    assert runtime.last_execution_engine() == "not-run"


# ---- results (through the pipeline) ---------------------------------------------


def echo(runtime, payload, **kwargs):
    return runtime.execute("payload", payload, **kwargs)


@pytest.mark.parametrize(
    "value",
    [None, True, False, 0, -(2**70), 1.5, 1e300, "é😀\u0000\n\"", [], {}, [1, [2, {"x": None}]], {"b": 1, "a": 2}],
    ids=repr,
)
def test_plain_values_round_trip(strict, value):
    result = echo(strict, value)
    assert result == value and type(result) is type(value)
    if isinstance(value, dict):
        assert list(result) == list(value)
    assert strict.last_execution_engine() == "native-core"


# The conversion frees the records only it holds as it finishes them; an item
# among such records converts as it does alone, whether it is plain, shared
# with others, a marker, or an object whose keys repeat.
AMONG_PAYLOAD = {"d": datetime.date(2020, 1, 2), "b": b"xy", "k": [1, {"z": None}], "s": "same"}


@pytest.mark.parametrize(
    "item",
    [
        '{a: [1, 2], b: {c: "x"}, s: "same"}',
        "{a: 1, a: 2}",
        "payload",
        "{d: payload.d, b: payload.b, k: payload.k}",
        '"ab" as Binary {base: "64"}',
        "[payload.k, payload.k]",
    ],
)
def test_item_among_records_freed_on_the_way_converts_as_alone(strict, item):
    alone = strict.execute(f"%dw 2.0\n---\n{item}", AMONG_PAYLOAD)
    among = strict.execute(
        f"%dw 2.0\n---\n(1 to 300) map (i) -> if (i == 150) ({item}) "
        'else {n: i, t: "t$(i)", s: payload.s, k: payload.k}',
        AMONG_PAYLOAD,
    )
    assert among[149] == alone and type(among[149]) is type(alone)
    others = among[:149] + among[150:]
    assert others == [
        {"n": i, "t": f"t{i}", "s": "same", "k": [1, {"z": None}]} for i in range(1, 301) if i != 150
    ]


def test_nodes_shared_by_freed_records_stay_whole(strict):
    script = "%dw 2.0\nvar r = {a: [1, 2], t: \"x\"}\n---\n(1 to 500) map (i) -> {r: r, i: i, rr: [r, r]}"
    shared = {"a": [1, 2], "t": "x"}
    assert strict.execute(script, None) == [{"r": shared, "i": i, "rr": [shared, shared]} for i in range(1, 501)]


def test_echoed_payload_is_new_objects_and_the_callers_stay_as_they_were(strict):
    payload = [{"id": i, "tags": ["a", str(i)], "inner": {"v": i / 2}} for i in range(2000)]
    before = json.dumps(payload)
    result = echo(strict, payload)
    assert result == payload and result is not payload
    assert all(got is not given and got["tags"] is not given["tags"] for got, given in zip(result, payload))
    assert json.dumps(payload) == before


def test_function_value_after_records_freed_on_the_way_is_refused(strict):
    def refusal(script):
        with pytest.raises(DataWeaveEvaluationError) as raised:
            strict.execute(script, None)
        return str(raised.value)

    alone = refusal("%dw 2.0\n---\n{n: 1, f: (x) -> x}")
    late = refusal("%dw 2.0\n---\n(1 to 3000) map (i) -> {n: i, f: if (i == 2999) ((x) -> x) else i}")
    assert "function value" in alone and late == alone


# A number's text becomes the float Python reads from it, on either side of
# the shortest readings (few digits and a small power of ten) and past them.
@pytest.mark.parametrize(
    "text",
    [
        "0.1", "12.34", "-0.0", "2.675", "0.000001", "1E+2", "7e-22", "7e-23", "1e22", "1e23",
        "123456789012345.6", "1234567890123456.7", "0.30000000000000004", "100000000000000.5e-3",
        "9.999999999999999e22", "5e-324", "1.7976931348623157e308", "1.5e-5", "-8.25e21",
    ],
)
def test_number_text_becomes_the_float_python_reads(strict, text):
    for result in (strict.execute(f"%dw 2.0\n---\n[{text}]", None)[0],
                   strict.execute("payload", f"[{text}]", payload_format="json")[0]):
        assert type(result) is float and result == float(text)
        assert math.copysign(1.0, result) == math.copysign(1.0, float(text))


def test_tuple_becomes_a_list_and_float_text_stays_float(strict):
    assert echo(strict, (1, 2.0)) == [1, 2.0]
    assert type(echo(strict, 1.0)) is float


@pytest.mark.parametrize(
    "value",
    [
        b"hi",
        b"",
        datetime.date(2020, 1, 2),
        datetime.time(10, 30, 5),
        datetime.datetime(2020, 1, 2, 3, 4, 5),
        datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
    ],
    ids=repr,
)
def test_marker_kinds_round_trip(strict, value):
    result = echo(strict, {"v": [value]})
    assert result == {"v": [value]}
    assert type(result["v"][0]) is type(value)


@pytest.mark.parametrize(
    "key, expected",
    [(1, "1"), (None, "null"), (True, "true"), (1.5, "1.5"), (float("nan"), "NaN"), (2**70, str(2**70))],
    ids=repr,
)
def test_dwobject_keys_read_as_dict_keys(strict, key, expected):
    source = DWObject()
    source.add(key, 1)
    source.add("a", 2)
    assert echo(strict, source) == {expected: 1, "a": 2}
    written = strict.execute("output application/json\n---\npayload", source)
    assert written == json.dumps({expected: 1, "a": 2}, separators=(",", ":"))
    assert strict.execute("keysOf(vars.p)", None, {"p": source}) == [expected, "a"]


def test_dwobject_key_of_no_dict_key_type_is_refused(strict):
    source = DWObject()
    source.add((1,), 1)
    with pytest.raises(NotImplementedError, match="keys must be str, int, float, bool or None, not tuple"):
        echo(strict, source)
    with pytest.raises(TypeError, match="keys must be str, int, float, bool or None, not tuple"):
        strict.execute("vars.p", None, {"p": source})


def test_dwobject_round_trips_with_repeated_keys(strict):
    source = DWObject()
    source.add("a", 1)
    source.add("a", {"x": b"z"})
    result = echo(strict, [source])
    assert isinstance(result[0], DWObject)
    assert result[0].items() == [("a", 1), ("a", {"x": b"z"})]


MARKERS = [
    ({"__lorvex_binary": [104, 105]}, b"hi"),
    ({"__lorvex_binary": []}, b""),
    ({"__lorvex_binary": [1], "other": 2}, {"__lorvex_binary": [1], "other": 2}),
    ({"__lorvex_nonfinite": "-inf"}, -math.inf),
    ({"__lorvex_nonfinite": "inf"}, math.inf),
    ({"__lorvex_temporal": "datetime", "value": "2020-01-01T10:00:00Z"},
     datetime.datetime(2020, 1, 1, 10, tzinfo=datetime.timezone.utc)),
    ({"__lorvex_temporal": "time", "value": "10:00:00Z"},
     datetime.time(10, tzinfo=datetime.timezone.utc)),
    ({"__lorvex_temporal": "date", "value": "2020-01-01", "extra": 1}, datetime.date(2020, 1, 1)),
    ({"__lorvex_period": True, "years": 1, "text": "P1Y2M3D"}, "P1Y2M3D"),
    ({"__lorvex_period": True}, ""),
    ({"__lorvex_period": True, "text": 5}, ""),
    ({"k": [{"__lorvex_binary": [0]}, 1.5, "s", None, {"n": 10**20}]},
     {"k": [b"\x00", 1.5, "s", None, {"n": 10**20}]}),
]


@pytest.mark.parametrize("payload, expected", MARKERS, ids=repr)
def test_marker_results(strict, payload, expected):
    result = echo(strict, payload)
    assert result == expected and type(result) is type(expected)


def test_nonfinite_nan_marker(strict):
    assert math.isnan(echo(strict, {"__lorvex_nonfinite": "nan"}))


def test_object_pairs_marker_result(strict):
    result = echo(strict, {"__lorvex_object_pairs": [{"key": "a", "value": 1}, {"key": "a"}]})
    assert isinstance(result, DWObject)
    assert result.items() == [("a", 1), ("a", None)]


# A marker of the wrong shape is a fault of the run's result, built by the
# script or carried in by the payload, never of an argument.
BAD_MARKERS = [
    ({"__lorvex_binary": [104, 256]}, DataWeaveEvaluationError, "invalid binary byte"),
    ({"__lorvex_binary": [1.0]}, DataWeaveEvaluationError, "invalid binary byte"),
    ({"__lorvex_binary": [-1]}, DataWeaveEvaluationError, "invalid binary byte"),
    ({"__lorvex_binary": ["1"]}, DataWeaveEvaluationError, "invalid binary byte"),
    ({"__lorvex_binary": "x"}, DataWeaveEvaluationError, "invalid binary marker"),
    ({"__lorvex_nonfinite": "Infinity"}, DataWeaveEvaluationError, "invalid nonfinite value"),
    ({"__lorvex_nonfinite": 1}, DataWeaveEvaluationError, "invalid nonfinite marker"),
    ({"__lorvex_temporal": 1, "value": "x"}, DataWeaveEvaluationError, "invalid temporal marker"),
    ({"__lorvex_temporal": "date"}, DataWeaveEvaluationError, "invalid temporal value"),
    ({"__lorvex_temporal": "date", "value": 1}, DataWeaveEvaluationError, "invalid temporal value"),
    ({"__lorvex_temporal": "week", "value": "x"}, DataWeaveEvaluationError, "invalid temporal kind"),
    ({"__lorvex_temporal": "date", "value": "2020-01-01Z"}, DataWeaveEvaluationError,
     "invalid temporal value"),
    ({"__lorvex_temporal": "date", "value": "x"}, DataWeaveEvaluationError, "invalid temporal value"),
    ({"__lorvex_object_pairs": {}}, DataWeaveEvaluationError, "invalid DWObject pair marker"),
    ({"__lorvex_object_pairs": [1]}, DataWeaveEvaluationError, "invalid DWObject pair entry"),
    ({"__lorvex_object_pairs": [{"value": 1}]}, DataWeaveEvaluationError, "invalid DWObject pair key"),
    ({"__lorvex_object_pairs": [{"key": 1}]}, DataWeaveEvaluationError, "invalid DWObject pair key"),
    ([{"ok": 1}, {"__lorvex_binary": [300]}], DataWeaveEvaluationError, "invalid binary byte"),
]


@pytest.mark.parametrize("payload, error, text", BAD_MARKERS, ids=repr)
def test_bad_markers_raise_without_fallback(legacy, payload, error, text):
    runtime, recorder = legacy()
    with pytest.raises(error, match=text):
        echo(runtime, payload)
    assert recorder.calls == []
    assert runtime.last_execution_engine() == "native-core"


@pytest.mark.parametrize(
    "script",
    [
        '{"__lorvex_binary": [1, 999]}',
        '{"__lorvex_nonfinite": "foo"}',
        '{"__lorvex_temporal": "date", value: "x"}',
        '[{"__lorvex_temporal": "week", value: "x"}]',
        '{a: {"__lorvex_object_pairs": [{key: 1, value: 2}]}}',
    ],
)
def test_bad_markers_a_script_builds_end_with_its_error(strict, script):
    with pytest.raises(DataWeaveEvaluationError, match="^invalid "):
        strict.execute(script, None)


def test_vars_reach_the_script(strict):
    assert strict.execute("vars", None, {"a": [1]}) == {"a": [1]}


def test_json_payload_format_reads_text(strict):
    assert strict.execute("payload", "[1, 2]", payload_format="json") == [1, 2]
    assert strict.execute("payload", {"a": 1}, payload_format="application/json") == {"a": 1}


class Text(str):
    pass


@pytest.mark.parametrize(
    "text", ["plain", "é😀", "\u0000\"\\\n", '{"a": 1}'], ids=["ascii", "non-ascii", "escapes", "json-text"]
)
def test_str_payload_crosses_as_its_text(strict, text):
    assert echo(strict, text) == text
    assert echo(strict, Text(text)) == text


@pytest.mark.parametrize("text", ["\ud800", "a\udc00b"], ids=["high", "low"])
def test_str_payload_with_lone_surrogate_is_refused(strict, text):
    # json.dumps escapes it and the reader refuses the escape: alone as in a list.
    for payload in (text, [text], Text(text)):
        with pytest.raises(NotImplementedError, match="legacy fallback is disabled"):
            echo(strict, payload)


def test_json_payload_text_may_hold_non_ascii(strict):
    text = '{"é": ["😀", "\\u00e9"]}'
    assert strict.execute("payload", text, payload_format="json") == {"é": ["😀", "é"]}


def test_json_output_text_is_the_result(strict):
    result = strict.execute("output application/json\n---\npayload", {"é": 'x"y😀', "n": [1.50, None]})
    assert result == '{"\\u00e9":"x\\"y\\ud83d\\ude00","n":[1.5,null]}'


def test_smoke_json_writes_compact_text(strict):
    assert strict.execute_smoke_json("payload.a", '{"a": 1}') == "1"
    assert strict.execute_smoke_json("payload", ' {"é": [1.50, "x"]} ') == '{"\\u00e9":[1.50,"x"]}'
    assert strict.execute_smoke_json("output application/csv\n---\npayload", "[1]") == "[1]"


# Values the engine carries in stored forms: the smoke method writes each as
# `output application/json` writes it.
SMOKE_BODIES = [
    "payload",
    "{b: 1, a: 2, b: 3}",
    "[{b: 1} ++ {b: 2}, payload mapObject {k: $$}]",
    '"hi" as Binary',
    "|P1D|",
    "|2020-01-01| + |P1D|",
    "[|2020-01-01T10:00:00Z|, |10:30|]",
    '"05-01-2020" as Date {format: "dd-MM-yyyy"}',
    'read("<r><i a=\\"1\\">x</i><i>y</i><j>z</j></r>", "application/xml")',
    'read("<!DOCTYPE r><r>1</r>", "application/xml")',
]


@pytest.mark.parametrize("body", SMOKE_BODIES)
def test_smoke_json_writes_what_the_json_writer_writes(strict, body):
    payload = '{"é": [1.50, "x"], "k": 1}'
    smoke = strict.execute_smoke_json(body, payload)
    assert "__lorvex_" not in smoke
    assert smoke == strict.execute("output application/json\n---\n" + body, payload, payload_format="json")


def test_smoke_json_refuses_a_doubled_value_before_writing_it(strict):
    script = "fun d(n) = if (n == 0) [1] else do { var x = d(n - 1) --- [x, x] }\n---\nd(40)"
    with pytest.raises(NotImplementedError, match="run builds more than"):
        strict.execute_smoke_json(script, "null")


def test_smoke_json_parse_error_has_no_position(strict):
    with pytest.raises(NotImplementedError) as caught:
        strict.execute_smoke_json("[1,,2]", "{}")
    assert str(caught.value).startswith("DataWeave parse error: ")
    assert "(line:" not in str(caught.value)


def test_infer_type_descriptor_kinds(strict):
    assert strict.infer_type_descriptor("payload", {"a": 1})["kind"] == "Object"
    assert strict.infer_type_descriptor("payload")["kind"] == "Any"
    assert strict.infer_type_descriptor("payload", None)["kind"] == "Any"


class SubDateTime(datetime.datetime):
    pass


class SubDate(datetime.date):
    pass


def hook_twin(value):
    """The same date as a subclass, which only the package's hook converts."""
    if isinstance(value, datetime.datetime):
        return SubDateTime(value.year, value.month, value.day, value.hour, value.minute, value.second,
                           value.microsecond, value.tzinfo, fold=value.fold)
    return SubDate(value.year, value.month, value.day)


@pytest.mark.parametrize("value", [
    datetime.datetime(2024, 2, 29, 23, 59, 58),
    datetime.datetime(2024, 1, 5, 10, 30, 0, 10),
    datetime.datetime(5, 1, 2),
    datetime.datetime(9999, 12, 31, 23, 59, 59, 999999),
    datetime.datetime(2021, 11, 7, 1, 30, fold=1),
    datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc),
    datetime.datetime(2020, 1, 2, 3, 4, 5, 600, tzinfo=datetime.timezone.utc),
    datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
    datetime.date(2024, 2, 29),
    datetime.date(1, 1, 1),
], ids=repr)
def test_python_dates_convert_as_the_hook_converts_them(strict, value):
    # Exact dates and datetimes are read without the hook: the values, and
    # the columns a later refusal names, are the hook's.
    script = "payload map {t: typeOf($), s: $ as String, y: $.year, d: $ + |P1D|, v: $}"
    assert strict.execute(script, [value, value]) == strict.execute(script, [hook_twin(value), value])

    def refusal(first):
        with pytest.raises(NotImplementedError) as caught:
            strict.execute("payload", [first, {"k": value}, "\ud800"])
        return str(caught.value)

    assert refusal(value) == refusal(hook_twin(value))


def test_repeated_dates_in_a_result_each_convert_as_alone(strict):
    # Equal markers may share one Python object; every kind and every
    # fallback (a year Python cannot hold comes back as its text) holds for
    # each repeat as for the first.
    script = """%dw 2.0
---
(1 to 3) flatMap (i) -> [
  |2020-01-31| + |P1M|, |2020-01-31T10:00:00Z| + |PT1S|, |10:00:00Z| + |PT1S|,
  |2020-01-31T10:00:00| + |PT1S|, |2020-01-31T10:00:00+01:00[Europe/Paris]| + |PT1S|,
  |9999-12-31| + |P1D|, "2020-02-29"
]"""
    utc = datetime.timezone.utc
    once = [
        datetime.date(2020, 2, 29),
        datetime.datetime(2020, 1, 31, 10, 0, 1, tzinfo=utc),
        datetime.time(10, 0, 1, tzinfo=utc),
        datetime.datetime(2020, 1, 31, 10, 0, 1),
        datetime.datetime(2020, 1, 31, 9, 0, 1, tzinfo=utc),
        "10000-01-01",
        "2020-02-29",
    ]
    result = strict.execute(script, None)
    assert len(result) == 3 * len(once)
    for i in range(3):
        item = result[len(once) * i: len(once) * (i + 1)]
        assert item == once and [type(v) for v in item] == [type(v) for v in once]
        assert str(item[4].tzinfo) == "Europe/Paris"
