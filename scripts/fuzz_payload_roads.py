#!/usr/bin/env python3
"""Differential fuzz of the two roads a payload text takes into the engine.

An ASCII `str` payload with a payload format is read where it lies (its
leaves may point into the caller's text), as UTF-8 `bytes` are; the same
text given as a `bytearray` takes the ordinary road and is copied. For random
JSON, CSV, XML, YAML and Markdown documents and scripts (payload-minded ones
and the scripts of the Python tests), both roads must give the same result,
rendered and with render_output=False, or the same error. A difference, a
crash, a sanitizer report or an InternalFault is a finding, saved as JSON in
the output folder.

Not a test: run it by hand against a build, best the sanitizer one:

    scripts/fuzz_payload_roads.py --build build-asan --seconds 600 --jobs 3
    scripts/fuzz_payload_roads.py --build build-asan --oracle build-before --seconds 600
    scripts/fuzz_payload_roads.py --build build-asan --replay fuzz-out/roads/fault-*.json
"""

import argparse
import importlib.util
import json
import os
import random
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

_spec = importlib.util.spec_from_file_location("fuzz_engine", os.path.join(HERE, "fuzz_engine.py"))
fuzz_engine = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(fuzz_engine)

WORKER_CODE = r"""
import json, os, sys
from lorvex import NativeDataWeaveRuntime
oracle = bool(os.environ.get("LORVEX_ROADS_ORACLE"))
runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
out = sys.stdout

def run(case, payload):
    kwargs = {"payload_format": case["format"]}
    if "options" in case:
        kwargs["payload_format_options"] = case["options"]
    if not case["render"]:
        kwargs["render_output"] = False
    try:
        return "ok", repr(runtime.execute(case["script"], payload, **kwargs))
    except BaseException as error:
        name = type(error).__name__
        return ("fault" if name == "InternalFault" else "error"), name + ": " + str(error)[:2000]

for line in sys.stdin:
    case = json.loads(line)
    if "text" not in case:
        # Any script on a Python payload: only compared with the oracle build.
        kwargs = {k: case[k] for k in ("payload_format", "render_output") if k in case}
        try:
            answer = "ok", repr(runtime.execute(case["script"], case.get("payload"), case.get("vars"),
                                               **kwargs))
        except BaseException as error:
            name = type(error).__name__
            answer = ("fault" if name == "InternalFault" else "error"), name + ": " + str(error)[:2000]
        status = "fault" if answer[0] == "fault" else "ok"
        out.write(json.dumps({"status": status, "message": answer[1], "new": list(answer)}) + "\n")
        out.flush()
        continue
    text = case["text"]
    copied = run(case, bytearray(text.encode("utf-8", "surrogatepass")))
    # A text built at run time, so that only the call holds it.
    in_place = copied if oracle else run(case, "".join(list(text)))
    status, message = "ok", ""
    if "fault" in (in_place[0], copied[0]):
        status, message = "fault", in_place[1] if in_place[0] == "fault" else copied[1]
    elif in_place != copied:
        again = run(case, text)
        if again == in_place:
            status = "fault"
            message = "roads differ\nstr:   " + in_place[0] + " " + in_place[1][:3000] + \
                      "\nbytearray: " + copied[0] + " " + copied[1][:3000]
    # The copying road's answer rides in "new", for a comparison with an oracle build.
    out.write(json.dumps({"status": status, "message": message, "new": list(copied)}) + "\n")
    out.flush()
"""


class RoadsWorker(fuzz_engine.Worker):
    oracle = False

    def start(self):
        import subprocess
        self.log = open(self.log_path, "w+b")
        env = fuzz_engine.sanitizer_env(self.build)
        if self.oracle:
            env["LORVEX_ROADS_ORACLE"] = "1"
        self.proc = subprocess.Popen([sys.executable, "-c", WORKER_CODE], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log, env=env,
                                     start_new_session=True)
        self.buffer = b""


# Scripts that read the payload's texts and keys every way: copies, keys made
# from values and values from keys, slices, rewrites, re-reads.
PAYLOAD_SCRIPTS = [
    "payload",
    "payload map $",
    "payload map keysOf($)",
    "keysOf(payload)",
    "payload pluck $$",
    "payload pluck $",
    "payload map ((r) -> r pluck $$)",
    "payload map ((r) -> r mapObject ((v, k) -> {(upper(k)): v}))",
    "payload map ((r) -> r mapObject ((v, k) -> {((v default \"null\") as String): k}))",
    "payload mapObject ((v, k) -> {(k ++ \"_\"): v})",
    "payload mapObject ((v, k) -> {((v default \"n\") as String): k})",
    "payload..b",
    "payload..a",
    "payload.*a",
    "payload.a",
    "payload[0]",
    "payload[-1]",
    "sizeOf(payload)",
    "typeOf(payload)",
    "payload map typeOf($)",
    "flatten(payload)",
    "payload groupBy $",
    "payload groupBy ($.a default \"\")",
    "payload distinctBy $",
    "payload orderBy $",
    "payload orderBy ($[0] default \"\")",
    "payload map ((r) -> r - \"a\")",
    "payload map ((r) -> r ++ r)",
    "payload ++ payload",
    "[payload, payload]",
    "{a: payload, b: payload}",
    "payload map ((r, i) -> {(i): r})",
    "payload map ((r) -> r filterObject ((v) -> v != \"\"))",
    "payload map ((r) -> valuesOf(r))",
    "payload map ((r) -> namesOf(r))",
    "payload map ((r) -> entriesOf(r))",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): v}))",
    "payload map ((r) -> (r pluck ((v, k) -> (k as String) ++ \":\" ++ ((v default \"\") as String))) joinBy \";\")",
    "payload map (($ default \"\") as String)",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v as Number).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v + 1).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> (v as Number) as String).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> isNumeric(v default \"\")).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v as Boolean).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v as Date).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v as DateTime).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v as LocalDateTime).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v as Time).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v as LocalTime).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v as Period).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v as Date {format: \"yyyy-MM-dd\"}).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v as Number {format: \"#.##\"}).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> (v as Number) as String {format: \"0.00\"}).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v ~= 1).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> v > \"1\").result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> fromBase64(v default \"\")).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> toNumber(v default \"\")).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> r mapObject ((v, k) -> {(k): try(() -> (v default \"\") matches /\\d+/).result}))",
    "import * from dw::Runtime\n---\npayload map ((r) -> sum(valuesOf(r) map (try(() -> $ as Number).result default 0)))",
    "import * from dw::Runtime\n---\npayload map ((r) -> valuesOf(r) orderBy (try(() -> $ as Number).result default 0))",
    "import * from dw::Runtime\n---\nflatten(payload map (if ($ is Object) valuesOf($) else [$])) map (try(() -> $ as Number).result)",
    "import * from dw::Runtime\n---\nflatten(payload map (if ($ is Object) valuesOf($) else [$])) map (try(() -> $ as DateTime).result)",
    "payload..a map ($ + 1)",
    "payload map ($ * 1)",
    "payload map (abs($))",
    "payload map (round($))",
    "payload map ($ as String)",
    "payload map ($ as Number)",
    "payload map (isEven($))",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): (v as Number) default v}))",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): upper(v default \"\")}))",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): trim(v default \"\")}))",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): (v default \"\")[0 to 1] default \"\"}))",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): (v default \"\") splitBy \",\"}))",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): (v default \"\") replace \"a\" with \"b\"}))",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): sizeOf(v default \"\")}))",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): \"<$(v)>\"}))",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): v ++ k}))",
    "payload map ((r) -> r update { case .a -> \"x\" })",
    "payload reduce ((x, acc = []) -> acc ++ [x])",
    "payload reduce ((x, acc = \"\") -> acc ++ write(x, \"application/json\"))",
    "payload reduce ((x, acc = {}) -> acc ++ x)",
    "write(payload, \"application/json\")",
    "read(write(payload, \"application/json\"), \"application/json\")",
    "payload map ((r) -> write(r, \"application/json\"))",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): read(v default \"null\", \"application/json\") default v}))",
    "upper(write(payload, \"application/json\"))",
    "payload map ((r) -> r.a ++ r.b)",
    "payload map ((r) -> (r.a default 0) + 1)",
    "payload filter ($ != null)",
    "payload map ((r) -> r[0])",
    "payload map ((r) -> r[1 to -1])",
    "payload map ((r) -> r.a default r.b)",
    "payload map ((r) -> r match { case x is Object -> x.a case x is String -> x case else -> $ })",
    "(payload map ((r) -> r.a)) joinBy \",\"",
    "payload..a map ((x) -> x as String)",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): v}) orderBy $)",
    "payload map ((r) -> keysOf(r) map ((k) -> r[k]))",
    "payload map ((r) -> namesOf(r) map ((k) -> {(k): k}))",
    "payload map ((r) -> r mapObject ((v, k) -> {((v default \"\") as String): v}))",
    "payload map ((r) -> (r groupBy $) mapObject ((v, k) -> {(k): sizeOf(v)}))",
    "payload map ((r) -> r distinctBy $)",
    "payload map ((r) -> r ++ {extra: upper(r.a default \"\")})",
    "payload map ((r) -> r mapObject ((v, k) -> {(k): v}) ++ {(r.a default \"z\"): 1})",
]

HEADERS = ["", "output application/json\n---\n", "output application/json indent=false\n---\n",
           "output application/csv\n---\n", "output application/csv header=false\n---\n",
           "output application/xml\n---\n", "output application/yaml\n---\n",
           "output application/json indent=2\n---\n", "output text/markdown\n---\n",
           "output application/csv separator=\";\"\n---\n"]

FORMATS = {"json": ["json", "application/json"], "csv": ["csv", "text/csv", "application/csv"],
           "xml": ["xml", "application/xml"], "yaml": ["yaml", "application/yaml"],
           "md": ["markdown", "text/markdown"]}

NONDETERMINISTIC = ("now(", "random", "uuid", "today", "tomorrow", "yesterday", "Timer", "wait",
                    "log(", "version", "readUrl")

WORDS = ["a", "b", "id", "name", "x y", "1", "1.50", "-0", "true", "null", "é", "中", "𝄞", "",
         "2020-01-01", "2020-01-01T10:00:00", "10:00", "10:00:00", "2020-01-01T10:00:00Z", "12",
         "1e", "1.", "+1", "-", "P1D", "PT1H", "0", "1e3", "2020-01", "10", "-5", "1.5e", "false",
         " ", "  spaced  ", "a,b", "2020-01-01", "P1D", "NaN", "\\", "/", "'", "`", "__marker",
         "@a", "#text", "$", "a.b", "k k", "0x1F", "1e5", "=1+1", "\t", "%"]


class Documents:
    def __init__(self, rng):
        self.r = rng

    # ---- JSON
    def json_string(self):
        r = self.r
        out = []
        for _ in range(r.randrange(6)):
            k = r.random()
            if k < 0.4:
                out.append(r.choice(WORDS).replace("\\", "\\\\"))
            elif k < 0.6:
                out.append(r.choice(["\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"]))
            elif k < 0.8:
                bad = r.random() < 0.02
                out.append("\\u" + r.choice(["d800", "dfff", "d800\\u0041"] if bad else
                                            ["0000", "001f", "0041", "00e9", "00E9", "4e2d", "2028",
                                             "d83d\\ude00", "D834\\uDD1E", "fffd", "feff", "007f",
                                             "0080"]))
            elif k < 0.9:
                out.append(r.choice(["\u00e9", "\u4e2d", "\U0001d11e", "\u2028", "\ufeff"]))
            elif k < 0.905:
                out.append(r.choice(["\x01", "\x1f", "\x7f", "\\x", "\\u12", "\\"]))
            else:
                out.append("w" * r.choice([31, 32, 33, 40, 128, 129, 300]))
        return '"' + "".join(out) + '"'

    def json_number(self):
        r = self.r
        if r.random() < 0.08:
            return r.choice(["01", "1.", ".5", "+1", "1e", "-", "NaN", "Infinity", "-Infinity",
                             "0x10", "1e+", "--1", "1.5.5"])
        sign = r.choice(["", "", "-"])
        whole = r.choice(["0", "1", "7", "10", "123", "9007199254740993", "18446744073709551616",
                          "1" * r.randrange(1, 60)])
        frac = r.choice(["", "", ".0", ".5", ".50", ".000001", "." + "9" * r.randrange(1, 40)])
        exp = r.choice(["", "", "", "e5", "E5", "e+5", "e-5", "E-400", "e308", "e309", "e0",
                        "e-0", "e00012"])
        return sign + whole + frac + exp

    def json_key(self):
        r = self.r
        if r.random() < 0.7:
            return '"' + r.choice(["a", "b", "c", "id", "name", "", "a b", "__x", "@a", "#text",
                                   "k\\u00e9", "k\\n", "$", "a.b", "\\u0061", "k" * 40,
                                   "\\\"q\\\""]) + '"'
        return self.json_string()

    def ws(self):
        return self.r.choice(["", "", "", " ", "\n", "\r\n", "\t", "  "])

    def json_value(self, depth=0):
        r = self.r
        k = r.randrange(10 if depth < 4 else 5)
        if k == 0:
            return r.choice(["null", "true", "false"])
        if k in (1, 2):
            return self.json_number()
        if k in (3, 4):
            return self.json_string()
        if k in (5, 6):
            items = [self.ws() + self.json_value(depth + 1) + self.ws() for _ in range(r.randrange(5))]
            return "[" + ",".join(items) + "]"
        entries = [self.ws() + self.json_key() + self.ws() + ":" + self.ws() +
                   self.json_value(depth + 1) for _ in range(r.randrange(6))]
        return "{" + ",".join(entries) + "}"

    def json(self):
        r = self.r
        k = r.random()
        if k < 0.5:
            # Records, the shape documents have.
            keys = [self.json_key() for _ in range(r.randrange(1, 5))]
            rows = []
            for _ in range(r.randrange(0, 8)):
                rows.append("{" + ",".join(key + ":" + self.json_value(2) for key in keys
                                           if r.random() < 0.9) + "}")
            text = "[" + ("," + self.ws()).join(rows) + "]"
        elif k < 0.55:
            n = r.choice([100, 127, 128, 200])
            text = "[" * n + self.json_value(3) + "]" * n
        elif k < 0.6:
            # Large: many rows, keys past the key table's slots and length, long leaves.
            distinct = r.choice([3, 50, 2000])
            rows = []
            for i in range(r.randrange(100, 1500)):
                keys = {f'"k{r.randrange(distinct)}"' for _ in range(r.randrange(1, 5))}
                if r.random() < 0.05:
                    keys.add('"' + "K" * r.choice([127, 128, 129, 200]) + str(i % 3) + '"')
                rows.append("{" + ",".join(key + ":" + r.choice(
                    [self.json_string(), self.json_number(), '"' + "v" * r.choice([32, 33, 5000]) + '"',
                     str(i), '"s%d"' % (i % 40)]) for key in keys) + "}")
            text = "[" + ",".join(rows) + "]"
        else:
            text = self.json_value()
        text = self.ws() + text + self.ws()
        return self.damage(text)

    def damage(self, text):
        r = self.r
        if r.random() < 0.08 and text:
            a = r.randrange(len(text))
            op = r.randrange(3)
            if op == 0:
                return text[:a]
            if op == 1:
                return text[:a] + r.choice("{}[],:\"\\ \n\x00é") + text[a:]
            return text[:a] + text[a + 1:]
        return text

    # ---- CSV
    def csv(self):
        r = self.r
        sep = r.choice([",", ",", ",", ";", "\t", "|", " ", "é", "ab", "'", "\"", "\x00", "5", "e",
                        "T", ":", "-", "Z", ".", "+", "0", "1", "E", "x", "P", "/", "\\", "#", "@"])
        quote = r.choice(['"', '"', '"', "'", "`", "é", "|", ",", "\x00"])
        options = {}
        if sep != "," or r.random() < 0.2:
            options["separator"] = sep
        if quote != '"' or r.random() < 0.2:
            options["quote"] = quote
        if r.random() < 0.4:
            options["header"] = r.choice([True, False, "false", "true", "yes", "0", 1, 0])
        if r.random() < 0.05:
            options[r.choice(["separator", "quote"])] = r.choice(["", 1, True, None, [","]])
        if r.random() < 0.03:
            options = None
        ncols = r.randrange(1, 6)
        lines = []
        for _ in range(r.randrange(0, 8) if r.random() < 0.95 else r.randrange(100, 2000)):
            n = ncols if r.random() < 0.8 else r.randrange(0, ncols + 3)
            lines.append(sep[:1].join(self.csv_field(sep[:1], quote) for _ in range(n)))
            if r.random() < 0.08:
                lines.append(r.choice(["", " ", "\t", "\r"]))
        eol = r.choice(["\n", "\n", "\r\n", "\r"])
        text = ""
        for line in lines:
            text += line + (eol if r.random() < 0.9 else r.choice(["\n", "\r\n"]))
        if r.random() < 0.3:
            text = text.rstrip("\r\n")
        if r.random() < 0.05:
            text = "\ufeff" + text
        return self.damage(text), options

    def csv_field(self, sep, quote):
        r = self.r
        k = r.random()
        word = r.choice(WORDS + [str(r.randrange(1000)), "x" * r.choice([31, 33, 200])])
        if k < 0.4:
            return word
        if k < 0.5:
            return ""
        if k < 0.6:
            return r.choice([" ", "  ", "\t"]) + word + r.choice(["", " ", "  "])
        if k < 0.75:
            inner = word + r.choice(["", sep, quote * 2, "\n", "\r\n", " ", sep + " "]) + word
            return r.choice(["", " "]) + quote + inner + quote + r.choice(["", " ", "x"])
        if k < 0.85:
            return word + quote + word
        if k < 0.9:
            return quote + word
        return word + r.choice(["\\n", "\\u00e9", "\\\"", "''"]) + word

    # ---- others, which take the same road into their readers
    def xml(self):
        r = self.r

        def element(depth):
            name = r.choice(["a", "b", "row", "x:y", "k"])
            attrs = "".join(f' {r.choice(["id", "n", "xmlns:x"])}="{r.choice(WORDS[:6])}"'
                            for _ in range(r.randrange(3)))
            if depth > 2 or r.random() < 0.4:
                body = r.choice(["", "text", " 1.50 ", "&amp;", "&lt;x&gt;", "<![CDATA[c]]>", "é"])
            else:
                body = "".join(element(depth + 1) for _ in range(r.randrange(4)))
            return f"<{name}{attrs}>{body}</{name}>"

        text = r.choice(["", '<?xml version="1.0"?>\n']) + element(0)
        return self.damage(text)

    def yaml(self):
        r = self.r
        if r.random() < 0.5:
            return self.json()
        rows = []
        for _ in range(r.randrange(1, 5)):
            rows.append("- " + "\n  ".join(f"{r.choice(['a', 'b', 'id', 'x y'])}: "
                                           f"{r.choice(WORDS[:12] + ['[1, 2]', '{a: 1}', '|', '>'])}"
                                           for _ in range(r.randrange(1, 4))))
        return self.damage("\n".join(rows) + "\n")

    def markdown(self):
        r = self.r
        cols = r.randrange(1, 4)
        head = "| " + " | ".join(r.choice(["a", "b", "c", "id"]) for _ in range(cols)) + " |\n"
        rule = "|" + "---|" * cols + "\n"
        body = "".join("| " + " | ".join(r.choice(WORDS[:14]) for _ in range(cols)) + " |\n"
                       for _ in range(r.randrange(4)))
        return self.damage(head + rule + body)


class Cases:
    def __init__(self, rng, corpus):
        self.r = rng
        self.docs = Documents(rng)
        self.corpus = corpus
        self.general = None

    def script(self, large=False):
        r = self.r
        # The tests' scripts may pair every record with every other: only on small documents.
        if self.corpus and not large and r.random() < 0.3:
            return r.choice(self.corpus)
        header, script = r.choice(HEADERS), r.choice(PAYLOAD_SCRIPTS)
        if "\n---\n" in script:
            # The script has a header of its own: the output directive joins it.
            header = header.replace("---\n", "")
        return header + script

    def general_case(self):
        """A script of the tests (mutated now and then) on its payload or a random one."""
        r = self.r
        gen = self.general
        if gen.pairs and r.random() < 0.6:
            script, payload = r.choice(gen.pairs)
        else:
            script, payload = r.choice(gen.seeds), gen.value()
        if r.random() < 0.4:
            script = gen.mutate(script)
        case = {"script": script, "payload": payload}
        if r.random() < 0.3:
            case["vars"] = {"x": gen.value()}
        if r.random() < 0.3:
            case["render_output"] = False
        return case

    def case(self):
        r = self.r
        if self.general is not None:
            return self.general_case()
        kind = r.choices(["json", "csv", "xml", "yaml", "md"], [45, 40, 6, 5, 4])[0]
        case = {"format": r.choice(FORMATS[kind]), "script": self.script(),
                "render": r.random() < 0.6}
        if kind == "json":
            case["text"] = self.docs.json()
        elif kind == "csv":
            text, options = self.docs.csv()
            case["text"] = text
            if options is not None and (options or r.random() < 0.1):
                case["options"] = options
        elif kind == "xml":
            case["text"] = self.docs.xml()
        elif kind == "yaml":
            case["text"] = self.docs.yaml()
        else:
            case["text"] = self.docs.markdown()
        if len(case["text"]) > 20000:
            case["script"] = self.script(large=True)
        if r.random() < 0.85:
            # The in-place road takes only ASCII texts: escape the rest most of the time.
            ascii_text = case["text"].encode("ascii", "ignore").decode("ascii")
            if kind == "json":
                ascii_text = json_ascii(case["text"])
            case["text"] = ascii_text
        return case


def json_ascii(text):
    """The text with every non-ASCII character written as \\u escapes (wrong outside strings
    on purpose: the roads must then fail alike)."""
    out = []
    for ch in text:
        if ord(ch) < 0x80:
            out.append(ch)
        elif ord(ch) < 0x10000:
            out.append("\\u%04x" % ord(ch))
        else:
            v = ord(ch) - 0x10000
            out.append("\\u%04x\\u%04x" % (0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)))
    return "".join(out)


def corpus_scripts():
    scripts = []
    for text in fuzz_engine.seed_scripts():
        if "payload" not in text or any(word in text for word in NONDETERMINISTIC):
            continue
        scripts.append(text)
    return scripts


def fuzz(args):
    os.makedirs(args.out, exist_ok=True)
    corpus = corpus_scripts()
    stop_at = time.monotonic() + args.seconds
    lock = threading.Lock()
    found = fuzz_engine.Findings(args.out)
    counts = {"cases": 0, "kinds": {}}

    def loop(index):
        rng = random.Random(args.seed * 1000 + index)
        cases = Cases(rng, corpus)
        if args.general:
            cases.general = fuzz_engine.Generator(rng, [t for t in fuzz_engine.seed_scripts()
                                                        if not any(w in t for w in NONDETERMINISTIC)])
            cases.general.pairs = [(t, p) for t, p in cases.general.pairs
                                   if not any(w in t for w in NONDETERMINISTIC)]
        worker = RoadsWorker(args.build, os.path.join(args.out, f"worker-{index}.log"), args.rss_mb)
        oracle = None
        if args.oracle:
            oracle = RoadsWorker(args.oracle, os.path.join(args.out, f"oracle-{index}.log"),
                                 args.rss_mb)
            oracle.oracle = True
        while time.monotonic() < stop_at:
            case = cases.case()
            kind, detail = worker.run(case, args.timeout)
            with lock:
                counts["cases"] += 1
            if kind == "ok" and oracle is not None:
                ours = worker.new
                oracle_kind, oracle_detail = oracle.run(case, args.timeout)
                if oracle_kind != "ok":
                    kind, detail = "oracle-" + oracle_kind, oracle_detail
                elif oracle.new != ours:
                    kind = "oracle"
                    detail = ("differs from the oracle build\nours:   " + " ".join(ours)[:3000] +
                              "\noracle: " + " ".join(oracle.new)[:3000])
            if kind == "ok":
                continue
            if kind.startswith("oracle"):
                sig = kind + ":" + case.get("format", "") + ":" + case["script"][:80]
            else:
                sig = fuzz_engine.signature(kind, detail)
            found.record(index, kind, sig, case, detail)
        worker.stop()
        if oracle is not None:
            oracle.stop()

    fuzz_engine.run_jobs(args.jobs, loop,
                         lambda: f"... {counts['cases']} cases, {len(found)} findings")
    print(f"done: {counts['cases']} cases, {len(found)} distinct findings")
    return 1 if len(found) else 0


def replay(args):
    worker = RoadsWorker(args.build, "/tmp/lorvex-roads-replay.log", args.rss_mb)
    status = 0
    for path in args.replay:
        data = json.load(open(path))
        kind, detail = worker.run(data.get("case", data), args.timeout)
        print(f"{path}: {kind}\n{detail[-3000:]}")
        status |= kind != "ok"
    worker.stop()
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-asan"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=300)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--rss-mb", type=int, default=2500)
    parser.add_argument("--out", default=os.path.join(ROOT, "fuzz-out", "roads"))
    parser.add_argument("--oracle", help="another build (the one before a change) whose copying "
                        "road must answer alike")
    parser.add_argument("--general", action="store_true",
                        help="any script of the tests on Python payloads, against --oracle")
    parser.add_argument("--replay", nargs="*")
    args = parser.parse_args()
    if args.replay:
        return replay(args)
    return fuzz(args)


if __name__ == "__main__":
    sys.exit(main())
