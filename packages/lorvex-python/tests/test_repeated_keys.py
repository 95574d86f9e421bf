"""Objects with repeated keys behave as such wherever a script reaches them:
the object built-ins and selectors walk their pairs in order, results that
keep repeated keys come back as DWObject, and every writer writes the pairs.
The object that carries them inside the engine never shows.
"""

import json

import pytest

from evaluation import check, dw_object, same, unsupported, xml_list

# The payload of most cases: the key a twice, around b.
ABA = dw_object(("a", 1), ("b", 2), ("a", 3))
JSON = "output application/json\n---\n"

# (script, payload, expected): a Python result, or the rendered text when the
# script names an output.
CASES = [
    # The lambda-taking object built-ins see every pair, in order.
    ("payload pluck $$", ABA, ["a", "b", "a"]),
    ("payload pluck (v, k, i) -> [k, v, i]", ABA, [["a", 1, 0], ["b", 2, 1], ["a", 3, 2]]),
    ("pluck({a: 1, a: 2}, (v) -> v)", None, [1, 2]),
    ("payload someEntry (v, k, i) -> k == 'a' and i == 2", ABA, True),
    ("payload everyEntry $ < 3", ABA, False),
    ("payload everyEntry (v, k) -> k != '__lorvex_object_pairs'", ABA, True),
    # mapObject merges what the lambda gives: a later key takes the place of the first.
    ("payload mapObject (v, k) -> {(k): v * 10}", ABA, {"a": 30, "b": 20}),
    ("payload mapObject {($$): $}", ABA, {"a": 3, "b": 2}),
    ("payload mapObject (v, k, i) -> {(i): k}", ABA, {"0": "a", "1": "b", "2": "a"}),
    ("payload mapObject (v, k) -> if (v > 1) {(k): v} else {}", ABA, {"b": 2, "a": 3}),
    ("{x: 1} mapObject (v, k) -> {(k): v, (k): v + 1}", None, {"x": 2}),
    ('payload mapObject {($$ ++ "1"): $, ("i" ++ $$$): $$}', ABA, {"a1": 3, "i0": "a", "b1": 2, "i1": "b", "i2": "a"}),
    ("payload mapObject (v) -> 1", ABA, unsupported("mapObject mapper returned Number(1)")),
    # Spreads of objects whose keys repeat keep every pair, before and after
    # plain entries, and spread into themselves.
    ("{x: 0, (payload), a: 5}", ABA, dw_object(("x", 0), ("a", 1), ("b", 2), ("a", 3), ("a", 5))),
    ("{(payload), ({a: 4, c: 6})}", ABA, dw_object(("a", 1), ("b", 2), ("a", 3), ("a", 4), ("c", 6))),
    ("do { var p = {a: 1, a: 2} --- {(p), (p)} }", None, dw_object(("a", 1), ("a", 2), ("a", 1), ("a", 2))),
    ("{(payload)} mapObject {($$): $}", ABA, {"a": 3, "b": 2}),
    # A key repeated only once an object is large.
    ('sizeOf({((1 to 100) map {("k" ++ $): $}), k50: "x"})', None, 101),
    ('{((1 to 100) map {("k" ++ $): $}), ({k50: "x", k50: "y"}), c: 1}.k50', None, 50),
    ('{((1 to 100) map {("k" ++ $): $}), ({k50: "x", k50: "y"}), c: 1}.*k50', None, [50, "x", "y"]),
    ('keysOf({((1 to 100) map {("k" ++ $): $}), ({k7: 0}), c: 1})[-3 to -1]', None, ["k100", "k7", "c"]),
    # Filters keep the pairs they keep, repeats included.
    ("payload filterObject $ != 2", ABA, dw_object(("a", 1), ("a", 3))),
    ("payload filterObject $ > 1", ABA, {"b": 2, "a": 3}),
    ("payload takeWhile $ < 3", ABA, {"a": 1, "b": 2}),
    ("payload[?($ != 2)]", ABA, dw_object(("a", 1), ("a", 3))),
    ("payload[?($$ == 'b')]", ABA, {"b": 2}),
    ("payload groupBy (v, k) -> k", ABA, {"a": dw_object(("a", 1), ("a", 3)), "b": {"b": 2}}),
    ("payload groupBy (v) -> v > 1", ABA, {"false": {"a": 1}, "true": {"b": 2, "a": 3}}),
    ("payload distinctBy (v, k) -> k", ABA, {"a": 1, "b": 2}),
    # Keys, values, entries, sizes.
    ("keysOf(payload)", ABA, ["a", "b", "a"]),
    ("namesOf(payload)", ABA, ["a", "b", "a"]),
    ("keySet(payload)", ABA, ["a", "b", "a"]),
    ("valuesOf(payload)", ABA, [1, 2, 3]),
    ("valueSet(payload)", ABA, [1, 2, 3]),
    (
        "entriesOf(payload)",
        dw_object(("a", 1), ("a", {"@id": "7", "t": 2})),
        [
            {"key": "a", "value": 1, "attributes": {}},
            {"key": "a", "value": {"t": 2}, "attributes": {"id": "7"}},
        ],
    ),
    ("sizeOf(payload)", ABA, 3),
    ("isEmpty(payload)", ABA, False),
    ("isEmpty(payload -- ['a', 'b'])", ABA, True),
    # Operators.
    ("payload -- ['a']", ABA, {"b": 2}),
    ("payload - 'b'", ABA, dw_object(("a", 1), ("a", 3))),
    ("payload -- {a: 0}", ABA, {"b": 2}),
    ("payload ++ {c: 4}", ABA, dw_object(("a", 1), ("b", 2), ("a", 3), ("c", 4))),
    ("mergeWith(payload, {a: 0})", ABA, {"b": 2, "a": 0}),
    ("mergeWith({a: 0, c: 1}, payload)", ABA, dw_object(("c", 1), ("a", 1), ("b", 2), ("a", 3))),
    ("payload contains 3", ABA, True),
    ("payload == {b: 2, a: 1, a: 3}", ABA, True),
    ("payload == {a: 3, b: 2, a: 1}", ABA, False),
    ("payload == {a: 1, b: 2}", dw_object(("a", 1), ("b", 2)), True),
    ('"x" ++ payload', ABA, 'x{"a":1,"b":2,"a":3}'),
    ('"$(payload)"', ABA, '{"a":1,"b":2,"a":3}'),
    ("payload < 1", ABA, unsupported(
        'comparison between Object {"a": Number(1), "b": Number(2), "a": Number(3)} and Number(1)'
    )),
    # Selectors: a key gives its first pair, a position counts pairs.
    ("payload.a", ABA, 1),
    ("payload.*a", ABA, [1, 3]),
    ("payload.&a", ABA, dw_object(("a", 1), ("a", 3))),
    ("payload[2]", ABA, 3),
    ("payload[-2]", ABA, 2),
    ('payload["a"]', ABA, 1),
    ("{x: payload}..a", ABA, [1]),
    ("{x: payload}..*a", ABA, [1, 3]),
    ("{x: payload}..", ABA, [ABA, 1, 2, 3]),
    ("{x: payload}..&b", ABA, [{"b": 2}]),
    # Lambda plans read a path as a selector does.
    ("[payload] map $.a", ABA, [1]),
    ("[payload] filter $.a > 0", ABA, [ABA]),
    ("[payload] map {x: $.a}", ABA, [{"x": 1}]),
    # Tree walks, update and mask work on the pairs.
    ("payload mapLeafValues (v) -> v + 1", ABA, dw_object(("a", 2), ("b", 3), ("a", 4))),
    ("payload mapLeafValues (v, p) -> asExpressionString(p)", ABA,
     dw_object(("a", ".a"), ("b", ".b"), ("a", ".a"))),
    ("payload filterObjectLeafs (v) -> v > 1", ABA, {"b": 2, "a": 3}),
    ("payload nodeExists (v, p) -> v == 3", ABA, True),
    ("payload update { case .a -> 0 }", ABA, dw_object(("a", 0), ("b", 2), ("a", 3))),
    ("payload update { case .c! -> 0 }", ABA, dw_object(("a", 1), ("b", 2), ("a", 3), ("c", 0))),
    ('payload mask "a" with 0', ABA, dw_object(("a", 0), ("b", 2), ("a", 0))),
    ('payload mask "key" with 0', ABA, ABA),
    # Conversion in and out, nested and without repeats.
    ("payload", ABA, ABA),
    ("{x: [payload]}", ABA, {"x": [ABA]}),
    ("payload", dw_object(("a", dw_object(("b", 1), ("b", 2)))), {"a": dw_object(("b", 1), ("b", 2))}),
    ("payload mapObject (v, k) -> {(k): 1}", dw_object(("a", 1), ("b", 2)), {"a": 1, "b": 1}),
    ("payload groupBy (v, k) -> k", dw_object(("a", 1), ("b", 2)), {"a": {"a": 1}, "b": {"b": 2}}),
    ("{a: 1, a: 2}", None, dw_object(("a", 1), ("a", 2))),
    # An object comes back as a dict wherever no key repeats, whatever built it.
    ("{a: 1, b: 2}.&a", None, {"a": 1}),
    ("{a: 1, b: 2}.&a ++ {c: 3}", None, {"a": 1, "c": 3}),
    ("[{a: 1, b: 2}.&a][0]", None, {"a": 1}),
    ("payload.&b", ABA, {"b": 2}),
    ("payload filterObject $ == 2", ABA, {"b": 2}),
    ("payload", dw_object(("a", 1), ("b", 2)), {"a": 1, "b": 2}),
    ("[payload]", dw_object(), [{}]),
    # Every writer writes the pairs.
    (JSON + "payload", ABA, '{"a":1,"b":2,"a":3}'),
    ("output application/json indent=1\n---\npayload", ABA, '{\n "a": 1,\n "b": 2,\n "a": 3\n}'),
    (JSON + 'write(payload, "application/json")', ABA, '"{\\"a\\":1,\\"b\\":2,\\"a\\":3}"'),
    ("output application/yaml\n---\npayload", ABA, "a: 1\nb: 2\na: 3\n"),
    ("output application/xml\n---\n{r: payload}", ABA, "<r><a>1</a><b>2</b><a>3</a></r>"),
    ("output application/xml\n---\n{r: 1, r: 2}", None, "<root><r>1</r><r>2</r></root>"),
    ("output application/xml\n---\n{r: {'@k': 'v', a: 1, a: 2}}", None, '<r k="v"><a>1</a><a>2</a></r>'),
    # A start tag holds an attribute once: the first value of a repeated one,
    # which is also what the attribute selectors find.
    ("output application/xml\n---\n{r: {'@k': 1, a: 1, '@k': 2}}", None, '<r k="1"><a>1</a></r>'),
    ("{'@k': 1, a: 1, '@k': 2}.@", None, {"k": 1}),
    ("{'@k': 1, a: 1, '@k': 2}.@k", None, 1),
    ("output application/csv\n---\n[payload, {a: 4, b: 5, a: 6}]", ABA, "a,b,a\n1,2,3\n4,5,6\n"),
    ("output application/csv\n---\n[{a: 1, b: 2}, payload]", ABA, "a,b\n1,2\n1,2\n"),
    ("output application/csv\n---\n[[payload]]", ABA, '"{""a"":1,""b"":2,""a"":3}"\n'),
    (
        "output text/markdown\n---\n[payload]",
        ABA,
        "| a   | b   | a   |\n|:----|:----|:----|\n| 1   | 2   | 3   |",
    ),
]


@pytest.mark.parametrize("script, payload, expected", CASES)
def test_repeated_keys(strict, script, payload, expected):
    check(strict, script, payload, expected)


def test_vars_with_repeated_keys(strict):
    check(strict, "vars.v pluck $$", None, ["x", "x"], vars={"v": dw_object(("x", 1), ("x", 2))})


# An array's key step, XML-shaped objects and the fallbacks read an object
# with a repeated key by its first pair, as a plain object is read.
FIRST_PAIR_CASES = [
    ("[{a: 1, a: 2}, {a: 3}].a", None, [1, 3]),
    ("[{a: 1, b: 2, a: 3}, {b: 5}].b", None, [2, 5]),
    ("[{a: 1, a: 2}].a?", None, True),
    ("[{a: 1, a: 2}, {b: 3}].a!", None, [1]),
    ("[{'@k': 1, a: 2, a: 3}, {a: 3}].@k", None, [1]),
    ("payload.a", [dw_object(("a", 1), ("a", 2)), {"a": 3}], [1, 3]),
    ("payload.b", [ABA, {"b": 5}], [2, 5]),
    # An element whose attribute repeats is still an element with text.
    ('{c: {"#text": "t", "@e": "v", "@e": "w"}}.c', None, "t"),
    ("payload.c", {"c": dw_object(("#text", "t"), ("@e", "v"), ("@e", "w"))}, "t"),
    ("payload.c", {"c": dw_object(("#text", "t"), ("@e", "v"))}, "t"),
    ('entriesOf({c: {"#text": "t", "@e": "v", "@e": "w"}})', None,
     [{"key": "c", "value": {"#text": "t"}, "attributes": {"e": "v"}}]),
    ('[{c: {"#text": "t", "@e": "v", "@e": "w"}}] map $.c', None, ["t"]),
    ('[{c: {"#text": "t", "@e": "v", "@e": "w"}}] map upper($.c)', None, ["T"]),
    ('upper({"#text": "t", "@e": "v", "@e": "w"})', None, "T"),
    # A successful try result, whatever else repeats in it.
    ("{success: true, result: 1, success: true} orElse 2", None, 1),
    ("payload orElse 2", dw_object(("success", True), ("result", 1), ("success", True)), 1),
    ("{success: false, success: true} orElse 2", None, 2),
    ('{name: "x", defaultMimeType: "y", name: "z"} is DataFormatDescriptor', None, True),
    ('{name: "x", name: "z"} is DataFormatDescriptor', None, False),
    # Pairs without a repeated key are the ordinary object they spell.
    ("payload", dw_object(("b", 1), ("a", 2)), {"b": 1, "a": 2}),
]


@pytest.mark.parametrize("script, payload, expected", FIRST_PAIR_CASES)
def test_first_pair_reads(strict, script, payload, expected):
    check(strict, script, payload, expected)


# Enough pairs that a key is found through an index, which must give the first
# pair of a key, also while the object grows in place.
MANY = dw_object(*[(f"k{i}", i) for i in range(40)], ("k5", -5), ("k39", -39))
GROWN = "(1 to 40) reduce (i, acc = {k0: 0, k0: -1}) -> acc ++ {('k' ++ i): acc['k' ++ (i - 1)] + 1}"
REPEATING = "(1 to 30) reduce (i, acc = {a: 0, a: 1}) -> acc ++ {k: i}"

LOOKUP_CASES = [
    ("payload.k5", MANY, 5),
    ("payload.k39", MANY, 39),
    ('payload["k20"]', MANY, 20),
    ("payload.missing", MANY, None),
    ("payload.*k5", MANY, [5, -5]),
    ("[payload] map $.k39", MANY, [39]),
    (f"({GROWN}).k40", None, 40),
    (f"({GROWN}).k0", None, 0),
    (f"sizeOf({GROWN})", None, 42),
    (f"({REPEATING}).k", None, 1),
    (f"({REPEATING}).*k", None, list(range(1, 31))),
    (f"({REPEATING}).a", None, 0),
]


@pytest.mark.parametrize("script, payload, expected", LOOKUP_CASES)
def test_lookups_on_many_pairs(strict, script, payload, expected):
    check(strict, script, payload, expected)


def test_inferred_type_reads_the_first_pair(strict):
    payload = dw_object(("a", 1), ("a", "x"))
    assert strict.infer_type_descriptor("payload.a", payload) == {"kind": "Number"}
    fields = strict.infer_type_descriptor("payload", payload)["fields"]
    assert fields == {"a": {"type": {"kind": "Number"}, "optional": False, "repeatable": False}}


# A repeated XML element is the object with the repeated key it stands for,
# its items together at the key's first place.
ELEMENTS = {"r": xml_list({"@id": "1", "#text": "a"}, "b"), "s": "c"}
ELEMENT_CASES = [
    ("payload", ELEMENTS, dw_object(("r", {"@id": "1", "#text": "a"}), ("r", "b"), ("s", "c"))),
    ("keysOf(payload)", ELEMENTS, ["r", "r", "s"]),
    ("valuesOf(payload)", ELEMENTS, [{"@id": "1", "#text": "a"}, "b", "c"]),
    ("sizeOf(payload)", ELEMENTS, 3),
    ("payload pluck $$", ELEMENTS, ["r", "r", "s"]),
    ("payload[1]", ELEMENTS, "b"),
    ("payload.r", ELEMENTS, "a"),
    ("payload.*r", ELEMENTS, [{"@id": "1", "#text": "a"}, "b"]),
    ("payload mapObject {($$): $}", ELEMENTS, {"r": "b", "s": "c"}),
    # Joined with an object of repeated keys, by "++" or by a fold that grows in place.
    ("{t: 1, t: 2} ++ payload", ELEMENTS,
     dw_object(("t", 1), ("t", 2), ("r", {"@id": "1", "#text": "a"}), ("r", "b"), ("s", "c"))),
    ("payload ++ {t: 1, t: 2}", ELEMENTS,
     dw_object(("r", {"@id": "1", "#text": "a"}), ("r", "b"), ("s", "c"), ("t", 1), ("t", 2))),
    ("[{t: 1, t: 2}, payload, {s: 0}] reduce ($$ ++ $)", ELEMENTS,
     dw_object(("t", 1), ("t", 2), ("r", {"@id": "1", "#text": "a"}), ("r", "b"), ("s", "c"), ("s", 0))),
    ("[{t: 1, t: 2}, payload, {s: 0}] reduce ([$$ ++ $][0])", ELEMENTS,
     dw_object(("t", 1), ("t", 2), ("r", {"@id": "1", "#text": "a"}), ("r", "b"), ("s", "c"), ("s", 0))),
    ("payload == {r: {'@id': '1', '#text': 'a'}, r: 'b', s: 'c'}", ELEMENTS, True),
    ("payload == {r: {'@id': '1', '#text': 'a'}, s: 'c', r: 'b'}", ELEMENTS, True),
    ("payload == {r: 'b', r: {'@id': '1', '#text': 'a'}, s: 'c'}", ELEMENTS, False),
    ("payload == {r: {'@id': '1', '#text': 'a'}, s: 'c'}", ELEMENTS, False),
    ("[payload] contains {r: {'@id': '1', '#text': 'a'}, r: 'b', s: 'c'}", ELEMENTS, True),
    ("payload update { case .r -> 9 }", ELEMENTS, dw_object(("r", 9), ("r", "b"), ("s", "c"))),
    ("payload update { case x at .r! -> upper(x) }", ELEMENTS, dw_object(("r", "A"), ("r", "b"), ("s", "c"))),
    ("payload update { case .s -> 9 }", ELEMENTS, dw_object(("r", {"@id": "1", "#text": "a"}), ("r", "b"), ("s", 9))),
    ("payload filterObject $ != 'b'", ELEMENTS, {"r": {"@id": "1", "#text": "a"}, "s": "c"}),
    ("entriesOf(payload)[0]", ELEMENTS, {"key": "r", "value": {"#text": "a"}, "attributes": {"id": "1"}}),
    # Texts and writers show each item as its element alone, attributes kept.
    ("payload as String", ELEMENTS, '{"r":{"@id":"1","#text":"a"},"r":"b","s":"c"}'),
    ('"$(payload)"', ELEMENTS, '{"r":{"@id":"1","#text":"a"},"r":"b","s":"c"}'),
    ("{x: payload}", ELEMENTS, {"x": dw_object(("r", {"@id": "1", "#text": "a"}), ("r", "b"), ("s", "c"))}),
    ("output application/yaml\n---\npayload", ELEMENTS, "r:\n  '@id': '1'\n  '#text': a\nr: b\ns: c\n"),
    ("output application/json indent=1\n---\npayload", ELEMENTS,
     '{\n "r": {\n  "@id": "1",\n  "#text": "a"\n },\n "r": "b",\n "s": "c"\n}'),
    ("output text/markdown\n---\n[payload]", ELEMENTS,
     '| r                         | r   | s   |\n|:--------------------------|:----|:----|\n| {"@id":"1","#text":"a"}   | b   | c   |'),
]


@pytest.mark.parametrize("script, payload, expected", ELEMENT_CASES)
def test_repeated_elements(strict, script, payload, expected):
    check(strict, script, payload, expected)


@pytest.mark.parametrize(("document", "expected"), [
    ("<root><r>a</r><r>b</r></root>", True),
    ("<root><r>a</r><r>c</r></root>", False),
    ("<root><r>a</r></root>", False),
])
def test_a_read_repeated_element_equals_the_same_pairs_from_python(strict, document, expected):
    pairs = dw_object(("r", "a"), ("r", "b"))
    assert strict.execute("payload.root == vars.p", document, {"p": pairs}, payload_format="xml") is expected


# A repeated element read from a document answers every built-in and writer
# exactly as the same pairs built in a script do.
DOCUMENT = ('<r xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            '<a>x</a><a>y</a><b>z</b><n xsi:nil="true"/><n xsi:nil="true"/></r>')
BUILT = '{a: "x", a: "y", b: "z", n: null, n: null}'
AS_PAIRS = [
    "divideBy(o, 2)",
    "divideBy(o, 1)",
    "o distinctBy $",
    "o distinctBy $$",
    "o filterObject ($ != null)",
    "o mapObject {($$): $}",
    "o pluck [$$, $]",
    "o groupBy $$",
    "o takeWhile ($ != null)",
    "o someEntry ($ == \"y\")",
    "keysOf(o)",
    "valuesOf(o)",
    "entriesOf(o)",
    "sizeOf(o)",
    "o orderBy $$",
    "o dropWhile ($ == \"x\")",
    "o everyEntry ($ != \"q\")",
    "o - \"b\"",
    "o -- [\"a\"]",
    "o ++ {c: 1}",
    "[o] map $.*a",
    "o..a",
    "o..*a",
    "o..",
    "{w: o}..",
    "[o, o]..",
    "sizeOf({w: o}..)",
    "{w: o}..*n",
    "o update { case .a -> \"Q\" }",
    "o firstWith ($ == \"y\")",
    "o reduce (v, acc = []) -> acc + v",
    "mergeWith(o, {b: 1})",
    "mergeWith({b: 1}, o)",
    "o mapLeafValues (v, p) -> asExpressionString(p)",
    "o filterObjectLeafs ($ != null)",
    "o nodeExists (v, p) -> p[-1].selector == \"__lorvex_xml_list\"",
    'write(o, "application/json", {skipNullOn: "objects"})',
    'write(o, "application/json", {skipNullOn: "arrays"})',
    'write(o, "application/json", {skipNullOn: "everywhere"})',
    'write(o, "application/json")',
    'write(o, "application/yaml")',
]
AS_PAIRS_PRELUDE = "import * from dw::core::Objects\nimport * from dw::core::Arrays\nimport * from dw::util::Tree\n"


@pytest.mark.parametrize("body", AS_PAIRS)
def test_a_repeated_element_is_its_repeated_keys(strict, body):
    read = strict.execute(AS_PAIRS_PRELUDE + "var o = payload.r\n---\n" + body, DOCUMENT, payload_format="xml")
    built = strict.execute(AS_PAIRS_PRELUDE + f"var o = {BUILT}\n---\n" + body, None)
    assert "__lorvex_" not in repr(read) + repr(built)
    assert same(read, built) and same(built, read), (read, built)


@pytest.mark.parametrize(("body", "expected"), [
    ("divideBy(payload.r, 2)", [dw_object(("a", "x"), ("a", "y")), {"b": "z"}]),
    ("payload.r distinctBy $", dw_object(("a", "x"), ("a", "y"), ("b", "z"))),
    ("payload.r distinctBy $$", {"a": "x", "b": "z"}),
])
def test_repeated_elements_lose_no_pair(strict, body, expected):
    result = strict.execute("import * from dw::core::Objects\n---\n" + body, "<r><a>x</a><a>y</a><b>z</b></r>",
                            payload_format="xml")
    assert same(result, expected), result


# skipNullOn sees each pair of a repeated key or element as a member, and
# drops nothing else: arrays keep them, objects lose their null pairs.
HEADERS = '{"Set-Cookie": "a=1", "Set-Cookie": "b=2", "X-Trace": null, "l": [null, 1]}'
NIL = ('<r xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
       '<phone xsi:nil="true"/><phone>1</phone><b>z</b></r>')


@pytest.mark.parametrize(("script", "payload", "expected"), [
    (f'output application/yaml skipNullOn="everywhere"\n---\n{HEADERS}', None,
     "Set-Cookie: a=1\nSet-Cookie: b=2\nl:\n- 1\n"),
    (f'output application/yaml skipNullOn="objects"\n---\n{HEADERS}', None,
     "Set-Cookie: a=1\nSet-Cookie: b=2\nl:\n- null\n- 1\n"),
    (f'output application/yaml skipNullOn="arrays"\n---\n{HEADERS}', None,
     "Set-Cookie: a=1\nSet-Cookie: b=2\nX-Trace: null\nl:\n- 1\n"),
    (f'write({HEADERS}, "application/json", {{skipNullOn: "everywhere"}})', None,
     '{"Set-Cookie":"a=1","Set-Cookie":"b=2","l":[1]}'),
    (f'write({HEADERS}, "application/json", {{skipNullOn: "objects"}})', None,
     '{"Set-Cookie":"a=1","Set-Cookie":"b=2","l":[null,1]}'),
    ('output application/yaml skipNullOn="objects"\n---\npayload.r', NIL, "phone: '1'\nb: z\n"),
    ('output application/yaml skipNullOn="arrays"\n---\npayload.r', NIL, "phone: null\nphone: '1'\nb: z\n"),
    ('write(payload.r, "application/json", {skipNullOn: "objects"})', NIL, '{"phone":"1","b":"z"}'),
    ('write(payload.r, "application/json", {skipNullOn: "arrays"})', NIL, '{"phone":null,"phone":"1","b":"z"}'),
    # Dates, periods, binaries and metadata are leaves, written as their texts.
    ('output application/yaml skipNullOn="everywhere"\n---\n'
     '{d: |2020-01-01| + |P1D|, p: |P1D|, b: "hi" as Binary, m: "x" as String {c: null}, n: null}', None,
     "d: 2020-01-02\np: P1D\nb: hi\nm: x\n"),
])
def test_skip_null_on_sees_repeated_keys_as_members(strict, script, payload, expected):
    kwargs = {"payload_format": "xml"} if payload else {}
    assert strict.execute(script, payload, **kwargs) == expected


@pytest.mark.parametrize(("value", "expected"), [
    ('{a: {"#text": "x", "#text": "y"}, b: {"#text": "z"}}', '{"a":{"__text":"x","__text":"y"},"b":{"__text":"z"}}'),
    ('{r: {"#text": "x", "@a": 1}, r: {"#text": "y"}}', '{"r":{"__text":"x","@a":1},"r":{"__text":"y"}}'),
    ("payload", '{"r":{"e":{"@id":"1","__text":"x"},"e":{"@id":"2","__text":"y"}}}'),
    # A plain object keeps the rule it had: the renamed member replaces "__text".
    ('{"__text": 1, a: 2, "#text": 3}', '{"__text":3,"a":2}'),
])
def test_write_attributes_renames_every_pair(strict, value, expected):
    script = f'write({value}, "application/json", {{writeAttributes: true}})'
    assert strict.execute(script, '<r><e id="1">x</e><e id="2">y</e></r>', payload_format="xml") == expected


# duplicateKeyAsArray writes a repeated key once, its values in an array,
# whatever built it: a read element, the same pairs after an identity
# built-in, pairs built in the script or handed in as a DWObject.
REPEATED = "<r><a>1</a><a>2</a><b>3</b></r>"
GROUPED = '{"a":["1","2"],"b":"3"}'


@pytest.mark.parametrize(("body", "payload", "expected"), [
    ("payload.r", REPEATED, GROUPED),
    ("payload.r filterObject true", REPEATED, GROUPED),
    ("payload.r ++ {}", REPEATED, GROUPED),
    ("{(payload.r)}", REPEATED, GROUPED),
    ('{a: "1", a: "2", b: "3"}', None, GROUPED),
    ('{x: {a: "1", a: "2", b: "3"}}', None, '{"x":' + GROUPED + "}"),
    ("payload", dw_object(("a", "1"), ("b", "3"), ("a", "2")), GROUPED),
    # Values that are arrays or nulls are items like any other.
    ("[{a: 1, a: [2]}, {a: null, a: null}]", None, '[{"a":[1,[2]]},{"a":[null,null]}]'),
])
def test_duplicate_key_as_array_groups_every_repeated_key(strict, body, payload, expected):
    kwargs = {"payload_format": "xml"} if isinstance(payload, str) else {}
    for layout in ("", " indent=1"):
        text = strict.execute(f"output application/json{layout} duplicateKeyAsArray=true\n---\n{body}",
                              payload, **kwargs)
        assert json.loads(text) == json.loads(expected) and (layout or text == expected)
    # Without the option every repeated key is written again each time.
    plain = strict.execute(f"output application/json\n---\n{body}", payload, **kwargs)
    assert plain.count('"a":') > expected.count('"a":')
