"""Namespace selectors: prefix#"local" on XML-shaped objects."""

import pytest

from evaluation import check, unsupported

HEADER = "ns a urn:example:a\n---\n"
PAYLOAD = {
    "root": {
        "{urn:example:a}item": "v",
        "{urn:example:a}el": {"@id": "1", "#text": "txt"},
        "{urn:example:a}tree": {"child": 1},
        "item": "plain",
    }
}

CASES = [
    ('payload.root.a#"item"', "v"),
    ('payload.root.a#"missing"', None),
    ('do { var n = "item" --- payload.root.a#"$(n)" }', "v"),
    ('payload.root.a#"el"', "txt"),
    ('payload.root.a#"tree"', {"child": 1}),
    ('payload.root.b#"item"', unsupported("namespace selector b")),
    ('payload.root.a#"$(nope)"', unsupported("nope")),
    ('nope.a#"item"', unsupported("nope")),
    # An unbound prefix is reported before the base is evaluated.
    ('nope.b#"item"', unsupported("namespace selector b")),
    # Not this form: a prefix with "-" (here split as a subtraction), an empty local name.
    ('payload.root.a-b#"item"', unsupported('b#"item"')),
    ('payload.root.a#""', unsupported('path .root.a#""')),
]


@pytest.mark.parametrize("script, expected", CASES)
def test_namespace_selector(strict, script, expected):
    check(strict, HEADER + script, PAYLOAD, expected)
