"""Values crossing the Python boundary at any depth and size, and runs stopped by signals."""

import ast
import contextlib
import datetime
import doctest
import enum
import gc
import io
import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from lorvex import DataWeaveEvaluationError, NativeDataWeaveRuntime
from lorvex._native_bridge import json_default
from lorvex.formats import DWObject

from conftest import REFUSAL_TAIL, UNSUPPORTED_PREFIX, nested_lists

ENGINE_DEPTH = 2000
# Under the sanitizers frames are far larger, so the native stack left ends
# evaluation before the depth count does: the engine builds less there.
SANITIZED = bool(os.environ.get("LORVEX_SANITIZED"))


def run_deep(runtime, script, payload=None):
    """The run's result, or None when the sanitizers' stack bound came first."""
    try:
        return runtime.execute(script, payload)
    except DataWeaveEvaluationError as error:
        if SANITIZED and str(error) == UNSUPPORTED_PREFIX + "expression nested too deeply":
            return None
        raise
JSON_OUT = "output application/json\n---\n"


def nested_objects(levels, leaf=1):
    """`levels` levels of alternating objects and arrays around the leaf."""
    value = leaf
    for level in range(levels):
        value = {"k": value} if level % 2 else [value]
    return value


def depth_of(value):
    depth = 0
    while isinstance(value, (list, dict)) and value:
        depth += 1
        value = value[0] if isinstance(value, list) else value["k"]
    return depth + (value in ([], {}))


def nested_objects_json(levels, leaf="1"):
    for level in range(levels):
        leaf = '{"k":' + leaf + "}" if level % 2 else "[" + leaf + "]"
    return leaf


# ---- depth --------------------------------------------------------------------------


@pytest.mark.parametrize("levels", [10, 1000, 1990])
def test_results_come_back_at_any_depth_the_engine_builds(strict, levels):
    result = run_deep(strict, "[" * levels + "1" + "]" * levels)
    if result is None:
        return
    assert depth_of(result) == levels
    assert strict.last_execution_engine() == "native-core"


@pytest.mark.parametrize("levels", [10, 1000, 1990])
def test_payloads_cross_at_any_depth_the_engine_takes(strict, levels):
    payload = nested_objects(levels)
    assert depth_of(strict.execute("payload", payload)) == levels
    assert strict.execute(JSON_OUT + "payload", payload) == nested_objects_json(levels)
    assert depth_of(strict.execute("vars.v", None, {"v": payload})) == levels


@pytest.mark.parametrize("levels", [ENGINE_DEPTH + 1, 5000, 100_000])
@pytest.mark.parametrize("where", ["payload", "vars"])
def test_inputs_past_the_engine_bound_end_with_its_depth_error(strict, legacy, levels, where):
    value = nested_lists(levels)
    args = (value, None) if where == "payload" else (None, {"v": value})
    old_limit = sys.getrecursionlimit()
    sys.setrecursionlimit(100)  # the conversion must not depend on it
    try:
        with pytest.raises(DataWeaveEvaluationError) as caught:
            strict.execute("payload", *args)
        with pytest.raises(NotImplementedError) as inferred:
            strict.infer_type_descriptor("payload", *args)
    finally:
        sys.setrecursionlimit(old_limit)
    expected = f"{UNSUPPORTED_PREFIX}{where} nested deeper than {ENGINE_DEPTH} levels"
    assert str(caught.value) == expected
    assert str(inferred.value) == expected
    # Not a refusal: with the fallback on, the depth error is the one carried over.
    runtime, recorder = legacy()
    assert runtime.execute("payload", *args) == "legacy result"
    assert recorder.calls[0][1] is args[0]


def test_engine_bound_is_exact(strict):
    assert depth_of(strict.execute("payload", nested_lists(ENGINE_DEPTH))) == ENGINE_DEPTH
    with pytest.raises(DataWeaveEvaluationError, match="nested deeper"):
        strict.execute("payload", nested_lists(ENGINE_DEPTH + 1))


@pytest.mark.parametrize(
    "script",
    ["payload mapLeafValues ($)", "payload nodeExists ($ == 2)", "payload filterObjectLeafs ($ == 1)"],
)
@pytest.mark.parametrize("levels", [ENGINE_DEPTH, 5000])
def test_tree_builtins_on_deep_payloads_end_with_the_depth_error(strict, script, levels):
    # The walk nests once per level on top of the evaluation: past the bound it
    # ends with the depth error; a refusal would be a NotImplementedError.
    with pytest.raises(DataWeaveEvaluationError) as caught:
        strict.execute(script, nested_objects(levels))
    assert str(caught.value).startswith(UNSUPPORTED_PREFIX)
    assert "nested" in str(caught.value)


def test_tree_builtins_walk_deep_payloads_within_the_bound(strict):
    mapped = run_deep(strict, "payload mapLeafValues ($ + 1)", nested_objects(1990))
    if mapped is not None:
        assert depth_of(mapped) == 1990
        while isinstance(mapped, (list, dict)):
            mapped = mapped[0] if isinstance(mapped, list) else mapped["k"]
        assert mapped == 2
    assert run_deep(strict, "payload nodeExists ($ == 1)", nested_objects(1990)) in (None, True)


# ---- huge integers ------------------------------------------------------------------


HUGE = [10**5000 - 1, -(10**4400) - 7, 2**20000, 9_223_372_036_854_775_808, -9_223_372_036_854_775_809]


@pytest.mark.parametrize("number", HUGE, ids=["5000-nines", "negative-4401", "2**20000", "2**63", "-2**63-1"])
def test_huge_integers_are_exact_both_ways(strict, number):
    digits = format_int(number)
    assert strict.execute(digits, None) == number  # a result
    assert strict.execute("payload", digits, payload_format="json") == number  # a payload text
    assert strict.execute("payload", [number]) == [number]  # a payload object
    assert strict.execute("vars.n", None, {"n": number}) == number  # vars
    assert strict.execute(JSON_OUT + "vars.n", None, {"n": number}) == digits
    assert strict.execute(JSON_OUT + "payload", {number: 1}) == '{"' + digits + '":1}'


def format_int(number):
    """Decimal text of an int past the interpreter's int-to-str limit."""
    sign = "-" if number < 0 else ""
    number = abs(number)
    chunks = []
    while number:
        number, chunk = divmod(number, 10**1000)
        chunks.append(chunk)
    if not chunks:
        return "0"
    return sign + str(chunks[-1]) + "".join(f"{c:01000d}" for c in reversed(chunks[:-1]))


# ---- inbound: the value the JSON road gave -------------------------------------------


class Color(enum.IntEnum):
    RED = 7


class Precise(float):
    def __repr__(self):
        return "not used"


class Key(str):
    pass


class PairsDict(dict):
    def items(self):
        return [("from-items", 1)]


class LongList(list):
    def __len__(self):
        return 0


class Text(str):
    def __str__(self):
        return "not used"


SHARED = "shared text"


def through_json_text(runtime, script, value):
    """What the former road gave: json.dumps with the package hook, read by the strict reader."""
    return runtime.execute(script, json.dumps(value, default=json_default), payload_format="json")


def pairs():
    obj = DWObject()
    obj.add("a", 1)
    obj.add("a", [datetime.date(2020, 1, 2)])
    return obj


SAME_AS_JSON_ROAD = [
    [0.1, 1e16, 1e15, 1.5e-5, 0.0001, -0.0, 5e-324, 1.7976931348623157e308, 123456789.125, 1e22, 2.5e-7],
    {1: "int", 1.5: "float", True: "true", None: "null", "x": Key("k")},
    {1: "first", "1": "second", Key("1"): "third"},
    {Key("a"): 1, "b": 2},
    {"é😀\u0000\"\\\n\t\x7f": "é😀\u0000\"\\\n\t\x7f"},
    ["\ud83d\ude00", "a" * 5000, "é" * 5000 + "😀"],
    (1, (2, [3])),
    [Color.RED, Precise(0.5), {Color.RED: Precise(2.0)}],
    PairsDict(a=1),
    LongList([1, 2]),
    [b"\x00\xff", datetime.date(2020, 1, 2), datetime.time(10, 0, 1), pairs()],
    {"nested": [{"a": []}, {}, [[]]]},
    nested_lists(120),
    # Subclasses read as their base type, bool before int, any length of int.
    [Text("t"), {Text("k"): Text("v")}, Precise(float("1e300")), Color.RED, True, False, 10**40, -(10**30)],
    {False: 0, None: 1, 2.5: 2, -0.0: 3, 10**20: 4, float("inf"): 5, float("nan"): 6},
    # Floats with few and with many digits, in and out of the plain layout.
    [9.99, 10.99, 0.3, 2.675, 999999999999999.9, 123456789012345.6, 1e-4 * 3, 0.1 + 0.2, 1 / 3, 1e-5],
    # The same str objects and equal texts met many times, and more distinct
    # keys and texts than any cache holds.
    [{"k": SHARED, SHARED: [SHARED, "shared " + "text"]} for _ in range(50)],
    [{f"key{i}": f"value{i}", f"n{i % 7}": i} for i in range(3000)],
    {f"k{i}": [i, float(i) / 8, f"{i}"] for i in range(3000)},
    [pairs(), (pairs(), {"x": pairs()})],
]


@pytest.mark.parametrize("value", SAME_AS_JSON_ROAD, ids=range(len(SAME_AS_JSON_ROAD)))
def test_inbound_value_is_what_the_json_road_gave(strict, value):
    for script in ["payload", JSON_OUT + "payload"]:
        assert strict.execute(script, value) == through_json_text(strict, script, value)


REFUSED_LIKE_THE_READER = [
    ["ok", "\ud800"],
    {"\udc00": 1},
    ["x\ud800\ud800"],
    ["é" * 5000 + "\ud800"],
]


@pytest.mark.parametrize("value", REFUSED_LIKE_THE_READER, ids=range(len(REFUSED_LIKE_THE_READER)))
def test_inbound_refusal_is_the_readers_at_the_same_column(strict, value):
    with pytest.raises(ValueError) as direct:
        strict.infer_type_descriptor("payload", value)
    with pytest.raises(ValueError) as through_text:
        strict.execute_smoke_json("payload", json.dumps(value))
    assert str(direct.value) == str(through_text.value)


def dw_pairs(*pairs):
    value = DWObject()
    for key, item in pairs:
        value.add(key, item)
    return value


# A float no Number holds is named with where it lies, on every road that
# takes Python values.
@pytest.mark.parametrize(
    "value, where, shown",
    [
        ([1, float("nan")], "[1]", "nan"),
        ({"ab": [1, 2, {"c": -float("inf")}]}, '["ab"][2]["c"]', "-inf"),
        ({"é😀": float("inf")}, '["é😀"]', "inf"),
        ((0, {"k\"y": [float("nan")]}), '[1]["k\\"y"][0]', "nan"),
        (float("inf"), "", "inf"),
        # In a DWObject, the place is the pair's key: no internal key shows.
        ({"o": dw_pairs(("a", 1), ("a", [float("nan")]))}, '["o"]["a"][0]', "nan"),
    ],
)
def test_non_finite_floats_are_named_with_their_place(strict, value, where, shown):
    def message(name):
        return f"float {shown} at {name}{where} is not a DataWeave Number, which is finite"

    with pytest.raises(ValueError) as inferred:
        strict.infer_type_descriptor("payload", value)
    assert str(inferred.value) == message("payload")
    with pytest.raises(ValueError) as in_vars:
        strict.execute("vars.v", None, {"v": value})
    assert str(in_vars.value) == message('vars["v"]')
    with pytest.raises(NotImplementedError) as in_payload:
        strict.execute("payload", value)
    assert message("payload") in str(in_payload.value)


def test_inbound_errors_of_json_dumps_are_kept(strict):
    with pytest.raises(TypeError, match="keys must be str, int, float, bool or None, not tuple"):
        strict.infer_type_descriptor("payload", {(1, 2): 1})
    loop = {}
    loop["self"] = [loop]
    with pytest.raises(ValueError, match="Circular reference detected"):
        strict.infer_type_descriptor("payload", loop)


# ---- outbound: the objects the JSON road gave ---------------------------------------


@pytest.mark.parametrize(
    "script",
    [
        "[1, 1.0, 1e5, -0, -0.0, 1.5E-3, 12345678901234567890, 1e400, -1e400, 1e-400, 0.1 + 0.2]",
        '{a: "é😀", b: [true, false, null], c: {d: {}}, e: []}',
        "[1 / 3, 2 * 2.5, 10 as String, 'x' ++ 'y']",
        # Keys and texts met again, and more of them than any cache holds.
        '[{a: "x", b: "x"}, {b: "x", a: "y"}, {("a"): "y" ++ ""}]',
        '(1 to 3000) map {("k" ++ $): $, same: "s" ++ ($ mod 7), ($ as String): "k" ++ $}',
    ],
)
def test_outbound_objects_are_what_json_loads_gave(strict, script):
    result = strict.execute(script, None)
    expected = json.loads(strict.execute_smoke_json(script, "null"))
    assert repr(result) == repr(expected)


@pytest.mark.parametrize("enabled", [True, False])
def test_collector_state_is_the_callers_after_a_result(strict, enabled):
    # The collector rests while a result is built; the caller's setting stands after.
    was = gc.isenabled()
    try:
        (gc.enable if enabled else gc.disable)()
        assert strict.execute("[{a: [1]}, {b: {}}]", None) == [{"a": [1]}, {"b": {}}]
        with pytest.raises(DataWeaveEvaluationError, match="invalid binary byte"):
            strict.execute("payload", [{"__lorvex_binary": [300]}])
        assert gc.isenabled() is enabled
    finally:
        (gc.enable if was else gc.disable)()


# ---- interrupts ---------------------------------------------------------------------


# Some seconds of small steps (a huge range is built in one step), run
# without a bound on the values it may build, so only the signal ends it.
LONG_SCRIPT = "sizeOf((1 to 40000) map ((i) -> (1 to 1000) reduce ((x, acc = 0) -> acc + x)))"

CHILD = textwrap.dedent(
    """
    import sys, time
    from lorvex import NativeDataWeaveRuntime
    runtime = NativeDataWeaveRuntime()
    runtime.execute("1", None)
    print("started", flush=True)
    try:
        runtime.execute(sys.argv[1], None)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", repr(time.monotonic()), runtime.last_execution_engine(), flush=True)
    """
)


def interrupt_child(script, delay, max_values=None):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child_text = CHILD if max_values is None else CHILD.replace(
        "NativeDataWeaveRuntime()", f"NativeDataWeaveRuntime(max_values={max_values})")
    child = subprocess.Popen([sys.executable, "-c", child_text, script], stdout=subprocess.PIPE, text=True,
                             env=env)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline().split()
        child.wait(timeout=60)
    finally:
        child.kill()
    return line, sent


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals")
def test_ctrl_c_stops_a_long_run_quickly():
    latencies = []
    for _ in range(3):  # a busy machine may delay one child; the engine must not
        line, sent = interrupt_child(LONG_SCRIPT, 0.5, max_values=10**12)
        assert line[:1] == ["interrupted"], line
        assert line[2] == "native-core"  # the tag of the earlier call: this one set none
        latencies.append(float(line[1]) - sent)
        if latencies[-1] < 0.1:
            break
    assert min(latencies) < 0.1, latencies


# Four million rows, one row shared by all, built by doubling in a fraction
# of a second; writing them takes seconds in every writer, so the signal
# comes while the writer works, and the writer answers it.
ROWS = ('fun dbl(x, n) = if (n == 0) x else dbl(x ++ x, n - 1)\n'
        'var rows = dbl([{a: 1, b: "some text", c: true, d: null, e: 2.5}], 22)\n')


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals")
@pytest.mark.parametrize("output, body", [
    ("application/json", "rows"),
    ("application/json indent=2", "rows"),
    ("text/plain", 'write(rows, "application/json")'),
    ("application/xml", "{root: {row: rows}}"),
    ("application/yaml", "rows"),
    ("application/csv", "rows"),
    ("text/markdown", "rows"),
    (None, "rows"),
])
def test_ctrl_c_stops_every_writer(output, body):
    script = (f"output {output}\n" if output else "") + ROWS + "---\n" + body
    line, _ = interrupt_child(script, 0.6, max_values=10**12)
    assert line[:1] == ["interrupted"], line


def test_signal_handler_exception_ends_the_run_as_it_is(strict, legacy):
    """Any exception a signal handler raises ends the run, even under `try`, without fallback."""

    class Alarm(Exception):
        pass

    def handler(signum, frame):
        raise Alarm()

    previous = signal.signal(signal.SIGALRM, handler)
    runtime, recorder = legacy()
    try:
        for target, script in [(strict, LONG_SCRIPT), (runtime, f"try(() -> {LONG_SCRIPT})")]:
            signal.setitimer(signal.ITIMER_REAL, 0.2)
            start = time.monotonic()
            with pytest.raises(Alarm):
                target.execute(script, None)
            assert time.monotonic() - start < 5
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert recorder.calls == []
    assert runtime.last_execution_engine() == "not-run"


def test_a_large_range_being_built_answers_a_signal(strict):
    """A range of millions of items is one step of the script but many checks of the run."""
    fired = []

    def handler(signum, frame):
        fired.append(time.monotonic())
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    gaps = []
    try:
        for _ in range(3):
            fired.clear()
            start = time.monotonic()
            signal.setitimer(signal.ITIMER_REAL, 0.02)
            with pytest.raises(KeyboardInterrupt):
                strict.execute("(1 to 3000000)[-1] + (1 to 3000000)[-1]", None)
            gaps.append(fired[0] - start - 0.02)
            if gaps[-1] < 0.05:
                break
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert min(gaps) < 0.05, gaps


# Some 32 MB of each format: reading takes a good part of a second, so a
# signal 50 ms in comes while the reader works.
READER_ROWS = {
    "xml": ("<rows>", "<r><a>1</a><b>some t\u00e9xt</b></r>", "</rows>"),
    "yaml": ("", "- a: 1\n  b: some t\u00e9xt\n", ""),
    "md": ("| a | b |\n|-|-|\n", "| 1 | some t\u00e9xt |\n", ""),
    "csv": ("a,b\n", "1,some t\u00e9xt\n", ""),
    "json": ("[", '{"a": 1, "b": "some t\u00e9xt"},', "{}]"),
}


@pytest.mark.parametrize("name", list(READER_ROWS))
@pytest.mark.parametrize("road", ["ascii str", "str", "bytes"])
def test_every_payload_reader_answers_a_signal(name, road):
    """A payload is read before the run starts; its reader answers a signal as the run would."""
    head, row, tail = READER_ROWS[name]
    if road == "ascii str":
        row = row.replace("\u00e9", "e")
    text = head + row * ((32 << 20) // len(row)) + tail
    payload = text.encode() if road == "bytes" else text

    class Alarm(Exception):
        pass

    def handler(signum, frame):
        raise Alarm()

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False, max_values=10**12)
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        with pytest.raises(Alarm):
            runtime.execute("sizeOf(payload)", payload, payload_format=name)
        # Stopped while reading: no run ended, so none set the engine tag.
        assert runtime.last_execution_engine() == "not-run"
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    # The runtime reads the next payload as ever (a JSON row list ends with one more item).
    rows = 2 if name == "json" else 1
    assert runtime.execute("sizeOf(payload)", head + row + tail, payload_format=name) == rows


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX signals")
@pytest.mark.parametrize("name", list(READER_ROWS))
def test_a_signal_anywhere_in_a_read_leaves_the_next_calls_whole(name):
    """Stopped early, late or while its document is freed, a run leaves what is left of
    the document to the next call, which frees it first: every later answer is as ever."""
    head, row, tail = READER_ROWS[name]
    count = (4 << 20) // len(row)
    text = head + row * count + tail
    # An XML document is one root; a JSON row list ends with one more item.
    rows = {"xml": 1, "json": count + 1}.get(name, count)

    class Alarm(Exception):
        pass

    # Raises only while a call may be under way: an alarm that comes as the
    # call returns is caught below or, once disarmed, ignored.
    armed = [False]

    def handler(signum, frame):
        if armed[0]:
            raise Alarm()

    small = head + row + row.replace("1", "2") + tail
    expected = NativeDataWeaveRuntime(allow_legacy_fallback=False).execute("payload", small, payload_format=name)
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False, max_values=10**12)
    previous = signal.signal(signal.SIGALRM, handler)
    try:
        start = time.monotonic()
        assert runtime.execute("sizeOf(payload)", text, payload_format=name) == rows
        whole = time.monotonic() - start
        outcomes = []
        # Early, late, about when the document is freed, and after the run.
        for share in (0.2, 0.6, 0.9, 1.0, 1.2):
            answer = None
            try:
                armed[0] = True
                signal.setitimer(signal.ITIMER_REAL, whole * share)
                answer = runtime.execute("sizeOf(payload)", text, payload_format=name)
            except Alarm:
                pass
            finally:
                armed[0] = False
                signal.setitimer(signal.ITIMER_REAL, 0)
            if answer is None:
                outcomes.append("stopped")
            else:
                outcomes.append("finished")
                assert answer == rows
        assert "stopped" in outcomes, outcomes
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert runtime.execute("payload", small, payload_format=name) == expected
    if name != "md":  # read() has no Markdown reader
        assert runtime.execute(f'read(payload, "{name}")', small) == expected


class Interrupting(datetime.date):
    def isoformat(self):
        raise KeyboardInterrupt


class Exiting(datetime.date):
    def isoformat(self):
        raise SystemExit(3)


@pytest.mark.parametrize("error, value", [(KeyboardInterrupt, Interrupting(2020, 1, 1)), (SystemExit, Exiting(2020, 1, 1))])
@pytest.mark.parametrize("where", ["payload", "vars", "payload_format_options"])
def test_conversion_interrupt_propagates_as_it_is(legacy, error, value, where):
    runtime, recorder = legacy()
    strict = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    kwargs = {
        "payload": {"payload": [value]},
        "vars": {"payload": 1, "vars": {"v": [value]}},
        "payload_format_options": {"payload": 1, "payload_format_options": {"v": value}},
    }[where]
    for target in (runtime, strict):
        with pytest.raises(error):
            target.execute("payload", **kwargs)
        assert target.last_execution_engine() == "not-run"
    assert recorder.calls == []
    with pytest.raises(error):
        strict.infer_type_descriptor("payload", [value])


def test_signal_during_a_long_conversion_propagates(legacy):
    """A signal handler raising while a large payload converts ends the call at once."""
    runtime, recorder = legacy()

    class Slow(datetime.date):
        def isoformat(self):
            os.kill(os.getpid(), signal.SIGINT)
            return super().isoformat()

    payload = [Slow(2020, 1, 1)] + list(range(100_000))
    with pytest.raises(KeyboardInterrupt):
        runtime.execute("sizeOf(payload)", payload)
    assert recorder.calls == []


def test_refusal_text_unchanged_for_ordinary_conversion_errors(strict):
    with pytest.raises(NotImplementedError) as caught:
        strict.execute("payload", [object()])
    assert str(caught.value) == (
        "payload cannot become a DataWeave value: Object of type object is not JSON serializable" + REFUSAL_TAIL)


# ---- the typed public API -------------------------------------------------------------


def readme_example():
    readme = pathlib.Path(__file__).resolve().parents[3] / "README.md"
    return re.search(r"```python\n(.*?)```", readme.read_text(), re.S).group(1)


def test_package_exports_and_version():
    import lorvex
    from lorvex._python_runtime import DataWeaveEvaluationError as defined_error
    from lorvex.parser import ParseError as defined_parse_error

    assert lorvex.DataWeaveEvaluationError is defined_error
    assert lorvex.ParseError is defined_parse_error
    assert lorvex.DWObject is DWObject
    assert isinstance(lorvex.__version__, str) and lorvex.__version__
    assert (pathlib.Path(lorvex.__file__).parent / "py.typed").exists()


def run_mypy(tmp_path, source):
    import lorvex

    example = tmp_path / "example.py"
    example.write_text(source)
    env = dict(os.environ, MYPYPATH=str(pathlib.Path(lorvex.__file__).parent.parent))
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull, str(example)],
        capture_output=True, text=True, env=env, cwd=tmp_path,
    )
    return done.returncode, done.stdout + done.stderr


def test_readme_example_passes_mypy_strict(tmp_path):
    pytest.importorskip("mypy", reason="scripts/test installs mypy")
    code, out = run_mypy(tmp_path, readme_example())
    assert code == 0, out
    # The stub is what mypy read: wrong calls and wrong uses of results are caught.
    wrong = [
        "runtime.execute(1, None)",
        "runtime.execute('1', None, render_output='yes')",
        "runtime.execute('1', None, None, 'json')",
        "runtime.execute('1', '{}', payload_format='jsn')",
        "number: int = runtime.execute('1', None, render_output=False)",
        "tag: int = runtime.last_execution_engine()",
    ]
    source = readme_example() + "\n"
    first = source.count("\n") + 1
    code, out = run_mypy(tmp_path, source + "\n".join(wrong) + "\n")
    assert code == 1
    for number, line in enumerate(wrong, first):
        assert f"example.py:{number}: error" in out, (line, out)


def test_every_payload_format_the_stub_names_is_read(strict):
    import lorvex

    stub = ast.parse((pathlib.Path(lorvex.__file__).parent / "_lorvex_native.pyi").read_text())
    alias = next(node for node in stub.body if isinstance(node, ast.Assign)
                 and getattr(node.targets[0], "id", None) == "PayloadFormat")
    names = [element.value for element in alias.value.slice.elts]
    assert "json" in names and "text/x-markdown" in names
    for name in names:
        try:
            strict.execute("payload", "", payload_format=name)
        except DataWeaveEvaluationError:
            pass  # the reader's complaint about the empty text: the name was taken


def test_readme_sessions_show_what_the_calls_return():
    # The README's ```pycon sessions, run in order in one namespace: every shown result is checked.
    readme = (pathlib.Path(__file__).resolve().parents[3] / "README.md").read_text()
    sessions = re.findall(r"```pycon\n(.*?)```", readme, re.S)
    assert sessions
    test = doctest.DocTestParser().get_doctest("\n".join(sessions), {}, "README.md", "README.md", 0)
    report = io.StringIO()
    runner = doctest.DocTestRunner()
    runner.run(test, out=report.write)
    assert runner.failures == 0, report.getvalue()


def test_readme_passes_doctest_as_written():
    # What `python -m doctest README.md` runs: every session as it stands in
    # the file, a fence right after a result included.
    readme = pathlib.Path(__file__).resolve().parents[3] / "README.md"
    report = io.StringIO()
    with contextlib.redirect_stdout(report):
        failed, attempted = doctest.testfile(str(readme), module_relative=False, report=True)
    assert attempted > 0
    assert failed == 0, report.getvalue()


def test_readme_documents_every_public_method():
    import lorvex

    readme = (pathlib.Path(__file__).resolve().parents[3] / "README.md").read_text()
    for cls in (lorvex.NativeDataWeaveRuntime, lorvex.DWObject):
        for name in dir(cls):
            if not name.startswith("_"):
                assert f"`{name}(" in readme or f"{name}(" in readme, name


def test_readme_example_runs(capsys):
    exec(compile(readme_example(), "README example", "exec"), {})
    out = capsys.readouterr().out
    assert '["ADA"]' in out and "ParseError DataWeave parse error: empty array entry (line: 1, column: 4)" in out
