"""Everyday text and lookup jobs through execute() beside plain Python doing
the same work, in one process, on 100,000 generated records.

Each job hands the engine Python objects and takes Python objects back, so
reading the input and converting the result are timed on both sides. Prints
python time / engine time per job (medians of 5; above 1 the engine is
faster); not a test. Run with PYTHONPATH set to a staged build (build/python)
or after `pip install .`:

    PYTHONPATH=build/python python3 bench/jobs_text_bench.py [--only NAME] [--records N]
"""

import argparse
import random
import re
from collections import Counter

from lorvex import NativeDataWeaveRuntime
from timing import compare_jobs, median_of

LEVELS = ["INFO", "WARN", "ERROR", "DEBUG"]
FIRST = ["john", "mary", "ana", "li", "omar", "sofia", "ivan", "kim"]
LAST = ["smith", "garcia", "chen", "khan", "novak", "silva", "berg"]
TITLES = ["senior_data_engineer", "sales_manager", "chief_of_staff", "support_agent", "vp_finance"]
CITIES = ["Berlin", "Lima", "Oslo", "Pune", "Quito", "Rome", "Seoul"]


# ---- log lines to per-hour counts ------------------------------------------------------

def log_payload(n, rng):
    out = []
    for i in range(n):
        if i % 50 == 49:
            out.append("-- rotated --")
            continue
        day = 1 + i * 28 // n
        out.append(f"2024-03-{day:02d}T{rng.randrange(24):02d}:{rng.randrange(60):02d}:"
                   f"{rng.randrange(60):02d}Z {rng.choice(LEVELS)} service=api latency={rng.randrange(900)}ms")
    return "\n".join(out)


LOG_SCRIPT = r"""%dw 2.0
---
(lines(payload) map (l) -> (l scan /^(\d{4}-\d{2}-\d{2})T(\d{2}):\d{2}:\d{2}Z (\w+)/)[0])
  filter ($ != null)
  groupBy ($[1] ++ " " ++ $[2])
  mapObject (v, k) -> {(k): sizeOf(v)}
"""

LOG_RX = re.compile(r"^(\d{4}-\d{2}-\d{2})T(\d{2}):\d{2}:\d{2}Z (\w+)")


def log_python(text):
    counts = Counter()
    for line in text.split("\n"):
        m = LOG_RX.search(line)
        if m:
            counts[m[1] + " " + m[2]] += 1
    return dict(counts)


# ---- lookup table ----------------------------------------------------------------------

def lookup_payload(n, rng):
    customers = [{"id": i, "name": f"{rng.choice(FIRST)} {rng.choice(LAST)}", "tier": rng.choice("ABC")}
                 for i in range(n // 10)]
    orders = []
    for i in range(n):
        # 9% of orders name a customer the table lacks.
        cid = rng.randrange(n // 10) if rng.random() >= 0.09 else n + rng.randrange(n)
        orders.append({"id": i, "customerId": cid, "amount": rng.randrange(1, 500)})
    return {"customers": customers, "orders": orders}


LOOKUP_SCRIPT = """%dw 2.0
var byId = payload.customers groupBy $.id
---
payload.orders map (o) -> {
  id: o.id,
  customer: byId[o.customerId as String][0].name default "unknown",
  tier: byId[o.customerId as String][0].tier default "none",
  total: o.amount
}
"""


def lookup_python(data):
    by_id = {}
    for c in data["customers"]:
        by_id.setdefault(str(c["id"]), []).append(c)
    out = []
    for o in data["orders"]:
        found = by_id.get(str(o["customerId"]))
        first = found[0] if found else {}
        out.append({"id": o["id"], "customer": first.get("name", "unknown"),
                    "tier": first.get("tier", "none"), "total": o["amount"]})
    return out


# ---- string cleaning -------------------------------------------------------------------

def cleaning_payload(n, rng):
    return [{
        "name": f"  {rng.choice(FIRST)}   {rng.choice(LAST)} ",
        "phone": f"({rng.randrange(200, 999)}) {rng.randrange(100, 999)}-{rng.randrange(1000, 9999)}",
        "title": rng.choice(TITLES),
        "code": f"{rng.choice('ABCDEF')}{rng.choice('XYZ')}-{rng.randrange(10000, 99999)}-Q",
    } for _ in range(n)]


CLEANING_SCRIPT = r"""%dw 2.0
import * from dw::core::Strings
---
payload map (r) -> {
  name: ((trim(r.name) splitBy /\s+/) map capitalize($)) joinBy " ",
  phone: r.phone replace /[^0-9]/ with "",
  area: (r.phone scan /\d{3}/)[0][0],
  key: camelize(r.title),
  slug: dasherize(r.title),
  prefix: r.code[0 to 1],
  serial: r.code[3 to 7]
}
"""

NOT_DIGIT = re.compile(r"[^0-9]")
THREE_DIGITS = re.compile(r"\d{3}")


def cleaning_python(records):
    out = []
    for r in records:
        words = r["title"].split("_")
        out.append({
            "name": " ".join(w.capitalize() for w in r["name"].split()),
            "phone": NOT_DIGIT.sub("", r["phone"]),
            "area": THREE_DIGITS.findall(r["phone"])[0],
            "key": words[0] + "".join(w.capitalize() for w in words[1:]),
            "slug": r["title"].replace("_", "-").lower(),
            "prefix": r["code"][0:2],
            "serial": r["code"][3:8],
        })
    return out


# ---- try / orElse / default ------------------------------------------------------------

def try_payload(n, rng):
    out = []
    for i in range(n):
        kind = i % 5
        amount = (f"{rng.randrange(10000) / 100:.2f}" if kind < 2 else "n/a" if kind == 2
                  else None if kind == 3 else rng.randrange(1000))
        record = {"id": i, "amount": amount}
        if i % 3:
            record["note"] = f"note {i}"
        out.append(record)
    return out


TRY_SCRIPT = """%dw 2.0
import * from dw::Runtime
---
payload map (r) -> {
  id: r.id,
  amount: try(() -> r.amount as Number) orElse 0,
  note: r.note default "none"
}
"""


def as_number(value):
    if value is None or isinstance(value, (int, float)):
        return value
    try:
        return float(value)
    except ValueError:
        return 0


def try_python(records):
    return [{"id": r["id"], "amount": as_number(r["amount"]), "note": r.get("note", "none")}
            for r in records]


# ---- dedupe and order ------------------------------------------------------------------

def dedupe_payload(n, rng):
    out = []
    for i in range(n):
        user = rng.randrange(n * 2 // 3)
        email = f"user{user}@example.com"
        if rng.random() < 0.5:
            email = email.capitalize()
        out.append({"email": email, "city": rng.choice(CITIES), "age": rng.randrange(18, 80),
                    "name": f"{rng.choice(FIRST)} {rng.choice(LAST)}"})
    return out


DEDUPE_SCRIPT = """%dw 2.0
---
payload distinctBy lower($.email) orderBy $.name orderBy $.age orderBy $.city
"""


def dedupe_python(records):
    seen, kept = set(), []
    for r in records:
        key = r["email"].lower()
        if key not in seen:
            seen.add(key)
            kept.append(r)
    return sorted(kept, key=lambda r: (r["city"], r["age"], r["name"]))


# name, payload maker, engine script, plain Python
JOBS = [
    ("log per-hour counts", log_payload, LOG_SCRIPT, log_python),
    ("lookup table", lookup_payload, LOOKUP_SCRIPT, lookup_python),
    ("string cleaning", cleaning_payload, CLEANING_SCRIPT, cleaning_python),
    ("try/orElse/default", try_payload, TRY_SCRIPT, try_python),
    ("dedupe and order", dedupe_payload, DEDUPE_SCRIPT, dedupe_python),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", default="", help="run only the jobs whose name holds this text")
    parser.add_argument("--records", type=int, default=100_000)
    args = parser.parse_args()
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    print(f"jobs: {args.records} records, Python objects in and out, medians of 5")

    def engine_run(script):
        return lambda payload: runtime.execute(script, payload)

    compare_jobs(
        [(name, lambda make=make: make(args.records, random.Random(44)), engine_run(script), python)
         for name, make, script, python in JOBS],
        only=args.only, measure=median_of)


if __name__ == "__main__":
    main()
