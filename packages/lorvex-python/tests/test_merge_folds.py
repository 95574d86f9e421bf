"""Folds that merge into or remove from an object accumulator: `mergeWith(acc,
obj)` and `acc - key` build in the accumulator's own node once nothing else
holds it (its key index kept). Each body runs beside its twin `[BODY][0]`,
which reduce evaluates whole: results, key order, errors and the smallest
`max_values` under which the run ends (the twin's own items aside) agree, and
a start value held elsewhere keeps its content."""

import json

import pytest

from evaluation import smallest_cap
from test_lambda_plans import outcome, twin_of

HEADER = "import * from dw::core::Objects\noutput application/json\n"
# Enough categories that the accumulator keeps a key index, met in an order
# that removes from its middle, its end and its front.
SUBJECT = "((1 to 60) map {cat: \"c\" ++ (($ * 7) mod 23), amount: $, n: $ mod 4})"
START = "{c5: 100, keep: true, c1: 1, c12: -3, c20: 0, x1: 1, x2: 2, x3: 3, x4: 4, x5: 5, x6: 6, x7: 7}"

BODIES = [
    "(r, acc = {}) -> mergeWith(acc, {(r.cat): (acc[r.cat] default 0) + r.amount})",
    "(r, acc = {}) -> (acc - r.cat) ++ {(r.cat): (acc[r.cat] default 0) + r.amount}",
    "(r, acc = {}) -> mergeWith(acc, {(r.cat): r.amount, last: r.cat})",
    "(r, acc = {}) -> acc - (\"c\" ++ (r.amount mod 5)) ++ {(r.cat): r.n}",
    "(r, acc = {}) -> if (r.n == 0) acc - r.cat else mergeWith(acc, {(r.cat): r.amount})",
    # Every key new: the merge only appends.
    "(r, acc = {}) -> mergeWith(acc, {(\"k\" ++ r.amount): r.n})",
    # Another name for the same node, and the accumulator read after the merge.
    "(r, acc = {}) -> mergeWith(acc, {(r.cat): sizeOf(acc)})",
    "(r, acc = {}) -> mergeWith(acc, {(r.cat): r.amount}) - (\"c\" ++ r.n)",
    # Failing steps: a Number key, a non-object merged.
    "(r, acc = {}) -> if (r.amount > 30) acc - r.amount else acc ++ {(r.cat): 1}",
    "(r, acc = {}) -> if (r.amount > 30) mergeWith(acc, r.amount) else mergeWith(acc, {(r.cat): 1})",
]


def fold(body, start=None):
    if start is None:
        return f"do {{ var f = {SUBJECT} reduce ({body}) --- {{v: f, k: keysOf(f)}} }}"
    body = body.replace("acc = {}", "acc = start")
    return (f"do {{ var start = {start}\nvar f = {SUBJECT} reduce ({body}) --- "
            "{v: f, k: keysOf(f), start: start, sk: keysOf(start)} }")


@pytest.mark.parametrize("start", [None, START])
@pytest.mark.parametrize("body", BODIES)
def test_merging_folds_agree_with_evaluation(strict, body, start):
    built = outcome(strict, fold(body, start), HEADER)
    assert built == outcome(strict, fold(twin_of(body), start), HEADER)
    if start is not None and built[0] == "ok":
        # The start value, held by a variable too, is never changed.
        assert json.loads(built[1])["sk"] == ["c5", "keep", "c1", "c12", "c20"] + [f"x{i}" for i in range(1, 8)]


def test_a_step_keeping_the_old_accumulator_leaves_it_whole(strict):
    body = "(r, acc = {}) -> mergeWith(acc, {(r.cat): r.amount, prev: acc - \"prev\"})"
    built = outcome(strict, f"(1 to 6) map {{cat: \"c\" ++ $, amount: $}} reduce ({body})", HEADER)
    assert built == outcome(strict, f"(1 to 6) map {{cat: \"c\" ++ $, amount: $}} reduce ({twin_of(body)})",
                            HEADER)
    assert list(json.loads(built[1])["prev"]) == ["c1", "c2", "c3", "c4", "c5"]


@pytest.mark.parametrize("body", BODIES[:5])
def test_merging_folds_count_what_evaluation_counts(body):
    header = "%dw 2.0\nimport * from dw::core::Objects\n---\n"
    reference = "(r, acc = 0) -> do { --- r }"

    def cap(lam):
        return smallest_cap(f"{header}sizeOf([{SUBJECT} reduce ({lam})])")

    assert cap(twin_of(body)) - cap(body) == cap(twin_of(reference)) - cap(reference)


@pytest.mark.parametrize("body", [
    'mergeWith(acc, {("k" ++ x): (() -> sizeOf(acc))})',
    'mergeWith(acc, do { var y = acc --- {("k" ++ x): y} })',
    '(acc - "k1") ++ {("k" ++ x): (() -> sizeOf(acc))}',
])
def test_an_accumulator_captured_by_its_step_keeps_its_size(strict, body):
    def run(step):
        return outcome(strict, f"do {{ var f = (1 to 14) reduce ((x, acc = {{}}) -> {step}) --- "
                               "f mapObject ((v, k) -> {(k): if (v is Function) v() else sizeOf(v)}) }",
                       HEADER)
    built = run(body)
    assert built == run(f"[{body}][0]")
    assert json.loads(built[1])["k14"] == (13 if body.startswith("mergeWith") else 12)


# Steps that read the accumulator through a range, an index, a selector, try,
# orElse, a value word, a replacement, a computed key or a do block, and then
# grow it: the read must see the accumulator before any step hands it over.
READ_THEN_GROW = [
    "(x, acc = []) -> acc ++ [sizeOf(acc[0 to 1] default [])]",
    "(x, acc = []) -> acc ++ [(acc[-1] default 0) + x]",
    "(x, acc = []) -> acc ++ [try(() -> acc[0] + x) orElse x]",
    "(x, acc = []) -> acc ++ [acc.*a default sizeOf(acc)]",
    "(x, acc = []) -> do { var n = sizeOf(acc) --- acc ++ [n] }",
    '(x, acc = "") -> acc ++ sizeOf(acc scan /1/)',
    '(x, acc = "") -> (acc replace /9/ with "n") ++ x',
    '(x, acc = {}) -> acc ++ {("k" ++ sizeOf(acc)): x}',
    '(x, acc = {}) -> {("k" ++ sizeOf(acc)): x} ++ acc',
]


@pytest.mark.parametrize("body", READ_THEN_GROW)
def test_reads_of_the_accumulator_come_before_it_grows(strict, body):
    for count in (1, 2, 40):
        script = f"(1 to {count}) reduce ({body})"
        assert outcome(strict, script, HEADER) == outcome(strict, f"(1 to {count}) reduce ({twin_of(body)})",
                                                          HEADER)
