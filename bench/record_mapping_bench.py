"""Everyday record mappings through execute() beside plain Python doing the
same work, in one process.

Prints, per shape, the engine's time, Python's and the ratio Python / engine
(above 1: the engine is faster); medians of 5. Not a test. Run with
PYTHONPATH set to a staged build (build/python) or after `pip install .`:

    PYTHONPATH=build/python python3 bench/record_mapping_bench.py [--records N]

Shapes:
- mapping: 300,000 records as JSON text in, a ten-entry record mapping,
  JSON text out (Python: json.loads, a loop, json.dumps);
- header function: the same body as a header function called per record;
- numeric map: sum(payload map ((x) -> (x * 2) mod 7)) over a million Python
  numbers, their conversion included (Python: the same sum in a loop);
- numeric reduce: the same sum written as a reduce.
"""

import argparse
import json

from lorvex import NativeDataWeaveRuntime
from timing import median_of

BODY = """{
  id: r.id,
  key: "K-" ++ (r.id as String) ++ "-" ++ upper(r.last),
  fullName: r.first ++ " " ++ r.last,
  initials: upper(r.first[0]) ++ upper(r.last[0]),
  total: r.qty * r.price,
  taxed: (r.qty * r.price) * 1.2 + 0.5,
  band: if (r.qty > 5) "big" else if (r.qty > 2) "mid" else "small",
  even: (r.id mod 2) == 0,
  label: "#" ++ (r.id as String) ++ ": " ++ r.first ++ " x" ++ (r.qty as String),
  flags: [r.qty > 1, r.qty > 3, r.qty > 7]
}"""

MAPPING = "%dw 2.0\noutput application/json\n---\npayload map (r) -> " + BODY
HEADER_FUNCTION = ("%dw 2.0\noutput application/json\nfun toRow(r) = " + BODY +
                   "\n---\npayload map (r) -> toRow(r)")
NUMERIC_MAP = "sum(payload map ((x) -> (x * 2) mod 7))"
NUMERIC_REDUCE = "payload reduce ((x, acc = 0) -> acc + ((x * 2) mod 7))"


def make_records(count):
    return [{"id": i, "first": f"ann{i % 97}", "last": f"lee{i % 89}", "qty": i % 11,
             "price": (i % 50) + 0.5} for i in range(count)]


def python_row(r):
    total = r["qty"] * r["price"]
    qty = r["qty"]
    return {
        "id": r["id"],
        "key": "K-" + str(r["id"]) + "-" + r["last"].upper(),
        "fullName": r["first"] + " " + r["last"],
        "initials": r["first"][0].upper() + r["last"][0].upper(),
        "total": total,
        "taxed": total * 1.2 + 0.5,
        "band": "big" if qty > 5 else "mid" if qty > 2 else "small",
        "even": r["id"] % 2 == 0,
        "label": "#" + str(r["id"]) + ": " + r["first"] + " x" + str(qty),
        "flags": [qty > 1, qty > 3, qty > 7],
    }


def python_mapping(text):
    return json.dumps([python_row(r) for r in json.loads(text)], separators=(",", ":"))


def python_numeric(numbers):
    total = 0
    for x in numbers:
        total += (x * 2) % 7
    return total


def report(label, engine, python):
    print(f"{label:<16} engine {engine * 1e3:8.1f} ms   python {python * 1e3:8.1f} ms   "
          f"python/engine {python / engine:5.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--records", type=int, default=300_000)
    parser.add_argument("--numbers", type=int, default=1_000_000)
    args = parser.parse_args()
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)

    text = json.dumps(make_records(args.records))
    # Same values as Python's (the engine writes 1.0 where Python writes 1.0 too).
    assert json.loads(runtime.execute(MAPPING, text, payload_format="json")) == json.loads(
        python_mapping(text))
    assert runtime.execute(HEADER_FUNCTION, text, payload_format="json") == runtime.execute(
        MAPPING, text, payload_format="json")
    python = median_of(lambda: python_mapping(text))
    report("mapping", median_of(lambda: runtime.execute(MAPPING, text, payload_format="json")), python)
    report("header function",
           median_of(lambda: runtime.execute(HEADER_FUNCTION, text, payload_format="json")), python)

    numbers = list(range(args.numbers))
    assert runtime.execute(NUMERIC_MAP, numbers) == python_numeric(numbers)
    assert runtime.execute(NUMERIC_REDUCE, numbers) == python_numeric(numbers)
    python = median_of(lambda: python_numeric(numbers))
    report("numeric map", median_of(lambda: runtime.execute(NUMERIC_MAP, numbers)), python)
    report("numeric reduce", median_of(lambda: runtime.execute(NUMERIC_REDUCE, numbers)), python)


if __name__ == "__main__":
    main()
