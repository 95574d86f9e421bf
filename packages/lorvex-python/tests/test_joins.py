"""join, leftJoin and outerJoin through execute(): pairs in left order with
partners in right order, unmatched items by mode, key identity by canonical
text, sides that are not arrays, and errors of the key lambdas."""

import pytest

from evaluation import check, unsupported

LEFT = [{"id": 1}, {"id": 2}]
RIGHT = [{"id": 2}, {"id": 3}]
KEYS = "(l) -> l.id, (r) -> r.id"


@pytest.mark.parametrize(
    "name, expected",
    [
        ("join", [{"l": {"id": 2}, "r": {"id": 2}}]),
        ("leftJoin", [{"l": {"id": 1}}, {"l": {"id": 2}, "r": {"id": 2}}]),
        ("outerJoin", [{"l": {"id": 1}}, {"l": {"id": 2}, "r": {"id": 2}}, {"r": {"id": 3}}]),
    ],
)
def test_modes(strict, name, expected):
    check(strict, f"{name}(payload.l, payload.r, {KEYS})", {"l": LEFT, "r": RIGHT}, expected)


def test_several_partners_follow_right_order_and_are_never_unmatched(strict):
    left = [{"k": "a", "n": 1}, {"k": "b", "n": 2}, {"k": "a", "n": 3}]
    right = [{"k": "a", "m": 1}, {"k": "c", "m": 2}, {"k": "a", "m": 3}]
    pairs = lambda l, r: {"l": left[l], "r": right[r]}
    check(strict, "outerJoin(payload.l, payload.r, $.k, $.k)", {"l": left, "r": right},
          [pairs(0, 0), pairs(0, 2), {"l": left[1]}, pairs(2, 0), pairs(2, 2), {"r": right[1]}])


@pytest.mark.parametrize(
    "left_key, right_key, agree",
    [
        ("1", '"1"', False),
        ("1", "1.0", False),
        ("1.0", "1.0", True),
        ("null", "null", True),
        ('{"a": 1, "b": 2}', '{"b": 2, "a": 1}', True),
        ("[1, 2]", "[2, 1]", False),
        ('"é"', '"é"', True),
    ],
)
def test_keys_agree_by_canonical_text(strict, left_key, right_key, agree):
    expected = [{"l": 1, "r": 2}] if agree else []
    check(strict, f"join([1], [2], (x) -> {left_key}, (y) -> {right_key})", None, expected)


def test_keys_see_the_index_and_the_callers_scope(strict):
    check(strict, "10 then (k) -> join(['a', 'b'], ['x', 'y'], (v, i) -> i, (v, i) -> k - 10 + $$)",
          None, [{"l": "a", "r": "x"}, {"l": "b", "r": "y"}])


@pytest.mark.parametrize(
    "script, expected",
    [
        ("join(null, [1], nosuch, nosuch)", None),
        ("leftJoin([1], {a: 1}, nosuch, nosuch)", None),
        ("outerJoin('ab', [1], nosuch, nosuch)", None),
        ("join([], [1, 2], $, nosuch)", []),
        ("leftJoin([], [1, 2], $, nosuch)", []),
        ("outerJoin([], [1, 2], $, nosuch)", [{"r": 1}, {"r": 2}]),
        ("outerJoin([1, 2], [], $, nosuch)", [{"l": 1}, {"l": 2}]),
        ("join([1, 2], [], $, nosuch)", []),
    ],
)
def test_sides_that_are_no_arrays_or_empty(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize(
    "script, message",
    [
        ("join([1], [1, 2], $, if ($ == 2) nosuch else $)", "nosuch"),
        ("leftJoin([1, 2], [5], if ($ == 1) $ else nosuch, $)", "nosuch"),
        ("join([1, 2], [5, 6], $, (r, i) -> if (i == 0) r else x)", "x"),
        # A right key fails at the first left item, before a later left key could.
        ("join([1, 2], [5, 6], if ($ == 1) $ else y, (r, i) -> if (i == 0) r else x)", "x"),
    ],
)
def test_key_errors_end_the_join(strict, script, message):
    check(strict, script, None, unsupported(message))


def test_join_result_is_bounded(strict):
    # Every key agrees: 1001 x 1001 pairs pass the bound and none is built.
    script = "join(payload, payload, (x) -> 1, (y) -> 1)"
    check(strict, script, list(range(1001)), unsupported("join result exceeds 1000000 pairs"))


def test_counts_outside_the_rows_go_to_header_functions(strict):
    for script in ["join([1], [1], $)", "outerJoin([1], [1], $, $, $)"]:
        check(strict, script, None, unsupported(script))
