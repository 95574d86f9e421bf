#!/usr/bin/env python3
"""Fuzzes the public API of the native engine for crashes, hangs, runaway
memory and internal faults.

Not a test: run it by hand against a build, best the sanitizer one:

    scripts/fuzz_engine.py --build build-asan --seconds 600 --jobs 3
    scripts/fuzz_engine.py --build build-asan --sweep        # every built-in, odd arguments
    scripts/fuzz_engine.py --build build-asan --replay fuzz-out/crash-*.json
    scripts/fuzz_engine.py --build build-asan --minimize fuzz-out/crash-1.json
    scripts/fuzz_engine.py --build build --plans --seconds 600 --jobs 3   # fast plans, differential

Coverage guidance (keeps inputs that reach new code and mutates them): build
the module with gcc's trace-pc hook and preload the counter library:

    gcc -O2 -shared -fPIC -o /tmp/libcovmap.so scripts/fuzz_covmap.c
    cmake -S . -B build-cov -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLORVEX_SANITIZE=ON \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g -fsanitize-coverage=trace-pc"
    cmake --build build-cov --target _lorvex_native
    cp packages/lorvex-python/lorvex/*.py build-cov/python/lorvex/
    scripts/fuzz_engine.py --build build-cov --cov-lib /tmp/libcovmap.so --confirm-build build

A hang or runaway memory under the sanitizer build is re-run on the plain
build given by --confirm-build; if it ends there it is filed as "slow".

Cases run in long-lived worker processes, one case at a time; the parent
watches each for a reply within the timeout. A worker that dies (sanitizer
report, signal) or does not answer is a finding; it is saved as JSON in the
output folder, with its report, and a fresh worker takes over. Errors the
engine raises as ordinary exceptions are fine; `InternalFault` is a finding.
Cases come from two sources: mutations of the scripts found in the Python
tests and examples, and a small grammar of the language. They drive all three
methods (`execute` rendered and not, `execute_smoke_json`,
`infer_type_descriptor`), scripts that read the header-function registry
(`__functions`), and Python payloads of str, int, float, list and dict
subclasses (and a date whose zone answers `utcoffset`) whose methods change
the containers being converted.

The sanitizer build's ctest runs a short, fixed-seed run of it
(`fuzz.public_methods`, failing only on crashes: `--fail-on crash`).

With --plans, cases are lambda bodies of the shapes the fast plans and
per-item shortcuts take, and their near neighbours, given to every built-in
that plans over subjects of many kinds (records holding or missing the keys,
strings, numbers, dates, XML, repeated and namespaced keys, Python payloads).
Each runs as written and as a twin that no plan takes (`[BODY][0]`); a
different result or error is a finding ("diff"). A difference that a second
twin (`if (true) BODY else 0`) does not share comes from the wrapping itself
and is only counted.
"""

import argparse
import ast
import glob
import json
import os
import random
import re
import select
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# ---------------------------------------------------------------- worker side

WORKER_CODE = r"""
import datetime, json, os, re, sys, time
from lorvex import DWObject, NativeDataWeaveRuntime
runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
out = sys.stdout

# Objects whose own methods change the containers around them (and
# themselves) while the engine converts them. Armed only during a call.
ARMED = [False]
ACTING = [False]

def act(obj):
    if not ARMED[0] or ACTING[0]:
        return
    ACTING[0] = True
    try:
        for target in getattr(obj, "fuzz_targets", ()):
            try:
                action = obj.fuzz_action
                is_dict = isinstance(target, dict)
                if action == "clear":
                    target.clear()
                elif action == "pop" and target:
                    target.popitem() if is_dict else target.pop()
                elif action == "grow":
                    if is_dict:
                        target["zz%d" % len(target)] = 1
                    else:
                        target.append(1)
                elif action == "swap" and target:
                    # The same size, a key moved to the end.
                    if is_dict:
                        key = next(iter(target))
                        target[key] = target.pop(key)
                    else:
                        target.reverse()
            except Exception:
                pass
    finally:
        ACTING[0] = False

class HostileStr(str):
    def isascii(self): act(self); return str.isascii(self)
    def __str__(self): act(self); return str.__str__(self)
    def __len__(self): act(self); return str.__len__(self)
    def encode(self, *args, **kwargs): act(self); return str.encode(self, *args, **kwargs)
    def __hash__(self): act(self); return str.__hash__(self)
    def __eq__(self, other): act(self); return str.__eq__(self, other)

class HostileInt(int):
    def __index__(self): act(self); return int.__int__(self)
    def __int__(self): act(self); return int.__int__(self)
    def __repr__(self): act(self); return int.__repr__(self)
    def __hash__(self): act(self); return int.__hash__(self)
    def __eq__(self, other): act(self); return int.__eq__(self, other)

class HostileFloat(float):
    def __float__(self): act(self); return float.__float__(self)
    def __repr__(self): act(self); return float.__repr__(self)
    def __hash__(self): act(self); return float.__hash__(self)
    def __eq__(self, other): act(self); return float.__eq__(self, other)

class HostileList(list):
    def __iter__(self): act(self); return list.__iter__(self)
    def __len__(self): act(self); return list.__len__(self)
    def __getitem__(self, index): act(self); return list.__getitem__(self, index)

class HostileDict(dict):
    def items(self): act(self); return dict.items(self)
    def keys(self): act(self); return dict.keys(self)
    def __iter__(self): act(self); return dict.__iter__(self)
    def __len__(self): act(self); return dict.__len__(self)
    def __getitem__(self, key): act(self); return dict.__getitem__(self, key)

class HostileZone(datetime.tzinfo):
    def utcoffset(self, when): act(self); return datetime.timedelta(0)
    def dst(self, when): return None
    def tzname(self, when): act(self); return "UTC"

def hostile(recipe, parents):
    kind = recipe["__fuzz_hostile"]
    up = recipe.get("up", 1)
    targets = list(parents[len(parents) - up:]) if up else []
    if kind == "list":
        obj = HostileList()
        for item in recipe["value"]:
            list.append(obj, python_payload(item, parents + (obj,)))
    elif kind == "dict":
        obj = HostileDict()
        for key, item in recipe["value"].items():
            name = HostileStr(key) if recipe.get("hostile_keys") else key
            dict.__setitem__(obj, name, python_payload(item, parents + (obj,)))
    elif kind == "str":
        obj = HostileStr(recipe["value"])
    elif kind == "int":
        obj = HostileInt(recipe["value"])
    elif kind == "float":
        obj = HostileFloat(recipe["value"])
    else:
        zone = HostileZone()
        zone.fuzz_targets, zone.fuzz_action = targets, recipe.get("action", "clear")
        return datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=zone)
    if recipe.get("self") and kind in ("list", "dict"):
        targets.append(obj)
    obj.fuzz_targets, obj.fuzz_action = targets, recipe.get("action", "clear")
    return obj

def python_payload(value, parents=()):
    # JSON lines cannot carry repeated keys, dates or hostile objects: the
    # cases spell them.
    if isinstance(value, list):
        out = []
        for v in value:
            out.append(python_payload(v, parents + (out,)))
        return out
    if isinstance(value, dict):
        if "__fuzz_hostile" in value:
            return hostile(value, parents)
        if "__fuzz_pairs" in value:
            pairs = DWObject()
            for key, item in value["__fuzz_pairs"]:
                pairs.add(key, python_payload(item))
            return pairs
        if "__fuzz_date" in value:
            return datetime.date.fromisoformat(value["__fuzz_date"])
        if "__fuzz_datetime" in value:
            return datetime.datetime.fromisoformat(value["__fuzz_datetime"])
        out = {}
        for k, v in value.items():
            out[k] = python_payload(v, parents + (out,))
        return out
    return value

POSITION = re.compile(r" \(line: \d+, column: \d+\)")

def outcome(script, case):
    kwargs = {k: case[k] for k in ("payload_format", "render_output") if k in case}
    try:
        return "ok", repr(runtime.execute(script, python_payload(case.get("payload")), **kwargs))
    except BaseException as error:
        name = type(error).__name__
        return ("fault" if name == "InternalFault" else "error"), name + ": " + POSITION.sub("", str(error))[:600]

def run_pair(case):
    # The script with the body as written, and with bodies of the same meaning
    # that no plan or shortcut takes. A difference the two wrappers do not
    # agree on comes from the wrapper itself, and is not counted.
    first_twin = case["params"] + " [" + case["body"] + "][0]"
    def run(wrapped):
        lam = case["params"] + " " + wrapped
        script = case["template"].replace("@TWIN@", first_twin).replace("@BODY@", lam)
        result = outcome(script, case)
        # A message may quote the line it failed in, wrappers and all.
        text = result[1]
        for other in ("[" + case["body"] + "][0]", "if (true) " + case["body"] + " else 0"):
            text = text.replace(other, case["body"])
        return result[0], text
    planned = run(case["body"])
    twin = run("[" + case["body"] + "][0]")
    if "fault" in (planned[0], twin[0]):
        return "fault", planned[1] if planned[0] == "fault" else twin[1]
    if planned == twin:
        return "ok", ""
    detail = "planned:   " + planned[1][:1500] + "\nunplanned: " + twin[1][:1500]
    if run("if (true) " + case["body"] + " else 0") != twin:
        return "ok", "wrapper\n" + detail
    return "diff", detail

cov = None
if os.environ.get("LORVEX_FUZZ_COV"):
    import ctypes
    lib = ctypes.CDLL(os.environ["LORVEX_FUZZ_COV"])
    lib.lorvex_cov_get.restype = ctypes.c_void_p
    cov_map = (ctypes.c_ubyte * 65536).from_address(lib.lorvex_cov_get())
    seen = set()
    nonzero = re.compile(rb"[^\x00]")
    buckets = bytes(min(7, c.bit_length()) for c in range(256))
    cov = lib
for line in sys.stdin:
    case = json.loads(line)
    method = case.get("method", "execute")
    if cov:
        cov.lorvex_cov_reset()
    t0 = time.monotonic()
    try:
        status, message = "ok", ""
        if method == "execute":
            kwargs = {}
            for key in ("payload_format", "payload_format_options", "render_output"):
                if key in case:
                    kwargs[key] = case[key]
            payload, variables = python_payload(case.get("payload")), python_payload(case.get("vars"))
            ARMED[0] = True
            try:
                result = runtime.execute(case["script"], payload, variables, **kwargs)
            finally:
                ARMED[0] = False
            repr(result)
        elif method == "infer":
            payload, variables = python_payload(case.get("payload")), python_payload(case.get("vars"))
            ARMED[0] = True
            try:
                result = runtime.infer_type_descriptor(case["script"], payload, variables)
            finally:
                ARMED[0] = False
            repr(result)
        elif method == "pair":
            status, message = run_pair(case)
        else:
            repr(runtime.execute_smoke_json(case["script"], case.get("payload_json", "null")))
    except BaseException as error:
        name = type(error).__name__
        status = "fault" if name == "InternalFault" else "error"
        message = name + ": " + str(error)[:300]
    new = []
    if cov:
        data = bytes(cov_map).translate(buckets)
        for m in nonzero.finditer(data):
            feature = m.start() * 8 + data[m.start()]
            if feature not in seen:
                seen.add(feature)
                new.append(feature)
    out.write(json.dumps({"status": status, "message": message, "new": new,
                          "seconds": time.monotonic() - t0}) + "\n")
    out.flush()
"""


def is_sanitized(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            return any(line.strip() == "LORVEX_SANITIZE:BOOL=ON" for line in cache)
    except OSError:
        return False


def sanitizer_env(build, cov_lib=None):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(os.path.abspath(build), "python")
    env["PYTHONHASHSEED"] = "0"
    if is_sanitized(build):
        libs = []
        for lib in ("libasan.so", "libubsan.so"):
            path = subprocess.run(["g++", "-print-file-name=" + lib], capture_output=True,
                                  text=True).stdout.strip()
            libs.append(path)
        if cov_lib:
            libs.append(os.path.abspath(cov_lib))
            env["LORVEX_FUZZ_COV"] = os.path.abspath(cov_lib)
        env["LD_PRELOAD"] = ":".join(libs)
        env["ASAN_OPTIONS"] = ("detect_leaks=0:abort_on_error=1:hard_rss_limit_mb=3000:"
                               "max_allocation_size_mb=2100:allocator_may_return_null=0")
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    return env


class Worker:
    """One child process running cases; restarted after a crash or hang."""

    def __init__(self, build, log_path, rss_limit_mb, cov_lib=None):
        self.cov_lib = cov_lib
        self.new = []
        self.build = build
        self.log_path = log_path
        self.rss_limit_mb = rss_limit_mb
        self.proc = None

    def start(self):
        self.log = open(self.log_path, "w+b")
        self.proc = subprocess.Popen([sys.executable, "-c", WORKER_CODE], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log,
                                     env=sanitizer_env(self.build, self.cov_lib), start_new_session=True)
        self.buffer = b""

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        self.proc = None

    def report(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")[-12000:]

    def rss_mb(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1]) // 1024
        except OSError:
            pass
        return 0

    def run(self, case, timeout):
        """Returns (kind, detail): ok/error/fault/crash/hang/memory."""
        if self.proc is None:
            self.start()
        try:
            self.proc.stdin.write((json.dumps(case) + "\n").encode())
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            return self._died()
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                rss = self.rss_mb()
                self.stop()
                return "hang", f"no answer in {timeout}s (rss {rss} MiB)"
            ready, _, _ = select.select([fd], [], [], min(left, 0.25))
            if self.rss_mb() > self.rss_limit_mb:
                rss = self.rss_mb()
                self.stop()
                return "memory", f"rss {rss} MiB"
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return self._died()
                self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        answer = json.loads(line)
        self.new = answer.get("new", [])
        return answer["status"], answer["message"]

    def _died(self):
        code = self.proc.wait()
        self.proc = None
        return "crash", f"exit {code}\n" + self.report()


# ---------------------------------------------------------------- case sources

BUILTINS = """
abs acos asin atan avg ceil floor round sqrt pow mod log10 logn sin cos tan toDegrees toRadians
isEven isOdd isInteger isDecimal random randomInt sum max min maxBy minBy sumBy
camelize capitalize dasherize underscore pluralize singularize ordinalize words lines collapse
isLowerCase isUpperCase isWhitespace isAlpha isAlphanumeric isNumeric isBlank reverse charCode
fromCharCode substring replaceAll leftPad rightPad mapString substringBy someCharacter
everyCharacter countCharactersBy charCodeAt first last withMaxSize substringEvery repeat
substringBefore substringAfter substringBeforeLast substringAfterLast wrapWith wrapIfMissing
unwrap appendIfMissing prependIfMissing endsWith startsWith remove countMatches splitBy
hammingDistance levenshteinDistance contains joinBy find match matches scan replace lower upper
trim sizeOf isEmpty typeOf then onNull map filter flatMap flatten reduce groupBy orderBy
distinctBy pluck mapObject filterObject takeWhile dropWhile take drop slice splitAt splitWhere
indexOf lastIndexOf indexWhere firstWith partition some every countBy divideBy zip unzip
entrySet keySet nameSet valueSet keysOf valuesOf namesOf entriesOf everyEntry someEntry
mergeWith toArray between join leftJoin outerJoin mapLeafValues nodeExists filterArrayLeafs
filterObjectLeafs failIf fail try orElse orElseTry read write readUrl readLinesWith
writeLinesWith toBase64 fromBase64 toHex fromHex toBinary fromBinary toRadixNumber
fromRadixNumber toNumber toString toBoolean now today tomorrow yesterday uuid days hours minutes
seconds millis milliseconds nanos nanoseconds duration period daysBetween isLeapYear
dw::Runtime::fail dw::Runtime::try dw::Runtime::eval dw::Runtime::run dw::Runtime::version
dw::Runtime::location dw::Runtime::locationString evaluateCompatibilityFlag wait version
Crypto::MD5 Crypto::SHA1 Crypto::hashWith Crypto::HMACBinary Crypto::HMACWith
findDataFormatDescriptorByMime fromString isHandledBy asExpressionString to log
dw::core::Strings::pluralize dw::core::Arrays::countBy dw::core::Objects::mergeWith
""".split()

MODULES = ["dw::core::Strings", "dw::core::Arrays", "dw::core::Objects", "dw::core::Binaries",
           "dw::core::Numbers", "dw::core::Periods", "dw::core::Dates", "dw::core::URL",
           "dw::core::Types", "dw::core::Trees", "dw::Runtime", "dw::Crypto", "dw::util::Math",
           "dw::util::Values", "dw::util::Timer", "dw::util::Tree", "dw::Mime", "dw::System"]

OPERATORS = ["+", "-", "*", "/", "++", "--", "==", "!=", ">", "<", ">=", "<=", "and", "or",
             "default", "as", "is", "to", "mod", "~=", ">>", "<<", "matches", "update", "mask",
             "orElse", "then", "->", "=", ":", ",", ".", "..", ".*", "..*", ".^", ".#", ".@",
             "@", "!", "?", "$", "$$", "&", "|", "::", "not", "with", "case", "else", "if",
             "unless", "do", "using", "fun", "var", "type", "ns", "import", "output", "input",
             "---", "%dw 2.0", "match", "at", "from", "null", "true", "false"]

TYPES = ["String", "Number", "Boolean", "Array", "Object", "Null", "Any", "Nothing", "Date",
         "DateTime", "LocalDateTime", "LocalTime", "Time", "TimeZone", "Period", "Regex", "Key",
         "Binary", "Range", "Uri", "Type", "Array<String>", "Object<Number>", "{a: Number}",
         "String | Number", "Array<Array<Any>>", "{| a: String |}", "Type<Array>"]

LITERALS = ["0", "1", "-1", "0.5", "1e308", "1e-400", "-0", "99999999999999999999999999999",
            "1e99999", "0x1F", "NaN", "Infinity", "9223372036854775808", "-9223372036854775809",
            "\"\"", "\"abc\"", "'x'", "\"$(1 + 2)\"", "\"\\u0000\"", "\"\\uD800\"", "\"é中𝄞\"",
            "|2020-01-01|", "|2020-02-30|", "|2020-01-01T10:00:00Z|", "|10:00|", "|P1Y2M3D|",
            "|PT1H|", "|-PT0S|", "|2020-01-01T10:00:00+25:00|", "|9999999999-01-01|", "|Z|",
            "|America/New_York|", "|2020-13-45T99:99:99|", "|P99999999999Y|", "||", "|",
            "/a+/", "/(a+)+$/", "/[/", "/(?<n>x)/", "/\\d+/i", "/(?=x)/", "/\\1/", "//",
            "null", "true", "false", "[]", "{}", "[1, 2, 3]", "{a: 1, b: [2]}", "(1)",
            "1 to 5", "[0 to 99999999999]", "\"a\" as Number", "`x`", "payload", "vars",
            "$", "$$", "@", "payload.a", "payload[0]", "payload.*a", "payload..a",
            "payload[-1 to 0]", "payload[?($ > 1)]", "payload.@", "payload.#", "payload^",
            "payload.a?", "payload.a!", "payload[\"a\"]", "payload[1 to 9999999999]",
            "\"\\u{10FFFF}\""]

# Broken on purpose: unterminated or malformed pieces.
BAD_LITERALS = ["'\\", "\"\\x\"", "\"${", "\"$(\"", "u\"\\u{110000}\"", "@(a: 1)", "<a>", "|2020-",
                "/[/", "\"\\u12", "0x", "1e", "--1", "[,]", "{,}", "{a}", "(", ")", "]", "}", "`"]

AMPLIFIERS = ["({x} replace \"x\" with {y})", "({x} replace /(x|a)/ with {y})",
              "replaceAll({x}, \"a\", {y})", "\"$({x})$({x})$({x})\"", "({x} ++ {x})",
              "({x} mapString {y})", "({x} splitBy \"\")", "({x} find \"a\")", "({x} scan /./)",
              "upper({x})", "dasherize({x})", "({x} joinBy {y})", "({x} map {y})",
              "({x} flatMap [$, $])", "flatten({x} map [$, $])", "({x} map ((v) -> 1 to 1000))",
              "write({x}, \"application/json\")", "write({{a: {x}, b: {x}}}, \"application/yaml\")",
              "({x} as Binary)", "toBase64({x})", "({x} leftPad 100000000)", "({x} repeat 1000)",
              "({x} substringBy ((c) -> true))", "words({x})", "({x} as String)",
              "({x} zip {x})", "({x} groupBy $)", "({x} reduce ((v, acc = []) -> acc ++ [v]))"]

FORMATS = ["json", "application/json", "yaml", "yml", "text/yaml", "application/x-yaml", "xml",
           "text/xml", "application/xml", "csv", "text/csv", "application/csv", "md", "markdown",
           "text/markdown"]

OUTPUTS = ["json", "application/json", "application/json indent=2", "json indent=0",
           "application/json skipNullOn=everywhere", "json encoding=\"UTF-16\"",
           "yaml", "application/yaml", "xml", "application/xml", "xml indent=false",
           "application/xml writeDeclaration=false", "csv", "application/csv header=false",
           "application/csv separator=\";\"", "csv quoteValues=true", "text/plain", "markdown",
           "text/markdown", "application/java", "application/dw", "text/x-python",
           "json deferred=true", "csv separator=\"\"", "csv quote=\"\"", "xml inlineCloseOn=\"empty\""]


def seed_pairs():
    """(script, payload) pairs from the test tables, where the payload is a literal."""
    pairs = []
    for path in sorted(glob.glob(os.path.join(ROOT, "packages/lorvex-python/tests/*.py"))):
        try:
            tree = ast.parse(open(path, encoding="utf-8").read())
        except SyntaxError:
            continue
        for node in ast.walk(tree):
            if isinstance(node, ast.Tuple) and len(node.elts) >= 2:
                first = node.elts[0]
                if isinstance(first, ast.Constant) and isinstance(first.value, str):
                    try:
                        payload = ast.literal_eval(node.elts[1])
                        json.dumps(payload)
                    except Exception:
                        continue
                    pairs.append((first.value, payload))
    return pairs


def seed_scripts():
    seeds = set()
    for path in glob.glob(os.path.join(ROOT, "packages/lorvex-python/tests/*.py")):
        try:
            tree = ast.parse(open(path, encoding="utf-8").read())
        except SyntaxError:
            continue
        for node in ast.walk(tree):
            if isinstance(node, ast.Constant) and isinstance(node.value, str):
                text = node.value
                if 0 < len(text) < 4000 and not text.startswith(("test_", "Native")):
                    seeds.add(text)
    for path in glob.glob(os.path.join(ROOT, "examples/*.dwl")):
        seeds.add(open(path, encoding="utf-8").read())
    return sorted(seeds)


def seed_payloads():
    payloads = [None, {}, [], 0, "", {"a": 1, "b": [1, 2, {"c": "x"}]}]
    for path in glob.glob(os.path.join(ROOT, "examples/*.json")):
        payloads.append(json.load(open(path, encoding="utf-8")))
    return payloads


class Generator:
    def __init__(self, rng, seeds):
        self.r = rng
        self.seeds = seeds
        self.pairs = seed_pairs()
        self.payloads = seed_payloads() + [p for _, p in self.pairs[::7]]
        self.corpus = []
        self.amplify_only = False
        self.words = sorted({w for text in seeds[:3000] for w in text.split() if len(w) < 30})

    # A small grammar of the language; wrong on purpose now and then.
    def expr(self, depth=0):
        r = self.r
        if depth > 6 or r.random() < 0.25:
            return self.atom()
        choice = r.randrange(19)
        e = lambda: self.expr(depth + 1)
        if choice == 0:
            return f"{e()} {r.choice(OPERATORS[:20])} {e()}"
        if choice == 1:
            return "[" + ", ".join(e() for _ in range(r.randrange(4))) + "]"
        if choice == 2:
            return "{" + ", ".join(f"{self.key()}: {e()}" for _ in range(r.randrange(4))) + "}"
        if choice == 3:
            name = r.choice(BUILTINS)
            args = ", ".join(e() for _ in range(r.randrange(5)))
            return f"{name}({args})"
        if choice == 4:
            return f"{e()} {r.choice(BUILTINS)} {e()}"
        if choice == 5:
            return f"{e()} {r.choice(['map', 'filter', 'reduce', 'flatMap', 'groupBy', 'orderBy', 'mapObject', 'pluck', 'distinctBy', 'filterObject', 'splitWhere', 'partition', 'countBy', 'sumBy', 'maxBy', 'then', 'onNull', 'scan', 'match', 'replace', 'update'])} {self.lam(depth)}"
        if choice == 6:
            return f"if ({e()}) {e()} else {e()}"
        if choice == 7:
            cases = " ".join(self.match_case(depth) for _ in range(r.randrange(1, 4)))
            return f"{e()} match {{ {cases} }}"
        if choice == 8:
            return f"{e()} update {{ case {self.upd_path()} -> {e()} }}"
        if choice == 9:
            return f"do {{ {self.decls(depth)}\n---\n{e()} }}"
        if choice == 10:
            return f"{e()} as {r.choice(TYPES)}" + (" {format: \"#.##\"}" if r.random() < 0.3 else "")
        if choice == 11:
            return f"{e()} is {r.choice(TYPES)}"
        if choice == 12:
            return f"({e()})"
        if choice == 13:
            return f"{e()}{self.selector(depth)}"
        if choice == 14:
            return f"\"text $({e()}) end\""
        if choice == 15:
            return f"{self.lam(depth)}({e()}, {e()})"
        if choice == 16:
            return f"{e()} default {e()}"
        if choice == 17:
            return f"using (x = {e()}) {e()}"
        return f"{r.choice(['-', '!', 'not '])}{e()}"

    def atom(self):
        r = self.r
        k = r.random()
        if k < 0.05:
            return r.choice(BAD_LITERALS)
        if k < 0.5:
            return r.choice(LITERALS)
        if k < 0.6:
            return str(r.choice([r.randrange(-10, 10), 2**r.randrange(70), 10**r.randrange(400)]))
        if k < 0.7:
            return r.choice(["x", "y", "$", "$$", "acc", "item", "index", "k", "v", "f", "g"])
        if k < 0.8:
            return '"' + self.junk_text(8).replace('"', '\\"') + '"'
        return r.choice(["payload", "vars", "vars.x", "payload.a", "payload[0]"])

    def key(self):
        return self.r.choice(["a", "b", "\"k\"", "(payload.a)", "@a", "ns0#a", "a @(x: 1)",
                              "$(1)", "\"\"", "(k)", "a?", "'q'"])

    def lam(self, depth):
        r = self.r
        params = r.choice(["", "x", "x, i", "v, k, i", "acc, x", "x = 1", "x: Number",
                           "item, acc = []", "a, b, c, d"])
        body = self.expr(depth + 1)
        if r.random() < 0.4:
            return "$" + r.choice(["", "$", "$$"]) + r.choice([" + 1", "", ".a", " ++ \"s\""])
        return f"(({params}) -> {body})"

    def match_case(self, depth):
        r = self.r
        pat = r.choice(["x if x > 1", "is Number", "x is String", "\"a\"", "1", "matches /a(b)/",
                        "x matches /(a)(b)?/", "[head ~ tail]", "{a: x}", "else", "$",
                        "x: Number", "/x/", "(1 to 3)", "x if fail(\"no\")"])
        return f"case {pat} -> {self.expr(depth + 1)}"

    def upd_path(self):
        return self.r.choice(["x at .a", ".a", "[0]", ".a.b!", ".*a", "x at [1 to 2]",
                              "x at .a if (x > 1)", "[-1]", ".@a", ".\"\"", "[99999999999]"])

    def decls(self, depth):
        r = self.r
        out = []
        for _ in range(r.randrange(4)):
            kind = r.randrange(6)
            if kind == 0:
                out.append(f"var {r.choice(['x', 'y', 'f'])} = {self.expr(depth + 1)}")
            elif kind == 1:
                out.append(f"fun {r.choice(['f', 'g'])}({r.choice(['', 'a', 'a, b', 'a: Number'])}) = "
                           f"{r.choice(['f(a)', 'g(a, b)', 'a + 1', self.expr(depth + 1)])}")
            elif kind == 2:
                out.append(f"type {r.choice(['T', 'U'])} = {r.choice(TYPES)}")
            elif kind == 3:
                out.append(f"ns {r.choice(['ns0', 'x'])} http://example.com/{r.randrange(9)}")
            elif kind == 4:
                out.append(f"import {r.choice(['*', 'countBy', 'pluralize, camelize'])} from "
                           f"{r.choice(MODULES)}")
            else:
                out.append(f"import {r.choice(MODULES)}")
        return "\n".join(out)

    def selector(self, depth):
        r = self.r
        return r.choice([".a", ".*a", "..a", "..*a", "[0]", "[-1]", "[1 to 3]", "[?($ != null)]",
                         ".@", ".@a", "[\"a\"]", ".#", ".^mimeType", "!", "?", "[a]",
                         f"[{self.expr(depth + 1)}]", ".&a", "..", ".*", "[0 to -1]",
                         "[99999999999999999999]", ".\"a b\""])

    def junk_text(self, n):
        r = self.r
        alphabet = "abc $()[]{}\"'\\|/-+*.,:;#@!?~^&%\n\t\r0123456789é中𝄞\u0000\u2028"
        return "".join(r.choice(alphabet) for _ in range(r.randrange(n + 1)))

    def amplified(self):
        """Builders chained over large texts and arrays: results that multiply."""
        r = self.r
        big = r.choice(['("x" repeat 1000000)', '("ab" repeat 300000)', "(1 to 1000000)",
                        '("a,b\\n" repeat 200000)', "(1 to 3000)"])
        step = r.choice(AMPLIFIERS)
        text = big
        for _ in range(r.randrange(1, 4)):
            text = step.format(x=text, y='("y" repeat %d)' % r.choice([10, 1000, 100000]))
            step = r.choice(AMPLIFIERS)
        return "sizeOf(" + text + ")"

    def doubled(self):
        """A value that doubles itself: few nodes, a huge logical size, then a
        builder or a walk over it (writers, tree built-ins, selectors)."""
        r = self.r
        leaf = r.choice(["{a: 1}", '{a: "xxxxxxxxxx"}', "[1]", '"ab"', "{a: [1, {b: 2}]}"])
        pair = r.choice(["{l: x, r: x}", "[x, x]", "{l: x, r: [x]}", "x ++ x"])
        header = ("fun dbl(x, n) = if (n == 0) x else dbl(%s, n - 1)\n" % pair)
        big = "dbl(%s, %d)" % (leaf, r.choice([20, 30, 40, 60]))
        use = r.choice(["{x}", "sizeOf({x}..)", "{x}.*l", '{x} update "a" with 5',
                        '{x} mask "a" with 5', "{x} mapLeafValues ($ + 1)",
                        "{x} filterObjectLeafs ($ == 1)", "{x} nodeExists ($ == 2)",
                        'write({x}, "application/json")', "{x} mapObject {{($$): $}}",
                        "{x} pluck $", "{x} groupBy $", "[{x}] filter ($ != null)",
                        'sizeOf(({x}) as String)', '"$({x})"'])
        output = r.choice(["", "output application/json\n", "output application/xml\n",
                           "output application/yaml\n", "output application/csv\n"])
        growth = r.choice(["", '(1 to 40) reduce ((x, acc = {a: "x"}) -> acc mapObject '
                               '{($$ ++ "1"): $, ($$ ++ "2"): $})',
                           '"ab"' + " mapString 1.50" * 22,
                           "sizeOf((1 to 10000000) map [$, $, $, $, $, $, $, $])"])
        if growth and r.random() < 0.3:
            return growth
        return output + header + "---\n" + use.format(x=big)

    def script(self):
        r = self.r
        k = r.random()
        if k < 0.05:
            return self.amplified()
        if k < 0.08:
            return self.doubled()
        if k < 0.45 and self.seeds:
            return self.mutate(r.choice(self.seeds))
        header = []
        if r.random() < 0.5:
            header.append("%dw 2.0")
        if r.random() < 0.4:
            header.append("output " + r.choice(OUTPUTS))
        if r.random() < 0.4:
            header.append(self.decls(0))
        body = self.expr(0)
        if r.random() < 0.1:
            n = r.choice([50, 200, 1000, 5000])
            opener, closer = r.choice([("[", "]"), ("(", ")"), ("{a: ", "}"), ("-", ""),
                                       ("!", ""), ("\"$(", ")\""), ("do { --- ", " }"),
                                       ("if (true) ", " else 0"), ("[", ""), ("f(", ")")])
            body = opener * n + body + closer * n
        if header:
            return "\n".join(header) + "\n---\n" + body
        return body

    def mutate(self, text):
        r = self.r
        for _ in range(r.randrange(1, 5)):
            op = r.randrange(9)
            n = len(text)
            a = r.randrange(n + 1)
            b = min(n, a + r.randrange(1, 12))
            if op == 0:
                text = text[:a] + text[b:]
            elif op == 1:
                text = text[:a] + text[a:b] * r.randrange(2, 6) + text[a:]
            elif op == 2:
                pool = self.words if self.words and r.random() < 0.5 else OPERATORS + BUILTINS
                text = text[:a] + " " + r.choice(pool) + " " + text[a:]
            elif op == 3:
                text = text[:a] + r.choice(LITERALS) + text[a:]
            elif op == 4:
                text = text[:a] + r.choice("()[]{}\"'|/\\$@`,:") + text[a:]
            elif op == 5 and self.seeds:
                other = r.choice(self.seeds)
                c = r.randrange(len(other) + 1)
                text = text[:a] + other[c:c + r.randrange(1, 40)] + text[b:]
            elif op == 6:
                text = text[:a] + self.expr(3) + text[b:]
            elif op == 7:
                text = text[:a]
            else:
                text = text[:a] + r.choice(["\n---\n", "\n", "%dw 2.0\n", "output csv\n---\n",
                                            "fun f(x) = f(x)\n", "var a = a\n"]) + text[a:]
        return text

    def value(self, depth=0):
        r = self.r
        k = r.randrange(10 if depth < 5 else 5)
        if k == 0:
            return None
        if k == 1:
            return r.choice([True, False])
        if k == 2:
            return r.choice([0, -1, 2**63, -2**63 - 1, 10**40, 1.5, 1e308, -0.0, float("inf"),
                             float("nan"), 3])
        if k in (3, 4):
            return r.choice(["", "a", "2020-01-01", "10:00", "P1D", "1e5", "true", "é中𝄞",
                             "\u0000", "x" * 200, "$(x)", "\ud800"[:0] + "y"])
        if k in (5, 6, 7):
            return [self.value(depth + 1) for _ in range(r.randrange(4))]
        return {r.choice(["a", "b", "c", "", "@", "k k"]): self.value(depth + 1)
                for _ in range(r.randrange(4))}

    def hostile_value(self, depth=0):
        """A payload holding subclasses of str, int, float, list and dict (and
        a date whose zone answers utcoffset) whose methods change the
        containers around them while they are converted."""
        r = self.r
        k = r.random()
        if depth < 4 and k < 0.3:
            if r.random() < 0.5:
                return [self.hostile_value(depth + 1) for _ in range(r.randrange(1, 4))]
            return {r.choice(["a", "b", "c", "d"]): self.hostile_value(depth + 1)
                    for _ in range(r.randrange(1, 4))}
        if k < 0.4:
            return self.value(depth + 2)
        kind = r.choice(["str", "str", "int", "float", "list", "dict", "dict", "date"])
        recipe = {"__fuzz_hostile": kind, "action": r.choice(["clear", "pop", "grow", "swap"]),
                "up": r.randrange(0, 4), "self": r.random() < 0.5}
        if kind == "str":
            recipe["value"] = r.choice(["", "a", "é中𝄞", "x" * 5000, "y" * 4097 + "é", "2020-01-01"])
        elif kind == "int":
            recipe["value"] = r.choice([0, 7, -1, 2**63, -2**64, 10**40])
        elif kind == "float":
            recipe["value"] = r.choice([0.5, -0.0, 1e308, 3.25])
        elif kind == "list":
            recipe["value"] = [self.hostile_value(depth + 1) for _ in range(r.randrange(4 if depth < 4 else 1))]
        elif kind == "dict":
            recipe["value"] = {r.choice(["a", "b", "c", "d", "x" * 5000]): self.hostile_value(depth + 1)
                             for _ in range(r.randrange(4 if depth < 4 else 1))}
            recipe["hostile_keys"] = r.random() < 0.5
        return recipe

    def functions_script(self):
        """A script that reads the header-function registry, whose texts
        (bodies, parameter defaults) must live as long as the result."""
        r = self.r
        text = '"' + "xyz" * r.randrange(1, 30) + '"'
        header = r.choice([
            "fun f(a) = a",
            f"fun f(a) = a ++ {text}",
            f"fun f(a = {text}) = a",
            f"fun f(a = {text}) = a ++ {text}",
            "fun add(a,\nb) = a + b\nfun f(x) = add(x, 1)",
            "fun f(a: Number = 1, b =, c:) = a\nfun f() = 0",
            f"fun f(a: String = {text}, b = [1, {text}]) = a\nfun g(x) = f(x)",
        ])
        body = r.choice(["__functions", "__functions.f[0].body", "__functions.f[0].params[0].default",
                         "__functions.f", "__functions.f[0].params", "keysOf(__functions)",
                         "[__functions, f(1)]", "__functions.f map $.body", "write(__functions, 'application/json')",
                         "__functions.f[-1].body ++ \"!\"", "do { var r = __functions --- r.f[0] }"])
        return header + "\n---\n" + body

    def payload_text(self, fmt):
        r = self.r
        if "json" in fmt:
            texts = ['{"a": 1}', "[1, 2", '{"a": 1, "a": 2}', "1e99999", "-", '"\\ud800"',
                     "[" * 300 + "]" * 300, '{"a":' * 200 + "1" + "}" * 200, "nul", "",
                     "01", "1.", '"\\u12"', "[1,]", '{"a" 1}', "\u0000", "123456789" * 40]
        elif "yaml" in fmt or fmt == "yml":
            texts = ["a: 1\nb: [1, 2]", "- a\n- b", "a: &x 1\nb: *x", "a: *nope", "[" * 300,
                     "a:\n  b:\n    c: {d: [1, {e: 2}]}", "key: !!binary aGk=", "? a\n: b",
                     "---\na: 1\n---\nb: 2", "a: 'unterminated", "\t- tab", "a: 1e999",
                     "x: &a [*a]", "<<: {a: 1}", "a: !!int xyz", "" ]
        elif "xml" in fmt:
            texts = ["<a>1</a>", "<a><b>1</b><b>2</b></a>", "<a x=\"1\">t</a>", "<a>", "</a>",
                     "<a>" * 500 + "</a>" * 500, "<?xml version=\"1.0\"?><a/>",
                     "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "<a>&#0;&#xD800;</a>",
                     "<a:b xmlns:a=\"u\">1</a:b>", "<a><![CDATA[x]]></a>", "", "<a b='1' b='2'/>",
                     "<a>&unknown;</a>", "<1a/>"]
        elif "csv" in fmt:
            texts = ["a,b\n1,2", "a,b\n1", "\"a\nb\",c\n1,2", "a,a\n1,2", "\"unterminated", "",
                     "\n\n\n", ",,,\n,,,", "a\r\nb\r\n", "a;b\n1;2", "\"a\"\"b\",c\n1,2"]
        else:
            texts = ["| a | b |\n|---|---|\n| 1 | 2 |", "| a |\n|-|\n", "|", "||||\n|--|",
                     "| a | b |\n|---|\n| 1 | 2 | 3 |", "", "no table", "| a \\| b |\n|---|\n|x|"]
        text = r.choice(texts)
        if r.random() < 0.3:
            text = self.mutate(text)
        return text

    def case(self):
        r = self.r
        if self.amplify_only:
            return {"method": "execute", "script": self.amplified(), "payload": None}
        if self.corpus and r.random() < 0.6:
            base = dict(r.choice(self.corpus))
            if r.random() < 0.15 and self.corpus:
                other = r.choice(self.corpus)
                cut = r.randrange(len(base.get("script", "")) + 1)
                base["script"] = base.get("script", "")[:cut] + other.get("script", "")[cut:]
            base["script"] = self.mutate(base.get("script", ""))
            if isinstance(base.get("payload"), str) and r.random() < 0.3:
                base["payload"] = self.mutate(base["payload"])
            elif r.random() < 0.1:
                base["payload"] = self.value()
            return base
        k = r.random()
        if k < 0.06:
            # The registry's texts through every method and road out.
            script = self.functions_script()
            method = r.choice(["execute", "execute", "smoke", "infer"])
            if method == "smoke":
                return {"method": "smoke", "script": script, "payload_json": "null"}
            if method == "infer":
                return {"method": "infer", "script": script}
            return {"method": "execute", "script": script, "payload": None,
                    "render_output": r.random() < 0.5}
        if k < 0.14:
            return {"method": "infer", "script": self.script(),
                    "payload": self.hostile_value() if r.random() < 0.4 else self.value(),
                    "vars": r.choice([None, {"x": self.value()}, {"x": self.hostile_value()}])}
        if k < 0.2:
            payload = r.choice(['{"a": 1}', "[1,2,3]", self.payload_text("json"), "null"])
            return {"method": "smoke", "script": self.script(), "payload_json": payload}
        case = {"method": "execute", "script": self.script()}
        if self.pairs and r.random() < 0.3:
            script, payload = r.choice(self.pairs)
            case["script"] = self.mutate(script) if r.random() < 0.9 else script
            case["payload"] = payload
        elif r.random() < 0.25:
            fmt = r.choice(FORMATS)
            case["payload_format"] = fmt
            case["payload"] = self.payload_text(fmt)
            if fmt in ("csv", "text/csv", "application/csv") and r.random() < 0.5:
                case["payload_format_options"] = {
                    r.choice(["separator", "quote", "header"]):
                        r.choice(["", ";", "\"", "'", "\n", "ab", True, False, "é", 0])}
            elif fmt in ("md", "markdown", "text/markdown") and r.random() < 0.3:
                case["payload_format_options"] = {"header": r.choice([True, False, "no"])}
        elif r.random() < 0.25:
            case["payload"] = self.hostile_value()
            if r.random() < 0.4:
                # Read back whole: the result holds what the conversion read.
                case["script"] = r.choice(["payload", "output application/json\n---\npayload",
                                           "payload.a", "[payload, vars]", "payload..a"])
        else:
            case["payload"] = r.choice(self.payloads) if r.random() < 0.3 else self.value()
        if r.random() < 0.3:
            case["vars"] = {"x": self.value(), "y": self.value()}
        elif r.random() < 0.1:
            case["vars"] = {"x": self.hostile_value()}
        if r.random() < 0.2:
            case["render_output"] = False
        return case


# ---------------------------------------------------------------- plans mode

# Built-ins that run a lambda per item of an array, per entry of an object, or
# fold; each may answer a body by a fast plan or a shortcut instead of
# evaluating it, which must never change a result or an error.
PLAN_ITEM_BUILTINS = ["map", "filter", "flatMap", "distinctBy", "groupBy", "orderBy", "sumBy",
                      "maxBy", "minBy", "some", "every", "partition", "takeWhile", "dropWhile",
                      "firstWith", "countBy", "indexWhere", "splitWhere"]
PLAN_ENTRY_BUILTINS = ["mapObject", "filterObject", "pluck", "someEntry", "everyEntry",
                       "takeWhile", "groupBy"]
PLAN_KEYS = ["a", "n", "x", "l", "v", "b", "name", "score", "on", "year", "city"]
PLAN_ODD_KEYS = ["first-name", "@id", "@", "\"a b\"", "*a", "default", "__x", "text", "0", "#text",
                 "'q'", "\"a\"", "^mimeType", "&a", "a?", "a!", "*", "payload", "upper", "A"]
PLAN_NUMBERS = ["1", "2", "0", "3", "1.5", "10", "30", "9007199254740993", "9007199254740992",
                "12345678901234567890", "9223372036854775807", "0.1", "1.50", "100"]
PLAN_ODD_LITERALS = ["1e400", "1e3", "inf", "nan", "true", "false", "null", "\"a\"", "'x'", "\"1\"",
                     "-1", "01", "1.", ".5", "0.0", "-0", "\"\"", "|2020-01-02|", "|P1D|", "[1]",
                     "{}", "1 + 1", "Infinity", "NaN", "0x10", "1_000"]
PLAN_STRINGS = ["\"x\"", "'y'", "\"a\\nb\"", "'a\\tb'", "\"\\u0041\"", "\"$(1 + 1)\"", "\"a$(\"b\")\"",
                "\"\\\\\"", "\"\\/\"", "\"\\q\"", "'it\\'s'", "\"q\\\"q\"", "'\"'", "\"'\"", "\"\"",
                "''", "\"é中𝄞\"", "\"\\$\"", "\"$\"", "\"a $ b\"", "'$(1)'", "\"\\r\\t\"", "'\\n'",
                "\" lives in \"", "\"`k`\"", "\"none\"", "'\\u00e9'", "\"\\u{41}\""]
PLAN_OBJECT_KEYS = ["a", "n", "b", "\"k\"", "'q'", "`k`", "\"k\\n\"", "a-b", "1", "ns0#a",
                    "__x", "\"\"", "\"$(1)\"", "a b", "\"a b\"", "upper", "default", "'__y'",
                    "'a'", "o", "i", "\"é\"", "@a", "a @(x: 1)", "\"a'b\"", "'a\"b'"]
PLAN_VALUE_TEXTS = ["1", "2", "3", "0", "-1", "1.5", "9007199254740993", "9007199254740992",
                    "12345678901234567890", "9223372036854775807", "1e308", "0.1", "1e400", "-0",
                    "\"ada\"", "\"2\"", "\"\"", "\"a\\nb\"", "\"true\"", "\"1e400\"", "\"x y\"",
                    "\"Ann\"", "\"London\"", "true", "false", "null", "|2020-01-02|", "|P1D|",
                    "|10:00:00|", "|2020-01-01T10:00:00Z|", "|PT1H|", "\"2020-01-01\""]
PLAN_XML = ('read("<r><a id=\\"7\\">x</a><n>t</n><a>y</a><l><v>1</v><v>2</v></l></r>", '
            '"application/xml").r')
PLAN_XML_PAYLOADS = [
    "<r><i id=\"1\"><a>1</a><n>x</n></i><i><a>2</a><a>3</a></i><i/><i><a><b>4</b></a><n>y</n></i></r>",
    "<r><i><a>1</a><l><v>1</v><v>2</v></l></i><i><a>x</a><name>Ann</name></i><i>text</i></r>",
    "<r><i on=\"true\"><score>3</score></i><i><score>4</score><score>5</score></i><i><score/></i></r>",
    "<r xmlns:p=\"u\"><i><p:a>1</p:a><n>x</n></i><i><a>2</a><p:a>3</p:a></i><i><p:n>y</p:n><a>4</a></i></r>",
]
PLAN_JSON_PAYLOADS = [
    '[{"a": 1e400, "n": "x"}, {"a": 9007199254740993, "n": "y"}, {"a": 1.0, "n": null}, {"a": -0}]',
    '[{"a": 1, "a": 2, "n": "m"}, {"a": 3}, {"a": {"#text": "4"}}, {"a": [1, 2]}]',
    '[{"score": 1}, {"score": 2.50}, {"score": 1E2}, {"score": 12345678901234567890}]',
    '[{"x": {"a": 1}}, {"x": [{"a": 2}, {"a": 3}]}, {"x": {"a": {"#text": "t", "b": 1}}}, {}]',
    '[{"l": [{"v": 1}, {"v": 2}]}, {"l": [{"v": 1e400}]}, {"l": [{"v": "3"}]}, {"l": {"v": 4}}]',
    '[{"name": "Ann", "city": "Oslo"}, {"name": "Bo", "city": "Rome"}, {"name": "Cy"}, {"name": 1}]',
    '[{"{u}a": 1, "n": "x"}, {"a": 2, "{u}a": 3}, {"{u}a": {"{v}n": 4}}, {"x": {"{u}a": 5}}]',
]


class PlanGenerator:
    """Lambda bodies of the shapes the fast plans accept and their neighbours,
    over subjects of many kinds, each paired with its unplanned twin."""

    def __init__(self, rng):
        self.r = rng
        self.implicit = False
        self.focus = []

    def pick(self, *weighted):
        """pick((weight, value), ...)"""
        total = sum(w for w, _ in weighted)
        x = self.r.random() * total
        for w, v in weighted:
            x -= w
            if x < 0:
                return v
        return weighted[-1][1]

    # ---- values (script text)

    def value_text(self, depth=0):
        r = self.r
        k = r.randrange(14 if depth < 3 else 6)
        if k < 6 or k > 11:
            return r.choice(PLAN_VALUE_TEXTS)
        if k == 6:
            return "[" + ", ".join(self.value_text(depth + 1) for _ in range(r.randrange(4))) + "]"
        if k == 7:
            return "[" + ", ".join("{v: %s}" % self.value_text(depth + 1)
                                   for _ in range(r.randrange(4))) + "]"
        if k == 8:
            return self.record(depth + 1)
        if k == 9:
            return r.choice([PLAN_XML, PLAN_XML + ".a", PLAN_XML + ".l"])
        if k == 10:
            return "{a: %s, a: %s}" % (self.value_text(depth + 1), self.value_text(depth + 1))
        return r.choice(["{\"#text\": \"t\"}", "{\"#text\": \"2\", b: 1}", "{v: 1} ++ {v: 2}",
                         "1 to 3", "\"ab\" as Binary", "{(\"__x\"): 1}"])

    def record(self, depth=0):
        r = self.r
        pool = PLAN_KEYS[:5] if r.random() < 0.6 else PLAN_KEYS
        if self.focus and r.random() < 0.8:
            # The keys the body reads, so that its paths mostly reach a value.
            pool = self.focus
        keys = r.sample(pool, r.randrange(1, min(5, len(pool) + 1)))
        if r.random() < 0.1:
            keys.append(r.choice(keys))
        if r.random() < 0.1:
            keys.append(r.choice(["\"first-name\"", "\"@id\"", "__x", "\"a b\"", "default", "\"0\"",
                                  "\"{u}a\"", "\"{u}n\"", "\"{v}a\"", "\"#text\""]))
        return "{" + ", ".join(f"{k}: {self.typed_value(k, depth + 1)}" for k in keys) + "}"

    def typed_value(self, key, depth):
        """Mostly the kind of value a body reads under this key, so that plans
        run past their first step; now and then anything."""
        r = self.r
        if depth > 4 or r.random() < 0.3:
            return self.value_text(depth)
        if key in ("a", "v", "score", "year"):
            return r.choice(PLAN_NUMBERS + ["-1", "0.5", "1e308"])
        if key in ("n", "name", "city"):
            return r.choice(["\"ada\"", "\"Ann\"", "\"x y\"", "\"\"", "null", "\"é\"", "\"a\\nb\""])
        if key == "on":
            return r.choice(["true", "false", "null"])
        if key == "l":
            return "[" + ", ".join(self.record(depth + 1) if r.random() < 0.8 else self.value_text(depth + 1)
                                   for _ in range(r.randrange(4))) + "]"
        return self.record(depth + 1)

    def item(self):
        r = self.r
        return self.pick((8, lambda: self.record()),
                         (1, lambda: r.choice(["\"ada\"", "7", "null", "true", "[1, 2]", "[{a: 1}]",
                                               "|2020-01-01|", "|P1M|", PLAN_XML,
                                               "{a: 1, a: 2}", "{}", "\"\"", "9007199254740993",
                                               "1e400", "{a: {\"#text\": \"1\"}}"])))()

    def items(self):
        """An array text of three or more items; alike first, odd ones later."""
        r = self.r
        n = r.randrange(3, 7)
        if r.random() < 0.4:
            # A run of plain records, then the odd item: memos go wrong on later items.
            base = self.record()
            out = [base] * r.randrange(1, n) + [self.item() for _ in range(r.randrange(1, 3))]
            return "[" + ", ".join(out) + "]"
        return "[" + ", ".join(self.item() for _ in range(n)) + "]"

    def object_subject(self):
        r = self.r
        return self.pick(
            (6, lambda: "{" + ", ".join(f"{k}: {self.value_text()}" for k in
                                        [r.choice(["a", "b", "c", "London", "Paris", "__x", "\"\"",
                                                   "\"a b\"", "n", "on", "a"]) for _ in
                                         range(r.randrange(1, 5))]) + "}"),
            (3, lambda: "{" + ", ".join(f"{k}: {self.record()}" for k in
                                        r.sample(["a", "b", "c", "d", "e"], r.randrange(1, 5))) + "}"),
            (1, lambda: r.choice([PLAN_XML, "|2020-01-02|", "[1, 2]", "null", "\"abc\"",
                                  "{a: 1, a: 2, b: 3}", "read(\"{\\\"a\\\": 1, \\\"a\\\": 2}\", \"application/json\")"])))()

    # ---- payloads given from Python or as a document

    def py_value(self, depth=0):
        r = self.r
        k = r.randrange(11 if depth < 3 else 7)
        if k == 0:
            return r.choice([1, 2, 0, -1, 2**53 + 1, 2**53, 2**63 - 1, 2**64, 10**20, -2**63])
        if k == 1:
            return r.choice([1.5, 0.1, 1e308, -0.0, 1.0, 2.5e-10])
        if k == 2:
            return r.choice(["ada", "2", "", "a\nb", "true", "1e400", "Ann", "x y", "é"])
        if k == 3:
            return r.choice([True, False, None])
        if k == 4:
            return {"__fuzz_date": r.choice(["2020-01-02", "2021-03-04"])}
        if k == 5:
            return {"__fuzz_datetime": "2020-01-02T10:00:00"}
        if k == 6:
            return {"#text": "t"}
        if k == 7:
            return [self.py_value(depth + 1) for _ in range(r.randrange(4))]
        if k == 8:
            return [{"v": self.py_value(depth + 1)} for _ in range(r.randrange(4))]
        if k == 9:
            return {"__fuzz_pairs": [[r.choice(["a", "n", "v"]), self.py_value(depth + 1)]
                                     for _ in range(r.randrange(1, 4))]}
        return self.py_record(depth + 1)

    def py_record(self, depth=0):
        r = self.r
        pool = self.focus if self.focus and r.random() < 0.8 else PLAN_KEYS
        return {k: self.py_value(depth + 1) for k in r.sample(pool, r.randrange(1, min(5, len(pool) + 1)))}

    def payload_items(self, case):
        """Sets a payload on the case and returns the text that selects its items."""
        r = self.r
        k = r.randrange(4)
        if k == 0:
            case["payload_format"] = "json"
            case["payload"] = r.choice(PLAN_JSON_PAYLOADS)
            return "payload"
        if k == 1:
            case["payload_format"] = "xml"
            case["payload"] = r.choice(PLAN_XML_PAYLOADS)
            return "payload.r.*i"
        items = [self.py_record() for _ in range(r.randrange(2, 5))]
        items += [r.choice([self.py_value(), {"__fuzz_pairs": [["a", 1], ["a", 2], ["n", "m"]]},
                            self.py_record()]) for _ in range(r.randrange(1, 3))]
        case["payload"] = items
        return "payload"

    # ---- bodies

    def lambda_names(self, arity):
        """(parameter text with its arrow, item name, index name[, third name])."""
        r = self.r
        if arity == 3:
            return r.choice([("", "$", "$$", "$$$")] * 4 + [
                ("(v, k) ->", "v", "k", "$$$"), ("(v, k, i) ->", "v", "k", "i"),
                ("(v) ->", "v", "$$", "$$$"), ("(value, key, index) ->", "value", "key", "index"),
                ("(k, v) ->", "k", "v", "$$$"), ("(v, k, k) ->", "v", "k", "k"),
                ("(payload, k) ->", "payload", "k", "$$$"), ("(v, $$) ->", "v", "$$", "$$$"),
                ("(v: Object, k: String) ->", "v", "k", "$$$"), ("(v, k, i, j) ->", "v", "k", "i")])
        return r.choice([("", "$", "$$")] * 4 + [
            ("(x) ->", "x", "$$"), ("(x, i) ->", "x", "i"), ("(item, index) ->", "item", "index"),
            ("(x) ->", "$", "$$"), ("(x: Object) ->", "x", "$$"), ("(x = 1) ->", "x", "$$"),
            ("(payload) ->", "payload", "$$"), ("(x, x) ->", "x", "x"), ("(i, x) ->", "x", "i"),
            ("(a, b, c) ->", "c", "b"), ("($) ->", "$", "$$"), ("(x, $) ->", "$", "$$"),
            ("(xs) ->", "xs", "$$"), ("(x, xi) ->", "x", "xi"), ("(upper) ->", "upper", "$$")])

    def path(self, item):
        r = self.r
        text = item
        for _ in range(self.pick((2, 0), (5, 1), (4, 2), (1, 3))):
            k = r.random()
            if k < 0.65:
                text += "." + r.choice(PLAN_KEYS[:5] if r.random() < 0.6 else PLAN_KEYS)
            elif k < 0.8:
                text += "[" + r.choice(["0", "1", "2", "0", "1"]) + "]"
            elif k < 0.9:
                text += "." + r.choice(PLAN_ODD_KEYS)
            else:
                text += r.choice(["[-1]", "[01]", "[ 0 ]", "[+1]", "[99999999999999999999]",
                                  "..a", ".*a", "[\"a\"]", "?", "!", "[0 to 1]", ".a.b.c.d",
                                  "[?($ > 1)]", ".@id", "[(1)]", ".a[0].v"])
        if r.random() < 0.03:
            text = text.replace(".", " . ", 1)
        return text

    def list_path(self, item):
        """A path that mostly reaches a list of records."""
        return self.pick((3, f"{item}.l"), (1, f"{item}.x.l"), (1, f"{item}.l[0].l"), (2, self.path(item)))

    def number_literal(self):
        return self.pick((5, self.r.choice(PLAN_NUMBERS)), (2, self.r.choice(PLAN_ODD_LITERALS)))

    def string_literal(self):
        return self.r.choice(PLAN_STRINGS)

    def comparison(self, item, index, depth):
        r = self.r
        op = r.choice(["==", "!=", ">", "<", ">=", "<=", "==", ">", "~=", "==="])
        left = self.pick((8, lambda: self.path(item)), (1, lambda: index),
                         (1, lambda: self.body(item, index, depth + 1)))()
        right = self.pick((6, self.number_literal), (2, self.string_literal),
                          (1, lambda: self.path(item)))()
        # "x<y" is read as type arguments, whatever the body: keep the spaces there.
        spacing = r.choice([" ", " ", ""]) if op not in ("<", "<=") else " "
        if r.random() < 0.1:
            left, right = right, left
        return f"{left}{spacing}{op}{spacing}{right}"

    def inner_lambda(self):
        r = self.r
        text = r.choice(["$.v", "(e) -> e.v", "$.v", "(e) -> e.v", "$", "$$", "(e, j) -> j", "$.v.a", "(e) -> e",
                         "$[0]", "(e) -> $.v", "(v) -> v.v", "$.a", "(payload) -> payload.v",
                         "((e) -> e.v)", "$.v default 0", "upper($.v)", "(e) -> e.v + 1"])
        # Under a body without parameters, the first arrow would be read as the
        # outer lambda's own.
        if self.implicit and "->" in text and not text.startswith("(("):
            text = "(" + text + ")"
        return text

    def concat(self, item, index):
        r = self.r
        pieces = [self.pick((5, lambda: self.path(item)), (4, self.string_literal),
                            (5, lambda: item + r.choice([".n", ".name", ".city", ".x.n", ".l[0].n"])),
                            (1, lambda: f"upper({self.path(item)})"), (1, lambda: index))()
                  for _ in range(r.randrange(2, 5))]
        text = " ++ ".join(pieces)
        if r.random() < 0.2:
            text = "(" + text + ")"
        if r.random() < 0.1:
            text = pieces[0] + " ++ (" + " ++ ".join(pieces[1:]) + ")"
        return text

    def object_literal(self, item, index, depth):
        r = self.r
        entries = []
        for _ in range(r.randrange(0, 4)):
            key = self.pick((6, r.choice(PLAN_OBJECT_KEYS[:4])), (3, r.choice(PLAN_OBJECT_KEYS)),
                            (1, f"({self.path(item)})"))
            value = self.path(item) if r.random() < 0.5 else self.body(item, index, depth + 1)
            entries.append(f"{key}: {value}")
        if entries and r.random() < 0.1:
            entries.append(entries[0])
        text = ", ".join(entries)
        if r.random() < 0.05:
            text = text.replace(", ", ",, ", 1) if ", " in text else text + ","
        if r.random() < 0.05:
            text = "(" + text + ") if (true)" if text else text
        return "{" + text + "}"

    def body(self, item, index, depth=0):
        r = self.r
        p = lambda: self.path(item)
        if depth > 2:
            return self.pick((6, p), (1, lambda: index), (1, self.number_literal))()
        return self.pick(
            (10, p),
            (2, lambda: index),
            (1, lambda: item),
            (5, lambda: f"upper({p()})"),
            (4, lambda: f"upper({p()} default {self.string_literal()})"),
            (1, lambda: f"upper({self.string_literal()})"),
            (1, lambda: f"upper({p()} default {self.number_literal()})"),
            (2, lambda: f"upper({p()} default {self.string_literal()}) ++ upper({self.string_literal()})"),
            (2, lambda: f"{p()} default {self.pick((3, self.string_literal()), (1, self.number_literal()))}"),
            (8, lambda: self.comparison(item, index, depth)),
            (2, lambda: f"{self.comparison(item, index, depth)} {r.choice(['and', 'or'])} "
                        f"{self.comparison(item, index, depth)}"),
            (1, lambda: f"not {self.comparison(item, index, depth)}"),
            (4, lambda: f"sum({self.list_path(item)} map {self.inner_lambda()})"),
            (1, lambda: f"sum({self.list_path(item)} map ({self.inner_lambda()}))"),
            (3, lambda: f"{self.list_path(item)} filter ({self.r.choice(['$.v', '$', '(e) -> e.v', '$.a'])} "
                        f"{r.choice(['>', '==', '!=', '<='])} {self.number_literal()}) map {self.inner_lambda()}"),
            (1, lambda: f"({self.list_path(item)} filter ((e, j) -> e.v > {self.number_literal()})) "
                        f"map {self.inner_lambda()}"),
            (6, lambda: self.object_literal(item, index, depth)),
            (6, lambda: self.concat(item, index)),
            (1, lambda: f"({self.body(item, index, depth + 1)})"),
            (1, lambda: f"lower({p()})"),
            (1, lambda: f"sizeOf({p()})"),
            (1, lambda: f"{p()} as String"),
            (1, lambda: f"-{p()}"),
            (1, lambda: f"if ({p()}) {self.body(item, index, depth + 1)} else {self.body(item, index, depth + 1)}"),
            (1, lambda: f"{index} + 1"),
            (1, lambda: f"{p()} + {p()}"),
            # A planned body of its own inside: its shortcuts meet this run's memos.
            (3, lambda: f"{p()} {r.choice(['map', 'filter', 'groupBy', 'orderBy', 'flatMap'])} "
                        f"({self.body('$', '$$', depth + 1)})"),
            (1, lambda: f"{p()} reduce ((e, s = " + r.choice(['0', '""', '1.5']) +
                        f") -> s + e.{r.choice(PLAN_KEYS[:5])})"),
            (1, lambda: f"{p()} mapObject ({self.map_object_body('$', '$$', '$$$')})"),
        )()

    def entry_body(self, value, key, index, depth=0):
        r = self.r
        return self.pick(
            (5, lambda: f"{r.choice([value, value, self.path(value)])} "
                        f"{r.choice(['==', '!=', '>', '<', '>=', '<='])} {self.number_literal()}"),
            (1, lambda: f"{self.number_literal()} {r.choice(['==', '<'])} {value}"),
            (2, lambda: f"{key} == " + r.choice(['"a"', '"b"', 'a', '1'])),
            (1, lambda: f"{index} > {r.choice(['0', '1'])}"),
            (3, lambda: self.body(value, index, depth)),
        )()

    def map_object_body(self, value, key, index):
        r = self.r
        k = self.pick((4, f"({key})"), (2, "($$)"), (1, f"({index})"), (1, "($$$)"), (1, key),
                      (1, "$$"), (1, "\"lit\""), (1, f"({key} ++ \"x\")"), (1, f"(upper({key}))"),
                      (1, f"( {key} )"))
        v = self.pick((6, lambda: self.body(value, index, 1)),
                      (1, lambda: value), (1, lambda: key), (1, lambda: index))()
        entry = f"{{{k}: {v}}}"
        if r.random() < 0.15:
            entry = f"{{{k}: {v}, b: 1}}"
        if r.random() < 0.05:
            entry = f"{{{k}: {v},}}"
        if r.random() < 0.25:
            guard = self.pick((4, lambda: self.path(value)), (1, lambda: value),
                              (1, lambda: self.comparison(value, index, 2)))()
            entry = f"if ({guard}) {entry} else {r.choice(['{}', '{}', 'null', '{b: 1}'])}"
        if r.random() < 0.1:
            entry = f"({entry})"
        return entry

    def fold(self):
        r = self.r
        init = r.choice(["0", "10", "0.5", "-1"] * 3 + [
            "\"1\"", "[1]", "|2020-01-01|", "9223372036854775807", "null", "{}", "\"\"", "|P1D|",
            "1e308", "9007199254740993"])
        params, item, acc = r.choice([(f"(r, s = {init}) ->", "r", "s"), ("(r) ->", "r", "$$"),
                                      ("", "$", "$$"), (f"(r, acc = {init}) ->", "r", "acc"),
                                      (f"(payload, s = {init}) ->", "payload", "s"),
                                      (f"(r, sum = {init}) ->", "r", "sum"),
                                      (f"(r, r2 = {init}) ->", "r", "r2")])
        self.implicit = not params
        path = self.path(item) if r.random() < 0.4 else item + r.choice([".a", ".v", ".score", ".x.a"])
        body = self.pick((8, f"{acc} + {path}"), (2, f"{acc} ++ {path}"), (1, f"{path} + {acc}"),
                         (1, f"({acc} + {path})"), (1, f"{acc} + {path} + 1"),
                         (1, f"{acc} - {path}"), (1, f"{acc} ++ [{path}]"),
                         (1, f"$$ + {path}"), (1, f"{acc} + {self.body(item, '$$', 1)}"))
        return params, body

    def focus_on(self, body):
        self.focus = sorted(set(re.findall(r"\.([A-Za-z_]\w*)", body))) or []

    def memo_context(self, subject, builtin):
        """The call, alone or beside calls that fill the run's memos first."""
        return self.pick(
            (1, lambda: f"{builtin}({subject}, @BODY@)"),
            (1, lambda: f"[{subject} {builtin} (@BODY@), {self.items()} {builtin} (@BODY@)]"),
            # The body evaluated first (inside its twin), then run planned.
            (1, lambda: f"[{subject} {builtin} (@TWIN@), {subject} {builtin} (@BODY@)]"),
            (1, lambda: f"[{subject}, {self.items()}] map (($) -> $ {builtin} (@BODY@))"),
            (2, lambda: f"{subject} {builtin} (@BODY@)"))()

    def case(self):
        """A pair case: a script template around a lambda, and that lambda."""
        r = self.r
        case = {"method": "pair"}
        self.focus = []
        header = "%dw 2.0\n" + r.choice(["output application/json\n", ""])
        if r.random() < 0.05:
            header += r.choice(["var upper = (s) -> \"u\"\n", "fun sum(xs) = -1\n", "var x = {a: 9}\n",
                                "var i = 5\n", "import * from dw::core::Arrays\n"])
        header += "---\n"
        k = r.random()
        if k < 0.55:
            builtin = r.choice(PLAN_ITEM_BUILTINS)
            params, item, index = self.lambda_names(2)
            self.implicit = not params
            body = self.body(item, index)
            self.focus_on(body)
            subject = self.payload_items(case) if r.random() < 0.25 else self.items()
            expr = self.memo_context(subject, builtin)
        elif k < 0.62:
            builtin = r.choice(["then", "onNull"])
            params, item, index = self.lambda_names(2)
            self.implicit = not params
            body = self.body(item, index)
            self.focus_on(body)
            subject = r.choice([self.item(), "null", self.record()])
            expr = f"[{self.items()}, {subject}] map (($) -> $ {builtin} (@BODY@))" \
                if r.random() < 0.5 else f"{subject} {builtin} (@BODY@)"
        elif k < 0.85:
            builtin = r.choice(PLAN_ENTRY_BUILTINS)
            params, value, key, index = self.lambda_names(3)
            self.implicit = not params
            if builtin == "mapObject":
                body = self.map_object_body(value, key, index)
            else:
                body = self.entry_body(value, key, index)
            self.focus_on(body)
            subject = self.object_subject()
            if r.random() < 0.15:
                items = self.payload_items(case)
                expr = f"{items} map (($) -> $ {builtin} (@BODY@))"
            elif r.random() < 0.3:
                expr = f"[{subject}, {self.object_subject()}, {subject}] map (($) -> $ {builtin} (@BODY@))"
            elif r.random() < 0.2:
                expr = f"[{subject} {builtin} (@TWIN@), {subject} {builtin} (@BODY@)]"
            else:
                expr = f"{subject} {builtin} (@BODY@)"
        else:
            builtin = "reduce"
            params, body = self.fold()
            self.focus_on(body)
            subject = self.payload_items(case) if r.random() < 0.3 else self.items()
            expr = self.memo_context(subject, builtin)
        if "payload" not in expr and "payload" in case:
            del case["payload"]
            case.pop("payload_format", None)
        if r.random() < 0.2:
            case["render_output"] = False
        case["template"] = header + expr
        case["params"] = params
        case["body"] = body
        case["shape"] = builtin
        return case


ODD_ARGS = ["null", "-1", "0", "9223372036854775808", "1e308", "-1e308", "0.1", "\"\"", "\"abc\"",
            "\"é𝄞\"", "[]", "[1, \"a\", null]", "{}", "{a: 1}", "|2020-01-01|", "|P1D|",
            "|2020-01-01T00:00:00Z|", "/a*/", "(x) -> x", "(a, b) -> a", "1 to 3", "\"%\"", "true",
            "999999999", "-999999999", "\"" + "9" * 400 + "\"", "payload", "\"\\u0000\"", "|10:00|",
            "\"2020-01-01\"", "\"application/json\""]


def sweep_cases(rng):
    """Every built-in with odd arguments: all single and pairs, a sample of triples."""
    for name in BUILTINS:
        yield {"method": "execute", "script": f"{name}()", "payload": [1, 2]}
        for a in ODD_ARGS:
            yield {"method": "execute", "script": f"{name}({a})", "payload": {"a": [1]}}
            for b in ODD_ARGS:
                yield {"method": "execute", "script": f"{name}({a}, {b})", "payload": None}
                if "::" not in name:
                    yield {"method": "execute", "script": f"{a} {name} {b}", "payload": None}
        for _ in range(300):
            args = ", ".join(rng.choice(ODD_ARGS) for _ in range(rng.choice([3, 3, 4])))
            yield {"method": "execute", "script": f"{name}({args})", "payload": "x"}


# ---------------------------------------------------------------- drivers

def json_safe(case):
    """Non-finite floats cannot travel as strict JSON; Python's json handles them."""
    return case


def body_skeleton(body):
    """A body with its texts, numbers and paths folded, to tell differences apart."""
    body = re.sub(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'', "S", body)
    body = re.sub(r"[$\w]+(?:\.[\w@*#^&?!-]*|\[[^\]]*\])*", "P", body)
    return re.sub(r"\s+", " ", body)


def signature(kind, detail, case=None):
    if kind == "diff":
        return f"diff:{case.get('shape')}:{body_skeleton(case['body'])}"
    if kind == "fault":
        return kind + ":" + detail[:80]
    if kind in ("hang", "memory", "slow"):
        # No stack to tell them apart: keep the first few of each.
        return kind + ":" + str(hash(repr(detail)) % 8)
    frames = []
    for line in detail.splitlines():
        line = line.strip()
        if line.startswith("#") and " in " in line:
            fn = line.split(" in ", 1)[1].split(" /")[0]
            if ("sanitizer" in fn or "__asan" in fn or "__ubsan" in fn or fn.startswith(
                    ("operator", "std::", "__gnu", "void std::", "lorvex::EvalResult")) or
                    "/usr/include" in line):
                continue
            frames.append(fn[:120])
        if "ERROR: AddressSanitizer:" in line:
            frames.insert(0, line.split("AddressSanitizer:", 1)[1].split(" on ")[0][:60])
        if "runtime error:" in line:
            frames.insert(0, line.split("runtime error:", 1)[1][:100])
        if len(frames) >= 3:
            break
    return kind + ":" + " | ".join(frames)


class Findings:
    """The distinct findings of a run, each saved once as JSON in the output folder."""

    def __init__(self, out):
        self.out = out
        self.seen = {}
        self.lock = threading.Lock()

    def __len__(self):
        return len(self.seen)

    def record(self, index, kind, sig, case, detail):
        with self.lock:
            if sig in self.seen:
                self.seen[sig] += 1
                return
            self.seen[sig] = 1
            path = os.path.join(self.out, f"{kind}-{len(self.seen)}.json")
        with open(path, "w") as f:
            json.dump({"kind": kind, "signature": sig, "case": case, "detail": detail}, f,
                      indent=1, ensure_ascii=False)
        print(f"[{index}] {kind}: {path}\n    {sig[:200]}", flush=True)


def run_jobs(jobs, loop, progress):
    """Runs `loop(index)` on `jobs` threads, printing `progress()` every minute."""
    threads = [threading.Thread(target=loop, args=(i,)) for i in range(jobs)]
    for t in threads:
        t.start()
    last = time.monotonic()
    while any(t.is_alive() for t in threads):
        time.sleep(1)
        if time.monotonic() - last > 60:
            last = time.monotonic()
            print(progress(), flush=True)


def fuzz(args):
    os.makedirs(args.out, exist_ok=True)
    seeds = seed_scripts()
    found = Findings(args.out)
    corpus = []
    features = set()
    lock = threading.Lock()
    counts = {"cases": 0}
    stop_at = time.monotonic() + args.seconds

    sweep = sweep_cases(random.Random(args.seed)) if args.sweep else None

    def loop(index):
        rng = random.Random(args.seed * 1000 + index)
        gen = PlanGenerator(rng) if args.plans else Generator(rng, seeds)
        worker = Worker(args.build, os.path.join(args.out, f"worker-{index}.log"), args.rss_mb,
                        args.cov_lib)
        gen.corpus = corpus
        gen.amplify_only = args.amplify
        confirm = None
        if args.confirm_build:
            confirm = Worker(args.confirm_build, os.path.join(args.out, f"confirm-{index}.log"),
                             args.rss_mb)
        n = 0
        while time.monotonic() < stop_at and (args.cases == 0 or n < args.cases):
            if sweep is not None:
                with lock:
                    case = next(sweep, None)
                if case is None:
                    break
            else:
                case = gen.case()
            n += 1
            kind, detail = worker.run(case, args.timeout)
            with lock:
                counts["cases"] += 1
                fresh = [f for f in worker.new if f not in features]
                if fresh:
                    features.update(fresh)
                    if len(case.get("script", "")) < 5000:
                        corpus.append(case)
            if kind in ("ok", "error"):
                if detail.startswith("wrapper"):
                    with lock:
                        counts["wrapper"] = counts.get("wrapper", 0) + 1
                        keep = counts["wrapper"] <= 30
                    if keep:
                        # A few, to check now and then that the wrappers hide nothing.
                        with open(os.path.join(args.out, f"wrapper-{counts['wrapper']}.json"), "w") as f:
                            json.dump({"case": case, "detail": detail}, f, indent=1, ensure_ascii=False)
                continue
            if kind in ("hang", "memory") and confirm is not None:
                # The sanitizer build is several times slower and bigger:
                # what the plain build ends in time is only slow.
                kind2, detail2 = confirm.run(case, args.timeout / 2)
                if kind2 in ("ok", "error"):
                    kind, detail = "slow", f"{detail}; plain build: {kind2}"
            found.record(index, kind, signature(kind, detail, case), case, detail)
        worker.stop()
        if confirm:
            confirm.stop()

    run_jobs(args.jobs, loop, lambda: f"... {counts['cases']} cases, {len(found)} findings, "
                                      f"{counts.get('wrapper', 0)} wrapper-only differences, "
                                      f"{len(features)} features, corpus {len(corpus)}")
    print(f"done: {counts['cases']} cases, {len(found)} distinct findings")
    failing = [sig for sig in found.seen if args.fail_on is None or sig.split(":", 1)[0] in args.fail_on]
    return 1 if failing else 0


def load_case(path):
    data = json.load(open(path))
    return data.get("case", data), data.get("kind")


def replay(args):
    worker = Worker(args.build, "/tmp/lorvex-fuzz-replay.log", args.rss_mb)
    status = 0
    for path in args.replay:
        case, _ = load_case(path)
        kind, detail = worker.run(case, args.timeout)
        print(f"{path}: {kind}\n{detail[-3000:]}")
        status |= kind not in ("ok", "error")
    worker.stop()
    return status


def minimize(args):
    case, kind = load_case(args.minimize)
    worker = Worker(args.build, "/tmp/lorvex-fuzz-min.log", args.rss_mb)
    first_kind, first_detail = worker.run(case, args.timeout)
    target = signature(first_kind, first_detail, case)
    print("reproduces as", first_kind, target[:200])
    if first_kind in ("ok", "error"):
        return 1

    def same(candidate):
        k, d = worker.run(candidate, args.timeout)
        if k == "diff":
            return first_kind == "diff"
        return k == first_kind and (k in ("hang", "memory") or signature(k, d, candidate) == target)

    # Drop the optional parts first, then shrink the texts.
    for key in ("vars", "payload_format_options", "render_output"):
        if key in case:
            trial = dict(case)
            del trial[key]
            if same(trial):
                case = trial
    for field in ("script", "template", "body", "payload", "payload_json"):
        if not isinstance(case.get(field), str):
            continue
        text = case[field]
        chunk = max(1, len(text) // 2)
        while chunk >= 1:
            i = 0
            while i < len(text):
                trial_text = text[:i] + text[i + chunk:]
                trial = dict(case, **{field: trial_text})
                if same(trial):
                    text = trial_text
                else:
                    i += chunk
            chunk //= 2
        case[field] = text
    if not isinstance(case.get("payload"), str) and case.get("payload") is not None:
        trial = dict(case, payload=None)
        if same(trial):
            case = trial
    worker.stop()
    print(json.dumps(case, ensure_ascii=False, indent=1))
    out = args.minimize.replace(".json", ".min.json")
    with open(out, "w") as f:
        json.dump({"kind": first_kind, "signature": target, "case": case}, f, indent=1,
                  ensure_ascii=False)
    print("saved", out)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-asan"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=300)
    parser.add_argument("--cases", type=int, default=0, help="per job; 0 = until --seconds")
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--rss-mb", type=int, default=2500)
    parser.add_argument("--out", default=os.path.join(ROOT, "fuzz-out"))
    parser.add_argument("--cov-lib", help="preloaded trace-pc counter library (coverage guidance)")
    parser.add_argument("--confirm-build", help="plain build that re-runs hangs before they count")
    parser.add_argument("--amplify", action="store_true",
                        help="only chains of builders over large values (runaway memory and time)")
    parser.add_argument("--sweep", action="store_true",
                        help="run every built-in with odd arguments instead of random cases")
    parser.add_argument("--plans", action="store_true",
                        help="lambda bodies run by the fast plans against their unplanned twins")
    parser.add_argument("--fail-on", type=lambda text: text.split(","), default=None,
                        help="finding kinds that fail the run, comma separated (crash,fault,hang,"
                             "memory,slow,diff); all of them by default")
    parser.add_argument("--replay", nargs="*")
    parser.add_argument("--minimize")
    args = parser.parse_args()
    if args.replay:
        return replay(args)
    if args.minimize:
        return minimize(args)
    return fuzz(args)


if __name__ == "__main__":
    sys.exit(main())
