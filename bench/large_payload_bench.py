"""A transformation of a large JSON payload against plain Python doing the same.

Prints times, peak memory and ratios; not a test. Each side runs in a fresh
child process (its peak RSS, ru_maxrss, is its own), on the same records:

    PYTHONPATH=build/python python3 bench/large_payload_bench.py [RECORDS] [--objects] [--lambdas]

RECORDS defaults to 5,000,000 (about 300 MB of JSON text). The engine reads
the payload as JSON text with payload_format="json"; with --objects it also
runs on the payload as Python objects (json.loads first, in the child), and
with --lambdas the same transformation written with lambdas.
Plain Python does json.loads, a list comprehension and json.dumps.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

SCRIPT = (
    "%dw 2.0\noutput application/json\n---\n"
    "payload filter ($.age > 30) map {id: $.id, name: upper($.name)}"
)
# Much the same, with a body no fast plan serves (a scope per call, every
# step evaluated): work linear in the input that a fixed bound refused.
LAMBDA_SCRIPT = (
    "%dw 2.0\noutput application/json\n---\n"
    "payload filter ((r) -> r.age > 30) map ((r) -> {id: r.id, name: upper(r.name), n: sizeOf(r)})"
)

CHILD = r"""
import json, resource, sys, time
mode, path = sys.argv[1], sys.argv[2]
with open(path, "rb") as handle:
    text = handle.read().decode("ascii")
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
if mode == "python":
    records = json.loads(text)
    out = json.dumps([{"id": r["id"], "name": r["name"].upper()} for r in records if r["age"] > 30],
                     separators=(",", ":"))
else:
    from lorvex import NativeDataWeaveRuntime
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    if mode == "engine-text":
        out = runtime.execute(sys.argv[3], text, payload_format="json")
    else:
        out = runtime.execute(sys.argv[3], json.loads(text))
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": seconds, "peak_kb": peak, "before_kb": before, "out": len(out)}))
"""


def write_payload(path, records):
    # ~60 bytes a record: {"id":n,"name":"...","age":n%80,"city":"...","ok":bool}
    with open(path, "w", encoding="ascii") as handle:
        handle.write("[")
        for i in range(records):
            if i:
                handle.write(",")
            handle.write(
                f'{{"id":{i},"name":"user{i % 100000:05d}","age":{i % 80},'
                f'"city":"c{i % 50}","ok":{"true" if i % 2 else "false"}}}'
            )
        handle.write("]")


def run_child(mode, path, script):
    done = subprocess.run([sys.executable, "-c", CHILD, mode, path, script], capture_output=True,
                          text=True, env=dict(os.environ))
    if done.returncode != 0:
        raise SystemExit(f"{mode} failed:\n{done.stderr}")
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("records", nargs="?", type=int, default=5_000_000)
    parser.add_argument("--objects", action="store_true", help="also run on Python objects")
    parser.add_argument("--lambdas", action="store_true", help="also run the lambda form on JSON text")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "payload.json")
        write_payload(path, args.records)
        size = os.path.getsize(path)
        print(f"{args.records} records, {size / 1e6:.0f} MB of JSON text")
        runs = {"python": ("python", SCRIPT), "engine-text": ("engine-text", SCRIPT)}
        if args.objects:
            runs["engine-objects"] = ("engine-objects", SCRIPT)
        if args.lambdas:
            runs["engine-lambdas"] = ("engine-text", LAMBDA_SCRIPT)
        results = {name: run_child(mode, path, script) for name, (mode, script) in runs.items()}

    base = results["python"]
    if any(r["out"] != base["out"] for name, r in results.items() if name != "engine-lambdas"):
        raise SystemExit("outputs differ in length")
    print(f"{'':16}{'seconds':>9}{'peak MB':>9}{'B/record':>10}{'time x':>8}{'peak x':>8}")
    for mode, r in results.items():
        peak = r["peak_kb"] * 1024
        print(f"{mode:16}{r['seconds']:9.2f}{peak / 1e6:9.0f}{peak / args.records:10.0f}"
              f"{r['seconds'] / base['seconds']:8.2f}{r['peak_kb'] / base['peak_kb']:8.2f}")
    print("time x and peak x: against plain Python (below 1 is better)")


if __name__ == "__main__":
    main()
