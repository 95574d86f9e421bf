"""Everyday workloads through execute() against plain Python and jq, in one process.

Prints ratios; not a test. Run with PYTHONPATH set to a staged build
(build/python) or after `pip install .`:

    PYTHONPATH=build/python python3 bench/workloads_bench.py [--growth-scale F] [--only NAME]

Three tables:
- workloads: 50,000 records as JSON text in, JSON text out; the ratio is
  plain-Python time / engine time (medians of 5), jq's the same when installed;
- growth: shapes that must cost linear time, each at two sizes, printing the
  per-item cost ratio (large / small; near 1 is linear) and the time of the
  large size against its limit;
- memory: peak RSS of a fresh process running one execute, minus what it held
  just before, against the input text (JSON identity; CSV read with JSON and
  with CSV out).
"""

import argparse
import json
import shutil
import subprocess
import sys
import tempfile
from collections import Counter
from pathlib import Path

from lorvex import NativeDataWeaveRuntime
from timing import median_of

RECORDS = 50_000
CITIES = [f"City{c}" for c in range(10)]
HEAD = "%dw 2.0\noutput application/json\n---\n"


def make_record(i):
    return {
        "id": i,
        "name": f"customer-{i:06d}",
        "email": f"user{i}@example.com",
        "age": 18 + (i * 7) % 60,
        "score": (i * 7919) % 1000,
        "active": i % 3 == 0,
        "address": {"street": f"{i} Main Street", "city": CITIES[(i * 31) % 10], "zip": f"{i % 99999:05d}"},
    }


CITY_TABLE = [{"city": c, "region": f"R{k % 3}", "population": 1000 * (k + 1)} for k, c in enumerate(CITIES)]


def descendant_names(value, out):
    if isinstance(value, dict):
        for key, item in value.items():
            if key == "name":
                out.append(item)
            descendant_names(item, out)
    elif isinstance(value, list):
        for item in value:
            descendant_names(item, out)
    return out


def py_group_count(records):
    counts = Counter(r["address"]["city"] for r in records)
    return dict(counts)


def py_distinct_by(records):
    seen, out = set(), []
    for r in records:
        city = r["address"]["city"]
        if city not in seen:
            seen.add(city)
            out.append(r)
    return out


def py_join(records):
    by_city = {}
    for row in CITY_TABLE:
        by_city.setdefault(row["city"], []).append(row)
    return [{"l": r, "r": c} for r in records for c in by_city.get(r["address"]["city"], ())]


def py_reduce(records):
    total = 0
    for r in records:
        total += r["score"]
    return total


CITY_TABLE_DW = json.dumps(CITY_TABLE)

# name, engine script body, plain-Python function of the loaded records, jq program
WORKLOADS = [
    ("identity", "payload", lambda d: d, "."),
    ("filter+map", "payload filter ($.age > 30) map {name: $.name, city: $.address.city}",
     lambda d: [{"name": r["name"], "city": r["address"]["city"]} for r in d if r["age"] > 30],
     "[.[] | select(.age > 30) | {name, city: .address.city}]"),
    ("group+count", "payload groupBy $.address.city mapObject ((v, k) -> {(k): sizeOf(v)})", py_group_count,
     "group_by(.address.city) | map({(.[0].address.city): length}) | add"),
    ("upper names", "payload map upper($.name)", lambda d: [r["name"].upper() for r in d],
     "map(.name | ascii_upcase)"),
    ("sort by field", "(payload orderBy $.score).id",
     lambda d: [r["id"] for r in sorted(d, key=lambda r: r["score"])], "sort_by(.score) | map(.id)"),
    ("string building", 'payload map ($.name ++ " lives in " ++ $.address.city)',
     lambda d: [r["name"] + " lives in " + r["address"]["city"] for r in d],
     'map(.name + " lives in " + .address.city)'),
    ("reduce sum", "payload reduce ((r, s = 0) -> s + r.score)", py_reduce,
     "reduce .[] as $r (0; . + $r.score)"),
    ("distinctBy", "payload distinctBy $.address.city", py_distinct_by, "unique_by(.address.city)"),
    ("join", f"join(payload, {CITY_TABLE_DW}, (r) -> r.address.city, (c) -> c.city)", py_join,
     f"{CITY_TABLE_DW} as $t | [.[] as $r | $t[] | select(.city == $r.address.city) | {{l: $r, r: .}}]"),
    ("..name", "payload..name", lambda d: descendant_names(d, []),
     '[.. | objects | select(has("name")) | .name]'),
]


def dumps(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def run_workloads(runtime, only):
    text = dumps([make_record(i) for i in range(RECORDS)])
    print(f"workloads: {RECORDS} records, {len(text) / 1e6:.1f} MB of JSON, medians of 5")
    jq = shutil.which("jq")
    path = None
    if jq:
        path = Path(tempfile.mkdtemp()) / "records.json"
        path.write_text(text)
    print(f"{'workload':16} {'engine ms':>10} {'python ms':>10} {'py/engine':>10}" + (
        f" {'jq ms':>9} {'jq/engine':>10}" if jq else ""))
    worst = float("inf")
    for name, body, py, jq_program in WORKLOADS:
        if only and only not in name:
            continue
        script = HEAD + body
        engine_out = runtime.execute(script, text, payload_format="json")
        py_out = dumps(py(json.loads(text)))
        if name not in ("group+count",) and json.loads(engine_out) != json.loads(py_out):
            print(f"  {name}: engine and Python disagree")
        engine = median_of(lambda: runtime.execute(script, text, payload_format="json"))
        python = median_of(lambda: dumps(py(json.loads(text))))
        worst = min(worst, python / engine)
        line = f"{name:16} {engine * 1e3:10.1f} {python * 1e3:10.1f} {python / engine:9.2f}x"
        if jq:
            jq_time = median_of(lambda: subprocess.run([jq, "-c", jq_program, str(path)], check=True,
                                                         stdout=subprocess.DEVNULL), repeat=3)
            line += f" {jq_time * 1e3:9.1f} {jq_time / engine:9.2f}x"
        print(line)
    print(f"lowest python/engine ratio {worst:.2f}x (target at least 1.5x)")


def reduce_array(n):
    return HEAD + "payload reduce ((x, acc = []) -> acc ++ [x])", json.dumps(list(range(n)))


def reduce_object(n):
    return HEAD + 'payload reduce ((x, acc = {}) -> acc ++ {("k" ++ x): x})', json.dumps(list(range(n)))


def update_cases(n):
    cases = "\n".join(f"  case .k{i} -> $ + 1" for i in range(n))
    return HEAD + "payload update {\n" + cases + "\n}", json.dumps({f"k{i}": i for i in range(n)})


def header_funs(n):
    decls = "".join(f"fun f{i}(x) = x + {i}\n" for i in range(n))
    return f"%dw 2.0\noutput application/json\n{decls}---\nf{n - 1}(1)", "null"


def header_types(n):
    decls = "".join(f"type T{i} = String\n" for i in range(n))
    return f"%dw 2.0\noutput application/json\n{decls}---\n\"a\" is T{n - 1}", "null"


def header_imports(n):
    decls = "".join(f"import upper as up{i} from dw::core::Strings\n" for i in range(n))
    return f"%dw 2.0\noutput application/json\n{decls}---\nup{n - 1}(\"a\")", "null"


def difference_repeats(n):
    items = [i % 2 == 0 for i in range(n)]
    return HEAD + "payload.a - payload.b", json.dumps({"a": items, "b": items[: n // 2] + [None]})


def difference_numbers(n):
    return HEAD + "payload.a - payload.b", json.dumps({"a": list(range(n)), "b": list(range(0, 2 * n, 2))})


def literal_keys(n, indent):
    # An object literal of N distinct names, written by the JSON fast path
    # (compact) and by evaluation (indented).
    head = "%dw 2.0\noutput application/json" + (" indent=0" if indent else "") + "\n---\n"
    return head + "{" + ", ".join(f"k{i}: {i}" for i in range(n)) + "}", "null"


# name, builder, small size, large size, limit in seconds for the large size (None: none set)
GROWTH = [
    ("reduce acc ++ [x]", reduce_array, 20_000, 200_000, 1.0),
    ("reduce acc ++ {(k): v}", reduce_object, 20_000, 200_000, None),
    ("update N cases", update_cases, 1_600, 16_000, 0.2),
    ("header N fun", header_funs, 1_000, 10_000, 0.3),
    ("header N type", header_types, 1_000, 10_000, 0.3),
    ("header N import", header_imports, 1_000, 10_000, 0.3),
    ("a - b, repeats", difference_repeats, 10_000, 100_000, 0.5),
    ("a - b, distinct", difference_numbers, 10_000, 100_000, 0.5),
    ("literal N keys, fast path", lambda n: literal_keys(n, False), 10_000, 100_000, 0.5),
    ("literal N keys, evaluated", lambda n: literal_keys(n, True), 10_000, 100_000, 0.5),
]


def run_growth(runtime, scale, only):
    print(f"\ngrowth (sizes scaled by {scale:g}): per-item cost ratio large/small, near 1.0 is linear")
    print(f"{'shape':24} {'small':>8} {'s':>8} {'large':>8} {'s':>8} {'ratio':>7}  limit")
    for name, build, small, large, limit in GROWTH:
        if only and only not in name:
            continue
        sizes = [max(2, int(small * scale)), max(4, int(large * scale))]
        times = []
        for n in sizes:
            script, payload = build(n)
            runtime.execute(script, payload, payload_format="json")
            times.append(median_of(lambda: runtime.execute(script, payload, payload_format="json"),
                                     repeat=5 if n * scale < 50_000 else 3))
        ratio = (times[1] / sizes[1]) / (times[0] / sizes[0])
        verdict = ""
        if limit is not None and scale == 1:
            verdict = f"{'ok' if times[1] < limit else 'OVER'} (under {limit} s)"
        print(f"{name:24} {sizes[0]:8} {times[0]:8.3f} {sizes[1]:8} {times[1]:8.3f} {ratio:7.2f}  {verdict}")


MEMORY_CHILD = r"""
import io, json, sys
sys.path[:0] = SYS_PATH
from lorvex import NativeDataWeaveRuntime
from workloads_bench import make_record
def status_field(name):
    # VmHWM starts afresh in a new program; ru_maxrss would carry the parent's.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1]) * 1024
runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
runtime.execute("payload", "[1]", payload_format="json")
buffer = io.StringIO()
KIND = "KIND_"
if KIND.startswith("json"):
    # Written record by record, so no payload objects pile up first.
    buffer.write("[")
    for i in range(COUNT_):
        buffer.write("," if i else "")
        buffer.write(json.dumps(make_record(i), separators=(",", ":")))
    buffer.write("]")
else:
    buffer.write("id,name,email,age,score,city\n")
    for i in range(COUNT_):
        r = make_record(i)
        buffer.write(f"{r['id']},{r['name']},{r['email']},{r['age']},{r['score']},{r['address']['city']}\n")
text = buffer.getvalue()
del buffer
# Building the text peaked above what is held now: reset the high-water mark
# to the resident size (Linux clear_refs 5), so the peak measured is the run's.
with open("/proc/self/clear_refs", "w") as clear:
    clear.write("5")
before = status_field("VmRSS")
output = "csv" if KIND == "csv-csv" else "json"
out = runtime.execute(f"output application/{output}\n---\npayload", text, payload_format=KIND.split("-")[0])
peak = status_field("VmHWM")
print(len(text), before, peak)
"""


def run_memory():
    print("\nmemory: peak RSS of a fresh process minus its baseline, against the input text")
    here = [str(Path(__file__).parent)] + sys.path
    for kind, count, limit in (("json", 500_000, 4.0), ("csv", 500_000, 6.0), ("csv-csv", 500_000, 6.0)):
        code = (MEMORY_CHILD.replace("SYS_PATH", repr(here)).replace("KIND_", kind)
                .replace("COUNT_", str(count)))
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
        size, before, peak = map(int, done.stdout.split())
        ratio = (peak - before) / size
        label = {"json": "JSON identity", "csv": "CSV read, JSON out", "csv-csv": "CSV read, CSV out"}[kind]
        print(f"{label}, {count} records, {size / 1e6:.0f} MB: added {(peak - before) / 1e6:.0f} MB "
              f"= {ratio:.1f}x the text (target at most {limit}x) {'ok' if ratio <= limit else 'OVER'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--growth-scale", type=float, default=1.0,
                        help="scale the growth sizes (quadratic shapes take minutes at full size)")
    parser.add_argument("--only", default="", help="run only the rows whose name holds this text")
    parser.add_argument("--skip", default="", help="comma list of tables to skip: workloads,growth,memory")
    args = parser.parse_args()
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    skip = set(filter(None, args.skip.split(",")))
    if "workloads" not in skip:
        run_workloads(runtime, args.only)
    if "growth" not in skip:
        run_growth(runtime, args.growth_scale, args.only)
    if "memory" not in skip:
        run_memory()


if __name__ == "__main__":
    main()
