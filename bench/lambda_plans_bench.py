"""Lambda built-ins over 100k records with a body that compiles to a plan
against the same body written so that it does not compile (`$["name"]`
selects what `$.name` selects, but is no plan path), in one process.

Each script runs the built-in ten times inside one execute() call, so that
reading the payload in is a small part of the time; that part alone is
measured too and shown. Prints ratios; not a test. Run after `pip install .`
or with PYTHONPATH set to a staged build (build/python).
"""

from lorvex import NativeDataWeaveRuntime
from timing import best_of

RECORDS = 100_000
REPEAT = 10

# (label, payload, source, built-in, planned body, unplanned body of the same meaning)
WORKLOADS = [
    ("path", "records", "payload.items", "map", "$.name", '$["name"]'),
    ("comparison", "records", "payload.items", "map", "$.price > 50", '$["price"] > 50'),
    (
        "object literal",
        "records",
        "payload.items",
        "map",
        "{id: $.id, name: $.name, price: $.price}",
        '{id: $["id"], name: $["name"], price: $["price"]}',
    ),
    ("nested path", "addresses", "payload.items", "map", "$.address.city", '$["address"]["city"]'),
    # Two records in three miss the key: those are evaluated, as a plan
    # answers only a key the object holds.
    ("filter, key missed", "addresses", "payload.items", "filter", "$.discount == 5",
     '$["discount"] == 5'),
    ("mapObject of paths", "by id", "payload.byId", "mapObject", "(r, k) -> {(k): r.name}",
     '(r, k) -> {(k): r["name"]}'),
]


def make_payloads():
    records = [{"id": i, "name": f"item {i}", "price": (i % 100) + 0.25} for i in range(RECORDS)]
    addresses = []
    for i in range(RECORDS):
        item = {"id": i, "address": {"city": f"city {i % 50}"}}
        if i % 3 == 0:
            item["discount"] = i % 10
        addresses.append(item)
    by_id = {f"k{i}": {"name": f"item {i}"} for i in range(RECORDS)}
    return {"records": {"items": records}, "addresses": {"items": addresses},
            "by id": {"byId": by_id}}


def script(source, builtin=None, body=None):
    # The outer lambda runs ten times; the built-in walks every record each time.
    inner = source if body is None else f"{source} {builtin} ({body})"
    return f"sum((1 to {REPEAT}) map (n) -> sizeOf({inner}))"


def timed(runtime, text, payload):
    return best_of(lambda: runtime.execute(text, payload), repeat=3)


def main():
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    payloads = make_payloads()
    bases = {}
    for name, source in sorted({(w[1], w[2]) for w in WORKLOADS}):
        bases[name] = timed(runtime, script(source), payloads[name])
        print(f"{RECORDS:,} {name}, each built-in run {REPEAT} times per call; "
              f"reading the payload and counting alone: {bases[name] * 1e3:.1f} ms")
    for label, name, source, builtin, planned, unplanned in WORKLOADS:
        payload = payloads[name]
        # Planned and unplanned bodies give the same result.
        assert runtime.execute(f"{source} {builtin} ({planned})", payload) == runtime.execute(
            f"{source} {builtin} ({unplanned})", payload
        )
        base = bases[name]
        with_plan = timed(runtime, script(source, builtin, planned), payload)
        without_plan = timed(runtime, script(source, builtin, unplanned), payload)
        net = (without_plan - base) / max(with_plan - base, 1e-9)
        print(f"{label:<19} planned {with_plan * 1e3:8.1f} ms   unplanned {without_plan * 1e3:8.1f} ms   "
              f"ratio {without_plan / with_plan:5.2f}   (built-in alone {net:5.1f})")


if __name__ == "__main__":
    main()
