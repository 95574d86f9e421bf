"""Array difference and object merging through execute(): both must grow
linearly with the number of items.

Prints the time per item at 10,000 and 100,000 items and their ratio, which
should stay within 2.0, beside the time of returning the same payload
unchanged (the share of the conversions between Python and the engine). Not a test. Run after `pip install .` or with
PYTHONPATH set to a staged build (build/python).
"""


from lorvex import NativeDataWeaveRuntime
from timing import best_of

SIZES = (10_000, 100_000)


def difference_payload(n):
    # Half of the left items are removed; the right side holds numbers that
    # are mostly absent from the left.
    return {"a": list(range(n)), "b": list(range(0, 2 * n, 4)) + list(range(n // 2))}


def pairs_payload(n):
    # Every tenth key repeats, so the merge both appends and replaces.
    return [{f"k{i - i % 10 if i % 10 == 9 else i}": i} for i in range(n)]


def concat_payload(n):
    return {"a": {f"k{i}": i for i in range(n)}, "b": {f"k{i}": -i for i in range(n // 2, n + n // 2)}}


WORKLOADS = [
    ("array difference  a -- b", "payload.a -- payload.b", difference_payload),
    ("object merge  {(payload)}", "{(payload)}", pairs_payload),
    ("object concat  a ++ b", "payload.a ++ payload.b", concat_payload),
    ("object difference  a -- keys", "payload.a -- payload.b", lambda n: {
        "a": {f"k{i}": i for i in range(n)}, "b": [f"k{i}" for i in range(0, n, 2)]}),
]


def main():
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    for label, script, build in WORKLOADS:
        per_item = []
        for n in SIZES:
            payload = build(n)
            elapsed = best_of(lambda: runtime.execute(script, payload))
            identity = best_of(lambda: runtime.execute("payload", payload))
            per_item.append(elapsed / n)
            print(f"{label:32} n={n:>7}  {elapsed * 1e3:8.2f} ms  {elapsed / n * 1e9:8.1f} ns/item"
                  f"   (payload unchanged: {identity / n * 1e9:7.1f} ns/item)")
        ratio = per_item[-1] / per_item[0]
        verdict = "linear" if ratio <= 2.0 else "NOT LINEAR"
        print(f"{label:32} per-item ratio {ratio:.2f} (at most 2.0): {verdict}")


if __name__ == "__main__":
    main()
