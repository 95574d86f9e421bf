"""Work on large inputs: indexing and slicing long texts, regexes on large
subjects, and what read() and write() leave behind. Answers and endings only;
the times are in bench/linear_costs_bench.py."""

import json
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


# A child with a bounded address space runs each script, so a run that took
# memory without bound would end there, not here.
CHILD = r"""
import json, resource, sys
resource.setrlimit(resource.RLIMIT_AS, (int(sys.argv[1]) << 20, resource.RLIM_INFINITY))
import lorvex
runtime = lorvex.NativeDataWeaveRuntime(allow_legacy_fallback=False)
cases = json.load(sys.stdin)
for script, payload in cases:
    try:
        print(json.dumps(["result", runtime.execute(script, payload)]), flush=True)
    except Exception as error:
        print(json.dumps([type(error).__name__, str(error)]), flush=True)
"""


def run_in_child(cases, megabytes):
    child = subprocess.run([sys.executable, "-c", CHILD, str(megabytes)], capture_output=True, text=True,
                           input=json.dumps(cases), timeout=600, env=dict(os.environ))
    assert child.returncode == 0, child.stderr
    return [json.loads(line) for line in child.stdout.splitlines()]


AB = "ab" * 500_000
LETTERS = "abcdefghij" * 100_000
# Each repetition of a group holds matching state, so these need a matching
# stack in proportion to the text.
LARGE_SUBJECT_REGEXES = [
    ("payload matches /([a-j])*/", LETTERS, True),
    ("payload matches /(a|b)*/", AB, True),
    ("payload matches /(\\w)+/", LETTERS, True),
    ("payload matches /(?:(a)|b)*/", AB, True),
    ('sizeOf(payload replace /(a|b)*/ with "x")', AB, 1),
    ('payload replace /^(a|b)*$/ with "$1"', AB, "b"),
    ("payload scan /(a|b)*/ map [sizeOf($[0]), $[1]]", AB, [[1_000_000, "b"]]),
    ("payload splitBy /c(a|b)*/ map sizeOf($)", AB, [1_000_000]),
    ('("c" ++ payload ++ "cab") splitBy /c(a|b)*/', AB, ["", "", ""]),
    ("(payload match /((a|b)*)c?/) map sizeOf($)", AB, [1_000_000, 1_000_000, 1]),
    ("payload find /(a|b)*$/", AB, [[0, 1_000_000]]),
    ("payload contains /^(a|b)*$/", AB, True),
    ('payload match { case s matches /((a|b)*)/ -> sizeOf(s[1]) else -> "no" }', AB, 1_000_000),
    ("payload countMatches /(a|b)+/", AB, 1),
    ("payload matches /(a|b)*/ and payload matches /([a-j])*/", LETTERS, False),
]
UNSUPPORTED = "Native evaluator does not yet support this DataWeave feature: "
# A pattern that backtracks over the whole text from each start still ends
# at the engine's step limit, whatever stack it was given.
RUNAWAY_ON_LARGE_SUBJECTS = [
    ("payload matches /(a|b)*c/", AB, UNSUPPORTED + "regex pattern /(a|b)*c/: match limit exceeded"),
    ("payload scan /((a|b)*)*c/", AB, UNSUPPORTED + "regex pattern /((a|b)*)*c/: match limit exceeded"),
]


@pytest.mark.skipif(bool(os.environ.get("LORVEX_SANITIZED")),
                    reason="an address-space limit breaks the sanitizer runtime")
def test_regexes_on_a_million_characters_answer():
    got = run_in_child([[script, payload] for script, payload, _ in LARGE_SUBJECT_REGEXES], 3072)
    assert got == [["result", expected] for _, _, expected in LARGE_SUBJECT_REGEXES]
    got = run_in_child([[script, payload] for script, payload, _ in RUNAWAY_ON_LARGE_SUBJECTS], 3072)
    assert got == [["DataWeaveEvaluationError", message] for _, _, message in RUNAWAY_ON_LARGE_SUBJECTS]


# A million small reads: each keeps its value and nothing of what it needed
# while it read (a block of nodes carved for a larger document would stay
# with each value, a gigabyte in all).
MANY_SMALL_READS = [
    ('do { var xs = (1 to 1000000) map read("{\\"a\\":" ++ $ ++ "}", "application/json")\n'
     '--- [sizeOf(xs), xs[-1], sum(xs.a)] }', [1_000_000, {"a": 1_000_000}, 500_000_500_000]),
    ('do { var xs = (1 to 1000000) map read("a,b\\n" ++ $ ++ ",x\\n", "application/csv")\n'
     '--- [sizeOf(xs), xs[-1]] }', [1_000_000, [{"a": "1000000", "b": "x"}]]),
    ('do { var xs = (1 to 1000000) map read("<a>" ++ $ ++ "</a>", "application/xml")\n'
     '--- [sizeOf(xs), xs[-1]] }', [1_000_000, {"a": "1000000"}]),
    ('do { var xs = (1 to 1000000) map write({a: $}, "application/json")\n'
     '--- [sizeOf(xs), xs[-1]] }', [1_000_000, '{"a":1000000}']),
]


@pytest.mark.skipif(bool(os.environ.get("LORVEX_SANITIZED")),
                    reason="an address-space limit breaks the sanitizer runtime")
def test_many_small_reads_keep_only_their_values():
    got = run_in_child([[script, None] for script, _ in MANY_SMALL_READS], 800)
    assert got == [["result", expected] for _, expected in MANY_SMALL_READS]
