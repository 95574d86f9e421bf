"""infer_type_descriptor: descriptors of sample values and the inferred type of a body."""

import datetime

import pytest

from conftest import UNSUPPORTED_PREFIX

ANY = {"kind": "Any"}
NULL = {"kind": "Null"}
BOOLEAN = {"kind": "Boolean"}
NUMBER = {"kind": "Number"}
STRING = {"kind": "String"}


def array(element):
    return {"kind": "Array", "element": element}


def union(*options):
    return {"kind": "Union", "options": list(options)}


def field(type_, optional=False, repeatable=False):
    return {"type": type_, "optional": optional, "repeatable": repeatable}


def obj(open_, **fields):
    return {"kind": "Object", "fields": fields, "open": open_}


def same(actual, expected):
    """Equal with the keys in the same order at every level, and no bool for a number."""
    if isinstance(expected, dict):
        return (
            isinstance(actual, dict)
            and list(actual) == list(expected)
            and all(same(actual[k], expected[k]) for k in expected)
        )
    if isinstance(expected, list):
        return isinstance(actual, list) and len(actual) == len(expected) and all(
            same(a, e) for a, e in zip(actual, expected)
        )
    return type(actual) is type(expected) and actual == expected


# (script, payload, vars, expected descriptor)
CASES = [
    # Sample values.
    ("payload", {"a": 1}, None, obj(True, a=field(NUMBER))),
    ("payload", None, None, ANY),
    ("payload", [1, "x", 2], None, array(union(NUMBER, STRING))),
    ("payload", [1, 2], None, array(NUMBER)),
    ("payload", [None, 1], None, array(union(NULL, NUMBER))),
    ("payload", [], None, array(ANY)),
    ("payload", [{"a": 1}, {"b": 1}], None, array(union(obj(True, a=field(NUMBER)), obj(True, b=field(NUMBER))))),
    # Objects with the same fields in another order are one option.
    ("payload", [{"a": 1, "b": "x"}, {"b": "y", "a": 2}], None, array(obj(True, a=field(NUMBER), b=field(STRING)))),
    ("payload", {}, None, obj(True)),
    ("payload", {"o": {"p": True}}, None, obj(True, o=field(obj(True, p=field(BOOLEAN))))),
    # Selector paths.
    ("payload.a", {"a": 1}, None, NUMBER),
    ("payload.b", {"a": 1}, None, ANY),
    ("payload.a?", {"a": 1}, None, BOOLEAN),
    ("payload?.a", {"a": 1}, None, NUMBER),
    ("payload.a?.b", {"a": {"b": "x"}}, None, STRING),
    ("payload.^meta", {"a": 1}, None, ANY),
    ("payload..a", {"a": "x"}, None, array(STRING)),
    ("payload..", {"a": "x"}, None, array(ANY)),
    ("payload.&a", {"a": 1}, None, obj(False, a=field(NUMBER, repeatable=True))),
    ("payload.*a", {"a": 1}, None, array(NUMBER)),
    ("payload.*a", {"a": [1]}, None, array(NUMBER)),
    ("payload.a", [{"a": 1}, {"a": "s"}], None, array(union(NUMBER, STRING))),
    ("payload.a.b", {"a": {"b": None}}, None, NULL),
    ("payload[0]", [1, 2], None, NUMBER),
    ('payload["a"]', {"a": 1, "b": "x"}, None, union(NUMBER, STRING)),
    ("payload[0]", {"a": 1}, None, ANY),
    ('payload[0]', "text", None, STRING),
    ("vars.x", None, None, ANY),
    ("vars.x", None, {"x": "v"}, STRING),
    ("vars", None, {"x": 1}, obj(True, x=field(NUMBER))),
    # A key-value step gives a closed object, where a missing field is null.
    ("payload.&a.b", {"a": 1}, None, NULL),
    ("payload.&a.a", {"a": 1}, None, array(NUMBER)),
    ('{a: 1}["b"]', None, None, NUMBER),
    # default and the plus operators.
    ("payload default 1", "s", None, union(STRING, NUMBER)),
    ("payload default 1", 2, None, NUMBER),
    ("payload default 1", None, None, ANY),
    ("1 + 2", None, None, NUMBER),
    ('"a" ++ "b"', None, None, STRING),
    ('"a" ++ 1', None, None, ANY),
    ("[1] ++ ['x']", None, None, array(union(NUMBER, STRING))),
    ("{a: 1} ++ {b: 'x'}", None, None, obj(False, a=field(NUMBER), b=field(STRING))),
    ("{a: 1, b: 2} ++ {a: 'x'}", None, None, obj(False, a=field(STRING), b=field(NUMBER))),
    ("{a: 1} ++ payload", {"b": 1}, None, obj(True, a=field(NUMBER), b=field(NUMBER))),
    # Literals.
    ("[1, 'x']", None, None, array(union(NUMBER, STRING))),
    ("[]", None, None, array(ANY)),
    ("[1, , 2, ]", None, None, array(NUMBER)),
    ("[,]", None, None, array(ANY)),
    ("{a: 1, b: 'x'}", None, None, obj(False, a=field(NUMBER), b=field(STRING))),
    ("{a: 1, (k): 2}", None, None, obj(True, a=field(NUMBER))),
    ('{"q": 1, "$(k)": 2}', None, None, obj(True, q=field(NUMBER))),
    ("{@attr: 1}", None, None, obj(True)),
    ("{a: 1, a: 'x'}", None, None, obj(False, a=field(STRING))),
    ("{a: 1,}", None, None, obj(False, a=field(NUMBER))),
    ("{}", None, None, obj(True)),
    ("{ }", None, None, obj(False)),
    ("null", None, None, NULL),
    ("true", None, None, BOOLEAN),
    ("'s'", None, None, STRING),
    ("`s`", None, None, STRING),
    ("-1.5e3", None, None, NUMBER),
    ("nan", None, None, NUMBER),
    ("((42))", None, None, NUMBER),
    # Negation, whatever follows.
    ("not payload", None, None, BOOLEAN),
    ("!payload", None, None, BOOLEAN),
    ("not true", None, None, BOOLEAN),
    # Only the body counts; the header and output directive are ignored.
    ("%dw 2.0\noutput application/csv\n---\npayload.a", {"a": "x"}, None, STRING),
]


@pytest.mark.parametrize("script, payload, vars_, expected", CASES)
def test_inferred_descriptor(strict, script, payload, vars_, expected):
    actual = strict.infer_type_descriptor(script, payload, vars_)
    assert same(actual, expected), actual


PARSE_PREFIX = "DataWeave parse error: "

FAILURES = [
    ("", PARSE_PREFIX + "empty expression"),
    ("// only a comment", PARSE_PREFIX + "empty expression"),
    ("payload default ()", PARSE_PREFIX + "empty expression"),
    ("{a: 1,, b: 2}", PARSE_PREFIX + "empty object entry"),
    ("{a}", PARSE_PREFIX + "object entry missing ':' in a"),
    ("'abc\"", PARSE_PREFIX + "unterminated string literal 'abc\""),
    ("upper('a')", UNSUPPORTED_PREFIX + "type inference upper('a')"),
    ("%dw 2.0\nvar x = 1\n---\nx", UNSUPPORTED_PREFIX + "type inference x"),
    # The index is inferred too, and its failure is the whole inference's.
    ("payload[f(1)]", UNSUPPORTED_PREFIX + "type inference f(1)"),
    ("[1, foo]", UNSUPPORTED_PREFIX + "type inference foo"),
    ("{a: bar}", UNSUPPORTED_PREFIX + "type inference bar"),
    # A literal that closes and goes on is an expression, not a String.
    ('"a" == "b"', UNSUPPORTED_PREFIX + 'type inference "a" == "b"'),
    ('"a" as Binary', UNSUPPORTED_PREFIX + 'type inference "a" as Binary'),
]


@pytest.mark.parametrize("script, message", FAILURES)
def test_inference_failure(strict, script, message):
    before = strict.last_execution_engine()
    with pytest.raises(NotImplementedError) as caught:
        strict.infer_type_descriptor(script, [1])
    assert str(caught.value).startswith(message), str(caught.value)
    assert strict.last_execution_engine() == before


def test_deep_nesting_is_an_error_not_a_crash(strict):
    for script in ["[" * 100000 + "]" * 100000, "1 + " * 50000 + "1"]:
        with pytest.raises(NotImplementedError, match="nested too deeply"):
            strict.infer_type_descriptor(script)


# A date, time or date-time is described as the String it is written as, a
# binary as Any: no descriptor names a key the engine carries them in.
# (sample, its descriptor, the element descriptor of [sample, 1])
SCALAR_SAMPLES = [
    (datetime.date(2020, 1, 2), STRING, union(STRING, NUMBER)),
    (datetime.time(10, 30), STRING, union(STRING, NUMBER)),
    (datetime.datetime(2020, 1, 2, 10, 30, tzinfo=datetime.timezone.utc), STRING, union(STRING, NUMBER)),
    (b"\x00", ANY, ANY),
]


@pytest.mark.parametrize("sample, expected, with_one", SCALAR_SAMPLES)
def test_dates_are_strings_and_binaries_any(strict, sample, expected, with_one):
    assert same(strict.infer_type_descriptor("payload", sample), expected)
    assert same(strict.infer_type_descriptor("vars.x", None, {"x": sample}), expected)
    nested = strict.infer_type_descriptor("payload", {"a": [sample, 1], "b": {"c": sample}})
    assert same(nested, obj(True, a=field(array(with_one)), b=field(obj(True, c=field(expected)))))
    assert same(strict.infer_type_descriptor("[payload, 1]", sample), array(with_one))


def test_deep_sample_payload(strict):
    payload = 1
    for _ in range(120):
        payload = {"a": payload}
    descriptor = strict.infer_type_descriptor("payload", payload)
    for _ in range(120):
        descriptor = descriptor["fields"]["a"]["type"]
    assert descriptor == NUMBER
