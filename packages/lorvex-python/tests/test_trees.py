"""The tree built-ins mapLeafValues, filterArrayLeafs, filterObjectLeafs and
nodeExists: infix words only, walking a value with each node's path.
"""

import pytest

from evaluation import check, unsupported


def step(kind, selector):
    return {"kind": kind, "selector": selector, "namespace": None}


CASES = [
    # mapLeafValues replaces every leaf, keeping the shape.
    ('{"a": 1, "b": [2, 3]} mapLeafValues (v, p) -> v * 10', {"a": 10, "b": [20, 30]}),
    ('{"a": 1, "b": [2, 3]} mapLeafValues (v, p) -> p',
     {"a": [step("OBJECT_TYPE", "a")],
      "b": [[step("OBJECT_TYPE", "b"), step("ARRAY_TYPE", "0")],
            [step("OBJECT_TYPE", "b"), step("ARRAY_TYPE", "1")]]}),
    ("5 mapLeafValues (v, p) -> [v, p]", [5, []]),
    ("[] mapLeafValues nosuch", []),
    ("{} mapLeafValues nosuch", {}),
    ('{"a": [], "b": {}} mapLeafValues nosuch', {"a": [], "b": {}}),
    ('[null, "x", true] mapLeafValues [$, $$[0].selector]', [[None, "0"], ["x", "1"], [True, "2"]]),
    # filterArrayLeafs tests array elements only; filterObjectLeafs object entries only.
    ('{"a": 1, "b": [null, 2]} filterArrayLeafs (v) -> v != null', {"a": 1, "b": [2]}),
    ('{"a": null, "b": [null]} filterObjectLeafs (v) -> v != null', {"b": [None]}),
    ('{"a": [1]} filterArrayLeafs (v) -> false', {"a": []}),
    ('{"a": {"b": 1}} filterObjectLeafs (v) -> false', {"a": {}}),
    ('[[1, 2], {"k": 3}] filterArrayLeafs (v, p) -> p[-1].selector == "1"', [[2], {"k": 3}]),
    ("5 filterArrayLeafs (v) -> false", 5),
    ("null filterObjectLeafs (v) -> false", None),
    # nodeExists tests each node before its children, the root first.
    ('{"a": 1} nodeExists (v, p) -> p == []', True),
    ('{"a": 1, "b": [2, 3]} nodeExists (v) -> v == 3', True),
    ('{"a": 1, "b": [2, 3]} nodeExists (v) -> v == 4', False),
    ('{"a": 1, "b": [2]} nodeExists (v) -> v == [2]', True),
    ('{"a": [5, "x"]} nodeExists (v) -> (v == 5) or (v.nosuch == 1)', True),
    ("[] nodeExists (v) -> false", False),
    # The first error ends the walk.
    ('{"a": 1} mapLeafValues nosuch', unsupported("nosuch")),
    ('{"a": [1]} filterArrayLeafs nosuch', unsupported("nosuch")),
    ('{"a": 1} nodeExists nosuch', unsupported("nosuch")),
    # The call form does not know these names.
    ('mapLeafValues({"a": 1}, $)', unsupported('mapLeafValues({"a": 1}, $)')),
    ("nodeExists([1], true)", unsupported("nodeExists([1], true)")),
]


@pytest.mark.parametrize("script, expected", CASES)
def test_tree_builtins(strict, script, expected):
    check(strict, script, None, expected)


def test_payload_walk_binds_paths_and_values(strict):
    payload = {"order": {"lines": [{"sku": "A", "qty": 2}]}}
    script = "payload mapLeafValues (v, path) -> path map $.selector"
    assert strict.execute(script, payload) == {
        "order": {"lines": [{"sku": ["order", "lines", "0", "sku"], "qty": ["order", "lines", "0", "qty"]}]}
    }


def test_deep_input_walks_within_the_evaluation_bound(strict):
    # Values a fold may build are walked as far as evaluation itself may nest;
    # deeper, the walk ends with the evaluator's error, never the host's stack.
    fold = "((1 to {}) reduce (x, acc = [1]) -> [acc])"
    assert strict.execute(fold.format(1500) + " nodeExists (v) -> false", None) is False
    check(strict, fold.format(1999) + " mapLeafValues (v) -> v", None,
          unsupported("expression nested too deeply"))
