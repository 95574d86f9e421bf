"""Payloads whose own Python code runs while they are converted and changes
the containers being read: a subclass's methods, a mapping's items(), a
tzinfo's utcoffset. The conversion reads exact built-in values as they are,
holds every object it reads, and ends with a result or a clear error; under
the sanitizer build a freed object read would be reported."""

import datetime
import json

import pytest

from conftest import REFUSAL_TAIL

LONG = "x" * 5000  # past the length read in one piece

# Each payload builder returns (payload, expected): the value the script
# `payload` gives, or an exception type and the text its message holds.
# `holder` is the list the payload sits in, so a method can empty it.


def str_isascii(holder):
    class Text(str):
        def isascii(self):
            holder.clear()
            return True

    holder.append(Text(LONG + "é"))
    return holder, [LONG + "é"]


def short_str_isascii(holder):
    class Text(str):
        def isascii(self):
            holder.clear()
            return False

    holder.append(Text("abc"))
    return holder, ["abc"]


def int_index(holder):
    class Number(int):
        def __index__(self):
            holder.clear()
            return 0

        def __int__(self):
            holder.clear()
            return 0

    holder.extend([Number(7), Number(2**70)])
    return holder, [7, 2**70]


def float_float(holder):
    class Real(float):
        def __float__(self):
            holder.clear()
            return 0.0

        def __repr__(self):
            holder.clear()
            return "0.0"

    holder.append(Real(1.5))
    return holder, [1.5]


def dict_items(holder):
    class Mapping(dict):
        def items(self):
            taken = list(dict.items(self))
            self.clear()
            holder.clear()
            return taken

        def keys(self):
            holder.clear()
            return []

        def __iter__(self):
            holder.clear()
            return iter(())

    holder.append(Mapping(a=LONG, b=[1, 2]))
    return holder, [{"a": LONG, "b": [1, 2]}]


def dict_items_list_emptied_later(holder):
    # items() hands back a list it keeps, then empties it from a value read later.
    kept = []

    class Text(str):
        def isascii(self):
            kept.clear()
            holder.clear()
            return True

    class Mapping(dict):
        def items(self):
            kept.extend([("a", Text(LONG)), ("b", 2)])
            return kept

    holder.append(Mapping(a=1))
    return holder, [{"a": LONG, "b": 2}]


def dict_items_repeating_a_key(holder):
    class Mapping(dict):
        def items(self):
            return [("a", 1), ("b", 2), ("a", 3)]

    holder.append(Mapping(a=0))
    # As json.dumps writes it and the reader reads it back.
    return holder, [{"a": 3, "b": 2}]


def list_iter(holder):
    class Items(list):
        def __iter__(self):
            self.clear()
            holder.clear()
            return iter(())

        def __len__(self):
            holder.clear()
            return 0

    holder.append(Items([LONG, 1]))
    return holder, [[LONG, 1]]


def key_hash_eq(holder):
    class Name(str):
        def __hash__(self):
            return str.__hash__(self)

        def __eq__(self, other):
            holder.clear()
            return str.__eq__(self, other)

    holder.append({Name("a"): LONG, Name("b"): 1})
    return holder, [{"a": LONG, "b": 1}]


class EmptyingZone(datetime.tzinfo):
    def __init__(self, *containers):
        self.containers = containers

    def utcoffset(self, when):
        for container in self.containers:
            container.clear()
        return datetime.timedelta(0)

    def dst(self, when):
        return None


def tzinfo_utcoffset(holder):
    record = {"at": None, "n": 1}
    record["at"] = datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=EmptyingZone(holder))
    holder.append(record)
    return holder, "dates"


def dict_shrunk_under_walk(holder):
    record = {}
    record["at"] = datetime.time(10, 0, tzinfo=EmptyingZone(record))
    record["n"] = 1
    holder.append(record)
    return holder, (RuntimeError, "dictionary changed size during iteration")


def dict_key_moved_under_walk(holder):
    # Deleting and adding a key keeps the size but moves the key past the
    # walk's place, so the walk meets it twice.
    record = {"a": 1}

    class Zone(datetime.tzinfo):
        def utcoffset(self, when):
            if "a" in record:
                del record["a"]
                record["a"] = 5
            return datetime.timedelta(0)

        def dst(self, when):
            return None

    record["at"] = datetime.time(10, 0, tzinfo=Zone())
    holder.append(record)
    return holder, "one key each"


CASES = [
    str_isascii,
    short_str_isascii,
    int_index,
    float_float,
    dict_items,
    dict_items_list_emptied_later,
    dict_items_repeating_a_key,
    list_iter,
    key_hash_eq,
    tzinfo_utcoffset,
    dict_shrunk_under_walk,
    dict_key_moved_under_walk,
]


def check(result, expected):
    if expected == "dates":
        [record] = result
        assert record["n"] == 1
        assert record["at"].isoformat() == "2020-01-02T03:04:05+00:00"
    elif expected == "one key each":
        [record] = result
        assert list(record) == ["a", "at"]
        assert record["a"] in (1, 5)
    else:
        assert result == expected


def raises_clearly(call, expected):
    error, text = expected
    with pytest.raises(Exception) as caught:
        call()
    assert text in str(caught.value)
    return caught.value


@pytest.mark.parametrize("build", CASES, ids=[case.__name__ for case in CASES])
def test_execute_reads_what_the_payload_held(strict, build):
    payload, expected = build([])
    if isinstance(expected, tuple):
        # Refused as a payload that cannot become a value, naming why.
        error = raises_clearly(lambda: strict.execute("payload", payload), expected)
        assert isinstance(error, NotImplementedError) and str(error).endswith(REFUSAL_TAIL)
        return
    check(strict.execute("payload", payload, render_output=False), expected)


@pytest.mark.parametrize("build", CASES, ids=[case.__name__ for case in CASES])
def test_rendered_execute_reads_what_the_payload_held(strict, build):
    payload, expected = build([])
    if isinstance(expected, tuple):
        raises_clearly(lambda: strict.execute("payload", payload), expected)
        return
    text = strict.execute("output application/json\n---\npayload", payload)
    if expected == "one key each":
        # A key written twice would be a repeated key in the text.
        assert text.count('"a"') == 1
    elif expected != "dates":
        assert json.loads(text) == expected


@pytest.mark.parametrize("build", CASES, ids=[case.__name__ for case in CASES])
@pytest.mark.parametrize("argument", ["payload", "vars"])
def test_inference_reads_what_the_payload_held(strict, build, argument):
    value, expected = build([])
    call = (
        (lambda: strict.infer_type_descriptor("payload", value))
        if argument == "payload"
        else (lambda: strict.infer_type_descriptor("vars", None, value))
    )
    if isinstance(expected, tuple):
        error = raises_clearly(call, expected)
        assert isinstance(error, expected[0])
        return
    descriptor = call()
    assert descriptor["kind"] == "Array"


def test_options_and_vars_read_what_they_held(strict):
    payload, expected = dict_items([])
    assert strict.execute("vars.v", None, {"v": payload}, render_output=False) == expected

    class Options(dict):
        def items(self):
            self.clear()
            return [("header", False)]

    plain = strict.execute("payload", "a,b\n1,2", payload_format="csv",
                           payload_format_options={"header": False}, render_output=False)
    assert strict.execute("payload", "a,b\n1,2", payload_format="csv",
                          payload_format_options=Options(header=True), render_output=False) == plain


def test_keys_handed_twice_make_one_key(strict):
    moved, _ = dict_key_moved_under_walk([])
    repeating, _ = dict_items_repeating_a_key([])
    assert strict.execute("keysOf(payload[0])", moved, render_output=False) == ["a", "at"]
    assert strict.execute("keysOf(payload[0])", repeating, render_output=False) == ["a", "b"]


# A payload's method may call the engine itself while its own run converts
# it; each nested run keeps its own texts and leaves the outer one whole.
NESTED_CALLS = [
    (lambda rt: rt.execute('fun f(a = "%s") = a\n---\n__functions.f[0].params[0].default' % LONG,
                           None, render_output=False), '"%s"' % LONG),
    (lambda rt: rt.execute('[1, 2] map (v) -> v ++ "%s"' % LONG, None, render_output=False),
     ["1" + LONG, "2" + LONG]),
    (lambda rt: json.loads(rt.execute_smoke_json("payload.a", json.dumps({"a": LONG}))), LONG),
    (lambda rt: rt.infer_type_descriptor("payload.a", {"a": LONG})["kind"], "String"),
]


@pytest.mark.parametrize("nested, nested_expected", NESTED_CALLS,
                         ids=["registry", "lambda", "smoke", "inference"])
@pytest.mark.parametrize("render", [True, False])
def test_a_payload_may_run_the_engine_while_converted(strict, nested, nested_expected, render):
    answers = []

    class Calling(str):
        def isascii(self):
            answers.append(nested(strict))
            return str.isascii(self)

    class CallingItems(dict):
        def items(self):
            answers.append(nested(strict))
            return dict.items(self)

    payload = [Calling(LONG), CallingItems(k=Calling("y" + LONG))]
    script = 'fun g(a = "%s") = a\n---\n[payload[0], payload[1].k, __functions.g[0].body]' % LONG
    expected = [LONG, "y" + LONG, "a"]
    if render:
        assert json.loads(strict.execute("output application/json\n" + script,
                                         payload)) == expected
    else:
        assert strict.execute(script, payload, render_output=False) == expected
    assert answers and all(answer == nested_expected for answer in answers)


class DroppingZone(datetime.tzinfo):
    """Empties a container already converted, then fills the memory its
    texts lay in with other texts of their size."""

    def __init__(self, container):
        self.container = container
        self.filler = []

    def utcoffset(self, when):
        self.container.clear()
        self.filler.extend("".join(["?"] * len(LENT)) for _ in range(10_000))
        return datetime.timedelta(0)

    def dst(self, when):
        return None


# Long enough that no table of the conversion keeps it, short enough to be
# read in one piece.
LENT = "borrowed text " * 7


def test_a_text_read_earlier_outlives_its_container(strict):
    # An ASCII str goes back out as the caller's own object, so the run holds
    # it: here nothing else does by the time the result is made.
    record = {}
    payload = [record, {"at": datetime.time(10, 0, tzinfo=DroppingZone(record))}]
    for script in ("payload", "payload map ($ mapObject ((v, k) -> {(k): v}))"):
        record["s"] = "".join(LENT)
        result = strict.execute(script, payload, render_output=False)
        assert result[0] == {"s": LENT}


@pytest.mark.parametrize("text", ["plain ascii text", "", "non-ascii é", "x" * 5000])
def test_a_text_that_went_through_unchanged_is_the_callers_str(strict, text):
    class Text(str):
        pass

    payload = {"a": text, "b": Text(text)}
    result = strict.execute("payload", payload, render_output=False)
    assert result == {"a": text, "b": text}
    # A subclass never comes back as itself: the result holds plain strs.
    assert type(result["b"]) is str
    changed = strict.execute("payload.a ++ \"\"", payload, render_output=False)
    assert changed == text and type(changed) is str
