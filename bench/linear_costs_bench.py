"""Work that must grow linearly with its input: indexing and slicing a text,
regexes on large texts, and many small read() calls (time and peak memory),
each at two sizes four or ten times apart, beside Python doing the same
work. The ratio between the two sizes stays near that factor for linear work
(the target is below twice the factor); work that grows with the square of
its input shows about its square.
Memory is the peak resident size a child process adds while it runs the
script. Prints times and ratios; not a test. Run after `pip install .` or
with PYTHONPATH set to a staged build (build/python).
"""

import json
import re
import resource
import subprocess
import sys
import time

from lorvex import NativeDataWeaveRuntime
from timing import best_of



def ascii_text(n):
    return ("abcdefghij" * (n // 10 + 1))[:n]


def mixed_text(n):
    return ("ab\u00e9\u20ac\U0001f600" * (n // 5 + 1))[:n]


def ab_text(n):
    return ("ab" * (n // 2 + 1))[:n]


# (label, sizes, payload maker, script, Python doing the same work)
SHAPES = [
    ("index ascii text", (10_000, 100_000), ascii_text,
     "sizeOf((0 to sizeOf(payload) - 1) map payload[$])", lambda s: len([s[i] for i in range(len(s))])),
    ("index mixed text", (10_000, 100_000), mixed_text,
     "sizeOf((0 to sizeOf(payload) - 1) map payload[$])", lambda s: len([s[i] for i in range(len(s))])),
    ("index from the end", (10_000, 100_000), mixed_text,
     "sizeOf((1 to sizeOf(payload)) map payload[-$])", lambda s: len([s[-i] for i in range(1, len(s) + 1)])),
    ("slice in a loop", (10_000, 100_000), mixed_text,
     "sizeOf((0 to sizeOf(payload) - 3) map payload[$ to $ + 2])",
     lambda s: len([s[i:i + 3] for i in range(len(s) - 2)])),
    # Text built-ins called per position read the text once, not per call.
    ("charCodeAt in a loop", (25_000, 100_000), mixed_text,
     "sum((0 to sizeOf(payload) - 1) map charCodeAt(payload, $))", lambda s: sum(ord(c) for c in s)),
    ("charCodeAt at index 0", (25_000, 100_000), mixed_text,
     "sum((0 to sizeOf(payload) - 1) map charCodeAt(payload, 0))", lambda s: ord(s[0]) * len(s)),
    ("substring in a loop", (25_000, 100_000), mixed_text,
     "sizeOf((0 to sizeOf(payload) - 3) map substring(payload, $, $ + 3))",
     lambda s: len([s[i:i + 3] for i in range(len(s) - 2)])),
    ("sizeOf a non-ASCII text", (25_000, 100_000), mixed_text,
     "sum((1 to sizeOf(payload)) map sizeOf(payload))", lambda s: sum(len(s) for _ in s)),
    ("regex matches /([a-j])*/", (100_000, 1_000_000), ascii_text,
     "payload matches /([a-j])*/", lambda s: re.fullmatch(r"([a-j])*", s) is not None),
    ("regex matches /(a|b)*/", (100_000, 1_000_000), ab_text,
     "payload matches /(a|b)*/", lambda s: re.fullmatch(r"(a|b)*", s) is not None),
    ("regex scan /(\\w)+/", (100_000, 1_000_000), ascii_text,
     "sizeOf(payload scan /(\\w)+/)", lambda s: len(re.findall(r"(\w)+", s))),
    ("regex replace /(a|b)+/", (100_000, 1_000_000), ab_text,
     'sizeOf(payload replace /(a|b)+/ with "x")', lambda s: len(re.sub(r"(a|b)+", "x", s))),
]

# (label, payload maker, script, Python doing the same work); read in a child
# process per size, which reports time and added peak memory.
READS = [
    ("read json", lambda n: ['{"a":%d}' % i for i in range(n)],
     'sizeOf(payload map read($, "application/json"))', lambda p: len([json.loads(x) for x in p])),
    ("read csv", lambda n: ["a,b\n%d,x\n" % i for i in range(n)],
     'sizeOf(payload map read($, "application/csv"))', None),
    ("read xml", lambda n: ["<a>%d</a>" % i for i in range(n)],
     'sizeOf(payload map read($, "application/xml"))', None),
    ("write json", lambda n: [{"a": i} for i in range(n)],
     'sizeOf(payload map write($, "application/json"))', lambda p: len([json.dumps(x) for x in p])),
    ("map {a: $} (no read)", lambda n: list(range(n)), "sizeOf(payload map {a: $})",
     lambda p: len([{"a": x} for x in p])),
]
READ_SIZES = (100_000, 1_000_000)


def memory_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def child(index, n):
    """Runs one read shape at one size; prints seconds and KiB added at peak."""
    _, make, script, python = READS[index]
    payload = make(n)
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    before = memory_kib("VmRSS")
    start = time.perf_counter()
    runtime.execute(script, payload, render_output=False)
    elapsed = time.perf_counter() - start
    added = memory_kib("VmHWM") - before
    python_elapsed = None
    if python:
        start = time.perf_counter()
        python(payload)
        python_elapsed = time.perf_counter() - start
    print(json.dumps([elapsed, added, python_elapsed]))


def in_child(index, n):
    out = subprocess.run([sys.executable, __file__, "--child", str(index), str(n)],
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def ratio_line(label, small, large, times, python_times, extra=""):
    ratio = times[1] / max(times[0], 1e-9)
    target = 2 * large / small
    python_text = ""
    if python_times and None not in python_times:
        python_text = f"  python {python_times[0] * 1e3:8.1f} / {python_times[1] * 1e3:8.1f} ms"
    mark = "ok" if ratio < target else "OVER"
    print(f"{label:28s} n={small:>9,}: {times[0] * 1e3:9.1f} ms  n={large:>9,}: {times[1] * 1e3:9.1f} ms"
          f"  ratio {ratio:5.1f} {mark}{python_text}{extra}")


def main():
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    for label, sizes, make, script, python in SHAPES:
        times, python_times = [], []
        for n in sizes:
            payload = make(n)
            runtime.execute(script, payload, render_output=False)
            repeat = 5 if n == sizes[0] else 3
            times.append(best_of(lambda: runtime.execute(script, payload, render_output=False), repeat))
            python_times.append(best_of(lambda: python(payload), repeat))
        ratio_line(label, sizes[0], sizes[1], times, python_times)
    for index, (label, _, _, _) in enumerate(READS):
        runs = [in_child(index, n) for n in READ_SIZES]
        times = [run[0] for run in runs]
        python_times = [run[2] for run in runs]
        memory = [run[1] / 1024 for run in runs]
        memory_ratio = memory[1] / max(memory[0], 1e-9)
        per_call = memory[1] * 1024 * 1024 / READ_SIZES[1]
        ratio_line(label, READ_SIZES[0], READ_SIZES[1], times, python_times,
                   f"\n{'':28s} peak added {memory[0]:7.1f} MB / {memory[1]:7.1f} MB"
                   f"  ratio {memory_ratio:5.1f}  ({per_call:5.0f} bytes per item)")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        child(int(sys.argv[2]), int(sys.argv[3]))
    else:
        main()
