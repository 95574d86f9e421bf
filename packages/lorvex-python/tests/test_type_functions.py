"""Reflection built-ins and type predicates: their argument is a type text, never evaluated."""

import pytest

from evaluation import check, parse_error, unsupported

HEADER = "%dw 2.0\ntype Names = Array<String>\ntype Id = String\ntype Fn = (String) -> Boolean\n---\n"

REFLECTION = [
    # nameOf: a declared name as written, otherwise the class of the text.
    ("nameOf(Names)", "Names"),
    ("nameOf(Array<String>)", "Array"),
    ("nameOf((String) -> Number)", "Function"),
    ("nameOf({a: String})", "Object"),
    ("nameOf('abc')", "Literal"),
    ("nameOf(-1.5e3)", "Literal"),
    ("nameOf(payload)", "payload"),
    ("baseTypeOf(Names)", "Array"),
    ("baseTypeOf(Fn)", "Function"),
    ("arrayItem(Names)", "String"),
    ("arrayItem(Array<Array<Number>>)", "Array"),
    ("arrayItem(String)", "Any"),
    ("arrayItem(Array<>)", "Any"),
    ("arrayItem(Array< >)", "Any"),
    ("unionItems(String | Number | Null)", ["String", "Number", "Null"]),
    ("unionItems(String)", ["String"]),
    ('unionItems(Id | "a|b")', ["String", "Literal"]),
    ("unionItems(Array<String | Number>)", ["Array"]),
    ("intersectionItems(A & B)", ["A", "B"]),
    (
        "functionParamTypes((String, Number) -> Boolean)",
        [{"paramType": "String", "optional": False}, {"paramType": "Number", "optional": False}],
    ),
    ("functionParamTypes((a: String) -> Boolean)", [{"paramType": "a", "optional": False}]),
    ("functionParamTypes(() -> Boolean)", []),
    ("functionParamTypes(String)", []),
    ("functionReturnType((String) -> Boolean)", "Boolean"),
    ("functionReturnType(Fn)", "Boolean"),
    ("functionReturnType(String)", "Null"),
    ("metadataOf(String {format: 'x'})", {"format": "x"}),
    ('metadataOf(String {"k": "v", n: 1, bare, n: 2})', {'"k"': "v", "n": "2"}),
    ("metadataOf(String)", {}),
    ("metadataOf(String } {)", {}),
    ("literalValueOf('abc')", "abc"),
    ('literalValueOf("a\\n")', "a\\n"),
    ("literalValueOf(true)", True),
    ("literalValueOf(42)", 42),
    ("literalValueOf(-1.50)", -1.5),
    ("literalValueOf(abc)", unsupported("literalValueOf(abc)")),
    # A string that never closes cannot be read, whatever the call around it.
    ("literalValueOf('abc)", parse_error("unterminated string literal 'abc)")),
    ("literalValueOf(01)", unsupported("literalValueOf(01)")),
    ("literalValueOf(Id)", unsupported("literalValueOf(String)")),
]


@pytest.mark.parametrize("body, expected", REFLECTION)
def test_reflection(strict, body, expected):
    check(strict, HEADER + body, None, expected)


PREDICATES = [
    ("isStringType(String)", True),
    ("isStringType(Id)", True),
    ("isStringType(Number)", False),
    ("isStringType(nameOf(Names))", False),
    ("isArrayType(nameOf(Names))", False),
    ("isArrayType(baseTypeOf(Names))", True),
    ("isStringType(arrayItem(Names))", True),
    ("isUnionType(String | Number)", True),
    ('isUnionType("a|b")', False),
    ("isUnionType(Array<String | Number>)", False),
    ("isIntersectionType({a: String} & {b: Number})", True),
    ("isIntersectionType(String)", False),
    ("isFunctionType((String) -> Number)", True),
    ("isFunctionType(Null | (String) -> Number)", True),
    ("isFunctionType(Fn)", True),
    ("isObjectType({a: String})", True),
    ("isObjectType(Object)", True),
    ("isObjectType(Objects)", False),
    ('isLiteralType("a")', True),
    ("isLiteralType('a')", True),
    ("isLiteralType(true)", True),
    ("isLiteralType(12)", True),
    ("isLiteralType(-1.5e3)", True),
    ("isLiteralType(String)", False),
    ("isArrayType(Array<Number>)", True),
    ("isArrayType(ArrayList)", True),
    ("isArrayType(Array)", True),
    ("isArrayType(Names)", True),
    ("isReferenceType(Id)", False),
    ("isReferenceType(nameOf(Names))", True),
    ("isAnyType(Any)", True),
    ("isDateTimeType(DateTime)", True),
    ("isDateTimeType(Date)", False),
    ("isLocalDateTimeType(LocalDateTime)", True),
    ("isNothingType(Nothing)", True),
    ("isNullType(Null)", True),
    ("isBooleanType(Boolean)", True),
    ("isTimeZoneType(TimeZone)", True),
    # A type function inside a predicate must give a type text.
    ("isStringType(metadataOf(Names))", unsupported("type predicate argument Object {}")),
    ("isStringType(literalValueOf(42))", unsupported("type predicate argument Number(42)")),
    ("isStringType(literalValueOf(x))", unsupported("literalValueOf(x)")),
]


@pytest.mark.parametrize("body, expected", PREDICATES)
def test_type_predicate(strict, body, expected):
    check(strict, HEADER + body, None, expected)


def test_lower_case_argument_is_no_type(strict):
    # Not a type: the call goes on as an ordinary call, which nothing here serves.
    with pytest.raises(Exception) as caught:
        strict.execute(HEADER + "isStringType(payload)", "s")
    assert "isStringType" in str(caught.value)
    # A declared lower-case type name is a type.
    assert strict.execute("%dw 2.0\ntype id = String\n---\nisStringType(id)", None) is True


def test_argument_is_never_evaluated(strict):
    # The text would fail if it were evaluated as an expression.
    assert strict.execute("nameOf(Missing<1 / 0>)", None) == "Missing"
    assert strict.execute("isStringType(String {a: 1 / 0})", None) is True


def kind_step(kind, selector="s"):
    return {"kind": kind, "selector": selector}


PATH = [kind_step("OBJECT_TYPE", "a"), kind_step("ARRAY_TYPE", 0), kind_step("ATTRIBUTE_TYPE", "id")]

# An argument that is no type text is evaluated and tested as a tree path:
# the kind of its last step.
TREE_PATH_KINDS = [
    ("isAttributeType(payload)", PATH, True),
    ("isArrayType(payload)", PATH, False),
    ("isObjectType(payload)", PATH, False),
    ("isArrayType(payload)", PATH[:2], True),
    ("isObjectType(payload)", PATH[:1], True),
    ("isAttributeType(payload)", PATH[:1], False),
    ("isArrayType(payload)", [], False),
    ("isArrayType(payload)", [kind_step("ARRAY_TYPE"), "ARRAY_TYPE"], False),
    ("isArrayType(payload)", [{"selector": 0}], False),
    ("isArrayType(payload)", {"kind": "ARRAY_TYPE"}, False),
    ("isArrayType(payload)", None, False),
    ("isObjectType(payload)", [{"kind": ["OBJECT_TYPE"]}], False),
    ("isArrayType(payload[0])", [[kind_step("ARRAY_TYPE")]], True),
    ("isArrayType(p)", [kind_step("ARRAY_TYPE")], unsupported("p")),
    # The paths the tree built-ins bind.
    ('{"a": [1]} mapLeafValues (v, p) -> isArrayType(p)', None, {"a": [True]}),
    ('{"a": 1} mapLeafValues (v, p) -> [isObjectType(p), isAttributeType(p)]', None, {"a": [True, False]}),
    # A type text is still a type.
    ("isObjectType({a: String})", None, True),
    ("isObjectType(Objects)", None, False),
    ("isArrayType(String)", None, False),
]


@pytest.mark.parametrize("script, payload, expected", TREE_PATH_KINDS)
def test_tree_path_kinds(strict, script, payload, expected):
    check(strict, script, payload, expected)


DESCRIPTORS = [
    ('field(null, "name")', {"kind": "Object", "namespace": None, "selector": "name"}),
    ('attr("ns", 1)', {"kind": "Attribute", "namespace": "ns", "selector": 1}),
    (
        'findDataFormatDescriptorByMime({type: "application", subtype: "x-yaml"})',
        {"name": "yaml", "defaultMimeType": "application/yaml"},
    ),
    (
        'findDataFormatDescriptorByMime({type: "anything", subtype: "json"})',
        {"name": "json", "defaultMimeType": "application/json"},
    ),
    (
        'findDataFormatDescriptorByMime({type: "text", subtype: "plain"})',
        {"name": "text/plain", "defaultMimeType": "text/plain"},
    ),
    ('findDataFormatDescriptorByMime({type: "text", subtype: "html"})', None),
    ('findDataFormatDescriptorByMime({type: "application", subtype: 1})', None),
    ('findDataFormatDescriptorByMime("application/json")', None),
]


@pytest.mark.parametrize("body, expected", DESCRIPTORS)
def test_descriptor_builtins(strict, body, expected):
    check(strict, body, None, expected)
