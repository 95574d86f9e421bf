"""Payload texts read in place: an ASCII str or UTF-8 bytes payload is read where it lies and its
leaves stay in the caller's text; every other text (a non-ASCII str, a text read by `read` in the
script) is copied. All roads must give the same values, and what a run returns must not depend on
the payload text afterwards."""

import gc
import json

import pytest

JSON_DOCUMENT = json.dumps(
    [
        {"id": i, "name": f"n{i}", "note": "tab\there \"q\" \\ \u00e9\u4e2d" if i % 2 else "plain",
         "n": [1.50, -0, 1e300, 12345678901234567890], "nested": {"id": i, "k": None, "t": True}}
        for i in range(40)
    ],
    ensure_ascii=True,
)

CSV_DOCUMENT = (
    "id,name,note\n"
    "1,plain,  spaced  \n"
    '2,"quoted, comma","doubled ""q"""\n'
    '3, "  kept inside " ,x\n'
    "4,,\n"
    "5,last\n"
    '6,"spans\nlines",y\n'
)

SCRIPTS = [
    "payload",
    "payload map $.name",
    "payload map ($.name ++ \"-\" ++ ($.note default \"\"))",
    "payload groupBy $.name mapObject ((v, k) -> {(k): sizeOf(v)})",
    "payload map ($ - \"name\" ++ {extra: upper($.name default \"\")})",
    "payload reduce ((r, acc = []) -> acc ++ [r.name])",
    "payload map keysOf($)",
    "payload map ((r) -> r pluck $$)",
    "(payload orderBy $.name).name",
    "payload..id",
    "payload map ((r) -> {(r.name default \"none\"): r})",
]


MIME = {"json": "application/json", "csv": "application/csv"}


def run_roads(runtime, script, text, payload_format, render):
    """The result of each road: ASCII str and bytes (read in place), a bytearray and `read` in
    the script (copied)."""
    head = "output application/json\n" if render else ""
    kwargs = {} if render else {"render_output": False}
    in_place = runtime.execute(head + "---\n" + script, text, payload_format=payload_format, **kwargs)
    from_bytes = runtime.execute(head + "---\n" + script, text.encode(), payload_format=payload_format,
                                 **kwargs)
    from_bytearray = runtime.execute(head + "---\n" + script, bytearray(text.encode()),
                                     payload_format=payload_format, **kwargs)
    copied = runtime.execute(
        f"%dw 2.0\n{head}var doc = read(vars.t, \"{MIME[payload_format]}\")\n---\n"
        + script.replace("payload", "doc"),
        None, {"t": text}, **kwargs)
    assert from_bytearray == copied
    return in_place, from_bytes, copied


@pytest.mark.parametrize("script", SCRIPTS)
@pytest.mark.parametrize("payload_format, text", [("json", JSON_DOCUMENT), ("csv", CSV_DOCUMENT)])
@pytest.mark.parametrize("render", [True, False])
def test_in_place_and_copied_payloads_agree(strict, script, payload_format, text, render):
    assert text.isascii()
    in_place, from_bytes, copied = run_roads(strict, script, text, payload_format, render)
    assert in_place == copied
    assert from_bytes == copied


def test_bytes_that_are_not_utf8_are_refused_by_name(strict):
    with pytest.raises(Exception, match="byte 0xFF at offset 7"):
        strict.execute("payload", b'{"a": "\xff"}', payload_format="json")


@pytest.mark.parametrize("payload_format, text, expected", [
    ("json", '{"a": "x\\u00e9", "b": 1.50, "c": [true, null]}', {"a": "x\u00e9", "b": 1.50, "c": [True, None]}),
    ("json", '[{"k": "v"}, {"k": "w"}]', [{"k": "v"}, {"k": "w"}]),
    ("csv", "a,b\n1,2\n3,4\n", [{"a": "1", "b": "2"}, {"a": "3", "b": "4"}]),
    ("csv", 'a\n"x""y"\n', [{"a": 'x"y'}]),
])
def test_results_outlive_the_payload_text(strict, payload_format, text, expected):
    # A text built at run time, so nothing else holds it once the call is done.
    payload = "".join(list(text))
    result = strict.execute("payload", payload, payload_format=payload_format, render_output=False)
    rendered = strict.execute("output application/json\n---\npayload", payload, payload_format=payload_format)
    del payload
    gc.collect()
    assert result == expected
    assert json.loads(rendered) == expected


def test_json_numbers_keep_their_text_in_place(strict):
    text = '[1.50, -0, 1e300, 12345678901234567890, 0.1]'
    assert strict.execute("output application/json\n---\npayload", text, payload_format="json") == \
        "[1.50,-0,1e300,12345678901234567890,0.1]"


def test_non_ascii_payload_text_reads_the_same(strict):
    text = '[{"name": "\u00e9t\u00e9", "city": "Z\u00fcrich"}, {"name": "plain", "city": "Oslo"}]'
    expected = json.loads(text)
    assert strict.execute("payload", text, payload_format="json", render_output=False) == expected
    ascii_text = json.dumps(expected)
    assert strict.execute("payload", ascii_text, payload_format="json", render_output=False) == expected


def test_small_documents_with_many_keys_read_alike(strict):
    # A small document gets a small key table: more distinct keys than its
    # slots, repeated and colliding, must still come back as they were read.
    keys = [f"k{i}" for i in range(40)] + ["a", "b", "a b", "", "k1", "k10"]
    rows = [{key: i for i, key in enumerate(keys[j:j + 7])} for j in range(0, len(keys), 3)]
    text = json.dumps(rows)
    expected = json.loads(text)
    assert strict.execute("payload", text, payload_format="json", render_output=False) == expected
    assert strict.execute("payload", text.encode(), payload_format="json", render_output=False) == expected
    script = "(1 to 3) map read(vars.doc, \"application/json\")"
    for doc in ['{"a": 1, "b": {"a": 2, "c": [{"a": 3}]}}', text]:
        assert strict.execute(script, None, {"doc": doc}, render_output=False) == [json.loads(doc)] * 3
    xml = "<r>" + "".join(f"<k{i % 23} n{i % 5}=\"{i}\">{i}</k{i % 23}>" for i in range(30)) + "</r>"
    rendered = strict.execute("output application/json\n---\npayload", xml, payload_format="xml")
    assert rendered == strict.execute("output application/json\n---\npayload", xml.encode(),
                                      payload_format="xml")
    assert json.loads(rendered)["r"]["k7"] == {"@n2": "7", "#text": "7"}
