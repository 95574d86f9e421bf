"""Folds that build an accumulator step by step, each at two sizes four times
apart, beside Python doing the same work. A fold whose accumulator is
extended in place grows linearly: the ratio between the two sizes stays near
4 (the target is below 8); a fold that copies its accumulator per step shows
about 16. Prints times and ratios; not a test. Run after `pip install .` or
with PYTHONPATH set to a staged build (build/python).
"""

import sys

from lorvex import NativeDataWeaveRuntime
from timing import best_of

SMALL = 25_000
LARGE = 100_000
TARGET = 8

# (label, script over `payload` = list of n short texts or numbers, Python of the same work)
SHAPES = [
    ("text acc ++ x", "texts", "sizeOf(payload reduce ((x, acc = \"\") -> acc ++ x))",
     lambda p: len("".join(p))),
    ("text interpolation", "texts", "sizeOf(payload reduce ((x, acc = \"\") -> \"$(acc)$(x)\"))",
     lambda p: len("".join(p))),
    ("array acc ++ [x]", "numbers", "sizeOf(payload reduce ((x, acc = []) -> acc ++ [x]))",
     lambda p: len(list(p))),
    ("array acc + x", "numbers", "sizeOf(payload reduce ((x, acc = []) -> acc + x))",
     lambda p: len(list(p))),
    ("header function", "numbers",
     "fun add(a, x) = a ++ [x]\n---\nsizeOf(payload reduce ((x, acc = []) -> add(acc, x)))",
     lambda p: len(list(p))),
    ("helper acc + i", "numbers",
     "fun step(acc, i) = acc + i\n---\nsizeOf(payload reduce ((x, acc = []) -> step(acc, x)))",
     lambda p: len(list(p))),
    ("lambda variable", "numbers",
     "var add = (a, x) -> a ++ [x]\n---\nsizeOf(payload reduce ((x, acc = []) -> add(acc, x)))",
     lambda p: len(list(p))),
    ("do block", "numbers",
     "sizeOf(payload reduce ((x, acc = []) -> do { var y = x * 2 --- acc ++ [y] }))",
     lambda p: len([x * 2 for x in p])),
    ("wrapped in object", "numbers",
     "sizeOf((payload reduce ((x, acc = {items: []}) -> {items: acc.items ++ [x]})).items)",
     lambda p: len(list(p))),
    ("prepending", "numbers", "sizeOf(payload reduce ((x, acc = []) -> [x] ++ acc))",
     lambda p: len(list(reversed(p)))),
    ("object acc ++ {k: x}", "numbers",
     "sizeOf(payload reduce ((x, acc = {}) -> acc ++ {(\"k\" ++ x): x}))",
     lambda p: len({f"k{x}": x for x in p})),
    ("[acc, x] joinBy", "numbers",
     "sizeOf(payload reduce ((x, acc = \"\") -> [acc, \"s\" ++ x] joinBy \"\"))",
     lambda p: len("".join("s" + str(x) for x in p))),
    ("if-else, acc kept", "numbers",
     "sizeOf(payload reduce ((x, acc = []) -> if (isEven(x)) acc ++ [x] else acc))",
     lambda p: len([x for x in p if x % 2 == 0])),
    ("wrapped in if-else", "numbers",
     "sizeOf((payload reduce ((x, acc = {items: []}) -> "
     "if (isEven(x)) {items: acc.items ++ [x]} else acc)).items)",
     lambda p: len([x for x in p if x % 2 == 0])),
    ("match, acc kept", "numbers",
     "sizeOf(payload reduce ((x, acc = []) -> x match { case y if isEven(y) -> acc ++ [y] else -> acc }))",
     lambda p: len([x for x in p if x % 2 == 0])),
    ("object of two entries", "numbers",
     "((payload reduce ((x, acc = {n: 0, items: []}) -> {n: acc.n + 1, items: acc.items ++ [x]})).n)",
     lambda p: len(list(p))),
    ("text acc ++ x ++ \",\"", "texts",
     "sizeOf(payload reduce ((x, acc = \"\") -> acc ++ x ++ \",\"))",
     lambda p: len("".join(x + "," for x in p))),
    ("prepend in if-else", "numbers",
     "sizeOf(payload reduce ((x, acc = []) -> if (x > 0) [x] ++ acc else acc))",
     lambda p: len([x for x in p if x > 0])),
    ("text $$ ++ [$]", "numbers", "sizeOf(payload reduce ($$ ++ [$]))",
     lambda p: len(str(p[0]) + "".join(f"[{x}]" for x in p[1:]))),
    ("sizeOf(acc) on a text", "texts",
     "sizeOf(payload reduce ((x, acc = \"\") -> if (sizeOf(acc) > -1) acc ++ x else acc))",
     lambda p: len("".join(p))),
    ("text acc[-1], not ASCII", "texts",
     "sizeOf(payload reduce ((x, acc = \"\u00e9\") -> acc ++ acc[-1]))",
     lambda p: len(p) + 1),
    ("text prepend x ++ acc", "texts", "sizeOf(payload reduce ((x, acc = \"\") -> x ++ acc))",
     lambda p: len("".join(p))),
    ("(acc default []) ++ [x]", "numbers",
     "sizeOf(payload reduce ((x, acc = null) -> (acc default []) ++ [x]))",
     lambda p: len(list(p))),
    ("array acc ++ [x] ++ [x]", "numbers",
     "sizeOf(payload reduce ((x, acc = []) -> acc ++ [x] ++ [x]))",
     lambda p: len([y for x in p for y in (x, x)])),
    # Texts put in front, however spelled.
    ("text \"$(x)$(acc)\"", "texts", "sizeOf(payload reduce ((x, acc = \"\") -> \"$(x)$(acc)\"))",
     lambda p: len("".join(p))),
    ("text [x, acc] joinBy", "texts",
     "sizeOf(payload reduce ((x, acc = \"\") -> [x, acc] joinBy \",\"))",
     lambda p: len(",".join(p)) + 1),
    ("text (x ++ \",\") ++ acc", "texts",
     "sizeOf(payload reduce ((x, acc = \"\") -> (x ++ \",\") ++ acc))",
     lambda p: len("".join(x + "," for x in p))),
    ("text \"$(acc)\" ++ x", "texts", "sizeOf(payload reduce ((x, acc = \"\") -> \"$(acc)\" ++ x))",
     lambda p: len("".join(p))),
    ("text ([acc] ++ [x]) joinBy", "texts",
     "sizeOf(payload reduce ((x, acc = \"\") -> ([acc] ++ [x]) joinBy \"\"))",
     lambda p: len("".join(p))),
    ("prepend read by sizeOf", "numbers",
     "sizeOf(payload reduce ((x, acc = []) -> if (sizeOf(acc) > -1) [x] ++ acc else acc))",
     lambda p: len(list(p))),
    # Accumulators inside objects.
    ("two growing entries", "numbers",
     "sizeOf((payload reduce ((x, acc = {a: [], b: []}) -> {a: acc.a ++ [x], b: acc.b ++ [x]})).b)",
     lambda p: len(list(p))),
    ("{s: \"$(acc.s)$(x)\"}", "texts",
     "sizeOf((payload reduce ((x, acc = {s: \"\"}) -> {s: \"$(acc.s)$(x)\"})).s)",
     lambda p: len("".join(p))),
    ("{s: x ++ acc.s}", "texts",
     "sizeOf((payload reduce ((x, acc = {s: \"\"}) -> {s: x ++ acc.s})).s)",
     lambda p: len("".join(p))),
    ("{s: [x] ++ acc.s}", "numbers",
     "sizeOf((payload reduce ((x, acc = {s: []}) -> {s: [x] ++ acc.s})).s)",
     lambda p: len(list(p))),
    ("{l: acc.l + x}", "numbers",
     "sizeOf((payload reduce ((x, acc = {l: []}) -> {l: acc.l + x})).l)",
     lambda p: len(list(p))),
    # Objects put in front of, or spread into, the accumulator.
    ("{(k): x} ++ acc", "numbers",
     "sizeOf(payload reduce ((x, acc = {}) -> {(\"k$(x)\"): x} ++ acc))",
     lambda p: len({f"k{x}": x for x in p})),
    ("{(acc), (k): x}", "numbers",
     "sizeOf(payload reduce ((x, acc = {}) -> {(acc), (\"k$(x)\"): x}))",
     lambda p: len({f"k{x}": x for x in p})),
    ("joinBy([acc, x], sep)", "numbers",
     "sizeOf(payload reduce ((x, acc = \"\") -> joinBy([acc, \"s\" ++ x], \"\")))",
     lambda p: len("".join("s" + str(x) for x in p))),
    # Keys merged, replaced, or taken out and put back.
    ("mergeWith new keys", "numbers",
     "sizeOf(payload reduce ((x, acc = {}) -> mergeWith(acc, {(\"k$(x)\"): x})))",
     lambda p: len({f"k{x}": x for x in p})),
    ("mergeWith counts", "numbers",
     "sizeOf(payload reduce ((x, acc = {}) -> "
     "mergeWith(acc, {(\"k$(x mod 1000)\"): (acc[\"k$(x mod 1000)\"] default 0) + 1})))",
     lambda p: len({f"k{x % 1000}" for x in p})),
    ("acc ++ {(k): x} replacing", "numbers",
     "sizeOf(payload reduce ((x, acc = {}) -> acc ++ {(\"k$(x mod 1000)\"): x}))",
     lambda p: len({f"k{x % 1000}" for x in p})),
    ("(acc - k) ++ {(k): acc[k]}", "numbers",
     "sizeOf(payload reduce ((x, acc = {}) -> "
     "(acc - \"k$(x)\") ++ {(\"k$(x)\"): (acc[\"k$(x)\"] default 0) + 1}))",
     lambda p: len({f"k{x}" for x in p})),
    ("(acc - k) ++ counts", "numbers",
     "sizeOf(payload reduce ((x, acc = {}) -> (acc - \"k$(x mod 1000)\") ++ "
     "{(\"k$(x mod 1000)\"): (acc[\"k$(x mod 1000)\"] default 0) + 1}))",
     lambda p: len({f"k{x % 1000}" for x in p})),
    ("(acc - k) ++ 10,000 keys", "numbers",
     "sizeOf(payload reduce ((x, acc = {}) -> (acc - \"k$(x mod 10000)\") ++ "
     "{(\"k$(x mod 10000)\"): (acc[\"k$(x mod 10000)\"] default 0) + 1}))",
     lambda p: len({f"k{x % 10000}" for x in p})),
    # Cases of an update, each building on the entry it selects.
    ("update .n and .items", "numbers",
     "sizeOf((payload reduce ((x, acc = {n: 0, items: []}) -> "
     "acc update { case .n -> $ + 1 case .items -> $ ++ [x] })).items)",
     lambda p: len(list(p))),
    ("update t at .t", "texts",
     "sizeOf((payload reduce ((x, acc = {t: \"\", c: 0}) -> "
     "acc update { case t at .t -> t ++ x case .c -> $ + 1 })).t)",
     lambda p: len("".join(p))),
    ("update with a guard", "numbers",
     "sizeOf((payload reduce ((x, acc = {items: []}) -> "
     "acc update { case .items if (isEven(x)) -> $ + x })).items)",
     lambda p: len([x for x in p if x % 2 == 0])),
]


def payload(kind, n):
    if kind == "texts":
        return [f"t{i % 97}" for i in range(n)]
    return list(range(n))


def main():
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    only = sys.argv[1:]
    print(f"{'shape':<26}{SMALL:>10,}{LARGE:>12,}   ratio      python {LARGE:,}")
    for label, kind, text, python in SHAPES:
        if only and not any(word in label for word in only):
            continue
        times = []
        try:
            for n in (SMALL, LARGE):
                data = payload(kind, n)
                assert runtime.execute(text, data) == python(data)
                times.append(best_of(lambda: runtime.execute(text, data), repeat=3))
        except Exception as error:  # a bound met on the way is shown, not hidden
            print(f"{label:<26}fails at {n:,}: {str(error)[-90:]}")
            continue
        data = payload(kind, LARGE)
        baseline = best_of(lambda: python(data), repeat=3)
        ratio = times[1] / max(times[0], 1e-9)
        print(f"{label:<26}{times[0] * 1e3:8.1f} ms{times[1] * 1e3:9.1f} ms"
              f"{ratio:8.1f} {'ok' if ratio < TARGET else 'OVER'}   {baseline * 1e3:6.1f} ms")


if __name__ == "__main__":
    main()
