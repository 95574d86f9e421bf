"""Work on large inputs: indexing and slicing long texts, regexes on large
subjects, and what read() and write() leave behind. Answers and endings only;
the times are in bench/linear_costs_bench.py."""

import os
import subprocess
import sys

import pytest

from lorvex import DataWeaveEvaluationError


# Mixed widths: one, two, three and four bytes, so every character's start
# differs from its position.
MIXED = ("ab\u00e9\u20ac\U0001f600" * 200) + "z"
TEXTS = {"ascii": "".join(chr(32 + i % 90) for i in range(3000)), "mixed": MIXED,
         "ascii then mixed": "x" * 2000 + MIXED}


@pytest.mark.parametrize("name", TEXTS)
def test_every_character_of_a_long_text(strict, name):
    s = TEXTS[name]
    n = len(s)
    assert strict.execute("(0 to sizeOf(payload) - 1) map payload[$]", s) == list(s)
    assert strict.execute("(1 to sizeOf(payload)) map payload[-$]", s) == [s[-i] for i in range(1, n + 1)]
    assert strict.execute("[payload[sizeOf(payload)], payload[-sizeOf(payload) - 1]]", s) == [None, None]


@pytest.mark.parametrize("name", TEXTS)
def test_slices_of_a_long_text(strict, name):
    s = TEXTS[name]
    n = len(s)
    cuts = [0, 1, 31, 32, 33, 95, n // 2, n - 33, n - 2, n - 1]
    pairs = [(a, b) for a in cuts for b in cuts]
    got = strict.execute("payload.pairs map (p) -> payload.s[p[0] to p[1]]", {"s": s, "pairs": pairs})
    assert got == [s[a:b + 1] if a <= b else s[b:a + 1][::-1] for a, b in pairs]
    negative = [(a - n, b - n) for a, b in pairs]
    got = strict.execute("payload.pairs map (p) -> payload.s[p[0] to p[1]]", {"s": s, "pairs": negative})
    assert got == [s[a:b + 1] if a <= b else s[b:a + 1][::-1] for a, b in pairs]


@pytest.mark.parametrize(
    "script, expected",
    [
        # Runs that reach below -n wrap round, as the short texts do.
        ("payload[-(sizeOf(payload) + 2) to 1]", lambda s: s[-2:] + s[:2]),
        ("payload[1 to -(sizeOf(payload) + 2)]", lambda s: (s[-2:] + s[:2])[::-1]),
        ("payload[2 to 5]", lambda s: s[2:6]),
        ("payload[-3 to -1]", lambda s: s[-3:]),
        ("payload[5 to 2]", lambda s: s[2:6][::-1]),
        ("payload[0 to 100000000]", lambda s: s),
        ("payload[sizeOf(payload) to sizeOf(payload) + 3]", lambda s: ""),
        ("payload[[0, -1, 400, 99999]]", lambda s: s[0] + s[-1] + s[400]),
        ("payload[sizeOf(payload) - 1]", lambda s: s[-1]),
    ],
)
@pytest.mark.parametrize("name", TEXTS)
def test_ranges_and_index_lists_of_long_texts(strict, script, expected, name):
    s = TEXTS[name]
    assert strict.execute(script, s) == expected(s)


def test_texts_indexed_in_turn_and_built_anew_keep_their_characters(strict):
    # Several long texts indexed alternately, and texts built at each step
    # (each new, some at addresses of texts freed before), are told apart.
    script = """
    var a = payload.a
    var b = payload.b
    ---
    (0 to 599) map [a[$], b[-1 - $], (a ++ b ++ $)[$ + 1000], ("é" ++ $ ++ b)[$ mod 300]]
    """
    a, b = TEXTS["ascii"], TEXTS["mixed"]
    got = strict.execute(script, {"a": a, "b": b})
    assert got == [[a[i], b[-1 - i], (a + b + str(i))[i + 1000], ("é" + str(i) + b)[i % 300]] for i in range(600)]


def test_a_long_text_indexed_while_it_grows(strict):
    script = "(1 to 400) reduce ((i, acc = payload) -> acc ++ acc[i] ++ acc[-i])"
    s = "q" * 250 + "é"
    expected = s
    for i in range(1, 401):
        expected = expected + expected[i] + expected[-i]
    assert strict.execute(script, s) == expected
