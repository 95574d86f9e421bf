"""Python objects across the boundary, against the standard library's json round trip.

Prints ratios; not a test. Run after `pip install .` or with PYTHONPATH set to
a staged build (build/python).
"""

import gc
import json

from lorvex import NativeDataWeaveRuntime
from timing import best_of

ORDERS = 100_000
STATUSES = ("paid", "open", "shipped")
ROUNDS = 7

# (name, script, target ratio against json.loads(json.dumps(orders)))
CASES = (
    ("identity", "payload", 0.5),
    ("sizeOf", "sizeOf(payload)", 0.25),
    ("filter-map", 'payload filter ($.status == "paid") map {id: $.id, total: $.total}', 0.3),
)


def make_orders():
    # Five fields, the fifth three line items of three fields: 13 scalars each.
    return [
        {
            "id": i,
            "customer": f"customer-{i % 5000:05d}",
            "status": STATUSES[i % 3],
            "total": round(i * 0.37 + 1.5, 2),
            "items": [
                {"sku": f"SKU-{(i + k) % 997:04d}", "qty": k + 1, "price": 9.99 + k}
                for k in range(3)
            ],
        }
        for i in range(ORDERS)
    ]


def main():
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    orders = make_orders()
    print(f"payload: {ORDERS} orders, {ORDERS * 13 / 1e6:.1f} million scalar values")

    # Rounds interleave the baseline and the cases, so a busy machine slows
    # them alike; each task starts from a collected heap, so none pays for
    # what another left the collector to do.
    tasks = {"baseline": lambda: json.loads(json.dumps(orders))}
    for name, script, _ in CASES:
        tasks[name] = lambda script=script: runtime.execute(script, orders, render_output=False)
    best = {name: float("inf") for name in tasks}
    for _ in range(ROUNDS):
        for name, task in tasks.items():
            gc.collect()
            best[name] = min(best[name], best_of(task, repeat=1))
    baseline = best["baseline"]
    print(f"json.loads(json.dumps(orders)) {baseline * 1e3:8.1f} ms")
    for name, _, target in CASES:
        ratio = best[name] / baseline
        verdict = "ok" if ratio <= target else "OVER"
        print(f"{name:<12} {best[name] * 1e3:8.1f} ms   ratio {ratio:.2f} (at most {target}) {verdict}")

    comprehension = best_of(
        lambda: [{"id": o["id"], "total": o["total"]} for o in orders if o["status"] == "paid"]
    )
    print(f"filter-map as a Python list comprehension {comprehension * 1e3:8.1f} ms "
          "(for reference)")


if __name__ == "__main__":
    main()
