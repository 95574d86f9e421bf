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


def counts_as_evaluated(header, subject, body):
    """Whether the fold's body counts toward the values bound what its
    evaluated twin counts, less what the twin's wrapping adds."""
    reference = "(r, acc = 0) -> do { --- r }"

    def cap(lam):
        return smallest_cap(f"{header}sizeOf([{subject} reduce ({lam})])")

    return cap(twin_of(body)) - cap(body) == cap(twin_of(reference)) - cap(reference)


@pytest.mark.parametrize("body", BODIES[:5])
def test_merging_folds_count_what_evaluation_counts(body):
    assert counts_as_evaluated("%dw 2.0\nimport * from dw::core::Objects\n---\n", SUBJECT, body)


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


# A key taken out of a large accumulator leaves a hole that later readers must
# never see: 200 keys put in, then 60 taken out of the middle and put back at
# the end, fewer than the removals that close the holes at once, so the result
# still holds them when it is read.
MANY_KEYS = "((1 to 260) map (if ($ <= 200) \"k\" ++ $ else \"k\" ++ ((($ * 37) mod 200) + 1)))"
READERS = ("{v: f, k: keysOf(f), first: f[0], last: f[-1], mid: f[100], n: sizeOf(f), "
           "p: f pluck $$, same: f == (f mapObject {($$): $}), dropped: f - \"k1\" - \"k150\", "
           "front: {a: 0} ++ f, back: keysOf(f ++ {z: 1})[-2 to -1]}")
HOLED_BODIES = [
    "(k, acc = {}) -> (acc - k) ++ {(k): (acc[k] default 0) + 1}",
    # Reads by position of the accumulator as it was before the key left it.
    "(k, acc = {}) -> (acc - k) ++ {(k): ((acc[0] default 0) + (acc[-1] default 1) + (acc[150] default 2)) mod 997}",
    "(k, acc = {}) -> acc - k - (\"k\" ++ (sizeOf(acc) mod 7)) ++ {(k): sizeOf(acc)}",
    "(k, acc = {}) -> if (sizeOf(acc) > 190) (acc - k) ++ {(k): keysOf(acc)[-1]} else acc ++ {(k): 1}",
    "(k, acc = {}) -> mergeWith(acc - k, {(k): acc[k] default 0, last: k})",
]


@pytest.mark.parametrize("held", [False, True])
@pytest.mark.parametrize("body", HOLED_BODIES)
def test_keys_taken_out_of_a_large_accumulator_leave_nothing_behind(strict, body, held):
    def run(step):
        start = "{}"
        if held:
            start = "start"
            step = step.replace("acc = {}", "acc = start")
        script = (f"do {{ var start = {{((1 to 30) map {{(\"k\" ++ ($ * 5)): $}})}}\n"
                  f"var f = {MANY_KEYS} reduce ({step}) --- {READERS} ++ {{sk: keysOf(start)}} }}")
        return outcome(strict, script, HEADER)

    built = run(body)
    assert built == run(twin_of(body))
    assert built[0] == "ok"
    result = json.loads(built[1])
    assert list(result["v"]) == result["k"] == result["p"]
    assert result["same"] is True
    assert result["sk"] == [f"k{i * 5}" for i in range(1, 31)]


@pytest.mark.parametrize("body", HOLED_BODIES[:3])
def test_keys_taken_out_of_a_large_accumulator_count_what_evaluation_counts(body):
    assert counts_as_evaluated("%dw 2.0\n---\n", MANY_KEYS, body)


def test_an_accumulator_with_holes_reaches_python_in_order(strict):
    # Converted straight to a dict, with no reader of the script before.
    script = f"{MANY_KEYS} reduce ((k, acc = {{}}) -> (acc - k) ++ {{(k): (acc[k] default 0) + 1}})"
    built = strict.execute(f"%dw 2.0\n---\n{script}", None)
    order = [f"k{i}" for i in range(1, 201)]
    for step in range(201, 261):
        key = f"k{(step * 37) % 200 + 1}"
        order.remove(key)
        order.append(key)
    assert list(built) == order
    assert built["k" + str((201 * 37) % 200 + 1)] == 2


# Many steps over many keys close the holes again and again, with the key
# index moved along (a few hundred entries) or built anew (more): every key
# is still found, with its own total, in the order the steps leave.
@pytest.mark.parametrize("keys", [40, 700])
@pytest.mark.parametrize("body", [
    "(k, acc = {}) -> (acc - k) ++ {(k): (acc[k] default 0) + 1}",
    "(k, acc = {}) -> mergeWith(acc - k, {(k): (acc[k] default 0) + 1})",
])
def test_holes_closed_many_times_keep_every_key(strict, body, keys):
    steps = 4 * keys
    subject = f"((1 to {steps}) map (\"k\" ++ (($ * 7919) mod {keys})))"
    script = f"do {{ var f = {subject} reduce ({body}) --- {{v: f, k: keysOf(f), t: f[\"k3\"]}} }}"
    built = outcome(strict, script, HEADER)
    assert built == outcome(strict, script.replace(body, twin_of(body)), HEADER)
    order, totals = [], {}
    for step in range(1, steps + 1):
        key = f"k{step * 7919 % keys}"
        if key in totals:
            order.remove(key)
        order.append(key)
        totals[key] = totals.get(key, 0) + 1
    result = json.loads(built[1])
    assert result["k"] == order and result["v"] == totals and result["t"] == totals["k3"]


# One entry merged into or joined onto the accumulator in its node, without
# the object it is written in; keys, values and failures that need that
# object take the operator's own road.
ONE_ENTRY_BODIES = [
    "(r, acc = {}) -> mergeWith(acc, {(r.cat): [r.amount]})",
    "(r, acc = {}) -> (acc - r.cat) ++ {(r.cat): {n: acc[r.cat].n default r.n}}",
    "(r, acc = {}) -> mergeWith(acc, {(\"__\" ++ r.cat): r.amount})",
    "(r, acc = {}) -> (acc - r.cat) ++ {(r.amount mod 7): r.cat}",
    "(r, acc = {}) -> mergeWith(acc, {total: (acc.total default 0) + r.amount})",
    "(r, acc = {}) -> acc ++ {(r.cat): r.n > 1}",
    "(r, acc = {}) -> mergeWith(acc, {(r.cat): if (r.amount > 40) null else r.cat})",
    "(r, acc = {}) -> mergeWith(acc, {(r.cat ++ [r.n]): 1})",
    # The key a removal took out, or found missing, joined back (the empty
    # key among them).
    "(r, acc = {}) -> (acc - (r.cat ++ \"\")) ++ {(r.cat): [r.n]}",
    "(r, acc = {}) -> (acc - \"\") ++ {(if (r.n == 0) \"\" else r.cat): r.n}",
]
FAILING_ONE_ENTRY_BODIES = [
    "(r, acc = {}) -> (acc - r.cat) ++ {(r.cat): r.amount / (r.n - 1)}",
    "(r, acc = {}) -> mergeWith(acc, {(r.cat as Number): 1})",
    "(r, acc = {}) -> mergeWith(acc, {(r.cat): acc.nope.deeper + 1})",
]


@pytest.mark.parametrize("start", [None, START])
@pytest.mark.parametrize("body", ONE_ENTRY_BODIES + FAILING_ONE_ENTRY_BODIES)
def test_one_entry_steps_agree_with_evaluation(strict, body, start):
    built = outcome(strict, fold(body, start), HEADER)
    assert built == outcome(strict, fold(twin_of(body), start), HEADER)
    assert (built[0] == "error") == (body in FAILING_ONE_ENTRY_BODIES)


@pytest.mark.parametrize("body", ONE_ENTRY_BODIES)
def test_one_entry_steps_count_what_evaluation_counts(body):
    assert counts_as_evaluated("%dw 2.0\nimport * from dw::core::Objects\n---\n", SUBJECT, body)


# Running totals kept under a key (`acc[k] default c` in whole-number
# arithmetic) are read on machine integers where every value met is a short
# whole Number or missing; anything else (a text, a null, a decimal, a long
# number, a key read by its local name, a key that is no String, metadata)
# must give what evaluation gives, errors included.
KEYED_START = {"t": 5, "n": None, "s": "7", "d": 1.5, "big": 10**15, "near": 999999999999990,
               "ns:loc": 3, "o": {"a": 1}, "neg": -4096}
KEYED_ROWS = [{"k": k, "v": v} for k, v in [
    ("t", 1), ("new", 2), ("n", 3), ("t", 4), ("near", 9), ("near", 1), ("loc", 2), ("big", 1),
    ("d", 1), ("s", 1), ("o", 1), (7, 1), ("t", 2.5), ("t", 10**15), ("neg", -1)]]
KEYED_BODIES = [
    "(r, acc = payload.start) -> mergeWith(acc, {(r.k): (acc[r.k] default 0) + r.v})",
    "(r, acc = payload.start) -> (acc - r.k) ++ {(r.k): (acc[r.k] default 0) + r.v}",
    "(r, acc = payload.start) -> acc ++ {(r.k): ((acc[r.k] default 10) * 3 - r.v) mod 1000}",
    "(r, acc = payload.start) -> mergeWith(acc, {(r.k): r.v - (acc[r.k] default -2)})",
    "(r, acc = payload.start) -> mergeWith(acc, {last: r.k, (r.k): (acc[r.k] default 0) + (acc[\"t\"] default 0)})",
]


@pytest.mark.parametrize("upto", [2, 8, 9, 10, 11, 12, 13, 15])
@pytest.mark.parametrize("body", KEYED_BODIES)
def test_keyed_totals_agree_with_evaluation(strict, body, upto):
    import lorvex

    def run(step):
        rows = [{"k": "t", "v": 1}] * 20 + KEYED_ROWS[:upto]
        payload = {"start": KEYED_START, "rows": rows}
        try:
            return ("ok", strict.execute(
                f"%dw 2.0\n{HEADER}---\npayload.rows reduce ({step})", payload))
        except lorvex.DataWeaveEvaluationError as error:
            return ("error", str(error))

    built = run(body)
    assert built == run(twin_of(body))
    # Rows of short whole numbers only: every step runs on machine integers.
    assert built[0] == "ok" or upto > 2


@pytest.mark.parametrize("body", KEYED_BODIES[:3])
def test_keyed_totals_count_what_evaluation_counts(body):
    body = body.replace("payload.start", "{c3: 1, c7: null}").replace("r.k", "r.cat").replace("r.v", "r.amount")
    assert counts_as_evaluated("%dw 2.0\nimport * from dw::core::Objects\n---\n", SUBJECT, body)


# A removal whose operands are no object (an array's items, whole numbers,
# texts) runs the operator itself, as evaluation does.
@pytest.mark.parametrize("body", [
    "(x, acc = []) -> (acc - x) ++ [acc[0] default x]",
    "(x, acc = 100) -> (acc - x) ++ [acc[0] default x]",
    "(x, acc = \"abc\") -> (acc - x) ++ {(x): acc[0] default x}",
    "(x, acc = {}) -> if (x > 4) (acc - (\"k\" ++ x)) ++ {(\"k\" ++ x): (acc[\"k\" ++ x] default 0) + x} "
    "else (acc - \"k1\") ++ {k1: (acc.k1 default 0) + 1}",
])
def test_removals_of_other_values_agree_with_evaluation(strict, body):
    script = f"((1 to 30) map ($ mod 7)) reduce ({body})"
    assert outcome(strict, script, HEADER) == outcome(strict, f"((1 to 30) map ($ mod 7)) reduce ({twin_of(body)})",
                                                      HEADER)
