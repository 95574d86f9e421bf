"""Deep but legal scripts run on a host thread with a small stack must end with
the engine's depth error, never take the process down. Each run happens in a
child process, so a crash fails the test instead of killing the test run."""

import re
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import sys, threading
    from lorvex import NativeDataWeaveRuntime
    size, script = int(sys.argv[1]), sys.argv[2]
    outcome = []
    def run():
        try:
            result = NativeDataWeaveRuntime(allow_legacy_fallback=False).execute(script, None)
            outcome.append("ok " + type(result).__name__)
        except Exception as error:
            outcome.append("error " + str(error))
    threading.stack_size(size)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    print(outcome[0])
    """
)

DEEP_ARRAY = "[" * 1999 + "1" + "]" * 1999
TOO_DEEP = "error .*expression nested too deeply"

SCRIPTS = [
    (" + ".join(["1"] * 5000), TOO_DEEP),
    ("fun f(x) = f(x)\n---\nf(1)", TOO_DEEP),
    (DEEP_ARRAY, TOO_DEEP),
    (f"var a = {DEEP_ARRAY}\n---\na == a", TOO_DEEP),
    ('"a" match /' + "(" * 200 + "a" + ")" * 200 + "/", "error .*parentheses are too deeply nested"),
    ("read('" + "[" * 120 + "]" * 120 + "', 'application/json')", "error .*nesting too deep"),
    ("1 + 2", "ok int"),
]


def run_on_thread(stack_kib, script):
    child = subprocess.run(
        [sys.executable, "-c", CHILD, str(stack_kib * 1024), script],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert child.returncode == 0, (child.returncode, child.stderr[-2000:])
    return child.stdout.strip()


@pytest.mark.parametrize("stack_kib", [32, 64, 128, 256])
@pytest.mark.parametrize("script,expected", SCRIPTS)
def test_small_thread_stack_ends_cleanly(stack_kib, script, expected):
    outcome = run_on_thread(stack_kib, script)
    # Nesting the stack has room for still runs to its result; a stack too
    # small for even a few steps (32 KiB under sanitizers) ends with the
    # depth error at once.
    assert (
        re.match(expected, outcome, re.S)
        or re.match(TOO_DEEP, outcome, re.S)
        or (expected != TOO_DEEP and outcome.startswith("ok "))
    ), outcome


def test_small_script_runs_on_small_stack():
    assert run_on_thread(64, "1 + 2") == "ok int"


def test_deep_values_on_small_stack():
    deep = "var d = (1 to 1999) reduce ((i, acc = 1) -> [acc])\n---\n"
    for script in ["d == d", "write(d, 'application/json')", "d as String", "[d, d] orderBy $"]:
        outcome = run_on_thread(32, deep + script)
        assert outcome.startswith("ok ") or "nested too deeply" in outcome, outcome


# A payload nested inside the bound, through each method, on a small thread:
# the answer in full (the descriptor nests as deep as the payload) or the
# depth error.
DEEP_PAYLOAD_CHILD = textwrap.dedent(
    """
    import sys, threading
    from lorvex import NativeDataWeaveRuntime
    size, method, shape = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    DEPTH = 1999
    outcome = []

    def levels(value, inner):
        count = 0
        while isinstance(value, (list, dict)):
            value = inner(value)
            count += 1
        return count

    def run():
        runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
        payload = 1
        for _ in range(DEPTH):
            payload = [payload] if shape == "list" else {"a": payload}
        built = "var d = (1 to %d) reduce ((i, acc = 1) -> %s)\\n---\\n" % (
            DEPTH, "[acc]" if shape == "list" else "{a: acc}")
        try:
            if method == "infer":
                got = runtime.infer_type_descriptor("payload", payload)
                # Array of Array ... of Number, or Object of field a of ...
                count = 0
                while got["kind"] in ("Array", "Object"):
                    got = got["element"] if shape == "list" else got["fields"]["a"]["type"]
                    count += 1
                outcome.append("ok %d %s" % (count, got["kind"]))
            elif method == "infer-member":
                got = runtime.infer_type_descriptor("payload.a", payload)
                outcome.append("ok " + got["kind"])
            elif method in ("execute", "unrendered"):
                script = "output application/json\\n---\\npayload" if method == "execute" else "payload"
                got = runtime.execute(script, payload, render_output=method == "execute")
                if method == "execute":
                    outcome.append("ok %d" % got.count("[" if shape == "list" else "{"))
                else:
                    outcome.append("ok %d" % levels(got, lambda v: v[0] if shape == "list" else v["a"]))
            else:
                got = runtime.execute_smoke_json(built + "d", "null")
                outcome.append("ok %d" % got.count("[" if shape == "list" else "{"))
        except Exception as error:
            outcome.append("error " + str(error))

    threading.stack_size(size)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    print(outcome[0])
    """
)


@pytest.mark.parametrize("stack_kib", [64, 256])
@pytest.mark.parametrize("shape", ["list", "object"])
@pytest.mark.parametrize(
    "method, answer",
    [
        ("infer", "ok 1999 Number"),
        ("infer-member", r"ok (Array|Object|Null|Any)"),
        ("execute", "ok 1999"),
        ("unrendered", "ok 1999"),
        ("smoke", "ok 1999"),
    ],
)
def test_deep_payload_answers_on_small_thread(stack_kib, shape, method, answer):
    child = subprocess.run(
        [sys.executable, "-c", DEEP_PAYLOAD_CHILD, str(stack_kib * 1024), method, shape],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert child.returncode == 0, (child.returncode, child.stderr[-2000:])
    outcome = child.stdout.strip()
    assert re.fullmatch(answer, outcome) or re.match(TOO_DEEP, outcome), outcome


# Walks that recurse by a value's or a path's depth, on the smallest thread.
DEEP_WALKS = [
    "o mask 'zz' with 1",
    "d mask 5 with 1",
    "o update 'zz' with 1",
    "1 update d with 1",
    "o update ((1 to 1999) map 'a') with 1",
    "o update { case ." + ".".join(["a"] * 1900) + " -> 1 }",
    "read('" + "<a>" * 250 + "</a>" * 250 + "', 'application/xml')",
    "read('" + "".join("  " * i + "a:\\n" for i in range(250)) + "', 'application/yaml')",
    "[1] map ((x) -> " + "{a: " * 300 + "x" + "}" * 300 + ")",
    "output application/json\n---\n" + "{a: " * 1990 + "1" + "}" * 1990,
    "d.*a",
    "d.@",
    "d.&a",
    "[1, 2][d]",
    "'abc'[d]",
    "{a: " + "upper(" * 1900 + "'x'" + ")" * 1900 + "}",
]


@pytest.mark.parametrize("script", DEEP_WALKS, ids=range(len(DEEP_WALKS)))
def test_deep_walks_end_cleanly_on_small_stack(script):
    deep = (
        "var d = (1 to 1999) reduce ((i, acc = 1) -> [acc])\n"
        "var o = (1 to 1999) reduce ((i, acc = 1) -> {a: acc})\n"
    )
    body = script if script.startswith("output") else deep + "---\n" + script
    outcome = run_on_thread(64, body)
    assert outcome.startswith("ok ") or re.search("nest(ed|ing) too deep", outcome), outcome


def test_signal_handler_call_during_the_first_call_finds_the_hooks_whole():
    # A Ctrl-C handler calls the engine while the first call may still be
    # importing the package's own modules: here the handler runs as soon as
    # any of them starts loading after the package itself.
    code = textwrap.dedent(
        """
        import datetime, signal, sys
        import lorvex
        runtime = lorvex.NativeDataWeaveRuntime(allow_legacy_fallback=False)
        answers = []

        def handler(signum, frame):
            answers.append(runtime.execute("payload", [datetime.date(2020, 1, 2)],
                                           render_output=False))

        signal.signal(signal.SIGINT, handler)

        def watch(frame, event, arg):
            if (event == "call" and frame.f_code.co_name == "<module>"
                    and "lorvex" in frame.f_code.co_filename):
                sys.setprofile(None)
                signal.raise_signal(signal.SIGINT)

        sys.setprofile(watch)
        first = runtime.execute("payload", {"at": datetime.date(2021, 3, 4)}, render_output=False)
        sys.setprofile(None)
        print(first, answers)
        """
    )
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr[-2000:]
    assert "datetime.date(2021, 3, 4)" in child.stdout


# A YAML payload read on the thread: the text comes on standard input.
YAML_CHILD = CHILD.replace(
    "size, script = int(sys.argv[1]), sys.argv[2]", "size, script = int(sys.argv[1]), 'payload'"
).replace("execute(script, None)", "execute(script, sys.stdin.read(), payload_format='yaml')")


def nested_mapping(depth):
    return "".join(" " * i + "k:\n" for i in range(depth - 1)) + " " * (depth - 1) + "k: v"


def written_mixed(runtime, depth):
    # What the writer writes of objects and one-item arrays in turn.
    value = "v"
    for level in range(depth):
        value = [value] if level % 2 else {"k": value, "n": level}
    return runtime.execute("%dw 2.0\noutput application/yaml\n---\npayload", value)


PAST = "error .*YAML nesting deeper than 2000 levels"


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda runtime: "- " * 2000 + "1", "ok list"),
        (lambda runtime: nested_mapping(2000), "ok dict"),
        (lambda runtime: "k:\n" + "- " * 1999 + "1", "ok dict"),
        (lambda runtime: written_mixed(runtime, 2000), "ok list"),
        (lambda runtime: "- " * 2001 + "1", PAST),
        (lambda runtime: nested_mapping(2001), PAST),
    ],
    ids=["sequences", "mappings", "sequences-under-a-key", "written", "sequences-past", "mappings-past"],
)
def test_yaml_nesting_reads_on_a_small_stack(strict, make, expected):
    # The reader keeps its nesting on a stack of its own: the thread's size
    # plays no part in what it reads, under sanitizers as in a release.
    child = subprocess.run(
        [sys.executable, "-c", YAML_CHILD, str(64 * 1024)],
        input=make(strict),
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert child.returncode == 0, (child.returncode, child.stderr[-2000:])
    assert re.match(expected, child.stdout.strip(), re.S), child.stdout
