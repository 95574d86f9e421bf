"""End-to-end execute() against the standard library's json, in one process.

Prints ratios; not a test. Run after `pip install .` or with PYTHONPATH set to
a staged build (build/python).
"""

import json
import resource
import subprocess
import sys

from lorvex import NativeDataWeaveRuntime
from timing import best_of

RECORDS = 50_000
IDENTITY = "%dw 2.0\noutput application/json\n---\npayload"


def make_records():
    return (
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
    )


def make_payload():
    return list(make_records())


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
    print(f"peak memory of this process {peak / 1e6:.0f} MB = {peak / len(text):.1f}x the JSON text "
          "(its own payload objects and baselines included)")
    measure_memory_alone()


MEMORY_CHILD = r"""
import io, json, sys
sys.path[:0] = SYS_PATH
from lorvex import NativeDataWeaveRuntime
from execute_bench import IDENTITY, make_records
# The text is written record by record, so no payload objects pile up first.
buffer = io.StringIO()
buffer.write("[")
for i, record in enumerate(make_records()):
    buffer.write("," if i else "")
    buffer.write(json.dumps(record))
buffer.write("]")
text = buffer.getvalue()
del buffer
def high_water_mark():
    # VmHWM starts afresh in a new program; ru_maxrss would carry the parent's.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
before = high_water_mark()
out = NativeDataWeaveRuntime(allow_legacy_fallback=False).execute(IDENTITY, text, payload_format="json")
peak = high_water_mark()
print(len(text), before, peak)
"""


def measure_memory_alone():
    """Peak memory of a process that only holds the JSON text and runs one execute."""
    import gc

    code = MEMORY_CHILD.replace("SYS_PATH", repr([str(__import__("pathlib").Path(__file__).parent)] + sys.path))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    size, before, peak = map(int, done.stdout.split())
    print(f"fresh process, text payload: peak {peak / 1e6:.0f} MB = {peak / size:.1f}x the JSON text "
          f"(under 10x); execute added {(peak - before) / 1e6:.0f} MB = {(peak - before) / size:.1f}x")
    gc.collect()


if __name__ == "__main__":
    main()
