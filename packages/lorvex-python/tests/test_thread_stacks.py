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


YAML_NESTED = [
    # Read as the reader meets it: a line of 2,000 "- ", and what the writer
    # wrote of 2,000 levels of objects, of arrays under keys, of one more.
    ('read("' + "- " * 2000 + '1", "application/yaml")', "ok list"),
    ('var d = (1 to 2000) reduce ((i, acc = 1) -> {a: acc})\n---\n'
     'read(write(d, "application/yaml"), "application/yaml")', "ok dict"),
    ('var d = (1 to 1000) reduce ((i, acc = 1) -> {a: [acc]})\n---\n'
     'read(write(d, "application/yaml"), "application/yaml")', "ok dict"),
    ('read("' + "- " * 2001 + '1", "application/yaml")',
     "error .*YAML nesting deeper than 2000 levels"),
]


@pytest.mark.parametrize("script,expected", YAML_NESTED)
def test_yaml_nesting_reads_on_a_small_stack(script, expected):
    # The reader keeps its nesting on a stack of its own: the thread's
    # size plays no part in what it reads.
    assert re.match(expected, run_on_thread(64, script), re.S)
