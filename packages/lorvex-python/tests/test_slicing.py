"""take, drop, slice, splitAt and divideBy through execute(): counts and
positions truncated and clamped, kinds they do not take, object and
repeated-key chunks, and the call and infix forms."""

import pytest

from conftest import UNSUPPORTED_PREFIX
from evaluation import check, dw_object, unsupported


def raw_error(runtime, expression):
    """The engine's own Unsupported message, as orElseTry records it (the
    binding replaces coercion messages with a canned text on their way out)."""
    record = runtime.execute('{"success": false} orElseTry ' + expression, None)
    assert record["success"] is False, record
    assert record["error"]["message"].startswith(UNSUPPORTED_PREFIX), record
    return record["error"]["message"][len(UNSUPPORTED_PREFIX):]


CASES = [
    ("take([1, 2, 3], 2)", [1, 2]),
    ("take([1, 2, 3], -1)", []),
    ("take([1, 2, 3], 10)", [1, 2, 3]),
    ("take([1, 2, 3], 1.9)", [1]),
    ("take([1, 2, 3], '2')", [1, 2]),
    ("take([1, 2, 3], true)", [1]),
    ("take([1, 2, 3], 1e300)", [1, 2, 3]),
    ("take(null, 1)", None),
    ("take('abc', 1)", None),
    ("take({a: 1}, 1)", None),
    # Not an array: the count is never read.
    ("take('abc', [])", None),
    ("drop([1, 2, 3], 1)", [2, 3]),
    ("drop([1, 2, 3], 0)", [1, 2, 3]),
    ("drop([1, 2, 3], 5)", []),
    ("drop([1, 2, 3], -5)", [1, 2, 3]),
    ("drop(5, 1)", None),
    ("slice([1, 2, 3, 4], 1, 3)", [2, 3]),
    ("slice([1, 2, 3, 4], 3, 1)", []),
    ("slice([1, 2, 3, 4], -2, 2)", [1, 2]),
    ("slice([1, 2], 0, 9)", [1, 2]),
    ("slice([1, 2], 5, 9)", []),
    ("slice('abc', 0, 1)", None),
    ("splitAt([1, 2, 3], 1)", {"l": [1], "r": [2, 3]}),
    ("splitAt([1, 2, 3], 0)", {"l": [], "r": [1, 2, 3]}),
    ("splitAt([1, 2, 3], 9)", {"l": [1, 2, 3], "r": []}),
    ("splitAt([1, 2, 3], -1)", {"l": [], "r": [1, 2, 3]}),
    ("splitAt('abc', 1)", None),
    ("[1, 2, 3] splitAt 2", {"l": [1, 2], "r": [3]}),
    ("divideBy([1, 2, 3, 4, 5], 2)", [[1, 2], [3, 4], [5]]),
    ("divideBy([1, 2], 5)", [[1, 2]]),
    ("divideBy([1, 2], 1e300)", [[1, 2]]),
    ("divideBy([1, 2, 3], 1.9)", [[1], [2], [3]]),
    ('divideBy({"a": 1, "b": 2, "c": 3}, 2)', [{"a": 1, "b": 2}, {"c": 3}]),
    ("divideBy({}, 2)", []),
    ("divideBy([1, 2], 0)", []),
    ("divideBy([1, 2], -3)", []),
    ("divideBy('x', 0)", []),
    ("divideBy(null, 2)", []),
    ("divideBy([], 2)", []),
    ("[1, 2, 3] divideBy 2", [[1, 2], [3]]),
]


@pytest.mark.parametrize("script, expected", CASES)
def test_slicing(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize(
    "script, message",
    [
        ("divideBy('x', 2)", 'divideBy(String("x"), Number(2))'),
        ("divideBy(true, '2')", 'divideBy(Bool(true), String("2"))'),
        ("divideBy(5, 1)", "divideBy(Number(5), Number(1))"),
        ("'x' divideBy 2", 'divideBy(String("x"), Number(2))'),
    ],
)
def test_divide_by_refuses_scalars(strict, script, message):
    check(strict, script, None, unsupported(message))


@pytest.mark.parametrize(
    "script, message",
    [
        ("take([1], [2])", "expected numeric value, got Array [Number(2)]"),
        ("drop([1], 'x')", "cannot coerce string 'x' to Number"),
        ("slice([1], 'x', [])", "cannot coerce string 'x' to Number"),
        ("slice([1], 0, {})", "expected numeric value, got Object {}"),
        ("splitAt([1], 'x')", "cannot coerce string 'x' to Number"),
        # The count is read before the first argument's kind.
        ("divideBy('x', 'y')", "cannot coerce string 'y' to Number"),
    ],
)
def test_count_coercion_errors(strict, script, message):
    assert raw_error(strict, script) == message


def test_divide_by_cuts_repeated_key_objects_by_their_pairs(strict):
    payload = dw_object(("a", 1), ("a", 2), ("b", 3), ("c", 4), ("c", 5))
    # A chunk in which a key repeats keeps its pairs; any other is a plain object.
    check(strict, "divideBy(payload, 2)", payload,
          [dw_object(("a", 1), ("a", 2)), {"b": 3, "c": 4}, {"c": 5}])
    check(strict, "divideBy(payload, 3)", payload,
          [dw_object(("a", 1), ("a", 2), ("b", 3)), dw_object(("c", 4), ("c", 5))])


def test_results_copy_the_items(strict):
    check(strict, "take(payload, 1) ++ drop(payload, 1)", [{"a": [1]}, 2], [{"a": [1]}, 2])


def test_counts_outside_the_rows_go_to_header_functions(strict):
    for script in ["take([1])", "slice([1], 0)", "divideBy([1])", "splitAt([1], 1, 2)"]:
        check(strict, script, None, unsupported(script))
