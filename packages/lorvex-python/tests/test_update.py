"""The update operator: the with form (keys, indexes, paths) and case blocks."""

import pytest

from evaluation import check, parse_error, unsupported

WITH_FORM = [
    # A single key or index replaces every occurrence at any depth.
    ('{a: 1, b: {a: 2}} update "a" with 9', {"a": 9, "b": {"a": 9}}),
    ("[[1, 2], [3, 4]] update 0 with 9", [9, [9, 4]]),
    ('[{a: 1}, {b: {a: [1]}}] update "a" with 0', [{"a": 0}, {"b": {"a": 0}}]),
    ('{a: {a: 1}} update "a" with {a: 5}', {"a": {"a": 5}}),
    # A list follows its path exactly; a path off the shape changes nothing.
    ('{a: 1, b: {a: 2}} update ["a"] with 9', {"a": 9, "b": {"a": 2}}),
    ("[[1, 2], [3, 4]] update [1, 0] with 9", [[1, 2], [9, 4]]),
    ('{a: [1, {b: 2}]} update ["a", 1, "b"] with 3', {"a": [1, {"b": 3}]}),
    ('{a: 1} update ["x", "y"] with 3', {"a": 1}),
    ("[1] update [5] with 3", [1]),
    ("5 update [] with 7", 7),
    ('{a: 1} update [["a"]] with 2', {"a": 2}),
    # Path-element objects.
    ('{a: 1} update {kind: "Object", selector: "a"} with 3', {"a": 3}),
    ('[1, 2] update {kind: "Array", selector: 1} with 3', [1, 3]),
    # Key order is kept.
    ('{z: 1, a: 2} update "z" with 0', {"z": 0, "a": 2}),
]


@pytest.mark.parametrize("script, expected", WITH_FORM)
def test_with_form(strict, script, expected):
    check(strict, script, None, expected)


CASE_BLOCK = [
    ("{a: 1} update { case .a -> $ + 1 }", {"a": 2}),
    ("{a: 1} update { case x at .a -> x * 5 }", {"a": 5}),
    ("{a: 1} update { case x at .b -> 5 }", {"a": 1}),
    ("{a: 1} update { case x at .b! -> 5 }", {"a": 1, "b": 5}),
    ("{a: 1} update { case x at .c.d! -> 5 }", {"a": 1}),
    ("{a: [1, 2, 3]} update { case v at .a[-1] -> v * 10 }", {"a": [1, 2, 30]}),
    ("{a: [1, 2, 3]} update { case v at .a[5] -> [v] }", {"a": [1, 2, 3]}),
    ("{a: {b: {c: 1}}} update { case v at .a.b.c -> v + 1 }", {"a": {"b": {"c": 2}}}),
    ("{a: 1} update { case .a -> $ + 1 case .a -> $ * 10 }", {"a": 20}),
    ("{a: 1, b: 2} update {\n  case .a -> 0\n  case .b -> 0\n}", {"a": 0, "b": 0}),
    # A comma between cases, or after the last, separates; it is no part of a body.
    ("{a: 1} update { case .a -> $ + 1, case .a -> $ * 10 }", {"a": 20}),
    ("{a: 1, b: 2} update {\n  case .a -> 0,\n  case .b -> [$],\n}", {"a": 0, "b": [2]}),
    ("{a: 1} update { case .a -> [$, 2] }", {"a": [1, 2]}),
    # Only the Boolean true applies a guarded case.
    ("{a: 1} update { case x at .a if x == 1 -> 5 }", {"a": 5}),
    ("{a: 1} update { case x at .a if x == 2 -> 5 }", {"a": 1}),
    ("{a: 1} update { case x at .a if 1 -> 5 }", {"a": 1}),
    ('{a: 1} update { case x at .a if "yes" -> 5 }', {"a": 1}),
    # Attribute keys of XML-shaped objects.
    ('{"@id": "1", "#text": "t"} update { case i at .@id -> i ++ "0" }', {"@id": "10", "#text": "t"}),
    # A block without cases gives the target.
    ("{a: 1} update { }", {"a": 1}),
    ("{a: 1} update { nothing here }", {"a": 1}),
    # Strings and regexes with "case " inside do not start cases.
    ('{a: "x"} update { case v at .a -> "case " ++ v }', {"a": "case x"}),
    ('{a: "ab"} update { case v at .a -> v replace /case / with "" }', {"a": "ab"}),
    # The value on the left is evaluated first.
    ("payload update { case .a -> 0 }", {"a": 0}),
    # Later cases change the result in place; values it shares keep theirs.
    ("var o = {a: 1, b: {c: [1, 2]}}\n---\n{u: o update { case .a -> 5 case .b.c[1] -> 6 case .b.c[0] -> 7 }, o: o}",
     {"u": {"a": 5, "b": {"c": [7, 6]}}, "o": {"a": 1, "b": {"c": [1, 2]}}}),
    ("{a: {b: 1}} update { case x at .a -> {old: x} case .a.b -> 2 case y at .a.old -> [y] }",
     {"a": {"old": [{"b": 1}]}}),
    ("{k: 1} update { case .k -> $ + 1 case .k -> $ + 1 case .k -> $ + 1 }", {"k": 4}),
    ("[payload update { case .a -> 1 }, payload]", [{"a": 1}, {"a": 9}]),
]


@pytest.mark.parametrize("script, expected", CASE_BLOCK)
def test_case_block(strict, script, expected):
    check(strict, script, {"a": 9}, expected)


def test_selector_names_from_the_scope(strict):
    script = 'var k = "name"\n---\n{name: 1} update { case v at .$(k) -> v + 1 }'
    check(strict, script, None, {"name": 2})


ERRORS = [
    ("5 update -1 with 7", unsupported("update index -1")),
    ("5 update 1.5 with 7", unsupported("update index 1.5")),
    ("5 update true with 7", unsupported("update selector Bool(true)")),
    ('5 update ["a", null] with 7', unsupported("update selector Null")),
    ('5 update {kind: "Attribute", selector: "a"} with 7',
     unsupported('update selector Object {"kind": String("Attribute"), "selector": String("a")}')),
    ("{a: 1} update .a", parse_error("update expression missing with in .a")),
    ("{a: 1} update { case x at .a }", parse_error("invalid update case case x at .a")),
    ("{a: 1} update { case x .a -> 2 }", parse_error("update case missing at in case x .a -> 2")),
    ("{a: 1} update { case x if y at .a -> 5 }", parse_error("update case missing at in case x if y at .a -> 5")),
    ("{a: 1} update { case 1x at .a -> 5 }", parse_error("invalid update binding 1x")),
    ("{a: 1} update { case at .a -> 5 }", parse_error("invalid update binding ")),
    ("payload update { case x at .a -> nope }", unsupported("nope")),
    ("payload update { case x at .a if nope -> 1 }", unsupported("nope")),
    ("nope update { case .a -> 1 }", unsupported("nope")),
]


@pytest.mark.parametrize("script, expected", ERRORS)
def test_update_errors(strict, script, expected):
    check(strict, script, {"a": 1}, expected)


# A case's key step finds what the key selector finds: on namespaced XML, the
# element by its local name; the document keeps its keys.
@pytest.mark.parametrize(
    "document",
    [
        '<r xmlns="urn:x"><a k="1">1</a><b>2</b></r>',
        '<r xmlns:p="urn:x"><p:a k="1">1</p:a><p:b>2</p:b></r>',
        '<r><a k="1">1</a><b>2</b></r>',
    ],
)
@pytest.mark.parametrize(
    "update, text, attribute",
    [
        ('update { case .a -> "x" }', "x", None),
        ('update { case v at .a -> v.@k ++ "!" }', "1!", None),
        ('update { case .a.@k -> "9" }', "1", "9"),
        # Neighbour: a key nothing answers to changes nothing.
        ('update { case .zz -> "x" }', "1", "1"),
    ],
)
def test_case_key_steps_fall_back_to_local_names(strict, document, update, text, attribute):
    keys = list(strict.execute("payload.r", document, payload_format="xml", render_output=False))
    updated = f"(payload.r {update})"
    assert list(strict.execute(updated, document, payload_format="xml", render_output=False)) == keys
    assert strict.execute(updated + ".a", document, payload_format="xml") == text
    assert strict.execute(updated + ".a.@k", document, payload_format="xml") == attribute
