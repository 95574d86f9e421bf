"""End-to-end execute() against the standard library's json, in one process.

Prints ratios; not a test. Run after `pip install .` or with PYTHONPATH set to
a staged build (build/python).
"""

import json
import resource
import time

from lorvex import NativeDataWeaveRuntime

RECORDS = 50_000
IDENTITY = "%dw 2.0\noutput application/json\n---\npayload"


def make_payload():
    return [
        {
            "id": i,
            "name": f"customer-{i:06d}",
            "email": f"user{i}@example.com",
            "active": i % 3 == 0,
            "balance": i * 1.25,
            "tags": ["alpha", "beta", "gamma"][: i % 4],
            "address": {"street": f"{i} Main Street", "city": "Springfield", "zip": f"{i % 99999:05d}"},
            "notes": None,
        }
        for i in range(RECORDS)
    ]


def best_of(fn, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    payload = make_payload()
    text = json.dumps(payload)
    print(f"payload: {RECORDS} records, {len(text) / 1e6:.1f} MB of JSON")

    native = best_of(lambda: runtime.execute(IDENTITY, payload))
    baseline = best_of(lambda: json.dumps(payload))
    print(f"execute(objects) {native * 1e3:8.1f} ms   json.dumps {baseline * 1e3:8.1f} ms   "
          f"ratio {native / baseline:.2f} (at most 2.0)")

    native_text = best_of(lambda: runtime.execute(IDENTITY, text, payload_format="json"))
    baseline_text = best_of(lambda: json.dumps(json.loads(text)))
    print(f"execute(text)    {native_text * 1e3:8.1f} ms   dumps(loads) {baseline_text * 1e3:6.1f} ms   "
          f"ratio {native_text / baseline_text:.2f} (at most 1.0)")

    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print(f"peak memory {peak / 1e6:.0f} MB = {peak / len(text):.1f}x the JSON text (under 10x)")


if __name__ == "__main__":
    main()
