"""Radix texts of arbitrary-precision integers, hexadecimal and Base64 of
bytes, and the line built-ins over binary text with their encoding names."""

import re

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from evaluation import Fails, check, unsupported

JSON_OUTPUT = "output application/json\n---\n"


def binary(*items):
    return {"__lorvex_binary": list(items)}


def invalid_json(message):
    text = "Invalid JSON value: " + message
    return Fails(DataWeaveEvaluationError, re.escape(text) + r"\Z", text)


RADIX = [
    ("toRadixNumber(255, 16)", None, "ff"),
    ("toRadixNumber(-255, 2)", None, "-11111111"),
    ("toBinary(0)", None, "0"),
    ("toBinary(-0)", None, "0"),
    ("toRadixNumber(10, 36.9)", None, "a"),
    ("toRadixNumber(35, 36)", None, "z"),
    ('toRadixNumber("+1_000", 10)', None, "1000"),
    ('toRadixNumber("123456789012345678901234567890", 16)', None, "18ee90ff6c373e0ee4e3f0ad2"),
    ("toRadixNumber(10, 1)", None, unsupported("radix 1")),
    ("toRadixNumber(10, 37)", None, unsupported("radix 37")),
    ("toRadixNumber(10, -5)", None, unsupported("radix 0")),
    ("toRadixNumber(10, 1e20)", None, unsupported("radix 4294967295")),
    ("toRadixNumber(1.5, 2)", None, unsupported("toRadixNumber(1.5)")),
    ("toRadixNumber(1e3, 2)", None, unsupported("toRadixNumber(1e3)")),
    ('toRadixNumber("x", 99)', None, unsupported("toRadixNumber(x)")),
    ('toRadixNumber("_1", 10)', None, unsupported("toRadixNumber(_1)")),
    ('toRadixNumber("--1", 10)', None, unsupported("toRadixNumber(--1)")),
    ('toRadixNumber(" 1", 10)', None, unsupported("toRadixNumber( 1)")),
    ('toRadixNumber("-", 10)', None, unsupported("toRadixNumber(-)")),
    ("toRadixNumber(10, null)", None, unsupported("expected numeric value, got Null")),
    ("toHex(null)", None, None),
    ("toRadixNumber(null, 1)", None, None),
    ("toHex(255)", None, "ff"),
    ("toHex(payload)", binary(10, 255), "0AFF"),
    ("toHex(payload)", binary(), ""),
    ("toHex(payload)", binary(1, 256), invalid_json("invalid binary byte 256")),
    ('fromHex("FF")', None, 255),
    ('fromHex("ff")', None, 255),
    ('fromHex("-ff")', None, -255),
    ('fromHex("f_f")', None, 255),
    ('fromBinary("101")', None, 5),
    ('fromRadixNumber("zz", 36)', None, 1295),
    ('fromHex("0x1f")', None, unsupported("fromRadixNumber(0x1f, 16)")),
    ('fromBinary("")', None, unsupported("fromRadixNumber(, 2)")),
    ('fromBinary("102")', None, unsupported("fromRadixNumber(102, 2)")),
    ('fromRadixNumber("x", 99)', None, unsupported("radix 99")),
    ("fromHex(null)", None, None),
    ("fromRadixNumber(null, 99)", None, None),
    # Other argument counts go on to the header functions.
    ("toHex(1, 2)", None, unsupported("toHex(1, 2)")),
    ("toRadixNumber(1)", None, unsupported("toRadixNumber(1)")),
]


@pytest.mark.parametrize("script, payload, expected", RADIX)
def test_radix(strict, script, payload, expected):
    check(strict, script, payload, expected)


def test_radix_integers_are_exact(strict):
    # Twenty f digits are 2^80 - 1: written as an integer, never through a float.
    assert strict.execute(JSON_OUTPUT + 'fromHex("' + "f" * 20 + '")', None) == str(2**80 - 1)
    big = str(7**200)
    assert strict.execute("toRadixNumber(payload, 36)", big) == to_base(7**200, 36)
    assert strict.execute(JSON_OUTPUT + "fromRadixNumber(toRadixNumber(payload, 7), 7)", big) == big


def to_base(n, base):
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"
    out = ""
    while n:
        n, d = divmod(n, base)
        out = digits[d] + out
    return out or "0"


def test_radix_texts_are_bounded(strict):
    huge = "1" * (1 << 21)
    with pytest.raises(DataWeaveEvaluationError, match="toRadixNumber text exceeds"):
        strict.execute("toRadixNumber(payload, 16)", huge)
    with pytest.raises(DataWeaveEvaluationError, match="fromRadixNumber text exceeds"):
        strict.execute("fromHex(payload)", huge)


BASE64 = [
    ("toBase64(payload)", binary(), ""),
    ("toBase64(payload)", binary(1), "AQ=="),
    ("toBase64(payload)", binary(1, 2), "AQI="),
    ("toBase64(payload)", binary(251, 255, 191), "+/+/"),
    ('toBase64("hello")', None, "aGVsbG8="),
    ('toBase64("abc")', None, "YWJj"),
    ('toBase64("é")', None, "w6k="),
    ("toBase64(null)", None, ""),
    ("toBase64(12)", None, "MTI="),
    ("toBase64(payload)", {"__lorvex_binary": 5}, invalid_json("invalid binary marker")),
]


@pytest.mark.parametrize("script, payload, expected", BASE64)
def test_base64(strict, script, payload, expected):
    check(strict, script, payload, expected)


LINES = [
    ('readLinesWith(payload, "utf-8")', binary(104, 105), ["hi"]),
    ('payload readLinesWith "UTF8"', binary(97, 13, 10, 98, 10), ["a", "b"]),
    ('readLinesWith(payload, "UTF-8")', binary(97, 10, 10, 98), ["a", "", "b"]),
    ('readLinesWith(payload, "UTF-8")', binary(97, 13), ["a\r"]),
    ('readLinesWith(payload, "UTF-8")', binary(), []),
    ('readLinesWith(payload, "UTF-8")', binary(255), ["\ufffd"]),
    ('readLinesWith(payload, "UTF-8")', binary(0xE2, 0x82, 0x41), ["\ufffdA"]),
    ('readLinesWith(payload, "UTF32")', binary(0, 0, 0, 65), ["A"]),
    ('readLinesWith(payload, "utf-32")', binary(0, 1, 0xF6, 0x00, 0, 0, 0, 66), ["\U0001F600B"]),
    # A lone surrogate is skipped; with nothing left the bytes are read as UTF-8.
    ('readLinesWith(payload, "UTF-32")', binary(0, 0, 216, 0), ["\x00\x00\ufffd\x00"]),
    ('readLinesWith(payload, "UTF-32")', binary(0, 0, 216, 0, 0, 0, 0, 67), ["C"]),
    ('readLinesWith(payload, "UTF-32")', binary(104, 105, 10), ["hi"]),
    ('readLinesWith("a\\nb", "UTF-8")', None, ["a", "b"]),
    ('readLinesWith(payload, "UTF-16")', binary(104), unsupported("binary encoding UTF-16")),
    ('readLinesWith(payload, " utf-8")', binary(104), unsupported("binary encoding  UTF-8")),
    ("readLinesWith(payload, null)", binary(104), unsupported("binary encoding ")),
    ('readLinesWith(payload, "latin1")', {"__lorvex_binary": "x"}, unsupported("binary encoding LATIN1")),
    ('readLinesWith(payload, "UTF-8")', {"__lorvex_binary": "x"}, invalid_json("invalid binary marker")),
    ('writeLinesWith(["a", 1, null], "UTF-8")', None, "a\n1\n\n"),
    ('writeLinesWith([], "utf8")', None, ""),
    ('["x"] writeLinesWith "UTF-32"', None, "x\n"),
    ('writeLinesWith("a", "UTF-8")', None, unsupported('writeLinesWith(String("a"))')),
    ('writeLinesWith(["a"], "latin1")', None, unsupported("binary encoding LATIN1")),
    ('writeLinesWith("a", "latin1")', None, unsupported("binary encoding LATIN1")),
    ("readLinesWith(payload)", binary(104), unsupported("readLinesWith(payload)")),
]


@pytest.mark.parametrize("script, payload, expected", LINES)
def test_lines(strict, script, payload, expected):
    check(strict, script, payload, expected)
