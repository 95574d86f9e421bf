"""Lookups through a table in compiled bodies: `byId[o.customerId as String][0].name`
read step by step where each value lies, and a lookup written twice in one
object read once. Each body runs over orders chosen where such a road could go
wrong (missing and odd keys, repeated keys, XML elements, metadata, failing
steps) and as its twin `[BODY][0]`, which no plan takes: results, errors and
the smallest `max_values` under which the run ends (the twin's own items
aside) agree."""

import pytest

from evaluation import smallest_cap
from test_lambda_plans import assert_agrees, outcome, twin_of

XML_CUSTOMER = 'read("<c><id>7</id><name>xe</name><tier>X</tier></c>", "application/xml").c'

CUSTOMERS = ('[{id: 1, name: "ann", tier: "A", first: {name: "an"}, tags: ["a", "b"]}, '
             '{id: 2, name: "bo", name: "b2", tier: "B"}, '
             '{id: 3, name: "cy" as String {class: "c"}, tier: null}, '
             '{id: 4, name: {given: "di"}, tier: |2020-01-02|}, '
             '{id: 4, name: "dd", tier: "D"}, '
             f'{XML_CUSTOMER}, '
             '{id: "x", name: [1, 2], tier: "X"}]')

ORDERS = ('[{id: 10, customerId: 1, n: 0, key: "id", tags: ["p", "q"]}, '
          '{id: 11, customerId: 99, n: -1, key: "n", tags: []}, '
          '{id: 12, customerId: 2, n: 1, key: "customerId", tags: ["r"]}, '
          '{id: 13, customerId: "3", n: 2, key: "missing", tags: ["s", "t", "u"]}, '
          '{id: 14, customerId: 4, n: 1, key: "tags", tags: ["v"]}, '
          '{id: 15, customerId: 7, n: 0, key: "id", tags: ["w"]}, '
          '{id: 17, customerId: "x", n: -2, key: "n", tags: ["y", "z"]}]')
# Orders whose steps fail part way: a null key, a fraction, a list for a key.
FAILING = ORDERS[:-1] + (', {id: 18, customerId: 1, n: 1.5, key: 1, tags: null}, '
                         '{id: 19, customerId: null, n: 0, key: "id", tags: ["a"]}]')

# Repeated elements, an attribute and namespaced keys, read by index.
XML_DOC = ('read("<r xmlns:p=\'u\'><c>1</c><c>2</c><p:n>3</p:n><d a=\'4\'>x</d></r>", '
           '"application/xml").r')

HEADER = f"output application/json\nvar byId = {CUSTOMERS} groupBy $.id\nvar doc = {XML_DOC}\n"

BODIES = [
    # The everyday join, entry by entry and whole.
    '(o) -> byId[o.customerId as String][0].name default "unknown"',
    '(o) -> {id: o.id, customer: byId[o.customerId as String][0].name default "unknown", '
    'tier: byId[o.customerId as String][0].tier default "none", total: o.n}',
    "(o) -> byId[o.customerId as String]",
    "(o) -> byId[o.customerId as String][-1].tier",
    "(o) -> byId[o.customerId as String][o.n].name",
    "(o) -> byId[o.customerId as String][0].first.name",
    "(o) -> byId[o.customerId as String][0].name[0]",
    "(o) -> byId[o.customerId as String][0].tags[o.n]",
    # Steps the road hands back to the selectors: modifiers, gatherings, odd indexes.
    "(o) -> byId[o.customerId as String][0].name?",
    "(o) -> byId[o.customerId as String][0].name!",
    "(o) -> byId[o.customerId as String][0].*name",
    "(o) -> byId[o.customerId as String][0].@",
    "(o) -> byId[o.customerId][0].name",
    "(o) -> byId[o.customerId as String][0][o.key]",
    "(o) -> byId[o.tags][0]",
    "(o) -> byId[o.customerId as String][0].name.given",
    '(o) -> byId[o.customerId as String][0]["name"]',
    '(o) -> [doc["c"], doc["n"], doc["d"], doc[o.key], doc["p:n"]]',
    '(o) -> {a: doc["c"], b: doc["c"], n: doc["n"]}',
    # Bases that are arguments, read while the index reads the same argument.
    "(o) -> o.tags[o.n]",
    "(o) -> o[o.key]",
    "(o) -> {a: o.tags[o.n], b: o.tags, c: o[o.key]}",
    "(o) -> o.tags[0] default o.id",
    # The same lookup twice, beside and inside other entries.
    '(o) -> {a: byId[o.customerId as String][0].name, b: byId[o.customerId as String][0].tier}',
    '(o) -> {a: byId[o.customerId as String][0], b: byId[o.customerId as String][0].name}',
    '(o) -> {a: byId[o.customerId as String][0].name!, b: byId[o.customerId as String][0].tier}',
    '(o) -> {(a: byId[o.customerId as String][0].name) if o.n == 0, '
    'b: byId[o.customerId as String][0].tier default "none"}',
    '(o) -> {a: byId[o.customerId as String][0] ++ {x: 1}, b: byId[o.customerId as String][0]}',
    '(o) -> {a: byId[o.customerId as String][o.n], b: byId[o.customerId as String][o.n].name}',
]


@pytest.mark.parametrize("orders", [ORDERS, FAILING], ids=["orders", "failing"])
@pytest.mark.parametrize("body", BODIES)
def test_lookups_agree_with_evaluation(strict, body, orders):
    assert_agrees(strict, lambda lam: f"{orders} map ({lam})", body, HEADER)


@pytest.mark.parametrize("body", [b for b in BODIES if "!" not in b and "o.tags]" not in b])
def test_lookups_count_what_evaluation_counts(body):
    header = "%dw 2.0\n" + HEADER.replace("output application/json\n", "") + "---\n"
    reference = "(o) -> do { --- o.id }"

    def cap(lam):
        return smallest_cap(f"{header}sizeOf({ORDERS} map ({lam}))")

    assert cap(twin_of(body)) - cap(body) == cap(twin_of(reference)) - cap(reference)


def test_a_lookup_over_many_orders_agrees_with_plain_python(strict):
    customers = [{"id": i, "name": f"c{i}", "tier": "ABC"[i % 3]} for i in range(50)]
    orders = [{"id": i, "customerId": (i * 7) % 60, "amount": i} for i in range(300)]
    script = ("%dw 2.0\nvar byId = payload.customers groupBy $.id\n---\n"
              "payload.orders map (o) -> {id: o.id, "
              'customer: byId[o.customerId as String][0].name default "unknown", '
              'tier: byId[o.customerId as String][0].tier default "none", total: o.amount}')
    by_id = {c["id"]: c for c in customers}
    expected = [{"id": o["id"], "customer": by_id.get(o["customerId"], {}).get("name", "unknown"),
                 "tier": by_id.get(o["customerId"], {}).get("tier", "none"), "total": o["amount"]}
                for o in orders]
    assert strict.execute(script, {"customers": customers, "orders": orders}) == expected


@pytest.mark.parametrize("levels", [0, 30, 150, 100000])
def test_lookups_read_again_deep_in_a_recursion_agree(strict, levels):
    # Deep enough that texts count toward their bound, then past the depth bound.
    body = ('(o) -> {a: byId[o.customerId as String][0].name, '
            'b: byId[o.customerId as String][0].tier default "none"}')

    def run(lam):
        header = HEADER + f"fun walk(n) = if (n <= 0) {ORDERS} map ({lam}) else walk(n - 1)\n"
        return outcome(strict, f"walk({levels})", header)

    planned = run(body)
    assert planned == run(twin_of(body))
    assert (planned[0] == "ok") == (levels < 1000)


@pytest.mark.parametrize("body", [
    "(x, acc = [0]) -> acc ++ [acc[sizeOf(acc ++ [x]) - 2]]",
    "(x, acc = {t: [0]}) -> {t: acc.t ++ [acc.t[sizeOf(acc.t ++ [x]) - 2]]}",
    "(x, acc = {t: [0]}) -> {t: [acc.t[sizeOf(acc.t ++ [x]) - 2], x]}",
    "(x, acc = {t: [0], k: 0}) -> {t: acc.t, k: acc.t[acc.k] default x}",
])
def test_an_index_that_builds_on_its_base_sees_the_base_as_it_was(strict, body):
    # The index takes the accumulator over and grows it in place: the base
    # it indexes was read before, whole.
    assert_agrees(strict, lambda lam: f"(1 to 6) reduce ({lam})", body)


# Operands of a plain `as String`: numbers as written and as computed, and
# values a Number road must leave to the coercion (metadata, dates, texts).
AS_STRING_ITEMS = ('[1, 1.50, 1e3, -0, 0.1 + 0.2, 12345678901234567890, 4 as Number {class: "c"}, '
                   '"7", "x" as String {class: "s"}, true, null, |2020-01-02|, |PT1H|]')
AS_STRING_FAILING = ['[1, {a: 1}, 2]', '[1, [2], 3]', '[(x) -> x]']


@pytest.mark.parametrize("items", [AS_STRING_ITEMS, *AS_STRING_FAILING])
@pytest.mark.parametrize("body", [
    "(v) -> v as String",
    "(v) -> {s: v as String, v: v}",
    "(v, i) -> [i as String, (v as String) ++ \"!\"]",
    "(v) -> byId[v as String][0].name default (v as String)",
    "(v) -> {a: byId[v as String][0].name, b: byId[v as String][0].tier}",
])
def test_a_plain_as_string_agrees_with_evaluation(strict, body, items):
    assert_agrees(strict, lambda lam: f"{items} map ({lam})", body, HEADER)


@pytest.mark.parametrize("body", ["(v) -> v as String", "(v) -> {s: v as String, v: v}",
                                  "(v) -> byId[v as String][0].name default (v as String)"])
def test_a_plain_as_string_counts_what_evaluation_counts(body):
    header = "%dw 2.0\n" + HEADER.replace("output application/json\n", "") + "---\n"
    reference = "(v) -> do { --- v }"

    def cap(lam):
        # Null as a table's index fails: counted over the rest.
        items = AS_STRING_ITEMS.replace(" null,", "")
        return smallest_cap(f"{header}sizeOf({items} map ({lam}))")

    assert cap(twin_of(body)) - cap(body) == cap(twin_of(reference)) - cap(reference)
