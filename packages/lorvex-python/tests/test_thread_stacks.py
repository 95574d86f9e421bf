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
