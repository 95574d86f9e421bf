"""Objects with a repeated key against plain objects of the same size, in one process.

Key lookups and `reduce` growing an accumulator must cost on an object with a
repeated key what they cost on a plain one. Lookups are timed at two counts on
one payload, so that the difference is the lookups' own cost, apart from
handing the payload over (a DWObject goes through its conversion hook). Prints
ratios; not a test. Run after `pip install .` or with PYTHONPATH set to a
staged build (build/python).
"""

from lorvex import NativeDataWeaveRuntime
from lorvex.formats import DWObject
from timing import best_of

PAIRS = 80_000
LOOKUPS = 2_000
ITEMS = 20_000


def make_objects():
    plain = {f"k{i}": i for i in range(PAIRS)}
    repeated = DWObject()
    for key, value in plain.items():
        repeated.add(key, value)
    repeated.add("k0", -1)
    return plain, repeated


def lookups(count, key):
    return f"sizeOf((0 to {count - 1}) map (i) -> payload[{key}])"


def lookup_cost(runtime, script_of, payload):
    few = best_of(lambda: runtime.execute(script_of(LOOKUPS), payload), repeat=3)
    many = best_of(lambda: runtime.execute(script_of(10 * LOOKUPS), payload), repeat=3)
    return few, (many - few) / (9 * LOOKUPS)


def compare_lookups(runtime, label, key, plain, repeated):
    def script_of(count):
        return lookups(count, key)

    assert runtime.execute(script_of(LOOKUPS), repeated) == runtime.execute(script_of(LOOKUPS), plain)
    repeated_call, repeated_each = lookup_cost(runtime, script_of, repeated)
    plain_call, plain_each = lookup_cost(runtime, script_of, plain)
    print(f"{label:<30} per lookup: repeated {repeated_each * 1e6:7.2f} us   plain {plain_each * 1e6:7.2f} us   "
          f"ratio {repeated_each / plain_each:5.2f}   "
          f"(call with {LOOKUPS:,}: {repeated_call * 1e3:.1f} ms / {plain_call * 1e3:.1f} ms)")


def compare_reduce(runtime):
    grow = "sizeOf((1 to {n}) reduce (i, acc = {start}) -> acc ++ {{(i): 1}})"
    repeated = best_of(lambda: runtime.execute(grow.format(n=ITEMS, start="{a: 0, a: 1}"), None), repeat=3)
    plain = best_of(lambda: runtime.execute(grow.format(n=ITEMS, start="{a: 0, b: 1}"), None), repeat=3)
    print(f"{'reduce acc ++ {(k): 1}, ' + format(ITEMS, ',') + ' items':<30} repeated {repeated * 1e3:7.1f} ms   "
          f"plain {plain * 1e3:7.1f} ms   ratio {repeated / plain:5.2f}")


def main():
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    plain, repeated = make_objects()
    step = PAIRS // (10 * LOOKUPS)
    # Keys spread over the whole object, so a walk from the front would show.
    compare_lookups(runtime, f"spread keys, {PAIRS:,} pairs", f"'k' ++ (i * {step})", plain, repeated)
    compare_lookups(runtime, "the repeated key", "'k0'", plain, repeated)
    compare_reduce(runtime)


if __name__ == "__main__":
    main()
