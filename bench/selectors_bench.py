"""Selector paths through execute() against json.dumps of the same payload, in one process.

Prints ratios; not a test. Run after `pip install .` or with PYTHONPATH set to
a staged build (build/python).
"""

import json

from lorvex import NativeDataWeaveRuntime
from timing import best_of

ITEMS = 100_000
ORDERS = 16_000


def make_items():
    return {
        "items": [{"id": i, "name": f"item {i}", "price": (i % 100) + 0.25} for i in range(ITEMS)]
    }


def make_document():
    """Orders with customers and lines, every level carrying an "id"."""
    return {
        "orders": [
            {
                "id": o,
                "customer": {"id": o % 977, "email": f"customer{o}@example.com"},
                "lines": [
                    {
                        "id": line,
                        "quantity": line + 1,
                        "product": {"id": f"P-{o * 7 + line}", "title": "A product with a reasonably long title"},
                    }
                    for line in range(5)
                ],
            }
            for o in range(ORDERS)
        ]
    }


def compare(runtime, label, script, payload):
    result = runtime.execute(script, payload)
    result = [] if result is None else result
    native = best_of(lambda: runtime.execute(script, payload))
    baseline = best_of(lambda: json.dumps(payload))
    print(f"{label:<22} {script:<22} {len(result):>7} results  execute {native * 1e3:8.1f} ms   "
          f"json.dumps {baseline * 1e3:8.1f} ms   ratio {native / baseline:.2f}")


def main():
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    items = make_items()
    compare(runtime, f"{ITEMS:,} items", "payload.items.*name", items)
    # The same call selecting nothing: what reading the payload in costs alone.
    compare(runtime, f"{ITEMS:,} items", "payload.none", items)
    document = make_document()
    print(f"document: {len(json.dumps(document)) / 1e6:.1f} MB of JSON text")
    compare(runtime, "~10 MB document", "payload..id", document)
    compare(runtime, "~10 MB document", "payload.none", document)


if __name__ == "__main__":
    main()
