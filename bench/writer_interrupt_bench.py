"""How long each writer takes to answer Ctrl-C, and the old quadratic shape.

Each writer writes a value that is quick to build (one row shared many times)
but takes seconds to write; SIGINT is sent once the run is under way and the
time until KeyboardInterrupt reaches the caller is printed (the target is
under 100 ms). Not a test:

    PYTHONPATH=build/python python3 bench/writer_interrupt_bench.py
"""

import os
import signal
import subprocess
import sys
import time

# 2^22 rows, one row shared by all, built by doubling in a few milliseconds.
DOUBLINGS = 22
ROW = "{a: 1, b: \"some text\", c: true, d: null, e: 2.5}"
ROWS = f"fun dbl(x, n) = if (n == 0) x else dbl(x ++ x, n - 1)\nvar rows = dbl([{ROW}], {DOUBLINGS})\n"
WRITERS = {
    "json": "application/json",
    "json indented": "application/json indent=2",
    "plain text": "text/plain",
    "xml": "application/xml",
    "yaml": "application/yaml",
    "csv": "application/csv",
    "markdown": "text/markdown",
    "python": None,
}

CHILD = r"""
import sys, time
from lorvex import NativeDataWeaveRuntime
runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False, max_values=10**12)
runtime.execute("1", None)
print("started", flush=True)
try:
    runtime.execute(sys.argv[1], None)
    print("finished", time.monotonic(), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
"""


def script_for(mime):
    body = "rows"
    if mime == "application/xml":
        body = "{root: {row: rows}}"
    if mime == "text/plain":
        body = 'write(rows, "application/json")'
    return (f"output {mime}\n" if mime else "") + ROWS + "---\n" + body


def latency(script, delay):
    child = subprocess.Popen([sys.executable, "-c", CHILD, script], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        word, when = child.stdout.readline().split()
        child.wait(timeout=60)
    finally:
        child.kill()
    return word, float(when) - sent


def main():
    print(f"{'writer':16}{'answer':>13}{'latency ms':>12}")
    for name, mime in WRITERS.items():
        word, seconds = latency(script_for(mime), 0.6)
        print(f"{name:16}{word:>13}{seconds * 1e3:12.1f}")
    for mime in ("application/csv", "text/markdown"):
        start = time.perf_counter()
        subprocess.run([sys.executable, "-c",
                        "import sys; from lorvex import NativeDataWeaveRuntime as R; "
                        "R().execute(sys.argv[1], None)",
                        f'output {mime}\n---\n{{((1 to 40000) map {{b: "t"}})}}'], check=True,
                       env=dict(os.environ))
        print(f"{mime} of 40,000 repeated keys: {time.perf_counter() - start:.2f} s (one process)")


if __name__ == "__main__":
    main()
