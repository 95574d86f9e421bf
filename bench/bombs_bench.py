"""How long short scripts that build without end take to meet the run's bound.

Each script runs in a fresh child process; its time to the bound's error is
printed next to a baseline timed in the same run, a plain loop that builds
some twelve million values and ends, so the ratio says how a bomb compares
with ordinary work on whatever machine runs it. Target: each bomb ends within
2 s. Prints times; not a test. Run after `pip install .` or with PYTHONPATH set
to a staged build (build/python):

    PYTHONPATH=build/python python3 bench/bombs_bench.py [--runs N]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

BASELINE = "sizeOf((1 to 3000000) map [$])"

BOMBS = {
    "doubling tree f(40)": "fun f(n) = if (n == 0) [] else [f(n - 1), f(n - 1)]\n---\nf(40)",
    "doubling sum f(40)": "fun f(n) = if (n == 0) 0 else f(n - 1) + f(n - 1)\n---\nf(40)",
    "two-parameter tree g(40, 0)": (
        "fun g(n, d) = if (n == 0) [d] else [g(n - 1, d + 1), g(n - 1, d + 1)]\n---\ng(40, 0)"
    ),
    "object-body tree f(40)": "fun f(n) = if (n == 0) {} else {l: f(n - 1), r: f(n - 1)}\n---\nf(40)",
    "match-body tree f(40)": (
        "fun f(n) = n match {\n  case 0 -> []\n  else -> [f(n - 1), f(n - 1)]\n}\n---\nf(40)"
    ),
    "do-block tree f(40)": (
        "fun f(n) = do {\n  var m = n - 1\n  ---\n  if (n == 0) [] else [f(m), f(m)]\n}\n---\nf(40)"
    ),
    "tree through a lambda f(40, k)": (
        "fun f(n, k) = if (n == 0) [] else [k(n - 1, k), k(n - 1, k)]\n---\nf(40, (m, j) -> f(m, j))"
    ),
    "mapObject doubling keys": (
        '(1 to 40) reduce ((x, acc = {a: "x"}) -> acc mapObject {($$ ++ "1"): $, ($$ ++ "2"): $})'
    ),
    # Neighbours of the mapObject bomb: other ways to double an object's keys.
    "mapObject doubling, named parameters": (
        '(1 to 40) reduce ((x, acc = {a: "x"}) -> acc mapObject ((v, k) -> {(k ++ "1"): v, (k ++ "2"): v}))'
    ),
    "mapObject doubling in a header function": (
        'fun f(o, n) = if (n == 0) o else f(o mapObject {($$ ++ "a"): $, ($$ ++ "b"): $}, n - 1)\n'
        '---\nf({a: "x"}, 40)'
    ),
    "one computed entry, joined by ++": (
        '(1 to 40) reduce ((x, acc = {a: "x"}) -> acc ++ (acc mapObject {($$ ++ "_" ++ x): $}))'
    ),
    "one computed entry, spread beside acc": (
        '(1 to 40) reduce ((x, acc = {a: "x"}) -> {(acc), (acc mapObject {($$ ++ "_" ++ x): $})})'
    ),
    "pluck pairs spread into an object": (
        '(1 to 40) reduce ((x, acc = {a: "x"}) -> {(acc pluck {($$ ++ "1"): $}), (acc pluck {($$ ++ "2"): $})})'
    ),
    "filterObject and pluck spread": (
        '(1 to 40) reduce ((x, acc = {a: "x"}) -> {(acc filterObject true), (acc pluck {($$ ++ "_" ++ x): $})})'
    ),
    "repeated keys spread twice": '(1 to 40) reduce ((x, acc = {a: "x"}) -> {(acc), (acc)})',
    "repeated keys doubled by ++": "(1 to 40) reduce ((x, acc = {a: 1, a: 2}) -> acc ++ acc)",
    "reduce into an object, one key a step": "(1 to 10000000) reduce ((x, acc = {}) -> acc ++ {(x): x})",
    "object doubling by reference": (
        "output application/json\nfun dbl(x, n) = if (n == 0) x else dbl({l: x, r: x}, n - 1)\n"
        '---\ndbl({a: "x"}, 30)'
    ),
}

CHILD = r"""
import json, resource, sys, time
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.RLIM_INFINITY))
from lorvex import NativeDataWeaveRuntime
runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
script = sys.stdin.read()
start = time.perf_counter()
try:
    runtime.execute(script, None)
    ending = "result"
except Exception as error:
    ending = str(error).rsplit(": ", 1)[-1]
print(json.dumps({"seconds": time.perf_counter() - start, "ending": ending}))
"""


def run_child(script):
    child = subprocess.run([sys.executable, "-c", CHILD], input=script, capture_output=True,
                           text=True, env=dict(os.environ), check=True)
    return json.loads(child.stdout)


def timed(script, runs):
    results = [run_child(script) for _ in range(runs)]
    return statistics.median(r["seconds"] for r in results), results[0]["ending"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    baseline, ending = timed(BASELINE, args.runs)
    print(f"{'baseline: ' + BASELINE:<44} {baseline:6.2f} s   ({ending})")
    for name, script in BOMBS.items():
        seconds, ending = timed(script, args.runs)
        print(f"{name:<44} {seconds:6.2f} s   x{seconds / baseline:5.1f} baseline   ({ending})")


if __name__ == "__main__":
    main()
