"""Everyday jobs made of calls, selections and dates, against plain Python doing
the same work, in one process.

Prints ratios; not a test. Run with PYTHONPATH set to a staged build
(build/python) or after `pip install .`:

    PYTHONPATH=build/python python3 bench/jobs_calls_bench.py [--only NAME] [--records N]

Each job runs on generated data of about 100,000 records. Both sides read the
input (JSON, CSV, Markdown or XML text, or Python objects holding datetimes)
and hand back what a caller gets (Python objects, or the output text); the
ratio is plain-Python time / engine time, each the best of 7 (the least disturbed by other work on the machine). Before timing, the
two answers are compared, and a job whose answers differ says so.
"""

import argparse
import csv
import datetime
import io
import json
import random
import xml.etree.ElementTree as ET
from collections import defaultdict

from lorvex import NativeDataWeaveRuntime
from timing import best_of, compare_jobs

HEAD = "%dw 2.0\n"


def dumps(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


# --- tree walk ---------------------------------------------------------------

def make_forest(records):
    """Trees of 105 nodes (widths 4, 5, 4 below the root) until `records` nodes."""
    rng = random.Random(1)
    widths = (4, 5, 4)
    serial = 0

    def node(level):
        nonlocal serial
        serial += 1
        width = widths[level] if level < len(widths) else 0
        return {"name": f"n{serial}", "value": rng.randrange(100), "children": [node(level + 1) for _ in range(width)]}

    forest = []
    while serial < records:
        forest.append(node(0))
    return forest


TREE_SCRIPT = HEAD + """\
fun total(n) = n.value + sum(n.children map total($))
fun depth(n) = if (isEmpty(n.children)) 1 else 1 + max(n.children map depth($))
fun paths(n, p) = do {
  var here = p ++ "/" ++ n.name
  ---
  [here] ++ flatten(n.children map paths($, here))
}
fun prune(n) = (n - "children") ++ {children: n.children filter (($.value mod 3) != 0) map prune($)}
---
payload map (t) -> {total: total(t), depth: depth(t), paths: paths(t, ""), pruned: prune(t)}
"""


def py_tree(forest):
    def total(n):
        return n["value"] + sum(total(c) for c in n["children"])

    def depth(n):
        return 1 if not n["children"] else 1 + max(depth(c) for c in n["children"])

    def paths(n, p, out):
        here = p + "/" + n["name"]
        out.append(here)
        for c in n["children"]:
            paths(c, here, out)
        return out

    def prune(n):
        kept = {k: v for k, v in n.items() if k != "children"}
        kept["children"] = [prune(c) for c in n["children"] if c["value"] % 3 != 0]
        return kept

    return [{"total": total(t), "depth": depth(t), "paths": paths(t, "", []), "pruned": prune(t)} for t in forest]


# --- leftJoin ----------------------------------------------------------------

def make_orders(orders, customers):
    rng = random.Random(2)
    return {
        "orders": [{"id": i, "customerId": rng.randrange(int(customers * 1.1)), "amount": rng.randrange(1, 1000)}
                   for i in range(orders)],
        "customers": [{"id": c, "name": f"customer {c}", "tier": ("gold", "silver", "bronze")[c % 3]}
                      for c in range(customers)],
    }


JOIN_SCRIPT = HEAD + """\
import * from dw::core::Arrays
---
leftJoin(payload.orders, payload.customers, (o) -> o.customerId, (c) -> c.id)
  map (p) -> {id: p.l.id, amount: p.l.amount, name: p.r.name default "unknown"}
"""


def py_join(data):
    by_id = defaultdict(list)
    for c in data["customers"]:
        by_id[c["id"]].append(c)
    out = []
    for o in data["orders"]:
        matches = by_id.get(o["customerId"])
        if matches:
            out.extend({"id": o["id"], "amount": o["amount"], "name": c["name"]} for c in matches)
        else:
            out.append({"id": o["id"], "amount": o["amount"], "name": "unknown"})
    return out


# --- pagination --------------------------------------------------------------

def make_rows(records):
    rng = random.Random(3)
    return [{"id": i, "value": 3 * rng.randrange(1000)} for i in range(records)]


PAGE_SCRIPT = HEAD + """\
import * from dw::core::Arrays
var xs = payload map $.value
var n = sizeOf(xs)
---
{
  first: payload[0 to 9],
  last: payload[-10 to -1],
  window: slice(payload, 500, 600),
  pages: (payload divideBy 100) map (page, i) -> {page: i, from: page[0].id, total: sum(page map $.value)},
  moving: (0 to n - 3) map (i) -> avg(xs[i to i + 2])
}
"""


def py_pages(rows):
    xs = [r["value"] for r in rows]
    pages = [rows[i:i + 100] for i in range(0, len(rows), 100)]
    return {
        "first": rows[0:10],
        "last": rows[-10:],
        "window": rows[500:600],
        "pages": [{"page": i, "from": p[0]["id"], "total": sum(r["value"] for r in p)} for i, p in enumerate(pages)],
        "moving": [sum(xs[i:i + 3]) / 3 for i in range(len(xs) - 2)],
    }


# --- date report -------------------------------------------------------------

def make_spans(records):
    rng = random.Random(4)
    base = datetime.datetime(2023, 1, 1)
    spans = []
    for i in range(records):
        start = base + datetime.timedelta(minutes=rng.randrange(2 * 365 * 24 * 60))
        spans.append({"id": i, "start": start, "end": start + datetime.timedelta(minutes=rng.randrange(1, 5000))})
    return spans


DATE_SCRIPT = HEAD + """\
import * from dw::core::Dates
---
{
  weeks: payload groupBy ((r) -> atBeginningOfWeek(r.start) as String {format: "yyyy-MM-dd"})
    mapObject ((rs, k) -> {(k): sizeOf(rs)}),
  hours: payload map (r) -> (r.end - r.start) as Number {unit: "hours"},
  monthEnds: payload map (r) -> atBeginningOfMonth(r.start as Date) + |P1M| - |P1D|,
  longest: (payload maxBy ((r) -> (r.end - r.start) as Number {unit: "seconds"})).id
}
"""


def py_dates(spans):
    weeks = defaultdict(int)
    for r in spans:
        day = r["start"].date()
        weeks[(day - datetime.timedelta(days=(day.weekday() + 1) % 7)).isoformat()] += 1

    def month_end(d):
        first = d.replace(day=1)
        following = (first.replace(month=first.month + 1) if first.month < 12
                     else first.replace(year=first.year + 1, month=1))
        return following - datetime.timedelta(days=1)

    longest = None
    for r in spans:
        seconds = int((r["end"] - r["start"]).total_seconds())
        if longest is None or seconds > longest[0]:
            longest = (seconds, r["id"])
    return {
        "weeks": dict(weeks),
        "hours": [int((r["end"] - r["start"]).total_seconds() // 3600) for r in spans],
        "monthEnds": [month_end(r["start"].date()) for r in spans],
        "longest": longest[1],
    }


# --- mergeWith fold ----------------------------------------------------------

def make_sales(records):
    rng = random.Random(5)
    return [{"cat": f"c{rng.randrange(60)}", "amount": rng.randrange(1, 500)} for _ in range(records)]


MERGE_SCRIPT = HEAD + """\
import * from dw::core::Objects
---
{
  merged: payload reduce ((r, acc = {}) -> mergeWith(acc, {(r.cat): (acc[r.cat] default 0) + r.amount})),
  rebuilt: payload reduce ((r, acc = {}) -> (acc - r.cat) ++ {(r.cat): (acc[r.cat] default 0) + r.amount})
}
"""


def py_merge(sales):
    merged, rebuilt = {}, {}
    for r in sales:
        total = merged.get(r["cat"], 0) + r["amount"]
        merged.pop(r["cat"], None)
        merged[r["cat"]] = total
    for r in sales:
        total = rebuilt.pop(r["cat"], 0) + r["amount"]
        rebuilt[r["cat"]] = total
    return {"merged": merged, "rebuilt": rebuilt}


# --- invoice summary ---------------------------------------------------------

def make_invoices(records):
    rng = random.Random(6)
    return [{"id": i, "customer": f"cust-{rng.randrange(5000)}",
             "lines": [{"qty": rng.randrange(1, 20), "price": rng.randrange(1, 40000) / 4}
                       for _ in range(rng.randrange(1, 4))]}
            for i in range(records)]


INVOICE_SCRIPT = HEAD + """\
fun money(n) = n as String {format: "#,##0.00"}
---
payload map (o) -> do {
  var subtotal = sum(o.lines map ($.qty * $.price))
  var tax = subtotal * 0.2
  ---
  {id: o.id, customer: o.customer, subtotal: money(subtotal), tax: money(tax), total: money(subtotal + tax)}
}
"""


def py_invoices(invoices):
    out = []
    for o in invoices:
        subtotal = sum(line["qty"] * line["price"] for line in o["lines"])
        tax = subtotal * 0.2
        out.append({"id": o["id"], "customer": o["customer"], "subtotal": f"{subtotal:,.2f}",
                    "tax": f"{tax:,.2f}", "total": f"{subtotal + tax:,.2f}"})
    return out


# --- CSV to grouped JSON -----------------------------------------------------

def make_csv(records):
    rng = random.Random(7)
    lines = ["id,name,city,amount"]
    lines += [f"{i},name {i},city{rng.randrange(40)},{rng.randrange(1, 10000)}" for i in range(records)]
    return "\n".join(lines) + "\n"


CSV_SCRIPT = HEAD + """\
output application/json
---
payload groupBy $.city mapObject ((rows, city) -> {(city): {count: sizeOf(rows), total: sum(rows map ($.amount as Number))}})
"""


def py_csv(text):
    groups = {}
    for row in csv.DictReader(io.StringIO(text)):
        g = groups.setdefault(row["city"], {"count": 0, "total": 0})
        g["count"] += 1
        g["total"] += int(row["amount"])
    return dumps(groups)


# --- Markdown to CSV ---------------------------------------------------------

def make_markdown(records):
    rng = random.Random(8)
    lines = ["| id | name | qty |", "|---|---|---|"]
    lines += [f"| {i} | item {rng.randrange(1000)} | {rng.randrange(100)} |" for i in range(records)]
    return "\n".join(lines) + "\n"


MD_SCRIPT = HEAD + """\
output application/csv
---
payload map {id: $.id, name: upper($.name), qty: $.qty}
"""


def py_markdown(text):
    lines = text.splitlines()
    header = [cell.strip() for cell in lines[0].strip().strip("|").split("|")]
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    for line in lines[2:]:
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        writer.writerow([cells[0], cells[1].upper(), cells[2]])
    return out.getvalue()


# --- namespaced XML to JSON --------------------------------------------------

def make_xml(records):
    rng = random.Random(9)
    items = "".join(f'<o:order id="{i}"><o:sku>s{rng.randrange(500)}</o:sku><o:qty>{rng.randrange(1, 9)}</o:qty>'
                    f'</o:order>' for i in range(records))
    return f'<o:orders xmlns:o="urn:orders">{items}</o:orders>'


XML_SCRIPT = HEAD + """\
output application/json
---
payload.orders.*order map {id: $.@id, sku: $.sku, qty: $.qty as Number}
"""


def py_xml(text):
    ns = {"o": "urn:orders"}
    root = ET.fromstring(text)
    return dumps([{"id": e.get("id"), "sku": e.find("o:sku", ns).text, "qty": int(e.find("o:qty", ns).text)}
                  for e in root.findall("o:order", ns)])


# --- running ---------------------------------------------------------------------

def jobs(records):
    """name, script, maker of the input, engine keywords, Python function of that input."""
    json_in = {"payload_format": "json"}
    return [
        ("tree walk", TREE_SCRIPT, lambda: dumps(make_forest(records)), json_in,
         lambda t: py_tree(json.loads(t))),
        ("leftJoin 10k x 1k", JOIN_SCRIPT, lambda: dumps(make_orders(10_000, 1_000)), json_in,
         lambda t: py_join(json.loads(t))),
        (f"leftJoin {records // 1000}k x {records // 10_000}k", JOIN_SCRIPT,
         lambda: dumps(make_orders(records, records // 10)), json_in, lambda t: py_join(json.loads(t))),
        ("pagination", PAGE_SCRIPT, lambda: dumps(make_rows(records)), json_in, lambda t: py_pages(json.loads(t))),
        ("date report", DATE_SCRIPT, lambda: make_spans(records), {}, py_dates),
        ("mergeWith fold", MERGE_SCRIPT, lambda: dumps(make_sales(records)), json_in,
         lambda t: py_merge(json.loads(t))),
        ("invoice summary", INVOICE_SCRIPT, lambda: dumps(make_invoices(records)), json_in,
         lambda t: py_invoices(json.loads(t))),
        ("CSV to grouped JSON", CSV_SCRIPT, lambda: make_csv(records), {"payload_format": "csv"}, py_csv),
        ("Markdown to CSV", MD_SCRIPT, lambda: make_markdown(records), {"payload_format": "md"}, py_markdown),
        ("namespaced XML to JSON", XML_SCRIPT, lambda: make_xml(records), {"payload_format": "xml"}, py_xml),
    ]


def same(engine, python):
    """Compares as a caller would read them: texts as the values they write."""
    if isinstance(engine, str) and isinstance(python, str):
        try:
            return json.loads(engine) == json.loads(python)
        except ValueError:
            return engine.replace("\r\n", "\n").strip() == python.strip()
    return engine == python


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", default="", help="run only the jobs whose name holds this text")
    parser.add_argument("--records", type=int, default=100_000)
    args = parser.parse_args()
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    print(f"jobs: about {args.records} records each, best of 7")

    def engine_run(script, keywords):
        return lambda data: runtime.execute(script, data, **keywords)

    compare_jobs(
        [(name, make, engine_run(script, keywords), py)
         for name, script, make, keywords, py in jobs(args.records)],
        only=args.only, measure=lambda fn: best_of(fn, repeat=7), same=same)


if __name__ == "__main__":
    main()
