"""Inputs found by fuzzing the public API (scripts/fuzz_engine.py) that once
crashed, hung or ran away with memory: each must end with a clear error or
its right result."""

import json
import os
import subprocess
import sys

import pytest

from lorvex import DataWeaveEvaluationError, NativeDataWeaveRuntime
from evaluation import check, unsupported

TEXT_LIMIT = 268435456
ITEM_LIMIT = 10000000

CASES = [
    # A replacement that multiplies the text, fed into another, grew without
    # bound (gigabytes from a few lines).
    (
        'var y = "y" repeat 1000\n---\n'
        '((("x" repeat 1000) replace "x" with y) replace "y" with y) replace "y" with "yy"',
        None,
        unsupported(f"replace result exceeds {TEXT_LIMIT} bytes"),
    ),
    (
        '("x" repeat 1000) replace /x/ with ("y" repeat 300000)',
        None,
        unsupported(f"replace result exceeds {TEXT_LIMIT} bytes"),
    ),
    (
        '("a" repeat 1000000) replace /(a+)/ with ("$1" repeat 300)',
        None,
        unsupported(f"replace result exceeds {TEXT_LIMIT} bytes"),
    ),
    # Just under the limit the result is built in full.
    ('sizeOf(("x" repeat 100000) replace "x" with ("y" repeat 2684))', None, 268400000),
    ('"abcb" replace "b" with "X"', None, "aXcX"),
    ('"abcb" replace /(b)/ with "[$1]"', None, "a[b]c[b]"),
    # A binary keeps one value per byte: a 200 MB text took 12 GB and a minute.
    (
        '("x" repeat 200000000) as Binary',
        None,
        unsupported(f"Binary result exceeds {ITEM_LIMIT} bytes"),
    ),
    (
        'read("x" repeat 10000001, "application/octet-stream")',
        None,
        unsupported(f"Binary result exceeds {ITEM_LIMIT} bytes"),
    ),
    ('"abc" as Binary', None, b"abc"),
    ('read("abc", "application/octet-stream")', None, b"abc"),
    # Interpolations nest and feed one another like concatenations.
    (
        'var s = "x" repeat 100000000\n---\n"$(s)$(s)$(s)"',
        None,
        unsupported(f"interpolated text exceeds {TEXT_LIMIT} bytes"),
    ),
    ('var s = "x" repeat 3\n---\n"<$(s)|$(s)>"', None, "<xxx|xxx>"),
    # A text search listed every position however many there were.
    ('("a" repeat 10000001) find "a"', None, unsupported("find result exceeds the item limit")),
    ('"abcb" find "b"', None, [1, 3]),
    # Each range is capped, but a lambda made one capped range per item, a
    # billion items in all: the run as a whole is capped too.
    (
        "var r = (v) -> 1 to 9999999\n---\n(1 to 11) map ((v) -> sizeOf(r(v)))",
        None,
        unsupported("run builds more than 16000000 items (raise max_values to allow more)"),
    ),
]


def doubled(name, levels, leaf):
    lines = [f"var {name}0 = {leaf}"]
    lines += [f"var {name}{i} = [{name}{i - 1}, {name}{i - 1}]" for i in range(1, levels + 1)]
    return "\n".join(lines)


# Two values of 2^60 leaves each, built apart, so no node is shared between
# them: comparing them walked every leaf.
DOUBLED_EQUALITY = [
    (f"{doubled('a', 60, '[1, {x: 2}]')}\n{doubled('b', 60, '[1, {x: 2}]')}\n---\na60 == b60", True),
    (f"{doubled('a', 60, '[1, {x: 2}]')}\n{doubled('b', 60, '[1, {x: 3}]')}\n---\na60 == b60", False),
    (f"{doubled('a', 60, '{x: [1]}')}\n{doubled('b', 60, '{x: [1]}')}\n---\n[a60] contains b60", True),
]


@pytest.mark.parametrize("script,expected", DOUBLED_EQUALITY)
def test_equality_of_doubled_values_ends(strict, script, expected):
    assert strict.execute(script, None, render_output=False) is expected


@pytest.mark.parametrize("script,payload,expected", CASES)
def test_fuzz_findings_end_cleanly(strict, script, payload, expected):
    check(strict, script, payload, expected)


RUN_ITEMS = unsupported("run builds more than 16000000 items (raise max_values to allow more)")


# A long needle that nearly matches at every place of a long text: each text
# search compared the whole needle at every place, hours of work; every one
# now ends at once with its answer. The short neighbours keep theirs.
HAY = '("a" repeat 10000000)'
NEEDLE = '(("a" repeat 100000) ++ "b")'
STRINGS = "import * from dw::core::Strings\n---\n"


@pytest.mark.parametrize(
    "script, expected",
    [
        (f"{HAY} contains {NEEDLE}", False),
        (f"{HAY} indexOf {NEEDLE}", -1),
        (f"{HAY} lastIndexOf {NEEDLE}", -1),
        (f"sizeOf({HAY} find {NEEDLE})", 0),
        (f"sizeOf({HAY} splitBy {NEEDLE})", 1),
        (f"sizeOf({HAY} replace {NEEDLE} with \"x\")", 10000000),
        (f"sizeOf({HAY} - {NEEDLE})", 10000000),
        (f"{STRINGS}countMatches({HAY}, {NEEDLE})", 0),
        (f"{STRINGS}substringBefore({HAY}, {NEEDLE})", ""),
        (f"{STRINGS}substringAfter({HAY}, {NEEDLE})", ""),
        (f"{STRINGS}substringBeforeLast({HAY}, {NEEDLE})", ""),
        (f"{STRINGS}substringAfterLast({HAY}, {NEEDLE})", ""),
        (f"{STRINGS}sizeOf(remove({HAY}, {NEEDLE}))", 10000000),
        (f"{STRINGS}sizeOf(replaceAll({HAY}, {NEEDLE}, \"x\"))", 10000000),
        (f"({HAY} ++ \"b\") indexOf {NEEDLE}", 9900000),
        (f"({HAY} ++ \"b\" ++ {HAY}) lastIndexOf {NEEDLE}", 9900000),
        (f"{STRINGS}sizeOf(substringAfterLast({HAY} ++ \"b\" ++ {HAY}, \"b\" ++ (\"a\" repeat 1000)))",
         9999000),
        (f"sizeOf({HAY} find (\"a\" repeat 100000))", 100),
        (f"{HAY} lastIndexOf (\"a\" repeat 100000)", 9900000),
        (f'"x{"a" * 40}y{"a" * 40}" lastIndexOf "{"a" * 33}"', 49),
        (f'"x{"a" * 40}y{"a" * 40}" indexOf "{"a" * 33}"', 1),
        (f'{STRINGS}substringAfterLast("x{"a" * 40}y{"a" * 40}z", "y{"a" * 33}")', "aaaaaaaz"),
        ('"abcb" lastIndexOf "b"', 3),
        ('"abc" indexOf ""', 0),
        ('"abc" lastIndexOf ""', 3),
    ],
)
def test_text_searches_with_long_needles_end(strict, script, expected):
    check(strict, script, None, expected)


# A lambda that builds one big text per item: each text is within its own
# bound, and the run as a whole ends at its item cap (a text counts one item
# per 32 bytes).
@pytest.mark.parametrize(
    "script",
    [
        '(1 to 1000) map (x) -> sizeOf("ab" repeat 10000000)',
        '(1 to 1000) map (x) -> sizeOf(leftPad("a", 20000000, "x"))',
        '(1 to 1000) map (x) -> sizeOf("a" rightPad 20000000)',
        'do { var s = "x" repeat 10000000 --- (1 to 1000) map (x) -> sizeOf(s ++ "y") }',
        'do { var t = "x" repeat 16000000 --- (1 to 1000) map (x) -> sizeOf(read(t, "text/plain")) }',
    ],
)
def test_big_texts_built_per_item_end_at_the_run_cap(strict, script):
    check(strict, script, None, RUN_ITEMS)


# About 15 million items spent first on cheap texts; each builder below then
# passes the run's cap with the result it builds, and alone gives its result.
SPENT = 'sizeOf((1 to 30) map (x) -> sizeOf("x" repeat 16000000))'


@pytest.mark.parametrize(
    "builder, alone",
    [
        ("sizeOf((1 to 1500000) map $)", 1500000),
        ('sizeOf(toArray("x" repeat 2000000))', 2000000),
        ("do { var a = 1 to 1000000 --- sizeOf(flatten([a, a])) }", 2000000),
        ("do { var a = 1 to 1000000 --- sizeOf(a ++ a) }", 2000000),
        ("do { var a = 1 to 1500000 --- sizeOf(a + 1) }", 1500001),
        ("do { var a = 1 to 1000000 --- sizeOf([1, 2] flatMap (x) -> a) }", 2000000),
        ('sizeOf(read("x" repeat 2000000, "application/octet-stream"))', 2000000),
    ],
)
def test_large_builders_count_toward_the_run_cap(strict, builder, alone):
    check(strict, builder, None, alone)
    check(strict, f"[{SPENT}, {builder}]", None, RUN_ITEMS)


# Loops that build many small results stay within the cap.
@pytest.mark.parametrize(
    "script, expected",
    [
        ("sizeOf((1 to 20000) reduce (x, acc = []) -> [x] ++ acc)", 20000),
        ('sizeOf((1 to 20000) reduce (x, acc = "") -> "$(x)" ++ acc)', 88894),
        ("sizeOf((1 to 200000) reduce (x, acc = []) -> acc ++ [x])", 200000),
        ('sizeOf((1 to 100000) map (x) -> "v$(x)" ++ "-" ++ (x as String))', 100000),
        ("sizeOf(flatten((1 to 1000) map (x) -> 1 to 100))", 100000),
        ('sizeOf(((1 to 30) map (x) -> sizeOf("x" repeat 16000000)) ++ [1])', 31),
        # Work linear in a range: the numbers and booleans of each step count,
        # and stay well within the cap.
        ("sizeOf((1 to 1000000) map ($ * 2 + 1))", 1000000),
        ("sizeOf((1 to 1000000) map (x) -> if (x > 3 and x < 10) x * 2 + 1 else -x)", 1000000),
        ("fun g(x) = x * 2 + 1\n---\nsizeOf((1 to 1000000) map g($))", 1000000),
        ("fun f(n) = if (n == 0) [1] else f(n - 1) ++ f(n - 1)\n---\nsizeOf(f(16))", 65536),
        ("sizeOf({((1 to 1000000) map {a: $})})", 1000000),
    ],
)
def test_many_small_builds_stay_within_the_run_cap(strict, script, expected):
    check(strict, script, None, expected)


# A value held once is counted when it is built, not again when it is written
# or converted: a result of over half the cap still reaches the caller.
@pytest.mark.parametrize("output", ["output application/json", "output application/python"])
def test_a_large_result_is_not_counted_twice(strict, output):
    result = strict.execute(f"{output}\n---\n1 to 9000000", None)
    if isinstance(result, str):
        assert result.startswith("[1,") and result.endswith(",9000000]")
    else:
        assert len(result) == 9000000 and result[-1] == 9000000


DOUBLING = "fun dbl(x, n) = if (n == 0) x else dbl({l: x, r: x}, n - 1)\n---\n"
ARRAY_DOUBLING = "fun dbl(x, n) = if (n == 0) x else dbl([x, x], n - 1)\n---\n"
THIRTY = ", ".join(["$"] * 30)
EIGHT = ", ".join(f"{key}: $" for key in "abcdefgh")

# Short scripts that build huge values, values that share their nodes among
# them: each ends with the run's cap (or another bound) in a child process
# limited to 4 GB, never with an abort, an internal fault or memory running out.
HUGE_VALUES = [
    (DOUBLING + 'dbl({a: 1}, 40) update "a" with 5', True, RUN_ITEMS),
    (DOUBLING + 'dbl({a: 1}, 40) mask "a" with 5', True, RUN_ITEMS),
    (DOUBLING + "dbl({a: 1}, 40) mapLeafValues ($ + 1)", True, RUN_ITEMS),
    (DOUBLING + "dbl({a: 1}, 40) filterObjectLeafs ($ == 1)", True, RUN_ITEMS),
    (DOUBLING + "dbl({a: 1}, 40) nodeExists ($ == 2)", True, RUN_ITEMS),
    (DOUBLING + "sizeOf(dbl({a: 1}, 40)..)", True, RUN_ITEMS),
    (DOUBLING + "sizeOf(dbl({a: 1}, 40).*l)", True, 1),
    # Arrays that hold one item twice, forty times over: the gathering
    # selectors walk through nested arrays, and count what they visit.
    (ARRAY_DOUBLING + "sizeOf(dbl({a: 1}, 40).*l)", True, RUN_ITEMS),
    (ARRAY_DOUBLING + "sizeOf(dbl({a: 1}, 40).&l)", True, RUN_ITEMS),
    (ARRAY_DOUBLING + "sizeOf(dbl({l: 1}, 10).*l)", True, 1024),
    # A text's characters are walked one at a time, never held all at once
    # as values (100 million of them would take some 5 GB).
    ('sizeOf(("x" repeat 100000000) groupBy $)', True, RUN_ITEMS),
    ('sizeOf(("x" repeat 100000000) filter ($ == "x"))', True, RUN_ITEMS),
    ('("x" repeat 100000000) reduce ((c, n = 0) -> n + 1)', True, RUN_ITEMS),
    (DOUBLING + 'dbl({a: "xxxxxxxxxx"}, 30)', False, RUN_ITEMS),
    ("output application/json\n" + DOUBLING + 'dbl({a: "xxxxxxxxxx"}, 30)', True, RUN_ITEMS),
    ("output application/xml\n" + DOUBLING + '{root: dbl({a: "x"}, 30)}', True, RUN_ITEMS),
    ("output application/yaml\n" + DOUBLING + 'dbl({a: "x"}, 30)', True, RUN_ITEMS),
    (DOUBLING + 'sizeOf(write(dbl({a: "x"}, 30), "application/json"))', True, RUN_ITEMS),
    ('(1 to 40) reduce ((x, acc = {a: "x"}) -> acc mapObject {($$ ++ "1"): $, ($$ ++ "2"): $})',
     True, RUN_ITEMS),
    # Objects whose keys repeat count each pair they hold.
    ('(1 to 40) reduce ((x, acc = {a: "x"}) -> {(acc), (acc)})', True, RUN_ITEMS),
    ('(1 to 40) reduce ((x, acc = {a: "x", a: "y"}) -> (acc filterObject true) ++ acc)', True, RUN_ITEMS),
    # A recursion that doubles what it builds per level: the numbers and
    # booleans its steps make and the frames of its calls count as built.
    ("fun f(n) = if (n == 0) [] else [f(n - 1), f(n - 1)]\n---\nf(40)", True, RUN_ITEMS),
    ("fun f(n) = if (n == 0) 0 else f(n - 1) + f(n - 1)\n---\nf(40)", True, RUN_ITEMS),
    (f"sizeOf((1 to 10000000) map [{THIRTY}])", True, RUN_ITEMS),
    (f"sizeOf((1 to 10000000) map {{{EIGHT}}})", True, RUN_ITEMS),
    ('"ab"' + " mapString 1.50" * 22, True, unsupported(f"mapString result exceeds {TEXT_LIMIT} bytes")),
    ("sizeOf((1 to 80000) reduce ((x, acc = []) -> acc + x))", True, 80000),
    # Keys as large as the data, made once per item: the work of making,
    # hashing and comparing them counts toward the run's cap.
    *[(f"do {{ var p = 1 to 300000 --- sizeOf({call}) }}", True, RUN_ITEMS) for call in [
        "p groupBy (() -> p)",
        "p distinctBy (() -> p)",
        "p orderBy (() -> p)",
        'p orderBy (() -> write(p, "application/json"))',
        'p groupBy (() -> write(p, "application/json"))',
        "join(p, p, (x) -> p, (y) -> p)",
        "leftJoin(p, p, (x) -> p, (y) -> p)",
        "outerJoin(p, p, (x) -> p, (y) -> p)",
        "[p maxBy (() -> p)]",
    ]],
    ("do { var p = 1 to 300000 --- sizeOf(p groupBy ($ mod 7)) }", True, 7),
    # read() counts the values it builds as it builds them.
    ('sizeOf(read("h\n" ++ ("1\n" repeat 50000000), "application/csv"))', True, RUN_ITEMS),
    ('sizeOf(read(("1\n" repeat 50000000), "application/csv", {header: false}))', True, RUN_ITEMS),
    ('sizeOf(read("[" ++ ("1," repeat 60000000) ++ "1]", "application/json"))', True, RUN_ITEMS),
    ('sizeOf(read("<r>" ++ ("<a>1</a>" repeat 20000000) ++ "</r>", "application/xml").r)', True, RUN_ITEMS),
    ('sizeOf(read("- 1\n" repeat 20000000, "application/yaml"))', True, RUN_ITEMS),
    ('sizeOf(read("h\n" ++ ("1\n" repeat 5000000), "application/csv"))', True, 5000000),
]

HUGE_VALUE_CHILD = r"""
import resource, sys
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.RLIM_INFINITY))
import lorvex
runtime = lorvex.NativeDataWeaveRuntime(allow_legacy_fallback=False)
script, render = sys.stdin.read().split("\0")
try:
    print("result", repr(runtime.execute(script, None, render_output=render == "1")))
except Exception as error:
    print(type(error).__name__, error)
"""


@pytest.mark.skipif(bool(os.environ.get("LORVEX_SANITIZED")),
                    reason="an address-space limit breaks the sanitizer runtime")
@pytest.mark.parametrize("script, render, expected", HUGE_VALUES)
def test_huge_shared_values_end_at_a_bound(script, render, expected):
    child = subprocess.run([sys.executable, "-c", HUGE_VALUE_CHILD], capture_output=True, text=True,
                           input=f"{script}\0{int(render)}", timeout=300, env=dict(os.environ))
    assert child.returncode == 0, child.stderr
    if isinstance(expected, (int, str)):
        assert child.stdout.strip() == f"result {expected!r}"
    else:
        assert child.stdout.strip() == f"DataWeaveEvaluationError {expected.shown}", child.stdout


# A constant mapping gives its text for every character, however long.
@pytest.mark.parametrize(
    "script, expected",
    [
        ('"ab" mapString 1.50', "1.501.50"),
        ('"h\u00e9llo" mapString 7', "77777"),
        ('mapString("", 2.5)', ""),
        ('sizeOf("ab"' + " mapString 1.50" * 12 + ")", 2 * 4**12),
        ('"ab" mapString ((c) -> c ++ c)', "aabb"),
    ],
)
def test_mapping_characters_to_a_constant(strict, script, expected):
    check(strict, script, None, expected)


# `acc + item` grows an Array accumulator in place and gives what `+` gives.
@pytest.mark.parametrize(
    "script, expected",
    [
        ("sizeOf((1 to 200000) reduce (x, acc = []) -> acc + x)", 200000),
        ("(1 to 4) reduce (x, acc = []) -> $$ + x", [1, 2, 3, 4]),
        ("(1 to 3) reduce (x, acc = [[0]]) -> acc + [x]", [[0], [1], [2], [3]]),
        ("[[1], [2]] reduce (x, acc) -> acc + x", [1, [2]]),
        ("(1 to 4) reduce (x, acc = 0) -> acc + x", 10),
        ('do { var start = [0] --- [(1 to 2) reduce ((x, acc = start) -> acc + x), start] }',
         [[0, 1, 2], [0]]),
    ],
)
def test_appending_to_the_accumulator(strict, script, expected):
    check(strict, script, None, expected)


# The bound is a fixed part (max_values) plus eight values per value of the
# payload and vars as read: work linear in the input never meets it, while
# work that grows beyond the input still does, and the error names the bound.
@pytest.mark.parametrize("input_as", ["payload", "json text", "vars"])
def test_the_bound_grows_with_the_input(input_as):
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False, max_values=1000)
    data = list(range(1000))

    def run(body):
        if input_as == "vars":
            return runtime.execute(body.replace("payload", "vars.d"), None, {"d": data})
        if input_as == "json text":
            return runtime.execute(body, json.dumps(data), payload_format="json")
        return runtime.execute(body, data)

    # 1000 numbers and their array, and the vars object around them.
    bound = 1000 + 8 * (1001 + (1 if input_as == "vars" else 0))
    assert run("sizeOf(payload map ($ + 1) filter ($ > 3) orderBy -$)") == 997
    with pytest.raises(DataWeaveEvaluationError) as caught:
        run("sizeOf(payload flatMap (x) -> payload)")
    assert str(caught.value).endswith(f"run builds more than {bound} items (raise max_values to allow more)")


# Recursions of every common shape: their results while small, and the
# bound's own error once they double past it, whatever their body holds.
RECURSIONS = [
    ("fun f(n) = if (n == 0) [] else [f(n - 1), f(n - 1)]\n---\nf({n})", [[[], []], [[], []]]),
    ("fun f(n) = if (n == 0) 1 else f(n - 1) + f(n - 1)\n---\nf({n})", 4),
    ("fun g(n, d) = if (n == 0) [d] else [g(n - 1, d + 1), g(n - 1, d + 1)]\n---\ng({n}, 0)",
     [[[2], [2]], [[2], [2]]]),
    ("fun f(n) = if (n == 0) {{}} else {{l: f(n - 1), r: f(n - 1)}}\n---\nf({n})",
     {"l": {"l": {}, "r": {}}, "r": {"l": {}, "r": {}}}),
    ("fun f(n) = n match {{\n  case 0 -> []\n  case k if (k < 0) -> null\n  else -> [f(n - 1), f(n - 1)]\n}}"
     "\n---\nf({n})", [[[], []], [[], []]]),
    ("fun f(n) = do {{\n  var m = n - 1\n  ---\n  if (n == 0) [] else [f(m), f(m)]\n}}\n---\nf({n})",
     [[[], []], [[], []]]),
    ("fun f(n, k) = if (n == 0) [] else [k(n - 1, k), k(n - 1, k)]\n---\nf({n}, (m, j) -> f(m, j))",
     [[[], []], [[], []]]),
]


@pytest.mark.parametrize("script, small", RECURSIONS)
def test_recursions_end_at_the_bound(script, small):
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False, max_values=20000)
    check(runtime, script.format(n=2), None, small)
    check(runtime, script.format(n=40), None, unsupported("run builds more than 20000 items (raise max_values to allow more)"))


@pytest.mark.parametrize("max_values, script, expected", [
    (1000, "sizeOf((1 to 300) map $)", 300),
    (1000, "sizeOf((1 to 1100) map $)", unsupported("run builds more than 1000 items (raise max_values to allow more)")),
    (10**30, "sizeOf((1 to 20) map (x) -> sizeOf(1 to 1000000))", 20),
])
def test_max_values_sets_the_fixed_part(max_values, script, expected):
    check(NativeDataWeaveRuntime(allow_legacy_fallback=False, max_values=max_values), script, None, expected)


# Many repeated keys are written in time linear in them, the nth column of a
# key taking its nth pair.
def test_many_repeated_keys_are_written(strict):
    script = '{((1 to 40000) map {b: "t", c: $})}'
    text = strict.execute(f"output application/csv\n---\n{script}", None)
    assert text == ",".join(["b", "c"] * 40000) + "\n" + ",".join(f"t,{i}" for i in range(1, 40001)) + "\n"
    text = strict.execute(f"output text/markdown\n---\n{script}", None)
    header, rule, row = text.split("\n")
    assert header.split("|")[1:5] == [" b   ", " c   ", " b   ", " c   "]
    assert rule.count("|") == row.count("|") == 80001
    assert [cell.strip() for cell in row.split("|")[-5:-1]] == ["t", "39999", "t", "40000"]
