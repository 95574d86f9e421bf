"""default, orElse, orElseTry and mask through execute()."""

import pytest

from lorvex import NativeDataWeaveRuntime
from lorvex._python_runtime import DataWeaveEvaluationError
from lorvex.parser import ParseError

from conftest import UNSUPPORTED_PREFIX

JSON_OUTPUT = "output application/json\n---\n"
FAILED = '{"success": false}'
KEY_NOT_FOUND_STACK = ["main (org::lorvex::engine::transform:9:40)"]


def rendered(runtime, expression, payload=None):
    """The compact JSON text of the expression's value, keys in their order."""
    return runtime.execute(JSON_OUTPUT + expression, payload)


def header_variables_supported():
    try:
        NativeDataWeaveRuntime(allow_legacy_fallback=False).execute("var x = 1\n---\nx", None)
    except Exception:
        return False
    return True


needs_header_variables = pytest.mark.skipif(
    not header_variables_supported(), reason="needs header var declarations"
)


# ---- default ------------------------------------------------------------------

DEFAULT = [
    ("null default 1", None, 1),
    ("false default 1", None, False),
    ("0 default 1", None, 0),
    ('"" default 1', None, ""),
    ("[] default 1", None, []),
    ("null default null default 3", None, 3),
    ("null default (null default 4)", None, 4),
    ("1 default (1/0)", None, 1),  # the right side is not evaluated
    ('payload.missing default "none"', {}, "none"),
    ("payload.a default payload.b", {"a": None, "b": 2}, 2),
    ("{a: payload.a default 1, b: payload.b default 1}", {"a": None, "b": 2}, {"a": 1, "b": 2}),
    ("null\ndefault\n1", None, 1),
    ("null\u2003default\u00a01", None, 1),  # any Unicode blank around the keyword
    ("payload.default default 0", {"default": 5}, 5),
    ("null default 1 to 3", None, [1, 2, 3]),
]


@pytest.mark.parametrize("script, payload, expected", DEFAULT)
def test_default(strict, script, payload, expected):
    assert strict.execute(script, payload) == expected


@pytest.mark.parametrize("script", ["(1/0) default 1", "null default (1/0)"])
def test_default_catches_no_error(strict, script):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute(script, None)
    assert str(info.value) == "Invalid JSON value: inf"


# ---- orElse ---------------------------------------------------------------------

OR_ELSE = [
    ('{"success": true, "result": 7} orElse 2', 7),
    ('{"success": true, "result": [1]} orElse (1/0)', [1]),  # the right side is not evaluated
    ('{"success": true} orElse 2', None),
    ('{"success": false} orElse 2', 2),
    ('{"success": false, "result": 7} orElse 2', 2),
    ('{"success": "true"} orElse 2', 2),
    ('{"success": 1} orElse 2', 2),
    ('{"a": 1} orElse 2', 2),
    ("{} orElse 2", 2),
    ("[1] orElse 2", [1]),
    ("null orElse 2", None),
    ("false orElse 2", False),
    ('"x" orElse 2', "x"),
    ("5 orElse (1/0)", 5),
    ('(5 orElseTry 6) orElse "fallback"', 5),
    ('({"success": false} orElseTry (1/0)) orElse "fallback"', "fallback"),
]


@pytest.mark.parametrize("script, expected", OR_ELSE)
def test_or_else(strict, script, expected):
    assert strict.execute(script, None) == expected


@pytest.mark.parametrize("script", ['{"a": 1} orElse (1/0)', "(1/0) orElse 1"])
def test_or_else_catches_no_error(strict, script):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute(script, None)
    assert str(info.value) == "Invalid JSON value: inf"


# ---- orElseTry --------------------------------------------------------------------

OR_ELSE_TRY = [
    ("5 orElseTry 6", '{"success":true,"result":5}'),
    ("null orElseTry 6", '{"success":true,"result":null}'),
    ("[1] orElseTry (1/0)", '{"success":true,"result":[1]}'),
    ('"x" orElseTry 6', '{"success":true,"result":"x"}'),
    (f"{FAILED} orElseTry 6", '{"success":true,"result":6}'),
    (f"{FAILED} orElseTry 1.50", '{"success":true,"result":1.50}'),
    ('{"a": 1} orElseTry [2]', '{"success":true,"result":[2]}'),
    ('{"success": "yes"} orElseTry 6', '{"success":true,"result":6}'),
    # A successful record is kept as it is, extra entries and order included.
    ('{"x": 1, "success": true} orElseTry 6', '{"x":1,"success":true}'),
    ('{"success": true, "result": 3} orElseTry (1/0)', '{"success":true,"result":3}'),
    (f"{FAILED} orElseTry (1/0)",
     '{"success":false,"error":{"kind":"DataWeaveEvaluationError","message":"Invalid JSON value: inf"}}'),
    (f"{FAILED} orElseTry nope",
     '{"success":false,"error":{"kind":"DataWeaveEvaluationError",'
     '"message":"Native evaluator does not yet support this DataWeave feature: nope"}}'),
    (f'{FAILED} orElseTry "a" + 1',
     '{"success":false,"error":{"kind":"DataWeaveEvaluationError",'
     '"message":"Native evaluator does not yet support this DataWeave feature: '
     "cannot coerce string 'a' to Number\"}}"),
    (f'{FAILED} orElseTry ("a" default 1) mask "x"',
     '{"success":false,"error":{"kind":"DataWeaveEvaluationError",'
     '"message":"DataWeave parse error: mask expression missing with in (\\"a\\" default 1) mask \\"x\\""}}'),
]


@pytest.mark.parametrize("script, text", OR_ELSE_TRY)
def test_or_else_try_records(strict, script, text):
    assert rendered(strict, script) == text


def key_not_found(location):
    return {
        "success": False,
        "error": {
            "kind": "KeyNotFoundException",
            "message": "There is no key named 'name'",
            "location": location,
            "stack": KEY_NOT_FOUND_STACK,
        },
    }


@pytest.mark.parametrize(
    "right",
    [
        "payload.user.name!",
        "payload.user.id ++ payload.user.name!",
        "(payload.user).name!",
    ],
)
def test_or_else_try_records_a_missing_key(strict, right):
    result = strict.execute(f"{FAILED} orElseTry   {right}  ", {"user": {"id": 1}})
    assert result == key_not_found("Unknown location: " + right)
    assert list(result["error"]) == ["kind", "message", "location", "stack"]


@needs_header_variables
def test_or_else_try_knows_one_location_by_heart(strict):
    result = strict.execute(f"var otherUser = {{}}\n---\n{FAILED} orElseTry otherUser.name!", None)
    location = (
        "\n9|     a: try(() -> user.name!) orElseTry otherUser.name!,\n" + " " * 42 + "^" * 14
    )
    assert len(location) == 116
    assert result == key_not_found(location)


def test_or_else_try_does_not_catch_its_left_side(strict):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute("(1/0) orElseTry 6", None)
    assert str(info.value) == "Invalid JSON value: inf"


def test_or_else_try_is_tried_before_or_else(strict):
    # "orElse" inside "orElseTry" is no keyword of its own.
    assert strict.execute(f"{FAILED} orElseTry 6 orElse 7", None) == {"success": True, "result": 6}
    assert strict.execute("null orElse 6 orElseTry 7", None) == {"success": True, "result": None}


# ---- mask --------------------------------------------------------------------------

DEEP = {"l1": {"l2": {"l3": [{"k": 1}, {"k": 2, "m": {"k": 3}}], "k": 4}}}

MASK = [
    ('{"a": 1, "b": {"a": 2}} mask "a" with 0', None, '{"a":0,"b":{"a":0}}'),
    ('{"a": 1, "b": {"a": 2}} mask field("a") with 0', None, '{"a":0,"b":{"a":0}}'),
    ('{"z": 1, "a": 2} mask "z" with 0', None, '{"z":0,"a":2}'),
    ('payload mask "k" with null', DEEP,
     '{"l1":{"l2":{"l3":[{"k":null},{"k":null,"m":{"k":null}}],"k":null}}}'),
    ('payload mask "l2" with "*"', DEEP, '{"l1":{"l2":"*"}}'),
    # A replaced value is not looked into.
    ('{"a": {"a": 1}} mask "a" with 0', None, '{"a":0}'),
    ('{"a": {"b": 1}} mask "a" with {"a": 2}', None, '{"a":{"a":2}}'),
    ('{"ab": 1} mask "a" ++ "b" with 0', None, '{"ab":0}'),
    ('{"1": 0, "b": [{"1": 5}]} mask field(1) with 9', None, '{"1":9,"b":[{"1":9}]}'),
    ('{"1": 0} mask 1 with 9', None, '{"1":0}'),
    # An index replaces items of nested arrays only, never of the outermost one.
    ("[[1, 2], [3, 4]] mask 1 with 0", None, "[[1,0],[3,0]]"),
    ("[1, 2] mask 1 with 0", None, "[1,2]"),
    ("[[1, 2]] mask -1 with 0", None, "[[1,2]]"),
    ("[[1, 2]] mask 2 with 0", None, "[[1,2]]"),
    ('[[1, 2]] mask "1" with 0', None, "[[1,2]]"),
    ("[[1, 2]] mask 0 + 1 with 0", None, "[[1,0]]"),
    ('{"a": [[1, 2], [3, [4, 5]]]} mask 1 with 0', None, '{"a":[[1,0],0]}'),
    ('{"a": [{"c": 1}, [5, 6]]} mask 0 with "x"', None, '{"a":["x",["x",6]]}'),
    ("[[[1, 2, 3]]] mask 2 with 0", None, "[[[1,2,0]]]"),
    ("null mask \"a\" with 1", None, "null"),
    ('"abc" mask "a" with 1', None, '"abc"'),
    ("5 mask 0 with 1", None, "5"),
    # Objects with repeated keys are masked pair by pair, never their marker.
    ('{a: 1, a: 2} mask "value" with 0', None, '{"a":1,"a":2}'),
    ('{a: 1, a: 2} mask "a" with 0', None, '{"a":0,"a":0}'),
    ('{a: [1, 2], b: 3, a: [4]} mask 0 with 0', None, '{"a":[0,2],"b":3,"a":[0]}'),
    ('{"with": 1} mask "with" with 0', None, '{"with":0}'),
    ('payload mask "b" with 0 default 1', {"b": 2}, '{"b":0}'),
]


@pytest.mark.parametrize("script, payload, text", MASK)
def test_mask(strict, script, payload, text):
    assert rendered(strict, script, payload) == text


def test_mask_leaves_its_input_untouched(strict):
    assert strict.execute('[payload mask "a" with 0, payload]', {"a": 1}) == [{"a": 0}, {"a": 1}]


MASK_ERRORS = [
    ("payload mask 1.5 with 0", "mask index 1.5"),
    ("payload mask 1e3 with 0", "mask index 1e3"),
    ("payload mask 1.0 with 0", "mask index 1.0"),
    ("payload mask 9223372036854775808 with 0", "mask index 9223372036854775808"),
    ("payload mask true with 0", "mask selector Bool(true)"),
    ("payload mask null with 0", "mask selector Null"),
    ('payload mask ["a"] with 0', 'mask selector Array [String("a")]'),
    ("payload mask {} with 0", "mask selector Object {}"),
]


@pytest.mark.parametrize("script, message", MASK_ERRORS)
def test_mask_selectors_that_name_nothing(strict, script, message):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute(script, {"a": 1})
    assert str(info.value) == UNSUPPORTED_PREFIX + message


@pytest.mark.parametrize(
    "script, message",
    [
        ("(1/0) mask true with (0/0)", "Invalid JSON value: inf"),
        ("payload mask true with (1/0)", UNSUPPORTED_PREFIX + "mask selector Bool(true)"),
        ("payload mask field(1/0) with 0", "Invalid JSON value: inf"),
        ('payload mask "a" with (0/0)', "Invalid JSON value: NaN"),
    ],
)
def test_mask_evaluates_value_selector_and_replacement_in_order(strict, script, message):
    with pytest.raises(DataWeaveEvaluationError) as info:
        strict.execute(script, {"a": 1})
    assert str(info.value) == message


@pytest.mark.parametrize(
    "script, shown",
    [
        ('{"a": 1} mask "a"', '{"a": 1} mask "a"'),
        ('  ({"a": 1} mask "a")  ', '{"a": 1} mask "a"'),
        ('{"a": 1} mask "with"', '{"a": 1} mask "with"'),
        ('(1/0) mask "a"', '(1/0) mask "a"'),  # decided before the left side runs
        ('payload mask "a" without 0', 'payload mask "a" without 0'),
    ],
)
def test_mask_without_with_is_a_parse_error(strict, script, shown):
    with pytest.raises(ParseError) as info:
        strict.execute(script, {"a": 1})
    # The place is the mask expression that could not be read.
    column = script.index(shown) + 1
    assert str(info.value) == f"DataWeave parse error: mask expression missing with in {shown} (line: 1, column: {column})"
