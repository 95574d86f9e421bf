"""Inputs found by fuzzing the public API (scripts/fuzz_engine.py) that once
crashed, hung or ran away with memory: each must end with a clear error or
its right result."""

import re

import pytest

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
        unsupported("run builds more than 100000000 items"),
    ),
]


@pytest.mark.parametrize("script,payload,expected", CASES)
def test_fuzz_findings_end_cleanly(strict, script, payload, expected):
    check(strict, script, payload, expected)


# Date arithmetic wraps around the day count; a result no Python date can
# hold ends with the engine's error, not a bare ValueError from datetime.
@pytest.mark.parametrize(
    "script,text",
    [
        ("|2020-01-01| + |P9223372036854775807D|", "-25252734927764535-06-05"),
        ("|2020-01-01T10:00:00Z| + |P9223372036854775807D|", r"-25252734927764535-06-05T\d\d:\d\d:\d\dZ"),
        ("{a: [|9999-12-31| + |P1D|]}", "10000-01-01"),
        ("|0001-01-01| - |P1D|", "0000-12-31"),
    ],
)
def test_dates_beyond_python_years_end_cleanly(script, text):
    from lorvex import DataWeaveEvaluationError, NativeDataWeaveRuntime

    with pytest.raises(DataWeaveEvaluationError) as caught:
        NativeDataWeaveRuntime(allow_legacy_fallback=False).execute(script, None)
    assert re.fullmatch(f"date {text} is outside the years 1 to 9999 that a Python date holds", str(caught.value))


def test_dates_at_python_year_bounds_convert(strict):
    import datetime

    check(strict, "[|9999-12-30| + |P1D|, |0001-01-02| - |P1D|]", None,
          [datetime.date(9999, 12, 31), datetime.date(1, 1, 1)])
