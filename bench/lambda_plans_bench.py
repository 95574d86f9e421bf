"""`map` over 100k records with a body that compiles to a plan against the same
body written so that it does not compile (`$["name"]` selects what `$.name`
selects, but is no plan path), in one process.

Each script runs the map ten times inside one execute() call, so that reading
the payload in is a small part of the time; that part alone is measured too
and shown. Prints ratios; not a test. Run after `pip install .` or with
PYTHONPATH set to a staged build (build/python).
"""

from lorvex import NativeDataWeaveRuntime
from timing import best_of

RECORDS = 100_000
REPEAT = 10

WORKLOADS = [
    ("path", "$.name", '$["name"]'),
    ("comparison", "$.price > 50", '$["price"] > 50'),
    (
        "object literal",
        "{id: $.id, name: $.name, price: $.price}",
        '{id: $["id"], name: $["name"], price: $["price"]}',
    ),
]


def make_payload():
    return {
        "items": [{"id": i, "name": f"item {i}", "price": (i % 100) + 0.25} for i in range(RECORDS)]
    }


def script(body):
    # The outer lambda runs ten times; the inner map runs once per record.
    inner = "payload.items" if body is None else f"payload.items map {body}"
    return f"sum((1 to {REPEAT}) map (r) -> sizeOf({inner}))"


def timed(runtime, text, payload):
    assert runtime.execute(text, payload) == RECORDS * REPEAT
    return best_of(lambda: runtime.execute(text, payload), repeat=3)


def main():
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    payload = make_payload()
    # Planned and unplanned bodies select the same values.
    for _, planned, unplanned in WORKLOADS:
        sample = {"items": payload["items"][:3]}
        assert runtime.execute(f"payload.items map {planned}", sample) == runtime.execute(
            f"payload.items map {unplanned}", sample
        )
    base = timed(runtime, script(None), payload)
    print(f"{RECORDS:,} records, map run {REPEAT} times per call; "
          f"reading the payload and counting alone: {base * 1e3:.1f} ms")
    for label, planned, unplanned in WORKLOADS:
        with_plan = timed(runtime, script(planned), payload)
        without_plan = timed(runtime, script(unplanned), payload)
        net = (without_plan - base) / max(with_plan - base, 1e-9)
        print(f"{label:<15} planned {with_plan * 1e3:8.1f} ms   unplanned {without_plan * 1e3:8.1f} ms   "
              f"ratio {without_plan / with_plan:5.2f}   (maps alone {net:5.1f})")


if __name__ == "__main__":
    main()
