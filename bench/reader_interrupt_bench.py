"""How long each payload reader takes to answer Ctrl-C, on each road.

Each reader reads a large text (some 64 MB) given as its payload, as an ASCII
str read in place, as UTF-8 bytes and as a non-ASCII str, and through
`read()` in a script; SIGINT is sent once reading is under way and the time
until KeyboardInterrupt reaches the caller is printed next to the time the
whole read takes (the target is under 100 ms). The signal goes early (at
0.3 s) and late (at half and at 85% of the whole run, measured first), since
what a stopped read has built must be let go of too. Not a test:

    PYTHONPATH=build/python python3 bench/reader_interrupt_bench.py [reader ...]
"""

import os
import signal
import subprocess
import sys
import time

CHILD = r"""
import sys, time
from lorvex import NativeDataWeaveRuntime
name, road = sys.argv[1], sys.argv[2]
size = 64 << 20
row = {
    "xml": "<r><a>1</a><b>some text</b></r>",
    "yaml": "- a: 1\n  b: some text\n",
    "md": "| 1 | some text |\n",
    "csv": "1,some text\n",
    "json": '{"a": 1, "b": "some text"},',
}[name]
body = row * (size // len(row))
text = {
    "xml": "<rows>" + body + "</rows>",
    "yaml": body,
    "md": "| a | b |\n|-|-|\n" + body,
    "csv": "a,b\n" + body,
    "json": "[" + body[:-1] + "]",
}[name]
if road == "non-ASCII str":
    text = text.replace("some text", "some t\u00e9xt")
payload = text.encode() if road == "bytes" else text
runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False, max_values=10**12)
runtime.execute("1", None)
script = "sizeOf(payload)"
options = {"payload_format": name}
if road == "read()":
    script, options = f'sizeOf(read(payload, "{name}"))', {}
print("started", flush=True)
start = time.monotonic()
try:
    runtime.execute(script, payload, **options)
    print("finished", time.monotonic(), time.monotonic() - start, flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), time.monotonic() - start, flush=True)
"""

READERS = ["xml", "yaml", "md", "csv", "json"]
ROADS = ["str", "bytes", "non-ASCII str", "read()"]


def run(name, road, delay):
    child = subprocess.Popen([sys.executable, "-c", CHILD, name, road], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    try:
        assert child.stdout.readline().strip() == "started"
        sent = None
        if delay is not None:
            time.sleep(delay)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
        word, when, took = child.stdout.readline().split()
        child.wait(timeout=120)
    finally:
        child.kill()
    return word, (float(when) - sent) if sent else None, float(took)


# When the signal goes: a time, or a share of the whole run.
POINTS = [("0.3 s", lambda whole: min(0.3, whole / 3)), ("50%", lambda whole: whole * 0.5),
          ("85%", lambda whole: whole * 0.85)]


def main():
    names = sys.argv[1:] or READERS
    header = "".join(f"{'ms at ' + label:>14}" for label, _ in POINTS)
    print(f"{'reader':8}{'road':16}{'whole read s':>14}{header}")
    print("  (* a run that finished after the signal came; 'done' one that finished before)")
    worst = 0.0
    for name in names:
        for road in ROADS:
            if name == "md" and road == "read()":
                continue  # read() has no Markdown reader
            _, _, whole = run(name, road, None)
            shown = ""
            for _, point in POINTS:
                word, latency, _ = run(name, road, point(whole))
                if latency < 0:
                    shown += f"{'done':>13} "
                    continue
                worst = max(worst, latency)
                mark = " " if word == "interrupted" else "*"
                shown += f"{latency * 1e3:13.1f}{mark}"
            print(f"{name:8}{road:16}{whole:14.2f}{shown}", flush=True)
    print(f"worst latency {worst * 1e3:.1f} ms (target under 100 ms)")


if __name__ == "__main__":
    main()
