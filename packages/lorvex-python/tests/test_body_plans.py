"""Compiled bodies never change a result, an error or a count.

A lambda that a built-in calls per item is compiled once the run has
evaluated it (from its second item on): paths, literals, operators, `if`,
`as`, `default`, calls of built-ins and header functions, object and array
constructors. Each body here runs so over records chosen where a compiled
body could go wrong (nulls, texts for numbers, dates, repeated keys, XML
elements, metadata, failing items) and as its twin `[BODY][0]`, which no
plan takes; results and errors must agree, and so must the smallest
`max_values` under which the run ends, the twin's own items aside.
"""

import re

import pytest

from evaluation import smallest_cap
from test_lambda_plans import assert_agrees, outcome, twin_of

XML_ELEMENT = 'read("<r><first>x</first><qty>2</qty></r>", "application/xml").r'

RECORDS = {
    "records": '[{id: 1, first: "ann", last: "lee", qty: 3, price: 2.5, tags: ["a", "b"]}, '
               '{id: 2, first: "bo", last: "kim", qty: 7, price: 0.1, tags: []}, '
               '{id: 3, first: "cy", last: "ng", qty: 1, price: 10, tags: ["c"]}, '
               '{id: 4, first: "di", last: "ox", qty: 6, price: 1.25, tags: ["d", "e", "f"]}]',
    "nulls and texts": '[{id: 1, first: "ann", last: "lee", qty: 3, price: 2.5}, '
                       '{id: "2", first: null, qty: "7", price: null}, '
                       '{id: 3, first: "", last: "x", qty: 0, price: 3}, {}, '
                       '{id: 5, first: "ed", last: "ox", qty: 2, price: 1}]',
    "dates and metadata": '[{id: 1, first: "ann", last: "lee", qty: 2, price: 1, day: |2020-01-31|}, '
                          '{id: 2, first: "bo" as String {class: "c"}, last: "kim", qty: 5, '
                          'price: 2 as Number {unit: "u"}, day: |2021-03-04T10:00:00Z|}, '
                          '{id: 3, first: "cy", last: "ng", qty: 8, price: 3, day: |P1D|}]',
    "repeated keys and xml": f'[{{id: 1, first: "a", last: "b", qty: 1, price: 1}}, '
                             f'{{id: 2, id: 3, first: "x", last: "y", qty: 4, price: 2}}, '
                             f'{XML_ELEMENT}, {{id: 4, first: "m", last: "n", qty: 9, price: 4}}]',
    "failing items": '[{id: 1, first: "ann", last: "lee", qty: 3, price: 2.5}, '
                     '{id: 2, first: "bo", last: "kim", qty: 4, price: 2}, '
                     '{id: 3, first: [1], last: {k: 1}, qty: "x", price: true}, '
                     '{id: 4, first: "di", last: "ox", qty: 6, price: 1}]',
}

BODIES = [
    # The everyday record mapping, entry by entry and whole.
    '(r) -> "K-" ++ (r.id as String) ++ "-" ++ upper(r.last)',
    '(r) -> r.first ++ " " ++ r.last',
    "(r) -> upper(r.first[0]) ++ upper(r.last[0])",
    "(r) -> r.qty * r.price",
    "(r) -> (r.qty * r.price) * 1.2 + 0.5",
    '(r) -> if (r.qty > 5) "big" else if (r.qty > 2) "mid" else "small"',
    "(r) -> (r.id mod 2) == 0",
    '(r) -> "#" ++ (r.id as String) ++ ": " ++ r.first ++ " x" ++ (r.qty as String)',
    "(r) -> [r.qty > 1, r.qty > 3, r.qty > 7]",
    '(r) -> {id: r.id, key: "K-" ++ (r.id as String), total: r.qty * r.price, '
    'band: if (r.qty > 5) "big" else "small", flags: [r.qty > 1, r.qty > 3]}',
    # Whole-number chains, at and past the edges of exactness, and their neighbours.
    "(r) -> ((r.id * 2) mod 7) + r.qty - 3", "(r) -> r.id * 94906265 * 94906267",
    "(r) -> (r.id + 999999999999999) * 2", "(r) -> (r.qty - 7) mod (r.id - 2)",
    "(r) -> (r.id * 3) mod 0", "(r) -> (r.price * 2) mod 3", "(r) -> -(r.id * 2) + r.qty",
    "(r) -> (r.id mod 2) pow 2", "(r) -> (r.id * 2) ++ \"x\"", "(r) -> [r.id * 2, r.id + 1][0] * 2",
    # Operators and their errors.
    "(r) -> r.qty - r.price / 2", "(r) -> -r.qty", "(r) -> r.qty / 0", "(r) -> r.qty pow 2",
    "(r) -> r.first * 2", "(r) -> r.first > r.last", "(r) -> r.qty >= 3 and r.price < 2",
    "(r) -> not (r.qty > 3) or r.first == \"bo\"", "(r) -> !(r.qty > 3)", "(r) -> r.first == null",
    # Defaults and coercions, with options.
    '(r) -> r.first default "none"', "(r) -> r.missing default r.id",
    '(r) -> r.price as String {format: "0.00"}', "(r) -> r.id as String as Number",
    "(r) -> r.qty as Number + 1", "(r) -> r.first as Number",
    '(r) -> r.day as String {format: "yyyy"}', '(r) -> |2020-01-05| as Date {format: "dd-MM-yyyy"}',
    '(r) -> r.day as Date {format: "dd-MM-yyyy"}',
    '(r) -> "05-01-2020" as Date {format: "dd-MM-yyyy"} as String {format: "yyyy"}',
    # Calls of built-ins and infix words.
    "(r) -> lower(r.first) ++ trim(r.last)", "(r) -> sizeOf(r.tags)", '(r) -> r.tags joinBy ","',
    '(r) -> r.first contains "a"', '(r) -> r.last contains "o"',
    "(r) -> upper(r.first) startsWith \"A\"", "(r) -> abs(r.qty - 5)",
    "(r) -> max([r.qty, r.price])", '(r) -> fail("stop " ++ r.id)', "(r) -> upper(r.tags)",
    # Constructors: conditional entries and items, quoted and repeated keys.
    '(r) -> {a: r.id, (b: r.qty) if r.qty > 3, "c-d": r.first}',
    "(r) -> {n: r.first, n: r.last}", "(r) -> [r.id, (r.qty) if r.qty > 2, [r.first]]",
    '(r) -> {(r.first): r.qty, (r.id): r.last, ("k" ++ r.id): 1, ((r.last): 2) if r.qty > 2}',
    "(r) -> {(r.tags): 1, (r.missing): 2, (r.day): 3, (r): 4}", "(r) -> {(r.first): 1, (r.first): 2}",
    "(r) -> {}", "(r) -> []", "(r) -> {o: {p: r.price, q: [r.qty]}}",
    # An object filled in its own node that fails part way, or holds objects.
    '(r) -> {id: r.id, n: r.first as Number, t: try(() -> r.qty as Number) orElse 0, '
    'q: r.last default "none"}',
    "(r) -> {a: {b: {c: r.first}}, d: [{e: r.last}], f: r.first ++ r.qty}",
    # Indexes, paths and the implicit names.
    "(r) -> r.first[-1]", "(r) -> r.tags[1]", "(r, i) -> i * 10 + r.id", "$.qty + $$",
    "(r) -> r.first[0 to 1]", "(r) -> r.day.year", "(r) -> r",
    "(r) -> r.tags[0 to 1]", "(r) -> r.tags[-1 to 0]", "(r, i) -> r.first[i to i + 1]",
    "(r) -> r.tags[r.qty to r.id]", "(r) -> [r.id, r.qty][r.id - 1 to 1]",
    # Indexes of a value in parentheses, and the words whose operand is a value.
    "(r) -> (r.first scan /[a-z]/)[1]", "(r) -> (r.tags ++ [r.first])[-1]", "(r) -> (r)[0]",
    "(r) -> r.last scan /(o)(x)?/", "(r) -> (r.qty scan /\\d/)[0][0]", "(r) -> r.day scan /\\d+/",
    "(r) -> r.first scan r.last", "(r) -> r.first scan /(/", '(r) -> r.price scan "\\d"',
    # A scan indexed by a constant builds only the match it picks, walking all.
    "(r) -> (r.last scan /[a-z]/)[5]", "(r) -> (r.missing scan /a/)[0]", "(r) -> (r.first scan /(/)[0]",
    "(r) -> (r.first scan r.tags)[0]", "(r) -> (r.last scan /(o)(x)?/)[0][2]",
    "(r) -> (r.day scan /\\d+/)[1]", "(r) -> (r.first scan /[a-z]/)[0.0]",
    "(r) -> (r.last scan /(o)(x)?/)[0][5]", "(r) -> (r.last scan /(o)(x)?/)[3][1]",
    "(r) -> (r.last scan /(o)(x)?/)[0][1]", "(r) -> (r.first scan /[a-z]/)[1][-1]",
    # An index by a constant makes only that match; every later one is still searched.
    "(r) -> (r.first scan /[a-z]/)[0]", "(r) -> (r.last scan /^(\\w)(x)?/)[0]",
    "(r) -> (r.first scan /(n)|(o)/)[1]", "(r) -> (r.first scan /(/)[0]", "(r) -> (r.first scan r.last)[0]",
    "(r) -> (r.tags scan /a/)[0]", "(r) -> (r.missing scan /a/)[0]", "(r) -> (r.day scan /\\d+/)[2]",
    '(r) -> ((r.first ++ "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb") scan /a|(b+)+c/)[0]',
    # Ranges and replacements.
    "(r) -> r.first[r.id to -1]", "(r) -> r.tags[1 to 2]", "(r) -> r.day[0 to 3]",
    # Maps over arrays made for them (written over in place) and over held ones.
    "(r) -> (r.last splitBy \"\") map upper($)", "(r) -> (r.tags ++ [r.first]) map ($ ++ r.last)",
    "(r) -> (r.first splitBy \"\") map ($ as Number)", "(r) -> (r.first splitBy \"\") map (c, i) -> c ++ i",
    "(r) -> do {\n  var xs = r.last splitBy \"\"\n  ---\n  [xs map upper($), xs]\n}",
    "(r) -> ((r.last splitBy \"\") map upper($)) map lower($)",
    # Constant bounds, read once when compiled, and those that fail per item.
    '(r) -> r.first[0.5 to "1"]', "(r) -> r.last[true to 1]", "(r) -> r.first[-2 to 1e0]",
    "(r) -> r.tags[0 to null]", "(r) -> r.first[|P1D| to 1]",
    # Bounds that operators give as whole numbers, read without being made.
    "(r, i) -> [r.id, r.qty, i, 7][i - 4 to i * 2 - 1]", "(r, i) -> r.first[i - 1 to r.qty mod 3]",
    "(r) -> r.tags[r.qty * 0 to r.id - r.id]", "(r) -> r.last[r.qty - r.qty to r.price]",
    "(r, i) -> r.tags[i to i + 999999999999999]", "(r, i) -> (r.first ++ r.last)[-(i + 1) to -1]",
    '(r) -> r.first replace /[aeiou]/ with "_"', '(r) -> r.last replace "o" with r.first',
    '(r) -> r.first replace /(/ with "x"', '(r) -> r.qty replace "1" with null',
    # try and orElse.
    "(r) -> try(() -> r.qty as Number)", "(r) -> try(() -> r.qty as Number) orElse -1",
    "(r) -> try(() -> r.first[0 to 1] ++ [1,,2]) orElse r.id", "(r) -> try(r.price / 0)",
    "(r) -> try(() -> fail('no ' ++ r.id)).error.message", "(r) -> r.tags orElse r.id",
    "(r) -> {k: r.qty} orElse r.id", "(r) -> try(() -> randomNumber()) orElse r.qty",
    "(r) -> try(() -> r.missing) orElse r.id", "(r) -> try(() -> r.first as Number) orElse r.qty / 0",
    "(r) -> try(() -> try(() -> r.first as Number) orElse r.last as Number) orElse r.id",
    "(r) -> try(() -> r.qty as Number).success", "(r) -> try(() -> r.first as Number).success?",
    "(r) -> if (try(() -> r.qty / (r.id - 2)).success) r.qty else -1",
    "(r) -> try(() -> r.first as Number).success ++ try(() -> r.first).error.message",
    # Matches on literals (and, left to evaluation, on other patterns).
    '(r) -> r.qty match { case 3 -> "three" case 7 -> "seven" else -> "other" }',
    '(r) -> r.first match { case "bo" -> upper(r.first) case "ann" -> r.id }',
    "(r) -> r.day match { case |2020-01-31| -> 1 else -> 2 }",
    '(r) -> r.qty match { case q if q > 3 -> q case x -> -x }',
    # Do blocks of vars, read from their slots, and what the general road sees of them.
    "(r) -> do { --- r.id }", "(r) -> do {\n  var t = r.qty * r.price\n  ---\n  t + 1\n}",
    "(r) -> do {\n  var a = r.qty\n  var b = a * 2\n  ---\n  {a: a, b: b, f: r.first}\n}",
    "(r, i) -> do {\n  var k = i * 2\n  ---\n  k + r.id\n}",
    "(r) -> do {\n  var r = r.qty\n  ---\n  r + 1\n}",
    '(r) -> do {\n  var x = r.first ++ "!"\n  var x = upper(x)\n  ---\n  x\n}',
    "(r) -> do {\n  var t = r.qty\n  ---\n  r.tags map (x) -> x ++ t\n}",
    "(r) -> do {\n  var t = r.qty\n  fun f(y) = y + t\n  ---\n  f(r.id)\n}",
    "(r) -> do {\n  var t = r.qty / (r.id - 2)\n  ---\n  t\n}",
    # More vars, and more arguments, than a call holds in place.
    "(r, i) -> do {\n  var a = r.id\n  var b = a + i\n  var c = b * 2\n  var d = [a, b]\n"
    "  var e = c - r.qty\n  var f = e ++ \"\"\n  ---\n  {a: a, b: b, c: c, d: d, e: e, f: f, r: r.first}\n}",
    "(r) -> [r.id, r.qty, r.first, r.last, r.price, r.tags] reduce ((x, acc = 0) -> acc + sizeOf([x]))",
]


@pytest.mark.parametrize("subject", RECORDS.values(), ids=RECORDS.keys())
@pytest.mark.parametrize("body", BODIES)
def test_compiled_bodies_agree_with_evaluation(strict, body, subject):
    assert_agrees(strict, lambda lam: f"{subject} map ({lam})", body)


@pytest.mark.parametrize("builtin",
                         ["filter", "flatMap", "groupBy", "orderBy", "some", "sumBy", "maxBy", "minBy"])
@pytest.mark.parametrize("body", ["(r) -> r.qty * r.price > 3", '(r) -> r.first ++ "!"',
                                  "(r) -> [r.qty, r.id]"])
def test_other_builtins_agree_with_evaluation(strict, builtin, body):
    assert_agrees(strict, lambda lam: f"{builtin}({RECORDS['records']}, {lam})", body)


HEADER_FUNCTIONS = (
    "output application/json\n"
    "fun total(r) = r.qty * r.price\n"
    'fun label(a, b) = a ++ " " ++ b\n'
    "fun band(q) = if (q > 5) \"big\" else \"small\"\n"
    "fun twice(x) = total(x) * 2\n"
    "fun loop(n) = if (n <= 0) 0 else loop(n - 1) + 1\n"
    "fun pick(x) = x.qty\nfun pick(x, y) = y\n"
    "fun typed(x: String) = x\n"
    "var rate = 3\n"
    "var xs = [10, 20, 30, 40, 50]\n"
    "fun around(i) = xs[i to i + 1]\n"
    "fun peek(k) = tags[k]\n"
    "fun six(a, b, c, d, e, f) = [f, e, d, c, b, a] ++ [a ++ f]\n"
    'var byId = {"1": [{n: "ann"}], "3": {n: "cy"}, "x:4": [9], total: 5}\n'
)
CALL_BODIES = [
    "(r) -> total(r)", "(r) -> {t: total(r), l: label(r.first, r.last), b: band(r.qty)}",
    "(r) -> six(r.id, r.qty, r.first, r.last, r.price, r.id + r.qty)",
    '(r) -> six(r.id, 2, 3, 4, 5, "x") ++ [min([r.qty, r.id, r.price, 9, 8, 7])]',
    '(r) -> ["a", "b"] map six($, $$, r.id, r.qty, r.first, r.last)',
    '(r) -> [r.id, r.qty] map six($, $$, r.id, r.qty, r.first, r.last)',
    '(r) -> [] map six($, $$, r.id, r.qty, r.first, r.last)',
    '(r) -> (if (r.qty > 3) [] else [r.id]) filter ($ > r.zzz) flatMap [$, r.first]',
    "(r) -> twice(r)", "(r) -> loop(r.qty)", "(r) -> pick(r)", "(r) -> typed(r.first)",
    "(r) -> r.qty * rate", "(r) -> label(r.first, r.id)",
    "(r, i) -> xs[i to i + 1]", "(r) -> xs[r.qty]", "(r) -> xs[r.qty to r.id]",
    "(r) -> xs[-r.id]", "(r) -> avg(xs[r.id to r.id + 1])",
    # A name the call binds hides the header's; a header function reads its caller's.
    "(xs) -> xs[0 to 1]", "(r, xs) -> xs[0]", "(r) -> around(r.id)", "(tags) -> peek(\"id\")",
    "(r) -> do {\n  var xs = [r.id]\n  ---\n  xs[0]\n}",
    # Names of the enclosing scope, as values, index bases and selector bases.
    "(r) -> rate", "(rate) -> rate.qty", "(r) -> byId[r.id as String]",
    "(r) -> byId[r.id as String][0].n default 'none'", "(r) -> byId[r.id as String].n",
    '(r) -> byId["to" ++ "tal"]', "(r) -> byId[r.qty to 9]", "(r) -> [rate, r.id][1]",
    "(r) -> byId.*n", "(r) -> (byId)[r.id as String]", "(r) -> byId[r.id as String].n?",
]


@pytest.mark.parametrize("subject", RECORDS.values(), ids=RECORDS.keys())
@pytest.mark.parametrize("body", CALL_BODIES)
def test_header_function_calls_agree_with_evaluation(strict, body, subject):
    assert_agrees(strict, lambda lam: f"{subject} map ({lam})", body, HEADER_FUNCTIONS)


def test_header_function_bodies_see_their_callers_names(strict):
    # A header function's body binds its parameters over its caller's scope.
    header = "output application/json\nfun f(x) = x + r.qty\n"
    script = f"{RECORDS['records']} map (r) -> f(1)"
    assert outcome(strict, script, header) == ("ok", "[4,8,2,7]")


COUNTED_BODIES = [
    '(r) -> {id: r.id, key: "K-" ++ (r.id as String), total: r.qty * r.price, flags: [r.qty > 1]}',
    '(r) -> if (r.qty > 5) "big" else if (r.qty > 2) "mid" else "small"',
    "(r) -> not (r.qty > 3) and r.id != 2", '(r) -> {a: r.id, (b: r.qty) if r.qty > 3}',
    "(r) -> upper(r.first) ++ lower(r.last)", "(r) -> total(r) + rate",
    "(r) -> ((r.id * 2) mod 7) + r.qty - 3", "(r) -> (r.price * 2) mod 3 + r.id * 94906265 * 94906267",
    "(r, i) -> xs[i to i + 2]", "(r) -> r.tags[0 to 1]",
    "(r) -> do {\n  var t = r.qty * r.price\n  var u = [t, t]\n  ---\n  {t: t, u: u}\n}",
    "(r) -> do {\n  var t = r.qty\n  ---\n  r.tags map (x) -> x ++ t\n}",
    '(r) -> {(r.first): r.qty, ("k" ++ r.id): [r.id]}',
    "(r) -> (r.first scan /[a-z]/)[1]", "(r) -> (r.first ++ r.last) scan /./",
    "(r) -> (r.last scan /[a-z]/)[2]", "(r) -> (r.last scan /[a-z]/)[9]", "(r) -> (r.last scan /([a-z])/)[1][1]",
    "(r) -> try(() -> r.qty as Number) orElse r.id", '(r) -> r.first[0 to 1] replace "a" with "b"',
    '(r) -> r.first ++ " " ++ r.last', '(r) -> [trim(r.first), upper(r.last), r.last[-2 to 0]]',
    '(r) -> capitalize(r.first ++ "_x") ++ camelize("a_" ++ r.last) ++ dasherize(r.last)',
    '(r) -> (r.first splitBy /[aeiou]/) joinBy "-"', '(r) -> ((r.first ++ "1") scan /(\\w)(\\d)?/)[0]',
    "(r) -> (r.first scan /[a-z]/)[0]", "(r) -> (r.last scan /^(\\w)(\\w)?/)[0]",
    "(r) -> (r.first scan /n/)[1]",
    "(r) -> try(() -> r.first as Number).success", "(r) -> try(() -> r.last as Number) orElse r.qty",
]


@pytest.mark.parametrize("body", COUNTED_BODIES)
def test_compiled_bodies_count_what_evaluation_counts(body):
    # The twin adds the same count per item whatever its body: an array of
    # one item and an index, as a body that no plan takes shows.
    header = "%dw 2.0\n" + HEADER_FUNCTIONS.replace("output application/json\n", "") + "---\n"
    subject = RECORDS["records"]
    reference = "(r) -> do { --- r.id }"

    def cap(lam):
        return smallest_cap(f"{header}sizeOf({subject} map ({lam}))")

    assert cap(twin_of(body)) - cap(body) == cap(twin_of(reference)) - cap(reference)


@pytest.mark.parametrize("body", ["(r) -> |P1D|", "(r) -> |PT1H30M|", "(r) -> |2020-01-01| + |P1D|",
                                  "(r) -> days(r.id)", '(r) -> "05-01-2020" as Date {format: "dd-MM-yyyy"}',
                                  "(r) -> {p: |P1D|, d: r.id}", "(r) -> [r.id]"])
def test_compiled_results_count_what_evaluated_ones_count(body):
    # The whole result is handed back, so every value in it is walked: a
    # literal the compiled body holds and shares is counted as one made anew.
    assert_counts_as_evaluated(f"{RECORDS['records']} map (BODY)", body, "(r) -> do { --- r.id }")


def assert_counts_as_evaluated(script, body, reference):
    """The body (in place of BODY in `script`) and its evaluated twin differ
    in what they count as the reference and its twin do."""
    before, after = script.split("BODY")

    def cap(lam):
        return smallest_cap("%dw 2.0\n---\n" + before + lam + after)

    assert cap(twin_of(body)) - cap(body) == cap(twin_of(reference)) - cap(reference)


# Texts and values `as Number` reads, made, refused or failing outright.
NUMBER_TEXTS = ('[{v: "12.34"}, {v: "12.50"}, {v: "0012.5"}, {v: "-3.25"}, {v: "n/a"}, {v: null}, '
                '{v: 7}, {v: true}, {v: "1e400"}, {v: "0.0000001"}, {v: "2020-01-01T00:00:00Z"}, '
                '{v: |2020-01-02|}, {v: " 5"}, {v: "5" as String {class: "c"}}, {v: [1]}, {}, '
                '{v: {k: 1}}, {v: "99999999999999999999.5"}]')
NUMBER_BODIES = [
    "(r) -> try(() -> r.v as Number) orElse \"none\"",
    "(r) -> {n: try(() -> r.v as Number) orElse 0, v: r.v, t: typeOf(r.v)}",
    "(r) -> try(() -> r.v as Num) orElse -1", "(r) -> try(() -> r.v as Number {unit: \"days\"}) orElse -1",
    "(r) -> try(() -> r.v as Number).success", "(r) -> try(() -> r.v as Number)",
    "(r) -> try(() -> (r.v as Number) + 1) orElse -1", "(r) -> try(() -> r.v as Number as String) orElse -1",
    "(r) -> try(() -> r.v as Number) orElse r.v as Number",
]


@pytest.mark.parametrize("body", NUMBER_BODIES)
def test_numbers_under_try_agree_with_evaluation(strict, body):
    assert_agrees(strict, lambda lam: f"{NUMBER_TEXTS} map ({lam})", body, "type Num = Number\n")


def test_a_text_read_as_a_number_stays_a_text(strict):
    # A number made of a text shares the text's characters: the text itself
    # stays a String, and the number is written as a number.
    script = ('%dw 2.0\nimport * from dw::Runtime\n---\npayload map (r) -> '
              '{n: try(() -> r.v as Number) orElse 0, v: r.v, t: typeOf(r.v), s: r.v ++ "!"}')
    payload = [{"v": "12.34"}, {"v": "12.50"}, {"v": "n/a"}, {"v": "-0.75"}]
    assert strict.execute(script, payload) == [
        {"n": 12.34, "v": "12.34", "t": "String", "s": "12.34!"},
        {"n": 12.5, "v": "12.50", "t": "String", "s": "12.50!"},
        {"n": 0, "v": "n/a", "t": "String", "s": "n/a!"},
        {"n": -0.75, "v": "-0.75", "t": "String", "s": "-0.75!"},
    ]


@pytest.mark.parametrize("body", ["(r) -> try(() -> r.v as Number) orElse 0",
                                  "(r) -> try(() -> r.v as Number).success"])
def test_numbers_under_try_count_what_evaluation_counts(body):
    reference = "(r) -> do { --- r.v }"

    def cap(lam):
        return smallest_cap(f"%dw 2.0\nimport * from dw::Runtime\n---\nsizeOf({NUMBER_TEXTS} map ({lam}))")

    assert cap(twin_of(body)) - cap(body) == cap(twin_of(reference)) - cap(reference)


# Differences of dates counted in a unit are counted without their period:
# pairs of every kind the operator reads, and the pairs it refuses or reads
# another way, each set apart where it ends the run.
DIFFERENCES = {
    "dates and times": '[{a: |2021-03-04T10:00:00|, b: |2021-03-01T08:30:15|}, '
                       '{a: |2020-01-01|, b: |2021-06-30|}, '
                       '{a: |2021-03-04T10:00:00.123456Z|, b: |2021-03-04T10:00:00+05:30|}, '
                       '{a: |10:15:30|, b: |23:59:59.5|}, {a: |10:15:30Z|, b: |10:15:30.000001-01:00|}, '
                       '{a: |2021-03-04T10:00:00-03:00|, b: |2021-03-04T10:00:00|}, '
                       '{a: |2021-03-28T03:00:00[Europe/Paris]|, b: |2021-03-28T01:00:00Z|}, '
                       '{a: "2021-03-04", b: "2021-01-01T00:00:00"}, '
                       '{a: |2020-01-01| as Date {class: "c"}, b: |2019-01-01|}, '
                       '{a: |+123456789-01-01|, b: |-123456789-01-01|}, '
                       '{a: |2020-01-01T00:00:00.000000001|, b: |2020-01-01|}]',
    "periods": '[{a: |2020-01-31|, b: |P1M|}, {a: |P1D|, b: |PT2H|}, {a: |PT1H|, b: |PT1H|}]',
    "numbers": "[{a: 5, b: 3}, {a: 5.5, b: 1}]",
    "a period first": "[{a: |2020-01-01|, b: |2019-01-01|}, {a: |P1D|, b: |2020-01-01|}]",
    "a text": '[{a: |2020-01-01|, b: |2019-01-01|}, {a: "x", b: |2020-01-01|}]',
    "a null": "[{a: |2020-01-01|, b: |2019-01-01|}, {a: null, b: |2020-01-01|}]",
    "no time": '[{a: |2020-01-01|, b: |2019-01-01|}, {a: |10:00:00|, b: |2020-01-01|}]',
}
DIFFERENCE_BODIES = [
    '(r) -> (r.a - r.b) as Number {unit: "seconds"}', '(r) -> (r.b - r.a) as Number {unit: "hours"}',
    '(r) -> (r.a - r.b) as Number {unit: "days"} + 1', '(r) -> (r.a - r.b) as Number {unit: "nanos"}',
    '(r) -> (r.a - r.b) as Number {unit: "milliseconds"}', '(r) -> (r.a - r.b) as Number {unit: "months"}',
    '(r) -> (r.a - r.b) as Number {unit: "weeks"}', '(r) -> (r.a - r.b) as Number {unit: "years"}',
    '(r) -> (r.a - r.b) as Hours', '(r) -> (r.a - r.b) as Number {unit: "minutes"} as String',
    '(r) -> (r.a - r.b) as Number {unit: "seconds", class: "x"}', '(r) -> (r.a - r.b) as Number',
    '(r) -> (r.a - r.b) as String {format: "0"}', '(r) -> (r.a - r.b) as Array<Number {unit: "days"}>',
]


@pytest.mark.parametrize("subject", DIFFERENCES.values(), ids=DIFFERENCES.keys())
@pytest.mark.parametrize("body", DIFFERENCE_BODIES)
def test_differences_counted_in_a_unit_agree_with_evaluation(strict, body, subject):
    header = 'output application/json\ntype Hours = Number {unit: "hours"}\n'
    assert_agrees(strict, lambda lam: f"{subject} map ({lam})", body, header)


def test_differences_of_python_datetimes_counted_in_a_unit_agree_with_evaluation(strict):
    import datetime
    utc = datetime.timezone.utc
    base = datetime.datetime(2023, 3, 26, 1, 30)
    payload = [{"a": base + datetime.timedelta(minutes=7 * i, microseconds=13 * i), "b": base}
               for i in range(-3, 4)]
    payload += [{"a": datetime.datetime(2023, 1, 1, tzinfo=utc), "b": datetime.date(2022, 12, 25)},
                {"a": datetime.date(2023, 1, 1), "b": datetime.datetime(2023, 1, 1, 0, 0, 1, tzinfo=utc)}]
    for unit in ("seconds", "hours", "nanos", "days"):
        body = f'(r) -> (r.a - r.b) as Number {{unit: "{unit}"}}'
        planned = outcome(strict, f"payload map ({body})", payload=payload)
        assert planned[0] == "ok" and planned == outcome(strict, f"payload map ({twin_of(body)})",
                                                         payload=payload)


@pytest.mark.parametrize("body", ['(r) -> (r.a - r.b) as Number {unit: "seconds"}',
                                  '(r) -> (r.a - r.b) as Number {unit: "days"} + 1'])
def test_differences_counted_in_a_unit_count_what_evaluation_counts(body):
    assert_counts_as_evaluated(f"sizeOf({DIFFERENCES['dates and times']} map (BODY))", body,
                               "(r) -> do { --- r.a }")


PLACED_ERRORS = [
    "(r) -> {a: r.a, b: if (r.a > 2) [1,,2] else 0}",
    '(r) -> r.a ++ (if (r.a > 2) {k: } else "x")',
    "(r) -> do {\n  var b = if (r.a > 2) [1,,2] else 0\n  ---\n  b\n}",
]


@pytest.mark.parametrize("body", PLACED_ERRORS)
def test_errors_of_compiled_bodies_keep_their_place(strict, body):
    # The failing record comes last, once the body is compiled, and alone,
    # where it is evaluated: the error and its place are the same.
    script = f"%dw 2.0\noutput application/json\n---\npayload map {body}"
    good, bad = {"a": 1}, {"a": 5}

    def error_of(payload):
        with pytest.raises(Exception) as caught:
            strict.execute(script, payload)
        return type(caught.value).__name__, str(caught.value)

    assert error_of([good, good, good, bad]) == error_of([bad])


FOLD_BODIES = [
    "(x, acc = 0) -> acc + ((x * 2) mod 7)",
    "(x, acc = 0) -> if (x > acc) x else acc",
    "(x, acc = {n: 0, s: 0}) -> {n: acc.n + 1, s: acc.s + x}",
    '(x, acc = "") -> acc ++ x',
    "(x, acc = []) -> acc + x",
    "(x, acc = []) -> [x] ++ acc",
    "(x, acc = []) -> acc ++ [x * 2]",
    "(x, acc = {}) -> {items: (acc.items default []) ++ [x]}",
    "(x, acc = 0) -> step(acc, x)",
    "(x, acc = 0) -> acc + x as String",
    "(x, acc) -> acc * x",
    "(x, acc = 1) -> acc / (x - 3)",
    '(x, acc = {}) -> (acc - "k") ++ {k: x, (x): x}',
    "(x, acc = []) -> do {\n  var y = x * 2\n  ---\n  acc ++ [y]\n}",
    "(x, acc = {}) -> mergeWith(acc, {(x): (acc[x] default 0) + 1})",
    "(x, acc = {}) -> (acc - x) ++ {(x): (acc[x] default 0) + 1}",
] + [
    # Objects built on in place: spread first, put in front, a key taken
    # out while the object as it was is read by index.
    '(x, acc = {}) -> {(acc), ("k" ++ x): x}',
    '(x, acc = {}) -> {(acc), ("k" ++ x): x, (x): [x]}',
    '(x, acc = {}) -> {("k" ++ x): x} ++ acc',
    '(x, acc = {a: 1}) -> (acc - "a") ++ {a: (acc["a"] default 0) + 1, (x): acc[0]}',
    "(x, acc = {}) -> mergeWith(acc, {a: (acc.a default 0) + 1, (x): [x]})",
]
FOLD_HEADER = "output application/json\nfun step(a, x) = a + x * 2\n"


@pytest.mark.parametrize("subject",
                         ["[1, 2, 3, 4, 5, 6]", '[1, "2", 3, null, 5]', "[|2020-01-01|, |P1D|, 3]"])
@pytest.mark.parametrize("body", FOLD_BODIES)
def test_fold_bodies_agree_with_evaluation(strict, body, subject):
    assert_agrees(strict, lambda lam: f"{subject} reduce ({lam})", body, FOLD_HEADER)


@pytest.mark.parametrize("body", FOLD_BODIES[:3] + FOLD_BODIES[8:9] + FOLD_BODIES[-5:])
def test_fold_bodies_count_what_evaluation_counts(body):
    header = "%dw 2.0\n" + FOLD_HEADER.replace("output application/json\n", "") + "---\n"
    subject = "(1 to 40)"
    reference = "(x, acc = 0) -> do { --- x }"

    def cap(lam):
        return smallest_cap(f"{header}sizeOf([{subject} reduce ({lam})])")

    assert cap(twin_of(body)) - cap(body) == cap(twin_of(reference)) - cap(reference)


# Python numbers, at the edges of the whole numbers that operators pass on
# unmade, and numbers that are not whole: each before and after a few items
# that compile the body, and through the body's twin.
PYTHON_NUMBERS = [0, 7, -3, 4095, 4096, -1025, 123456789, 999999999999999, 10**15, -(10**15),
                  2**53 + 1, 10**30, 1.5, 1e300, -0.0, 2.0]
WHOLE_BODIES = [
    "(x) -> (x * 2) mod 7", "(x) -> x * x - x", "(x) -> ((x + 1) * (x - 1)) mod 1000",
    "(x) -> x mod (x - 7)", "(x, i) -> x * i + i", "(x) -> x * 94906267 * 94906267",
    "(x) -> (x - 999999999999999) - 999999999999999 + 1",
]


@pytest.mark.parametrize("number", PYTHON_NUMBERS, ids=repr)
@pytest.mark.parametrize("body", WHOLE_BODIES)
def test_whole_number_bodies_agree_over_python_numbers(strict, body, number):
    def run(lam):
        # First, where the body is evaluated, and later, where it runs compiled.
        return outcome(strict, f"payload map ({lam})", payload=[number, 1, 2, 3, number, 5])

    assert run(body) == run(twin_of(body))


@pytest.mark.parametrize("number", PYTHON_NUMBERS[::3], ids=repr)
def test_whole_number_folds_agree_over_python_numbers(strict, number):
    def run(lam):
        return outcome(strict, f"payload reduce ({lam})", payload=[1, 2, 3, number, 5])

    body = "(x, acc = 0) -> acc + ((x * 2) mod 7)"
    assert run(body) == run(twin_of(body))


def test_whole_number_bodies_deep_in_a_recursion_agree(strict):
    # Deep enough that the guards of each level count the text they read.
    header = "output application/json\nfun f(n) = if (n <= 0) 0 else f(n - 1) + (n * 2) mod 7\n"
    planned = outcome(strict, "[90, 91, 92] map (n) -> f(n) + (n * 3) mod 5", header)
    assert planned == outcome(strict, "[90, 91, 92] map (n) -> [f(n) + (n * 3) mod 5][0]", header)
    assert planned[0] == "ok"


# A lambda in a header function is met at every call: its plan is kept and
# taken again, from the first item on, where the scope answers alike. Each
# script runs as written and with every call site of `f` given its own copy
# of it (the same text elsewhere, whose plan is never taken for another).
REUSED = [
    # A name the caller's scope binds, or not, decides what the call reads.
    ("fun g(x) = x + 1\nfun f(xs) = xs map g($)\n",
     "{a: f([1, 2, 3]), b: do {\n  var g = (x) -> x * 10\n  ---\n  f([1, 2, 3])\n}, c: f([4, 5, 6])}"),
    ("fun f(xs) = xs map upper($)\n",
     '{a: f(["a", "b", "c"]), b: do {\n  var upper = (s) -> "U" ++ s\n  ---\n  f(["a", "b", "c"])\n}}'),
    ("fun f(xs) = xs map ($ + k)\nvar k = 1\n",
     "{a: f([1, 2, 3]), b: do {\n  var k = 10\n  ---\n  f([1, 2, 3])\n}, c: f([1, 2, 3])}"),
    ("fun f(xs) = xs map ($ as T)\ntype T = String\n",
     "{a: f([1, 2, 3]), b: do {\n  type T = Number\n  ---\n  f([1, 2, 3])\n}}"),
]


def with_copies(header, body):
    """The header with a copy of `f` per call site, and the body calling
    `f` itself or, with `copies`, each site its own."""
    sites = len(re.findall(r"\bf\(", body))
    definition = next(line for line in header.splitlines() if line.startswith("fun f("))
    header += "".join(definition.replace("fun f(", f"fun f{n}(", 1) + "\n" for n in range(sites))
    names = iter(range(sites))
    return header, body, re.sub(r"\bf\(", lambda _: f"f{next(names)}(", body)


@pytest.mark.parametrize("header, body", REUSED)
def test_kept_plans_are_taken_only_where_the_scope_answers_alike(strict, header, body):
    header, shared, copied = with_copies("output application/json\n" + header, body)
    plain = outcome(strict, shared, header)
    assert plain == outcome(strict, copied, header)
    assert plain[0] == "ok"


@pytest.mark.parametrize("header, body", REUSED)
def test_kept_plans_count_what_evaluation_counts(header, body):
    header, shared, copied = with_copies(header, body)
    assert (smallest_cap(f"%dw 2.0\n{header}---\nsizeOf([{shared}])")
            == smallest_cap(f"%dw 2.0\n{header}---\nsizeOf([{copied}])"))


def test_recursions_take_their_kept_plans_at_every_level(strict):
    header = ("output application/json\n"
              "fun t(n) = n.v + sum(n.c map t($))\n"
              "fun d(n) = if (isEmpty(n.c)) 1 else 1 + max(n.c map d($))\n"
              'fun p(n, s) = [s ++ n.k] ++ flatten(n.c map p($, s ++ n.k ++ "/"))\n')
    tree = ('{v: 1, k: "a", c: [{v: 2, k: "b", c: [{v: 3, k: "c", c: []}, {v: 4, k: 5, c: []}]}, '
            '{v: 5, k: "d", c: [{v: 6, k: "e", c: []}]}]}')
    assert outcome(strict, f"{{t: t({tree}), d: d({tree}), p: p({tree}, \"\")}}", header) == (
        "ok", '{"t":21,"d":3,"p":["a","a/b","a/b/c","a/b/5","a/d","a/d/e"]}')


# A lambda inside a body, met over a few items per record, compiles once the
# run has met it often enough, and later records take its kept plan. Each
# case is (outer body with {inner}, inner lambda, its twin that no plan takes).
INNER_LAMBDAS = [
    ("(r) -> r.tags map ({inner})", "upper($)", "[upper($)][0]"),
    ("(r) -> [r.qty, r.id] map ({inner})", "$ * 2", "[$ * 2][0]"),
    ("(r) -> [r.qty] map ({inner})", "(q) -> q + r.id", "(q) -> [q + r.id][0]"),
    ("(r) -> [r.first, r.last] filter ({inner})", "$ != null", "[$ != null][0]"),
    ("(r) -> [r.first] map ({inner})", "(s, i) -> s ++ i", "(s, i) -> [s ++ i][0]"),
    ("(r) -> [r.price] map ({inner})", "(p) -> p as String {format: '0.0'}",
     "(p) -> [p as String {format: '0.0'}][0]"),
    # The call's own names, its index among them, read by the inner lambda.
    ("(r, i) -> [r.qty, r.id] map ({inner})", "$ + i", "[$ + i][0]"),
    ("(r) -> do {\n  var t = r.id\n  ---\n  [r.qty] map ({inner})\n}", "$ * t", "[$ * t][0]"),
    # Other lambda words, and a function named alone.
    ("(r) -> [r.qty, r.price] orderBy ({inner})", "-$", "[-$][0]"),
    ("(r) -> [r.first, r.last] groupBy ({inner})", "sizeOf($)", "[sizeOf($)][0]"),
    ("(r) -> {a: r.qty, b: r.id} mapObject ({inner})", "(v, k) -> {(k): v + 1}",
     "(v, k) -> [{(k): v + 1}][0]"),
    ("(r) -> [r.qty, r.id] reduce ({inner})", "(x, a = 0) -> a + x", "(x, a = 0) -> [a + x][0]"),
    ("(r) -> ([r.first] map {inner}) joinBy \"-\"", "upper", "(s) -> [upper(s)][0]"),
]


def many_records(subject):
    return f"flatten([{subject}, {subject}, {subject}, {subject}])"


# A lambda word's lambda that names nothing its call binds runs in the run's
# scope, without the call's names bound; one that may read them, directly or
# through a function that sees its caller's names, runs where they are bound.
# Each case is (header, outer body with {inner}, inner lambda, its twin).
CALL_NAMES_READ = [
    ("fun tag(s) = s ++ r.last\n", "(r) -> [r.first] map ({inner})", "tag($)", "[tag($)][0]"),
    ("fun tag(s) = s ++ r.last\n", "(r) -> [r.first] map {inner}", "tag", "(s) -> [tag(s)][0]"),
    ("", "(r) -> [r.first] map ({inner})", 'upper($) ++ "$(r.id)"', '[upper($) ++ "$(r.id)"][0]'),
    ("", "(r) -> do {\n  var g = (s) -> s ++ r.last\n  ---\n  [r.first] map ({inner})\n}",
     "g($)", "[g($)][0]"),
    ("var g = (s) -> upper(s)\n", "(r) -> [r.first, r.last] map ({inner})", "g($)", "[g($)][0]"),
    ("", "(r, i) -> [r.first] map ({inner})", "(s) -> s ++ $$ ++ i", "(s) -> [s ++ $$ ++ i][0]"),
    ("", "(r) -> [r.qty] map ({inner})", "upper($)", "[upper($)][0]"),
]


@pytest.mark.parametrize("subject", RECORDS.values(), ids=RECORDS.keys())
@pytest.mark.parametrize("header, outer, inner, twin", CALL_NAMES_READ)
def test_lambdas_reading_the_call_names_agree_with_evaluation(strict, header, outer, inner, twin,
                                                              subject):
    planned = outer.replace("{inner}", inner)
    evaluated = twin_of(outer.replace("{inner}", twin))
    records = many_records(subject)
    head = "output application/json\n" + header
    assert outcome(strict, f"{records} map ({planned})", head) == outcome(
        strict, f"{records} map ({evaluated})", head)


def test_a_lambda_in_the_run_scope_counts_as_one_bound_to_the_call():
    # Alike but for the letter in the text: "r" names the call's argument.
    def cap(letter):
        lam = f'(r) -> r.tags map (upper($) ++ "{letter}")'
        return smallest_cap(f"%dw 2.0\n---\n{many_records(RECORDS['records'])} map ({lam})")

    assert cap("s") == cap("r")


@pytest.mark.parametrize("subject", RECORDS.values(), ids=RECORDS.keys())
@pytest.mark.parametrize("outer, inner, twin", INNER_LAMBDAS)
def test_inner_lambdas_of_short_calls_agree_with_evaluation(strict, outer, inner, twin, subject):
    planned = outer.replace("{inner}", inner)
    evaluated = twin_of(outer.replace("{inner}", twin))
    records = many_records(subject)
    assert outcome(strict, f"{records} map ({planned})") == outcome(strict, f"{records} map ({evaluated})")


# Walks of a tree by header functions recursing through lambda words: every
# level takes the kept plan of the inner lambda, most calls meet a leaf's
# empty array, and the kept plan compiled at a leaf (where `d` took its
# first branch only) is compiled again once the other branch is known. The
# twin wraps every inner lambda's body so that nothing compiles.
TREE_WALKS = """\
fun t(n) = n.v + sum(n.c map {L}t($){R})
fun d(n) = if (isEmpty(n.c)) 1 else 1 + max(n.c map {L}d($){R})
fun p(n, s) = do {{
  var here = s ++ "/" ++ n.k
  ---
  [here] ++ flatten(n.c map {L}p($, here){R})
}}
fun q(n) = (n - "c") ++ {{c: n.c filter {L}(($.v mod 3) != 0){R} map {L}q($){R}}}
fun f(n) = [n.k] ++ (n.c flatMap {L}f($){R})
"""
TREE_WALK_BODY = '{t: t(x), d: d(x), p: p(x, ""), q: q(x), f: f(x)}'


def make_tree(width, levels):
    serial = 0

    def node(level):
        nonlocal serial
        serial += 1
        here = {"v": serial % 7, "k": f"n{serial}", "c": []}
        if level < levels:
            here["c"] = [node(level + 1) for _ in range(width)]
        return here

    return node(0)


def tree_literal(n):
    children = ", ".join(tree_literal(c) for c in n["c"])
    return f'{{v: {n["v"]}, k: "{n["k"]}", c: [{children}]}}'


def tree_walk_script(trees, twin):
    header = TREE_WALKS.format(L="[", R="][0]") if twin else TREE_WALKS.format(L="", R="")
    body = f"[{', '.join(tree_literal(t) for t in trees)}] map (x) -> {TREE_WALK_BODY}"
    return header, body


def inner_lambda_calls_plain(n):
    # t, d, p and f call their lambda once per child, at every node.
    return 4 * len(n["c"]) + sum(inner_lambda_calls_plain(c) for c in n["c"])


def q_calls(n):
    # q filters every child, and maps (and descends into) the kept ones.
    kept = [c for c in n["c"] if c["v"] % 3 != 0]
    return len(n["c"]) + len(kept) + sum(q_calls(c) for c in kept)


def walk_calls(n):
    return inner_lambda_calls_plain(n) + q_calls(n)


@pytest.mark.parametrize("width, levels", [(2, 3), (3, 3), (4, 2), (1, 6)])
def test_tree_walks_agree_with_evaluation(strict, width, levels):
    trees = [make_tree(width, levels) for _ in range(3)]
    planned = outcome(strict, *reversed(tree_walk_script(trees, twin=False)))
    assert planned[0] == "ok"
    assert planned == outcome(strict, *reversed(tree_walk_script(trees, twin=True)))


@pytest.mark.parametrize("width, levels", [(2, 3), (3, 3)])
def test_tree_walks_count_what_evaluation_counts(width, levels):
    # A twin's item costs what it costs in a flat map over a header function.
    items = ", ".join(f'{{v: {i}, k: "n{i}", c: []}}' for i in range(10))
    flat = "%dw 2.0\nfun g(n) = n.v\n---\n"
    per_call = (smallest_cap(flat + f"[{items}] map [g($)][0]")
                - smallest_cap(flat + f"[{items}] map g($)")) // 10
    trees = [make_tree(width, levels) for _ in range(2)]

    def cap(twin):
        header, body = tree_walk_script(trees, twin)
        return smallest_cap(f"%dw 2.0\n{header}---\nsizeOf({body})")

    calls = sum(walk_calls(t) for t in trees)
    assert cap(True) - cap(False) == per_call * calls


@pytest.mark.parametrize("inner", ["f($ - 1)", "[f($ - 1)][0]"])
def test_recursion_through_a_lambda_word_ends_with_the_depth_error(strict, inner):
    header = f"output application/json\nfun f(n) = if (n <= 0) [] else [n] ++ flatten([n] map {inner})\n"
    assert outcome(strict, "sizeOf(f(60))", header) == ("ok", "60")
    kind, _, message = outcome(strict, "sizeOf(f(100000))", header)
    assert kind == "error" and "nested too deeply" in message


# Recursions whose inner lambdas read names bound on the way down: a var of
# a do block, a parameter of the function or of an enclosing lambda (each
# hiding an outer one of the same name), an index, a header var, and names
# a frame on the way rebinds so that the kept plan of the lambda must not
# be taken there. Each runs as written and with every inner lambda's body
# wrapped, so that nothing compiles.
NAMES_ON_THE_WAY = [
    ("fun p(n, s) = do {{\n  var here = s ++ \"/\" ++ n.k\n  var s = here ++ \"!\"\n  ---\n"
     "  [s] ++ flatten(n.c map {L}p($, here){R}) ++ (n.c map ({L}s ++ $.k{R}))\n}}\n",
     'p(x, "")'),
    ("fun w(n) = n.c map (n) -> {L}{{k: n.k, kids: w(n)}}{R}\n", "w(x)"),
    ("fun g(n) = flatten(n.c map (c) -> {L}[c.v + n.v] ++ (c.c map (d) -> {L}d.v * c.v - n.v{R})"
     " ++ g(c){R})\n", "g(x)"),
    ("fun i(n) = sum(n.c map (c, j) -> {L}j * c.v + i(c) + $${R})\n", "i(x)"),
    ("var bump = 3\nfun t(n) = n.v + bump + sum(n.c map {L}t($) + bump{R})\n", "t(x)"),
    ("fun v(n) = n.c map ({L}upper($.k) ++ sizeOf(v($)){R})\n",
     '{a: v(x), b: [(s) -> "L" ++ s] map (upper) -> v(x), '
     'c: do {\n  var upper = (s) -> "U" ++ s\n  ---\n  v(x)\n}, d: v(x)}'),
    ("fun h(n, sizeOf) = n.c map ({L}sizeOf ++ h($, n.k){R})\n", '{a: h(x, "s"), b: h(x, 1)}'),
    # `u` binds `upper` in a frame of its own over the walk `v` makes.
    ('fun v(n) = n.c map ({L}{{k: upper($.k), kids: v($)}}{R})\nfun u(c, upper) = v(c)\n',
     '{a: v(x), b: ([{v: 0, k: "z", c: []}] ++ x.c ++ x.c) map (c) -> u(c, (s) -> "U" ++ s)}'),
    ("fun e(n) = n.c map {L}if (n.v > 5) fail(\"deep \" ++ n.k) else e($){R}\n", "e(x)"),
]


@pytest.mark.parametrize("header, body", NAMES_ON_THE_WAY)
def test_recursions_read_the_names_bound_on_the_way(strict, header, body):
    tree = tree_literal(make_tree(3, 3))
    script = f"do {{\n  var x = {tree}\n  ---\n  {body}\n}}"
    planned = outcome(strict, script, "output application/json\n" + header.format(L="", R=""))
    assert planned == outcome(strict, script, "output application/json\n" + header.format(L="[", R="][0]"))


# The objects a compiled map body makes share blocks of memory: each must
# stay whole whatever else of the run is let go, kept alone, taken apart,
# or built on in place after the map.
MADE_OBJECTS = [
    ("(xs map {a: $.a, o: {b: $.b}})[-2]", lambda rs: {"a": rs[-2]["a"], "o": {"b": rs[-2]["b"]}}),
    ("(xs map (r) -> {a: r.a, o: {b: r.b ++ \"!\"}})[-2]",
     lambda rs: {"a": rs[-2]["a"], "o": {"b": rs[-2]["b"] + "!"}}),
    ("(xs map (r) -> {n: try(() -> r.b as Number) orElse r.a, c: r.c default 0}) filter ($.n > 690)",
     lambda rs: [{"n": r["a"], "c": r.get("c", 0)} for r in rs if r["a"] > 690]),
    ("(xs map {a: $.a, o: {b: $.b}}) filter (($.a mod 97) == 0)",
     lambda rs: [{"a": r["a"], "o": {"b": r["b"]}} for r in rs if r["a"] % 97 == 0]),
    ("(xs map {a: $.a}) reduce ((x, acc = {}) -> acc ++ {(x.a as String): x.a})",
     lambda rs: {str(r["a"]): r["a"] for r in rs}),
    ("(xs map {a: $.a, b: $.b}) map ($ - \"a\" ++ {c: 1})", lambda rs: [{"b": r["b"], "c": 1} for r in rs]),
    ("((xs map {a: $.a, b: $.b}) groupBy ($.a mod 3))[\"1\"][-1]",
     lambda rs: [{"a": r["a"], "b": r["b"]} for r in rs if r["a"] % 3 == 1][-1]),
]


@pytest.mark.parametrize("script, expected", MADE_OBJECTS)
def test_objects_made_per_item_stay_whole(strict, script, expected):
    records = [{"a": i, "b": f"t{i}"} | ({"c": i} if i % 3 else {}) for i in range(700)]
    got = strict.execute(f"%dw 2.0\nvar xs = payload\n---\n{script}", records)
    assert got == expected(records)
