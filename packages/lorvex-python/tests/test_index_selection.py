"""Index and range selection, value[index] and value[from to to], through execute()."""

import time

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from conftest import UNSUPPORTED_PREFIX

PAYLOAD = {"xs": [10, 20, 30], "s": "hello", "o": {"a": 1, "b": 2}, "n": 2}

INDEXES = [
    # Strings: positions count characters, negative ones from the end.
    ('"abc"[0]', "a"),
    ('"abc"[-1]', "c"),
    ('"abc"[-3]', "a"),
    ('"abc"[3]', None),
    ('"abc"[-4]', None),
    ('""[0]', None),
    ('"abc"[+1]', "b"),
    ('"h\u00e9llo"[1]', "\u00e9"),
    ('"a\U0001f600b"[1]', "\U0001f600"),
    ('"a\U0001f600b"[-2]', "\U0001f600"),
    ('"abc"[9223372036854775807]', None),
    ('"abc"[-9223372036854775808]', None),
    ('"hello"[[0, 4, 9]]', "ho"),
    ('"hello"[[-1, -5, -6]]', "oh"),
    ('"\u65e5\u672c\u8a9e"[[2, 0]]', "\u8a9e\u65e5"),
    ('"abc"[[]]', ""),
    ('"abc"[[[0, 1], [2]]]', "abc"),
    ('"abc"[0 + 1]', "b"),
    ("payload.s[payload.n]", "l"),
    # Arrays.
    ("[10, 20, 30][0]", 10),
    ("[10, 20, 30][-1]", 30),
    ("[10, 20, 30][-3]", 10),
    ("[10, 20, 30][3]", None),
    ("[10, 20, 30][-4]", None),
    ("[][0]", None),
    ("[10, 20, 30][[0, 2, 5]]", [10, 30, None]),
    ("[10, 20, 30][[-1, [0]]]", [30, [10]]),
    ("[10, 20, 30][[]]", []),
    ("[[1, 2], [3]][1]", [3]),
    ("payload.xs[-1]", 30),
    ("payload.xs[payload.n]", 30),
    ("(1 to 5)[1]", 2),
    # Objects: by key, by number text, or by position.
    ('{"a": 1, "b": 2}["b"]', 2),
    ('{"a": 1, "b": 2}["c"]', None),
    ('{"a": 1, "b": 2}[1]', 2),
    ('{"a": 1, "b": 2}[-1]', 2),
    ('{"a": 1, "b": 2}[-2]', 1),
    ('{"a": 1, "b": 2}[2]', None),
    ('{"a": 1, "b": 2}[-3]', None),
    ('{"1": "x", "a": 0}[1]', "x"),
    ('{"1.5": "x"}[1.5]', "x"),
    ('{"a": 1}[0.5]', None),
    ('{"a": 1}[1.0]', None),
    ('{"1": "x"}["1"]', "x"),
    ('payload.o["a"]', 1),
    ("payload.o[0]", 1),
    # Repeated keys: the first pair with the key; a position counts pairs.
    ('{k: 1, k: 2}["k"]', 1),
    ('{k: 1, k: 2}["j"]', None),
    ("{k: 1, k: 2}[0]", 1),
    ("{k: 1, k: 2}[1]", 2),
    ("{k: 1, k: 2}[-1]", 2),
    ("{k: 1, k: 2}[2]", None),
    # Other bases select nothing, whatever the index.
    ("null[0]", None),
    ("true[0]", None),
    ('5["a"]', None),
    ("null[true]", None),
]


@pytest.mark.parametrize("script, expected", INDEXES)
def test_select_index(strict, script, expected):
    assert strict.execute(script, PAYLOAD) == expected


INDEX_ERRORS = [
    ('"abc"[1.5]', "non-integer string index Number(1.5)"),
    ('"abc"[1.0]', "non-integer string index Number(1.0)"),
    ('"abc"[1e0]', "non-integer string index Number(1e0)"),
    ('"abc"["0"]', 'non-integer string index String("0")'),
    ('"abc"[null]', "non-integer string index Null"),
    ('"abc"[9223372036854775808]', "non-integer string index Number(9223372036854775808)"),
    ('"hello"[[0, "x", 9]]', 'non-integer string index String("x")'),
    ('[1, 2]["0"]', 'non-integer array index String("0")'),
    ("[1, 2][true]", "non-integer array index Bool(true)"),
    ('[1, 2][{"a": 1}]', 'non-integer array index Object {"a": Number(1)}'),
    ("[1, 2][[0, 0.5]]", "non-integer array index Number(0.5)"),
    ('{"a": 1}[true]', "unsupported object index Bool(true)"),
    ('{"a": 1}[null]', "unsupported object index Null"),
    ('{"a": 1}[["a"]]', 'unsupported object index Array [String("a")]'),
]


@pytest.mark.parametrize("script, message", INDEX_ERRORS)
def test_select_index_errors(strict, script, message):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute(script, None)
    assert str(info.value) == UNSUPPORTED_PREFIX + message


RANGES = [
    ('"hello"[1 to 3]', "ell"),
    ('"hello"[3 to 1]', "lle"),
    ('"hello"[0 to -1]', "hello"),
    ('"hello"[-1 to 0]', "olleh"),
    ('"hello"[-2 to -1]', "lo"),
    ('"hello"[2 to 2]', "l"),
    ('"hello"[5 to 9]', ""),
    ('"hello"[0 to 9]', "hello"),
    ('""[0 to 0]', ""),
    ('"h\u00e9llo"[1 to 2]', "\u00e9l"),
    ('"a\U0001f600b"[-1 to 0]', "b\U0001f600a"),
    # The bounds are counted from the end once, then the lookup counts once more.
    ('"abcde"[-7 to -6]', "de"),
    ('"abc"[2 to -3]', "cba"),
    ('"abc"[-5 to 10]', "bcabc"),
    ('"abc"[1.9 to 2.9]', "bc"),
    ('"abc"["1" to "2"]', "bc"),
    ('"abc"[true to 2]', "bc"),
    ("payload.s[payload.n to -1]", "llo"),
    ("[1, 2, 3][0 to 1]", [1, 2]),
    ("[1, 2, 3][0 to 4]", [1, 2, 3, None, None]),
    ("[1, 2, 3][2 to 0]", [3, 2, 1]),
    ("[1, 2, 3][0 to -1]", [1, 2, 3]),
    ("[1, 2, 3][-1 to 0]", [3, 2, 1]),
    ("[1, 2, 3][1 to 1]", [2]),
    ('[1, 2, 3]["0" to "1"]', [1, 2]),
    ("[1, 2, 3][-5 to -4]", [2, 3]),
    ("[1, 2, 3][-7 to -5]", [None, 1, 2]),
    ("[][0 to 0]", [None]),
    ("[][0 to 2]", [None, None, None]),
    ("payload.xs[-2 to -1]", [20, 30]),
    ("null[0 to 1]", None),
    ('{"a": 1}[0 to 0]', None),
    ("5[0 to 1]", None),
    # A parenthesised range is an index list.
    ('"abc"[(0 to 1)]', "ab"),
    ("[1, 2, 3][(2 to 1)]", [3, 2]),
]


@pytest.mark.parametrize("script, expected", RANGES)
def test_select_range(strict, script, expected):
    assert strict.execute(script, PAYLOAD) == expected


RANGE_ERRORS = [
    ('[1, 2, 3][0 to "x"]', "cannot coerce string 'x' to Number"),
    ('null[0 to "x"]', "cannot coerce string 'x' to Number"),  # the bounds come first
    ('"abc"[null to 1]', "expected number, got Null"),
    ("[1][[0] to 1]", "expected number, got Array [Number(0)]"),
]


@pytest.mark.parametrize("script, message", RANGE_ERRORS)
def test_select_range_bound_errors(strict, script, message):
    record = strict.execute('{"success": false} orElseTry ' + script, None)
    assert record["error"]["message"] == UNSUPPORTED_PREFIX + message


def test_select_range_evaluates_the_left_bound_first(strict):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute("[1][(1/0) to (0/0)]", None)
    assert str(info.value) == "Invalid JSON value: inf"


@pytest.mark.parametrize(
    "script, expected",
    [
        ('"abc"[0 to 10000000000000000000]', "abc"),
        ('"abc"[0 to 1e18]', "abc"),
        ('"abc"[-10000000000000000000 to 0]', "abca"),
        ('"abc"[1e300 to -1e300]', "cbacba"),
        ('"abc"[-1e300 to 1e300]', "abcabc"),
        ('"abc"[1e300 to 1e300]', ""),
        ("payload[0 to 9223372036854775807]", "x" * 1000),
    ],
)
def test_string_ranges_far_longer_than_the_text_end_at_once(strict, script, expected):
    start = time.perf_counter()
    assert strict.execute(script, "x" * 1000) == expected
    assert time.perf_counter() - start < 30


@pytest.mark.parametrize(
    "script, shown",
    [
        ("[1, 2][0 to 10000000]", "0 to 10000000"),
        ("[1, 2][0 to 1e18]", "0 to 1000000000000000000"),
        ("[1][-1e300 to 1e300]", "-9223372036854775807 to 9223372036854775807"),
        ("[1, 2][-20000000 to 0]", "-19999998 to 0"),
    ],
)
def test_array_ranges_past_ten_million_items_are_refused(strict, script, shown):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute(script, None)
    assert str(info.value) == UNSUPPORTED_PREFIX + "range selection " + shown + " exceeds 10000000 items"


def test_an_array_range_of_exactly_ten_million_items_is_built(strict):
    # One item per index of the run, the missing ones as nulls.
    assert strict.execute("([7][0 to 9999999])[[0, 1, -1]]", None) == [7, None, None]


def test_long_index_lists_over_long_texts_stay_linear(strict):
    payload = {"s": "\u00e9" * 200_000, "i": list(range(200_000))}
    start = time.perf_counter()
    assert strict.execute("payload.s[payload.i]", payload) == payload["s"]
    assert time.perf_counter() - start < 30
