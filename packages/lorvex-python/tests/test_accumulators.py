"""Folds that extend their accumulator: however the step is spelled, a long
fold gives its answer (the accumulator grows in place once nothing else holds
it), and a value held elsewhere (a variable, a captured scope, the step's own
result) keeps its content. Long folds run in a child with a memory limit, as
the robustness tests do; their times are in bench/accumulators_bench.py."""

import json
import os
import subprocess
import sys

import pytest

from evaluation import check, smallest_cap, unsupported

N = 100_000
RUN_ITEMS = "run builds more than 16000000 items (raise max_values to allow more)"
# Long enough that a text handed over is built on in place, and not ASCII.
LONG = "é" + "ab" * 150

# Held elsewhere: each script would show the grown accumulator where an older
# value is expected if a step grew a node that someone else still holds.
ALIASING = [
    # Captured by a lambda that the step keeps.
    ("var fs = (1 to 3) reduce ((x, acc = []) -> acc ++ [(y) -> sizeOf(acc)])\n---\n"
     "fs map ((f) -> f(0))", [0, 1, 2]),
    ("fun add(a, x) = a ++ [(y) -> sizeOf(a)]\n"
     "var fs = (1 to 3) reduce ((x, acc = []) -> add(acc, x))\n---\nfs map ((f) -> f(0))", [0, 1, 2]),
    ("var fs = (1 to 3) reduce ((x, acc = []) -> do { var f = () -> acc --- acc ++ [f] })\n---\n"
     "fs map ((f) -> sizeOf(f()))", [0, 1, 2]),
    ("var r = (1 to 3) reduce ((x, acc = {items: []}) -> {items: acc.items ++ [() -> acc.items]})\n"
     "---\nr.items map ((f) -> sizeOf(f()))", [0, 1, 2]),
    ("var ts = (1 to 3) reduce ((x, acc = {t: \"\"}) -> {t: acc.t ++ x})\n---\nts", {"t": "123"}),
    # Held in a variable as the initial value.
    ("do { var start = [0] --- [(1 to 2) reduce ((x, acc = start) -> acc ++ [x]), start] }",
     [[0, 1, 2], [0]]),
    ("var add = (a, x) -> a ++ [x]\n---\n"
     "do { var start = [0] --- [(1 to 2) reduce ((x, acc = start) -> add(acc, x)), start] }",
     [[0, 1, 2], [0]]),
    ("fun add(a, x) = a ++ x\n---\n"
     'do { var s = "ab" --- [(1 to 2) reduce ((x, acc = s) -> add(acc, x)), s] }', ["ab12", "ab"]),
    ('do { var s = "a" --- [(1 to 3) reduce ((x, acc = s) -> "$(acc)$(x)"), s] }', ["a123", "a"]),
    ('do { var s = "a" --- [(1 to 3) reduce ((x, acc = s) -> acc ++ x), s] }', ["a123", "a"]),
    ('do { var s = "a" --- [(1 to 3) reduce ((x, acc = s) -> [acc, x] joinBy ""), s] }', ["a123", "a"]),
    ('(1 to 3) reduce ((x, acc = "a") -> [acc, acc] joinBy "")', "aaaaaaaa"),
    ('(1 to 3) reduce ((x, acc = "a") -> joinBy([acc, acc], ""))', "aaaaaaaa"),
    ('do { var s = "a" --- [(1 to 3) reduce ((x, acc = s) -> joinBy([acc, x], "")), s] }', ["a123", "a"]),
    ("do { var start = {items: [0]} --- "
     "[(1 to 2) reduce ((x, acc = start) -> {items: acc.items ++ [x]}), start] }",
     [{"items": [0, 1, 2]}, {"items": [0]}]),
    ("fun step(acc, i) = acc + i\n---\n"
     "do { var start = [0] --- [(1 to 2) reduce ((x, acc = start) -> step(acc, x)), start] }",
     [[0, 1, 2], [0]]),
    # Returned alongside the new accumulator.
    ("(1 to 3) reduce ((x, acc = {items: [], prev: []}) -> {items: acc.items ++ [x], prev: acc.items})",
     {"items": [1, 2, 3], "prev": [1, 2]}),
    ('(1 to 3) reduce ((x, acc = "a") -> "$(acc)$(acc)")', "aaaaaaaa"),
    ("(1 to 3) reduce ((x, acc = [0]) -> acc ++ acc)", [0] * 8),
    # Another name for the accumulator is the accumulator.
    ("(1 to 3) reduce ((x, acc = []) -> do { var before = acc --- before ++ [x] })", [1, 2, 3]),
    # Grown in one branch of an if-else, handed back unchanged by the other.
    ("do { var start = [0] --- "
     "[(1 to 3) reduce ((x, acc = start) -> if (isOdd(x)) acc ++ [x] else acc), start] }",
     [[0, 1, 3], [0]]),
    ("do { var start = {items: [0]} --- [(1 to 4) reduce ((x, acc = start) -> "
     "if (isOdd(x)) {items: acc.items ++ [x]} else acc), start] }",
     [{"items": [0, 1, 3]}, {"items": [0]}]),
    ('do { var s = "a" --- [(1 to 4) reduce ((x, acc = s) -> if (isEven(x)) acc ++ x else acc), s] }',
     ["a24", "a"]),
    ("var fs = (1 to 4) reduce ((x, acc = []) -> "
     "if (isOdd(x)) acc ++ [(y) -> sizeOf(acc)] else acc)\n---\nfs map ((f) -> f(0))", [0, 1]),
    # Joined in a chain `acc ++ a ++ b`, whose later rests read the old accumulator.
    ("do { var s = [0] --- [(1 to 2) reduce ((x, acc = s) -> acc ++ [x] ++ [x]), s] }",
     [[0, 1, 1, 2, 2], [0]]),
    ("(1 to 3) reduce ((x, acc = []) -> acc ++ [x] ++ [sizeOf(acc)])", [1, 0, 2, 2, 3, 4]),
    ("(1 to 3) reduce ((x, acc = [0]) -> acc ++ [x] ++ acc)",
     [0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0]),
    ('(1 to 3) reduce ((x, acc = "a") -> acc ++ x ++ acc)', "a1a2a1a3a1a2a1a"),
    # Grown in the case a match picks, the subject itself among them.
    ("do { var s = [0] --- [(1 to 3) reduce ((x, acc = s) -> "
     "x match { case y if y > 1 -> acc ++ [y], else -> acc }), s] }", [[0, 2, 3], [0]]),
    ("(1 to 3) reduce ((x, acc = []) -> acc match { case a is Array -> a ++ [sizeOf(acc)], else -> [] })",
     [0, 1, 2]),
    ("(1 to 3) reduce ((x, acc = []) -> x match { case y -> acc ++ [y] ++ [acc] })",
     [1, [], 2, [1, []], 3, [1, [], 2, [1, []]]]),
    # An entry beside the growing one holds the old entry, or the whole old
    # accumulator, or a closure over it.
    ("(1 to 4) reduce ((x, acc = {items: [], prev: []}) -> {prev: acc.items, items: acc.items ++ [x]})",
     {"prev": [1, 2, 3], "items": [1, 2, 3, 4]}),
    ("(1 to 3) reduce ((x, acc = {items: [], all: null}) -> {items: acc.items ++ [x], all: acc})",
     {"items": [1, 2, 3],
      "all": {"items": [1, 2], "all": {"items": [1], "all": {"items": [], "all": None}}}}),
    ("do { var s = {a: [0], n: 0} --- "
     "[(1 to 2) reduce ((x, acc = s) -> {a: acc.a ++ [x], n: acc.n + 1}), s] }",
     [{"a": [0, 1, 2], "n": 2}, {"a": [0], "n": 0}]),
    ("var r = (1 to 3) reduce ((x, acc = {fs: [], n: 0}) -> "
     "{n: acc.n + 1, fs: acc.fs ++ [() -> sizeOf(acc.fs)]})"
     "\n---\nr.fs map ((f) -> f())", [0, 1, 2]),
    # Handed over at its last use: a text put in front of, joined around or
    # interpolated, the start held in a variable keeps its text.
    (f'do {{ var s = "{LONG}" --- [(1 to 3) reduce ((x, acc = s) -> "$(x)$(acc)"), s] }}',
     ["321" + LONG, LONG]),
    (f'do {{ var s = "{LONG}" --- [(1 to 3) reduce ((x, acc = s) -> [x, acc] joinBy ","), s] }}',
     ["3,2,1," + LONG, LONG]),
    (f'do {{ var s = "{LONG}" --- [(1 to 3) reduce ((x, acc = s) -> (x ++ "-") ++ acc), s] }}',
     ["3-2-1-" + LONG, LONG]),
    (f'do {{ var s = "{LONG}" --- [(1 to 3) reduce ((x, acc = s) -> "$(acc)" ++ x), s] }}',
     [LONG + "123", LONG]),
    (f'do {{ var s = "{LONG}" --- [(1 to 2) reduce ((x, acc = s) -> ([acc] ++ [x]) joinBy ""), s] }}',
     [LONG + "12", LONG]),
    (f'fun pre(a, x) = x ++ a\n---\n'
     f'do {{ var s = "{LONG}" --- [(1 to 3) reduce ((x, acc = s) -> pre(acc, x)), s] }}',
     ["321" + LONG, LONG]),
    # An entry handed over leaves the old accumulator, which a variable, an
    # entry beside it or a later read still holds.
    (f'do {{ var st = {{s: "{LONG}"}} --- [(1 to 2) reduce ((x, acc = st) -> {{s: x ++ acc.s}}), st] }}',
     [{"s": "21" + LONG}, {"s": LONG}]),
    ("do { var st = {l: [0]} --- [(1 to 3) reduce ((x, acc = st) -> {l: acc.l + x}), st] }",
     [{"l": [0, 1, 2, 3]}, {"l": [0]}]),
    ("(1 to 3) reduce ((x, acc = {s: \"a\"}) -> {t: acc.s, s: acc.s ++ x})", {"t": "a12", "s": "a123"}),
    ("(1 to 3) reduce ((x, acc = {s: \"a\"}) -> {s: acc.s ++ x, t: acc.s})", {"s": "a123", "t": "a12"}),
    ("(1 to 3) reduce ((x, acc = {s: \"a\"}) -> {s: x ++ acc.s, n: sizeOf(acc.s)})", {"s": "321a", "n": 3}),
    ("(1 to 3) reduce ((x, acc = {a: [], b: []}) -> {a: acc.a ++ [x], b: acc.b ++ acc.a})",
     {"a": [1, 2, 3], "b": [1, 1, 2]}),
    ("(1 to 3) reduce ((x, acc = {a: [0]}) -> {a: acc.a ++ [x], all: acc})",
     {"a": [0, 1, 2, 3], "all": {"a": [0, 1, 2], "all": {"a": [0, 1], "all": {"a": [0]}}}}),
    # The item handed over is the subject's own item, which keeps its text.
    (f'do {{ var xs = ["{LONG}", "b"] --- [xs reduce ((x, acc = "") -> x ++ acc), xs] }}',
     ["b" + LONG, [LONG, "b"]]),
    (f'do {{ var xs = ["{LONG}", "b"] --- [xs reduce ((x, acc = "") -> "$(x)$(acc)"), xs] }}',
     ["b" + LONG, [LONG, "b"]]),
    # A branch hands the accumulator back whole, the other builds on it.
    (f'do {{ var s = "{LONG}" --- [(1 to 4) reduce ((x, acc = s) -> '
     f'if (isEven(x)) x ++ acc else "$(acc)$(x)"), s] }}', ["42" + LONG + "13", LONG]),
]


# The neighbours keep their answers: the shapes that only look like an
# extension, and those where the accumulator changes kind on the way.
NEIGHBOURS = [
    ('(1 to 3) reduce ((x, acc = "") -> "$acc$x,")', None, "1,2,3,"),
    ('(1 to 3) reduce ((x, acc = 0) -> "$(acc)$(x)")', None, "0123"),
    # Interpolation joins texts as they are; `++` joins a date and a time.
    ('["2020-01-01", "10:00"] reduce ((x, acc = "") -> "$(acc)$(x)")', None, "2020-01-0110:00"),
    ('["2020-01-01", "10:00"] reduce ((x, acc = "") -> "$acc$x")', None, "2020-01-0110:00"),
    ('["2020-01-01", "10:00"] reduce ((x, acc = "") -> acc ++ x)', None, "2020-01-01T10:00:00"),
    ('["2020-01-01", "10:00"] reduce ((x, acc = "") -> [acc, x] joinBy "")', None, "2020-01-0110:00"),
    ('(1 to 4) reduce ((x, acc = "a") -> [acc, x, if (x > 2) null else x] joinBy ",")', None,
     "a,1,1,2,2,3,,4,"),
    ('(1 to 3) reduce ((x, acc = "a") -> [acc, [x]] joinBy [0])', None, "a[0][1][0][2][0][3]"),
    ('(1 to 3) reduce ((x, acc = "a") -> [x, acc] joinBy "")', None, "321a"),
    ('(1 to 3) reduce ((x, acc = ["a"]) -> [acc, x] joinBy "")', None, "[\"a\"]123"),
    ('(1 to 3) reduce ((x, acc = "a") -> (acc ++ x) ++ "-")', None, "a1-2-3-"),
    ('"abc" reduce ((c, acc = "") -> c ++ acc)', None, "cba"),
    ('"abc" reduce ((c, acc = "") -> acc ++ upper(c))', None, "ABC"),
    ("(1 to 3) reduce ((x, acc = [0]) -> [x] ++ acc)", None, [3, 2, 1, 0]),
    ("[[1, 2], [3], [], [4, 5]] reduce ((x, acc = [0]) -> x ++ acc)", None, [4, 5, 3, 1, 2, 0]),
    ("[[1], [2], [3]] reduce ((x, acc) -> x ++ acc)", None, [3, 2, 1]),
    # A rest that is no Array joins as `++` joins it, and the fold goes on.
    ('[[1], "a", [2]] reduce ((x, acc = [0]) -> x ++ acc)', None, "[2]a[1,0]"),
    ("[[1], [2], [3]] reduce ((x, acc = [0]) -> [sizeOf(acc)] ++ acc)", None, [3, 2, 1, 0]),
    ("[[1], [2], [3]] reduce ((x, acc = [0]) -> [acc] ++ acc)", None,
     [[[[0], 0], [0], 0], [[0], 0], [0], 0]),
    ("(1 to 3) reduce ((x, acc = [0]) -> [$$] ++ acc)", None, [[[[0], 0], [0], 0], [[0], 0], [0], 0]),
    ("(1 to 3) reduce ((x, acc = {}) -> [x] ++ acc)", None, "[3][2][1]{}"),
    ("fun add(x, a) = a ++ [x]\n---\n(1 to 3) reduce ((x, acc = []) -> add(x, acc))", None, [1, 2, 3]),
    ("(1 to 3) reduce ((x, acc = {items: [], n: 0}) -> {items: acc.items ++ [x]})", None,
     {"items": [1, 2, 3]}),
    ("(1 to 3) reduce ((x, acc = {items: \"\"}) -> {items: acc.items ++ x})", None, {"items": "123"}),
    # `payload` is the root payload, whatever a parameter is named.
    ("[1, 2, 3] reduce ((x, payload = []) -> payload ++ [x])", [9], [9, 3]),
    ("(1 to 3) reduce ((x, acc = 1) -> acc + x)", None, 7),
    ("fun step(acc, i) = acc + i\n---\n(1 to 3) reduce ((x, acc = 0) -> step(acc, x))", None, 6),
    ('[1, 2, 3] reduce ((x, acc = "s") -> joinBy([acc, x], "-"))', None, "s-1-2-3"),
    # An if-else picks its branch as evaluation does, whichever branch grows.
    ("(1 to 5) reduce ((x, acc = []) -> if (isOdd(x)) acc ++ [x] else if (x == 4) acc + \"four\" "
     "else acc)", None, [1, 3, "four", 5]),
    ("(1 to 4) reduce ((x, acc = []) -> if (x > 2) [x] else acc ++ [x])", None, [4]),
    ('(1 to 4) reduce ((x, acc = "") -> if (isEven(x)) "$(acc)$(x)" else acc)', None, "24"),
    ('(1 to 4) reduce ((x, acc = "") -> if (isEven(x)) [acc, x] joinBy "-" else acc)', None, "-2-4"),
    ('(1 to 3) reduce ((x, acc = {}) -> if (isOdd(x)) acc ++ {("k" ++ x): x} else acc)', None,
     {"k1": 1, "k3": 3}),
    ("(1 to 4) reduce ((x, acc = {items: [], prev: []}) -> "
     "if (isOdd(x)) {items: acc.items ++ [x]} else acc)", None, {"items": [1, 3]}),
    ("fun keep(a, x) = if (isOdd(x)) a ++ [x] else a\n---\n"
     "(1 to 5) reduce ((x, acc = []) -> keep(acc, x))", None, [1, 3, 5]),
    ("(1 to 4) reduce ((x, acc = []) -> if (nosuch(x)) acc ++ [x] else acc)", None,
     unsupported("nosuch(x)")),
    # Each link of a chain joins as `++` joins it: a date then a time make a
    # date-time, an Array joined with texts becomes a text, a key repeats once.
    ('["2020-01-01"] reduce ((x, acc = "") -> acc ++ x ++ "10:00")', None, "2020-01-01T10:00:00"),
    ('(1 to 3) reduce ((x, acc = []) -> acc ++ x ++ "s")', None, "[]1s2s3s"),
    ("(1 to 3) reduce ((x, acc = {}) -> acc ++ {a: x} ++ {b: x})", None, {"a": 3, "b": 3}),
    ('(1 to 3) reduce ((x, acc = "") -> x ++ acc ++ "-")', None, "321---"),
    ("(1 to 3) reduce ((x, acc = []) -> acc ++ [x] ++ nosuch)", None, unsupported("nosuch")),
    # A match picks its case as evaluation does; no case fits gives null.
    ("(1 to 5) reduce ((x, acc = []) -> x match { case y if isOdd(y) -> acc ++ [y], else -> acc })",
     None, [1, 3, 5]),
    ('(1 to 5) reduce ((x, acc = []) -> x match { case 2 -> acc ++ ["two"], case 3 -> [3] })', None, None),
    ('(1 to 3) reduce ((x, acc = "") -> x match { case y matches /\\d/ -> acc ++ y[0], else -> acc })',
     None, "123"),
    ("(1 to 3) reduce ((x, acc = {a: []}) -> x match { case y -> {a: acc.a ++ [y]} })", None,
     {"a": [1, 2, 3]}),
    ("(1 to 3) reduce ((x, acc = []) -> x match { case y -> nosuch })", None, unsupported("nosuch")),
    ("(1 to 4) reduce ((x, acc = 0) -> (x mod 2) match { case 0 -> acc + x, else -> acc })", None, 6),
    # Objects of several entries: one grows, the others are evaluated in order.
    ("(1 to 3) reduce ((x, acc = {c: 0, t: \"\"}) -> {c: acc.c + x, t: acc.t ++ x})", None,
     {"c": 6, "t": "123"}),
    ("(1 to 3) reduce ((x, acc = {a: [], b: []}) -> {a: acc.a ++ [x], b: acc.b ++ [-x]})", None,
     {"a": [1, 2, 3], "b": [-1, -2, -3]}),
    ("(1 to 3) reduce ((x, acc = {a: [], n: 0}) -> {a: acc.a ++ [x], n: sizeOf(acc.a)})", None,
     {"a": [1, 2, 3], "n": 2}),
    ("(1 to 3) reduce ((x, acc = {a: []}) -> {a: acc.a ++ [x], (if (x > 1) {b: x} else {})})", None,
     {"a": [1, 2, 3], "b": 3}),
    ('(1 to 3) reduce ((x, acc = {a: []}) -> {a: acc.a ++ [x], "b": x})', None, {"a": [1, 2, 3], "b": 3}),
    ("(1 to 3) reduce ((x, acc = {a: []}) -> {b: nosuch, a: acc.a ++ [nosuch2]})", None,
     unsupported("nosuch")),
    ("(1 to 3) reduce ((x, acc = {a: []}) -> {a: acc.a ++ [x], b: nosuch})", None, unsupported("nosuch")),
    ("(1 to 3) reduce ((x, acc = {a: {}, n: 0}) -> {n: acc.n + 1, a: acc.a ++ {(\"k\" ++ x): x}})", None,
     {"n": 3, "a": {"k1": 1, "k2": 2, "k3": 3}}),
    ("sizeOf((1 to 1990) reduce ((x, acc = {items: [], all: null}) -> {items: acc.items ++ [x], all: acc}))",
     None, 2),
    ("sizeOf((1 to 3000) reduce ((x, acc = {all: null, items: []}) -> {all: acc, items: acc.items ++ [x]}))",
     None, unsupported("reduce accumulator nested deeper than 2000 levels")),
    ("sizeOf((1 to 40) reduce ((x, acc = {items: [], d: [1]}) -> "
     "{items: acc.items ++ [x], d: [acc.d, acc.d]}))",
     None, unsupported("reduce accumulator exceeds 268435456 values")),
]


@pytest.mark.parametrize("script, expected", ALIASING)
def test_values_held_elsewhere_keep_their_content(strict, script, expected):
    check(strict, script, None, expected)


@pytest.mark.parametrize("script, payload, expected", NEIGHBOURS)
def test_folds_that_do_not_extend_in_place_keep_their_answers(strict, script, payload, expected):
    check(strict, script, payload, expected)


# Steps the fold grows in place, each beside its twin `[BODY][0]`, which
# reduce evaluates whole: the same answer or the same error, and the value
# held in `start` (or `s`) unchanged.
ITEMS = "[3, -1, 4, 0, 5, 2, -6]"
FOLD_TWINS = [
    # Prepends chosen by an if-else; the other branch hands the accumulator back.
    (ITEMS, "(x, acc = start)", "if (x > 0) [x] ++ acc else acc", "[0]"),
    (ITEMS, "(x, acc = start)", "if (x > 0) acc else [x, -x] ++ acc", "[0]"),
    (ITEMS, "(x, acc = start)", "(if (x > 2) [x] ++ acc else [0] ++ acc)", "[]"),
    (ITEMS, "(x, acc = start)", "if (x > 0) [x] ++ acc else []", "[0]"),
    (ITEMS, "(x, acc = start)", 'if (x > 0) [x] ++ acc else "s" ++ acc', "[0]"),
    (ITEMS, "(x, acc = start)", "if (x > 0) x ++ acc else acc", "[0]"),
    (ITEMS, "(x, acc = start)", "if (x > 3) {a: x} ++ acc else acc", "[0]"),
    (ITEMS, "(x, acc = start)", "if (x > 0) [10 / x] ++ acc else acc", "[0]"),
    (ITEMS, "(x, acc = start)", "if (x > -6) [10 / x] ++ acc else acc", "[0]"),
    (ITEMS, "(x, acc = start)", "if (x.a > 0) [x] ++ acc else acc", "[0]"),
    (ITEMS, "(x, acc = start)", "if (x > 0) [x] ++ acc else acc", '"ab"'),
    (ITEMS, "(x, acc = start)", "if (x > 0) [sizeOf(acc)] ++ acc else acc", "[0]"),
    (ITEMS, "(x, acc = start)", "if (x > 0) [x] ++ acc else acc ++ [x]", "[0]"),
    ("[[1], [2, 3], [], [4]]", "(x, acc = start)", "if (sizeOf(x) > 0) x ++ acc else acc", "[0]"),
    # Texts put in front of a String accumulator, and what joins otherwise.
    (ITEMS, "(x, acc = start)", "x ++ acc", '"ab"'),
    (ITEMS, "(x, acc = start)", 'if (x > 0) x ++ "," ++ acc else acc', '"|"'),
    (ITEMS, "(x, acc = start)", 'if (x > 0) "é" ++ x ++ acc else "-" ++ acc', '""'),
    (ITEMS, "(x, acc = start)", "if (x > 0) [x] ++ acc else acc", '"ab"'),
    (ITEMS, "(x, acc = start)", "if (x > 0) x > 2 ++ acc else acc", '"ab"'),
    ('["a", "b", "d", "e"]', "(x, acc = start)",
     'if (x == "d") |2020-01-01| ++ acc else acc', '"10:00:00"'),
    ('["a", "b", "d", "e"]', "(x, acc = start)", 'if (x == "d") |2020-01-01| ++ acc else acc',
     '""'),
    ('["a", "b", "d", "e"]', "(x, acc = start)", 'if (x == "d") "Z" ++ acc else acc', '"10:00:00"'),
    ('["a", "b", "2020-01-01", "e"]', "(x, acc = start)", "x ++ acc", '"10:00:00"'),
    ('["a", "b", "+01:00", "e"]', "(x, acc = start)", "x ++ acc", '"10:00:00"'),
    ('["a", "b", "c"]', "(x, acc = start)", "x ++ acc", "|10:00:00|"),
    ('["a", null, true, {k: 1}, "c"]', "(x, acc = start)", "x ++ acc", '"z"'),
    ('["a", "b", "c"]', "(x, acc = start)", "x ++ acc", "null"),
    # A text joined by a value of another kind: that value's text follows.
    ("[1, \"a\", {b: 2}, null, true, [3, [4]], |2020-01-01|, 1.50]", "", "$$ ++ [$]", None),
    ("[1, \"a\", {b: 2}, null, true, [3, [4]], |2020-01-01|, 1.50]", "", "$$ ++ $", None),
    ("[1, \"a\", {b: 2}, null, true, [3, [4]], |10:00|, 1.50]", "(x, acc = start)", "acc ++ x",
     '"ab"'),
    ("[1, \"a\", {b: 2}, null, true, [3, [4]]]", "(x, acc = start)", "acc ++ [x]", '"ab"'),
    ("[1, 2, 3]", "(x, acc = start)", "acc ++ {k: x}", '"ab"'),
    ("[1, 2, 3]", "(x, acc = start)", "acc ++ ((y) -> y)", '"ab"'),
    ("[1, 2, 3]", "(x, acc = start)", "acc ++ [(y) -> y]", '"ab"'),
    ("[1, 2, 3]", "(x, acc = start)", "if (x > 1) acc ++ [x] else acc", '"ab"'),
    ("[1, 2, 3]", "(x, acc = start)", "acc ++ [x] ++ {x: x}", '"ab"'),
    ("[1, 2, 3]", "(x, acc = start)", "acc ++ ([x] as Array {class: \"c\"})", '"ab"'),
    ("[1, 2, 3]", "(x, acc = start)", "acc ++ [1 / (x - 2)]", '"ab"'),
    ("[1, 2, 3]", "(x, acc = start)", "acc ++ [x]", "|2020-01-01|"),
    # `acc default fallback` joined onto: the accumulator itself once not null.
    (ITEMS, "(x, acc = start)", "(acc default []) ++ [x]", "null"),
    (ITEMS, "(x, acc = start)", "(acc default []) ++ [x]", "[0]"),
    (ITEMS, "(x, acc = start)", "(acc default [x]) ++ [x] ++ [-x]", "null"),
    (ITEMS, "(x, acc = start)", "(acc default []) + x", "null"),
    (ITEMS, "(x, acc = start)", 'if (x == 0) null else (acc default "") ++ x', "null"),
    (ITEMS, "(x, acc = start)", "(acc default {}) ++ {(\"k\" ++ x): x}", "null"),
    (ITEMS, "(x, acc = start)", "(acc default []) ++ [x]", '"ab"'),
    (ITEMS, "(x, acc = start)", "(acc default [1 / 0]) ++ [x]", "null"),
    (ITEMS, "(x, acc = start)", "(acc default []) ++ [sizeOf(acc default [])]", "null"),
    # A growing text counted and indexed as it grows: long (its character
    # marks kept as it grows), ASCII turning to other characters on the way.
    ("(1 to 300)", "(x, acc = start)", "acc ++ sizeOf(acc)", '""'),
    ("(1 to 300)", "(x, acc = start)", "acc ++ acc[-1]", '"é"'),
    ("(1 to 300)", "(x, acc = start)", "acc ++ acc[-1]", f'"{"ab" * 200}"'),
    ("(1 to 300)", "(x, acc = start)",
     'acc ++ (if ((x mod 7) == 0) "é€" else "ab") ++ acc[x] ++ acc[-3 to -1] ++ sizeOf(acc)',
     f'"{"ab" * 200}"'),
    ("(1 to 300)", "(x, acc = start)",
     'if (sizeOf(acc) > 500) acc ++ acc[250 to 260] else acc ++ "😀" ++ x', f'"{"ab" * 120}"'),
    ("(1 to 300)", "(x, acc = start)", "acc ++ acc[sizeOf(acc) - 1 - (x mod 40)]",
     f'"{"ñ1" * 150}"'),
    ("(1 to 300)", "(x, acc = start)", 'acc ++ x ++ (if ((x mod 100) == 0) acc[x * 1000] else "")',
     '""'),
    ("(1 to 300)", "(x, acc = start)", 'if (sizeOf(acc) > 600) acc else acc ++ "é" ++ x', '"a"'),
    # Texts put in front however spelled, then read by position and length:
    # what was learnt of the text before goes with the prepend.
    (ITEMS, "(x, acc = start)", '"$(x)$(acc)"', f'"{LONG}"'),
    (ITEMS, "(x, acc = start)", '[x, acc] joinBy ","', f'"{LONG}"'),
    (ITEMS, "(x, acc = start)", 'joinBy([x, acc], ",")', f'"{LONG}"'),
    (ITEMS, "(x, acc = start)", 'joinBy([acc, x, null, [x]], "-")', f'"{LONG}"'),
    (ITEMS, "(x, acc = start)", "joinBy([acc, x], [0])", f'"{LONG}"'),
    (ITEMS, "(x, acc = start)", '[x, acc, null, [x]] joinBy "-"', f'"{LONG}"'),
    (ITEMS, "(x, acc = start)", "[x, acc] joinBy [0]", f'"{LONG}"'),
    (ITEMS, "(x, acc = start)", '(x ++ ",") ++ acc', f'"{LONG}"'),
    (ITEMS, "(x, acc = start)", '"$(acc)" ++ x', f'"{LONG}"'),
    (ITEMS, "(x, acc = start)", '([acc] ++ [x]) joinBy ""', f'"{LONG}"'),
    (ITEMS, "(x, acc = start)", '"<$(x)|$acc|$(x)>"', '"ab"'),
    ('["2020-01-01", "a"]', "(x, acc = start)", "(x ++ \"\") ++ acc", '"10:00:00"'),
    ("(1 to 300)", "(x, acc = start)",
     'if ((x mod 3) == 0) "é" ++ x ++ acc else acc ++ acc[x mod 7] ++ sizeOf(acc)', '"ñ"'),
    ("(1 to 300)", "(x, acc = start)", '"$(x)é$(acc)"[0 to -2]', '"ab"'),
    # Accumulators inside objects.
    (ITEMS, "(x, acc = start)", "{a: acc.a ++ [x], b: acc.b ++ [-x]}", "{a: [], b: [0]}"),
    (ITEMS, "(x, acc = start)", '{s: "$(acc.s)$(x)"}', f'{{s: "{LONG}"}}'),
    (ITEMS, "(x, acc = start)", "{s: x ++ acc.s}", f'{{s: "{LONG}"}}'),
    (ITEMS, "(x, acc = start)", "{s: [x] ++ acc.s}", "{s: [0]}"),
    (ITEMS, "(x, acc = start)", "{l: acc.l + x}", "{l: []}"),
    (ITEMS, "(x, acc = start)", "{l: acc.l + x}", '{l: "ab"}'),
    (ITEMS, "(x, acc = start)", "{l: acc.l + x}", "{m: []}"),
    (ITEMS, "(x, acc = start)", "{l: acc.l ++ [x]}", '{l: [], l: [1]}'),
    (ITEMS, "(x, acc = start)", "if (x > 0) [x] ++ acc else acc", "[]"),
    (ITEMS, "(x, acc = start)", "if (sizeOf(acc) > -1) [x] ++ acc else acc", "[0]"),
    (ITEMS, "(x, acc = start)", "acc ++ {a: x}", "{a: 0, b: [1]}"),
    # Objects put in front of the accumulator: in the room at its front
    # while no key repeats; a key it holds makes the operator's own copy.
    (ITEMS, "(x, acc = start)", '{("k" ++ x): x} ++ acc', "{a: 0}"),
    (ITEMS, "(x, acc = start)", '{("k" ++ (x mod 3)): x} ++ acc', "{}"),
    (ITEMS, "(x, acc = start)", '{("k" ++ x): x, z: [x]} ++ acc', "{}"),
    (ITEMS, "(x, acc = start)", 'if (x > 0) {("k" ++ x): acc[0] default x} ++ acc else acc', "{a: 0}"),
    (ITEMS, "(x, acc = start)", '{("k" ++ x): sizeOf(acc)} ++ acc', "{a: 0, a: 1}"),
    # An accumulator whose keys repeat grows its pairs at their end, whatever
    # keys they hold; what each pair nests is still measured.
    (ITEMS, "(x, acc = start)", 'acc ++ {("k" ++ x): [x, acc.a]}', "{a: 0, a: 1}"),
    (ITEMS, "(x, acc = start)", 'acc ++ {a: x, (x): {b: [x]}}', "{a: 0, a: 1}"),
    ("(1 to 40)", "(x, acc = start)", "acc ++ {n: acc, m: acc}", "{a: 0, a: 1}"),
    ("(1 to 3000)", "(x, acc = start)", "acc ++ {n: [[[x]]]}", "{a: 0, a: 1}"),
    (ITEMS, "(x, acc = start)", '{("k" ++ x): x} ++ acc', '"ab"'),
    # The object a constructor's first entry spreads: built on while every
    # entry after it adds a key it lacks.
    (ITEMS, "(x, acc = start)", '{(acc), ("k" ++ x): x}', "{a: 0}"),
    (ITEMS, "(x, acc = start)", '{(acc), ("k" ++ (x mod 3)): x}', "{}"),
    (ITEMS, "(x, acc = start)", "{(acc), a: x}", "{a: 0}"),
    (ITEMS, "(x, acc = start)", '{(acc), ({("k" ++ x): x}), b: x}', "{}"),
    (ITEMS, "(x, acc = start)", '{(acc), ([{("k" ++ x): x}, {("j" ++ x): -x}])}', "{}"),
    (ITEMS, "(x, acc = start)", '{(acc) if (x > 0), ("k" ++ x): x}', "{a: 0}"),
    (ITEMS, "(x, acc = start)", '{(acc), ("k" ++ x): sizeOf(acc)}', "{}"),
    (ITEMS, "(x, acc = start)", '{(acc), ("k" ++ x): 10 / x}', "{}"),
    (ITEMS, "(x, acc = start)", '{(acc), ("k" ++ x): x}', '[{a: 1}]'),
    (ITEMS, "(x, acc = start)", '{(acc), ("k" ++ x): x}', "{a: 0, a: 1}"),
    (ITEMS, "(x, acc = start)", '{(acc), ("k" ++ x): x}', '{a: 1} as Object {class: "c"}'),
    # A key taken out while the object as it was is read by index after.
    (ITEMS, "(x, acc = start)",
     '(acc - ("k" ++ (x mod 3))) ++ {("k" ++ (x mod 3)): (acc["k" ++ (x mod 3)] default 0) + x}', "{}"),
    (ITEMS, "(x, acc = start)", '(acc - "a") ++ {a: (acc["a"] default 0) + x, first: acc[0]}',
     "{a: 5, b: 6}"),
    (ITEMS, "(x, acc = start)", '(acc - "a") ++ {b: acc["b"], c: acc[-1], a: x}', "{b: 1, a: 5}"),
    (ITEMS, "(x, acc = start)", '(acc - "a") ++ {a: acc["a"] ++ [x]}', "{a: [0], b: 1}"),
    (ITEMS, "(x, acc = start)", '(acc - "a") ++ {a: (acc["a"] default 0) + 10 / x}', "{a: 0}"),
    (ITEMS, "(x, acc = start)", '(acc - "a") ++ {a: sizeOf(acc)}', "{a: 0}"),
    (ITEMS, "(x, acc = start)", '((acc - "a") ++ {a: acc["a"]}) ++ {n: sizeOf(acc)}', "{a: 0}"),
    (ITEMS, "(x, acc = start)", '(acc - "z") ++ {a: (acc["a"] default 0) + x}', "{a: 0}"),
    (ITEMS, "(x, acc = start)", '(acc - "a") ++ {a: (acc["a"] default 0) + x}', "{a: 0, a: 1}"),
    # A merge or join that replaces keys, leaves or not.
    (ITEMS, "(x, acc = start)", 'mergeWith(acc, {("k" ++ (x mod 3)): (acc["k" ++ (x mod 3)] default 0) + x})',
     "{}"),
    (ITEMS, "(x, acc = start)", 'mergeWith(acc, {k0: [x], ("k" ++ (x mod 2)): x})', "{k0: [1]}"),
    (ITEMS, "(x, acc = start)", 'acc ++ {("k" ++ (x mod 3)): x}', "{k1: [1]}"),
    # `update` builds on an accumulator held alone, each case on the entry
    # it selects; a case that reads the accumulator, a guard, a missing or
    # nested key, repeated keys, metadata and failing cases keep evaluation's.
    (ITEMS, "(x, acc = start)", "acc update { case .n -> $ + 1 case .items -> $ ++ [x] }",
     "{n: 0, items: []}"),
    (ITEMS, "(x, acc = start)", 'acc update { case s at .s -> s ++ x case .l -> $ + x }',
     f'{{s: "{LONG}", l: [], z: true}}'),
    (ITEMS, "(x, acc = start)", "acc update { case .items if (x > 0) -> $ ++ [x] case .n -> $ + x }",
     "{n: 0, items: [0]}"),
    (ITEMS, "(x, acc = start)", "acc update { case .items -> $ ++ [sizeOf(acc.items)] }", "{items: []}"),
    (ITEMS, "(x, acc = start)", "acc update { case .items -> $ ++ [x] case .n -> sizeOf(acc) }",
     "{n: 0, items: []}"),
    (ITEMS, "(x, acc = start)", "acc update { case .a.b -> $ ++ [x] case .c! -> x }", "{a: {b: []}}"),
    (ITEMS, "(x, acc = start)", "acc update { case .a -> $ ++ [x] case .missing -> 1 }", "{a: [], a: [1]}"),
    (ITEMS, "(x, acc = start)", "acc update { case .a -> $ ++ [x] }", '{a: []} <~ {class: "c"}'),
    (ITEMS, "(x, acc = start)", "acc update { case .a -> $ ++ [x] }", "[{a: []}]"),
    (ITEMS, "(x, acc = start)", "acc update { case .a -> $ ++ [10 / x] }", "{a: []}"),
    (ITEMS, "(x, acc = start)", "acc update { case .a if (10 / x > 1) -> $ ++ [x] }", "{a: []}"),
    (ITEMS, "(x, acc = start)", "[acc update { case .a -> $ ++ [x] }, acc][0]", "{a: []}"),
    (ITEMS, "(x, acc = start)", "(acc update { case .a -> $ ++ [x] }) ++ {n: sizeOf(acc.a)}", "{a: []}"),
]


def fold_script(subject, params, body, start):
    head = f"{params} -> " if params else ""
    fold = f"{subject} reduce ({head}{body})"
    if start is None:
        return fold
    return f"do {{ var start = {start} --- [{fold}, start] }}"


@pytest.mark.parametrize("subject, params, body, start", FOLD_TWINS)
def test_folds_grown_in_place_answer_as_evaluated_whole(strict, subject, params, body, start):
    def outcome(text):
        try:
            return ["ok", strict.execute(f"output application/json\n---\n{text}", None)]
        except Exception as error:
            return [type(error).__name__, str(error)]
    grown = outcome(fold_script(subject, params, body, start))
    whole = outcome(fold_script(subject, params, f"[{body}][0]", start))
    assert grown == whole


UPDATE_STEPS = [
    "acc update { case .n -> $ + 1 case .items -> $ ++ [x] }",
    "acc update { case .items if (isEven(x)) -> $ ++ [x, -x] case m at .n -> m + x }",
    "acc update { case .items -> $ ++ [sizeOf(acc.items)] }",
]


@pytest.mark.parametrize("step", UPDATE_STEPS)
def test_update_folds_count_what_evaluation_counts(step):
    def cap(body):
        return smallest_cap('%dw 2.0\n---\nsizeOf([(1 to 40) reduce ((x, acc = {n: 0, items: [], t: ""}) -> '
                            f"{body})])")

    reference = "(do { --- acc })"
    assert cap(f"[{step}][0]") - cap(step) == cap(f"[{reference}][0]") - cap(reference)


FOLD_CHILD = r"""
import json, resource, sys
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.RLIM_INFINITY))
import lorvex
runtime = lorvex.NativeDataWeaveRuntime(allow_legacy_fallback=False)
for script in json.loads(sys.stdin.read()):
    try:
        print(json.dumps(["result", runtime.execute(script, None)]), flush=True)
    except Exception as error:
        print(json.dumps([type(error).__name__, str(error)]), flush=True)
"""

FUNS = ("fun add(a, x) = a ++ [x]\nfun addText(a, x) = a ++ x\nfun step(acc, i) = acc + i\n"
        "var push = (a, x) -> a ++ [x]\n---\n")

# Each shape of step, N items: a copy per step would take minutes here.
LONG_FOLDS = [
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> acc ++ "ab"))', 2 * N),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> acc ++ x))', 488895),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> "$(acc)$(x)"))', 488895),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> "$acc,"))', N),
    (f'{FUNS}sizeOf((1 to {N}) reduce ((x, acc = "") -> addText(acc, "ab")))', 2 * N),
    (f"{FUNS}sizeOf((1 to {N}) reduce ((x, acc = []) -> add(acc, x)))", N),
    (f"{FUNS}sizeOf((1 to {N}) reduce ((x, acc = []) -> step(acc, x)))", N),
    (f"{FUNS}sizeOf((1 to {N}) reduce ((x, acc = []) -> push(acc, x)))", N),
    (f"{FUNS}((1 to {N}) reduce ((x, acc = []) -> push(acc, x)))[-1]", N),
    (f"sizeOf((1 to {N}) reduce ((x, acc = []) -> do {{ var y = x * 2 --- acc ++ [y] }}))", N),
    (f"sizeOf((1 to {N}) reduce ((x, acc = []) -> (acc ++ [x])))", N),
    (f"sizeOf(((1 to {N}) reduce ((x, acc = {{items: []}}) -> {{items: acc.items ++ [x]}})).items)", N),
    (f'sizeOf((1 to {N}) reduce ((x, acc = {{}}) -> acc ++ {{("k" ++ x): x}}))', N),
    (f"((1 to {N}) reduce ((x, acc = []) -> [x] ++ acc))[0 to 2]", [N, N - 1, N - 2]),
    (f"((1 to {N}) reduce ((x, acc = []) -> [x, -x] ++ acc))[-3 to -1]", [-2, 1, -1]),
    # Grown in a branch of an if-else; the other branch hands it back.
    (f"sizeOf((1 to {N}) reduce ((x, acc = []) -> if (isEven(x)) acc ++ [x] else acc))", N // 2),
    (f"sizeOf((1 to {N}) reduce ((x, acc = []) -> if (x > 1) acc + x else acc))", N - 1),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> if (isOdd(x)) acc ++ "ab" else acc))', N),
    (f'sizeOf((1 to {N}) reduce ((x, acc = {{}}) -> if (isOdd(x)) acc ++ {{("k" ++ x): x}} else acc))',
     N // 2),
    (f"sizeOf(((1 to {N}) reduce ((x, acc = {{items: []}}) -> "
     f"if (x > 1) {{items: acc.items ++ [x]}} else acc)).items)", N - 1),
    (f"sizeOf((1 to {N}) reduce ((x, acc = []) -> "
     f"if (isEven(x)) acc ++ [x] else if ((x mod 3) == 0) acc ++ [0] else acc))", 66667),
    (f"sizeOf((1 to {N}) reduce ((x, acc = []) -> do {{ var k = x --- if (k > 0) acc ++ [k] else acc }}))",
     N),
    # Grown in a match's case.
    (f"sizeOf((1 to {N}) reduce ((x, acc = []) -> "
     f"x match {{ case y if isEven(y) -> acc ++ [y] else -> acc }}))",
     N // 2),
    (f"sizeOf((1 to {N}) reduce ((x, acc = []) -> (x mod 3) match {{ case 0 -> acc ++ [x], case 1 -> acc, "
     f"else -> acc + x }}))", 66666),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> '
     f'x match {{ case y is Number -> acc ++ "ab", else -> acc }}))',
     2 * N),
    # An object of several entries, one of which grows.
    (f"((1 to {N}) reduce ((x, acc = {{n: 0, items: []}}) -> "
     f"{{n: acc.n + 1, items: acc.items ++ [x]}})).n", N),
    (f'sizeOf(((1 to {N}) reduce ((x, acc = {{t: "", c: 0}}) -> '
     f'{{t: acc.t ++ "ab", c: acc.c + x}})).t)', 2 * N),
    (f"sizeOf(((1 to {N}) reduce ((x, acc = {{n: 0, items: []}}) -> "
     f"if (isOdd(x)) {{n: acc.n + 1, items: acc.items ++ [x]}} else acc)).items)", N // 2),
    # Cases of an `update` building on the accumulator's entries.
    (f"((1 to {N}) reduce ((x, acc = {{n: 0, items: []}}) -> "
     f"acc update {{ case .n -> $ + 1 case .items -> $ ++ [x] }})).n", N),
    (f'sizeOf(((1 to {N}) reduce ((x, acc = {{t: "", c: 0}}) -> '
     f'acc update {{ case t at .t -> t ++ "ab" case .c -> $ + x }})).t)', 2 * N),
    # A chain of joins onto the accumulator.
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> acc ++ x ++ ","))', 588895),
    (f"sizeOf((1 to {N}) reduce ((x, acc = []) -> acc ++ [x] ++ [-x]))", 2 * N),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> (acc ++ "a") ++ "b" ++ "c"))', 3 * N),
    (f'sizeOf((1 to {N}) reduce ((x, acc = {{}}) -> acc ++ {{("a" ++ x): 1}} ++ {{("b" ++ x): 2}}))', 2 * N),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> if (isOdd(x)) acc ++ x ++ "," else acc))', 294445),
    # joinBy counts its result as `++` does.
    ('sizeOf((1 to 15000) reduce ((x, acc = "") -> [acc, "s" ++ x] joinBy ""))', 78894),
    # A function value is one value in the fold's size check.
    ("var c = (1 to 30) reduce (i, acc = (x) -> x) -> (x) -> acc(x) + 1\n---\nc(0)", 30),
    ('var t = (1 to 30) reduce (i, acc = {}) -> acc ++ {("h" ++ i): (x) -> x + i}\n'
     "var h = t.h7\n---\n[sizeOf(t), h(1)]", [30, 8]),
    ("var t = (1 to 30) reduce (i, acc = []) -> acc + ((x) -> x + i)\nvar h = t[6]\n---\n"
     "[sizeOf(t), h(1)]", [30, 8]),
    (f"((1 to {N}) reduce ((x, acc = []) -> if (isEven(x)) acc else [x] ++ acc))[0 to 1]",
     [N - 1, N - 3]),
    (f"sizeOf((1 to {N}) reduce ((x, acc = []) -> if (x > 0) [x] ++ acc else acc))", N),
    (f"sizeOf((1 to {N}) reduce ($$ ++ [$]))", 688893),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> acc ++ {{k: x}}))', 1088895),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "é") -> if (sizeOf(acc) > -1) acc ++ x else acc))',
     488896),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "é") -> acc ++ acc[-1]))', N + 1),
    (f"sizeOf((1 to {N}) reduce ((x, acc = null) -> (acc default []) ++ [x]))", N),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> x ++ acc))', 488895),
    (f'((1 to {N}) reduce ((x, acc = "") -> if (isEven(x)) acc else x ++ "," ++ acc))[0 to 11]',
     "99999,99997,"),
    ("var t = (1 to 3000) reduce (i, acc = []) -> [(x) -> sizeOf(acc)] ++ acc\nvar h = t[0]\n---\n"
     "[sizeOf(t), h(1)]", [3000, 2999]),
    # Put in front however spelled.
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> "$(x)$(acc)"))', 488895),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> [x, acc] joinBy ","))', 588895),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> (x ++ ",") ++ acc))', 588895),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> ([acc] ++ [x]) joinBy ""))', 488895),
    (f'sizeOf(((1 to {N}) reduce ((x, acc = {{s: ""}}) -> {{s: x ++ acc.s}})).s)', 488895),
    (f'sizeOf(((1 to {N}) reduce ((x, acc = {{a: [], b: []}}) -> '
     f'{{a: acc.a ++ [x], b: acc.b ++ [x]}})).b)', N),
    (f"sizeOf(((1 to {N}) reduce ((x, acc = {{l: []}}) -> {{l: acc.l + x}})).l)", N),
    # Objects grown at the front, by a spread, or by a key taken out and put back.
    (f'sizeOf((1 to {N}) reduce ((x, acc = {{}}) -> {{("k" ++ x): x}} ++ acc))', N),
    (f'sizeOf((1 to {N}) reduce ((x, acc = {{}}) -> {{(acc), ("k" ++ x): x}}))', N),
    (f'((1 to {N}) reduce ((x, acc = {{}}) -> (acc - ("k" ++ (x mod 50))) ++ '
     f'{{("k" ++ (x mod 50)): (acc["k" ++ (x mod 50)] default 0) + 1}})).k7', N // 50),
    (f'sizeOf((1 to {N}) reduce ((x, acc = {{}}) -> mergeWith(acc, {{("k" ++ x): x}})))', N),
    (f'sizeOf((1 to {N}) reduce ((x, acc = {{}}) -> '
     f'(acc - ("k" ++ x)) ++ {{("k" ++ x): (acc["k" ++ x] default 0) + 1}}))', N),
    # Evaluated whole, the spread's base counts as a copy `++` counts.
    ('sizeOf((1 to 8000) reduce ((x, acc = {}) -> [{(acc), ("k" ++ x): x}][0]))', 8000),
    ('sizeOf((1 to 40) reduce ((x, acc = {a: 1}) -> {(acc), (acc)}))', unsupported(RUN_ITEMS)),
    ('sizeOf((1 to 40) reduce ((x, acc = {a: 1}) -> [{(acc), (acc)}][0]))', unsupported(RUN_ITEMS)),
    # Doubling still ends at the bound, whichever way it joins, where
    # evaluating the step whole (`[step][0]`) ends.
    ('sizeOf((1 to 40) reduce ((x, acc = "ab") -> acc ++ acc))', unsupported(RUN_ITEMS)),
    ('sizeOf((1 to 40) reduce ((x, acc = "ab") -> [acc, acc] joinBy ""))',
     unsupported(RUN_ITEMS)),
    ('sizeOf((1 to 40) reduce ((x, acc = "ab") -> joinBy([acc, acc], "")))',
     unsupported(RUN_ITEMS)),
    (f'sizeOf((1 to {N}) reduce ((x, acc = "") -> joinBy([acc, x], ",")))', 588895),
    ('sizeOf((1 to 40) reduce ((x, acc = "ab") -> "$(acc)$(acc)"))',
     unsupported(RUN_ITEMS)),
    ("sizeOf((1 to 40) reduce ((x, acc = [1]) -> acc ++ acc))", unsupported(RUN_ITEMS)),
    ("sizeOf((1 to 40) reduce ((x, acc = [1]) -> if (true) acc ++ acc else acc))",
     unsupported(RUN_ITEMS)),
]


@pytest.mark.skipif(bool(os.environ.get("LORVEX_SANITIZED")),
                    reason="an address-space limit breaks the sanitizer runtime")
def test_long_folds_give_their_answers():
    scripts = [script for script, _ in LONG_FOLDS]
    child = subprocess.run([sys.executable, "-c", FOLD_CHILD], capture_output=True, text=True,
                           input=json.dumps(scripts), timeout=600, env=dict(os.environ))
    assert child.returncode == 0, child.stderr
    lines = [json.loads(line) for line in child.stdout.splitlines()]
    assert len(lines) == len(LONG_FOLDS), child.stdout
    for (script, expected), (kind, answer) in zip(LONG_FOLDS, lines):
        if isinstance(expected, (int, str, list)):
            assert [kind, answer] == ["result", expected], script
        else:
            assert [kind, answer] == ["DataWeaveEvaluationError", expected.shown], script
