"""XML payloads read into the engine's XML value form, and XML output written back."""

import time

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from evaluation import check, dw_object, same, unsupported, xml_list

PARSE_PREFIX = "DataWeave parse error: "


def read(runtime, text, script="payload", payload_format="xml"):
    return runtime.execute(script, text, payload_format=payload_format)


def metadata(value, doc_type):
    """A document read with its DOCTYPE: the value a caller gets, and the
    docType record that `payload.^docType` reads."""
    return value, doc_type


@pytest.mark.parametrize(
    "text, expected",
    [
        ("<a/>", {"a": ""}),
        ("<a></a>", {"a": ""}),
        ("<a>  </a>", {"a": ""}),
        ('<a x="1"/>', {"a": {"@x": "1"}}),
        ("<a x='1'>t</a>", {"a": {"@x": "1", "#text": "t"}}),
        ('<a x=" 1\n"/>', {"a": {"@x": " 1\n"}}),
        ('<a x="1" x="2" y="3"/>', {"a": {"@x": "2", "@y": "3"}}),
        ('<a x = "1"y="2" />', {"a": {"@x": "1", "@y": "2"}}),
        # Repeated children: one key at the first position, values in document order.
        # A repeated element reaches Python as the repeated key it is, its
        # items together at its first place.
        ("<r><b>1</b><c>2</c><b>3</b><b>4</b></r>", {"r": dw_object(("b", "1"), ("b", "3"), ("b", "4"), ("c", "2"))}),
        ("<r><b/><b><x>1</x></b></r>", {"r": dw_object(("b", ""), ("b", {"x": "1"}))}),
        # Text loses its place among children; whitespace between children goes.
        ("<a>x<b/>y</a>", {"a": {"b": "", "#text": "xy"}}),
        ("<a>\n  <b>1</b>\n  <c>2</c>\n</a>", {"a": {"b": "1", "c": "2"}}),
        ("<a>  one <!-- c --> two  </a>", {"a": "one  two"}),
        # Only the five predefined entities are decoded, "&amp;" last.
        ("<a>&lt;&gt;&quot;&apos;&amp;</a>", {"a": "<>\"'&"}),
        ("<a>x &amp;lt; y</a>", {"a": "x &lt; y"}),
        ("<a>&#65;&#x42;&nbsp;</a>", {"a": "&#65;&#x42;&nbsp;"}),
        ('<a v="&lt;&amp;amp;"/>', {"a": {"@v": "<&amp;"}}),
        ("<a><![CDATA[ <b>&amp; ]]></a>", {"a": "<b>&amp;"}),
        ("<a>x<![CDATA[<y>]]>z</a>", {"a": "x<y>z"}),
        ('<?xml version="1.0"?>\n<!-- c --><a/><!-- d --><?pi x?>\n', {"a": ""}),
        ("<a>é ü</a>", {"a": "é ü"}),
    ],
)
def test_reads_documents(strict, text, expected):
    result = read(strict, text)
    assert same(result, expected), result


@pytest.mark.parametrize(
    "text, expected",
    [
        (
            "<!DOCTYPE note SYSTEM 'note.dtd'><note/>",
            metadata({"note": ""}, {"rootName": "note", "systemId": "note.dtd"}),
        ),
        (
            '<!DOCTYPE html PUBLIC "p" "s"><html/>',
            metadata({"html": ""}, {"rootName": "html", "publicId": "p", "systemId": "s"}),
        ),
        ("<!DOCTYPE html PUBLIC><html/>", metadata({"html": ""}, {"rootName": "html"})),
        ("<!DOCTYPE note><note/>", ({"note": ""}, None)),
        ("<!DOCTYPE note SYSTEM><note/>", ({"note": ""}, None)),
        # The last declaration decides, also one after the root element.
        ("<!DOCTYPE a SYSTEM 'x'><a/><!DOCTYPE a SYSTEM 'y'>", metadata({"a": ""}, {"rootName": "a", "systemId": "y"})),
    ],
)
def test_doctype_becomes_metadata(strict, text, expected):
    value, doc_type = expected
    result = read(strict, text)
    assert same(result, value), result
    assert same(read(strict, text, "payload.^docType"), doc_type)


def test_doctype_metadata_is_looked_through_by_selectors(strict):
    assert read(strict, "<!DOCTYPE n SYSTEM 'n.dtd'><n><b>1</b></n>", "payload.n.b") == "1"


@pytest.mark.parametrize(
    "text, expected",
    [
        ('<p:a xmlns:p="u" p:x="1" y="2"><p:b/><c/></p:a>', {"{u}a": {"@{u}x": "1", "@y": "2", "{u}b": "", "c": ""}}),
        ('<p:a xmlns:p="u" xmlns="d" p:x="1" y="2"><p:b/><c/></p:a>', {"{u}a": {"@{u}x": "1", "@y": "2", "{u}b": "", "{d}c": ""}}),
        ('<a xmlns="u">hello<b/></a>', {"{u}a": {"{u}b": "", "#text": "hello"}}),
        ('<a xmlns="u"/>', {"{u}a": {}}),
        ('<a xmlns="u">t</a>', {"{u}a": {"#text": "t"}}),
        ('<a xmlns="u"><b xmlns=""/></a>', {"{u}a": {"{}b": {}}}),
        # A declaration on a child applies to its own name and below, not to siblings.
        ('<a><p:b xmlns:p="u"><p:c/></p:b><p:d/></a>', {"a": {"{u}b": {"{u}c": ""}, "p:d": ""}}),
        ('<a xmlns:p="u"><b xmlns:p="v"><p:c/></b><p:c/></a>', {"a": {"b": {"{v}c": ""}, "{u}c": ""}}),
        # Unbound prefixes (xml included) stay as written.
        ('<q:a xml:lang="en"/>', {"q:a": {"@xml:lang": "en"}}),
        # Two prefixes bound to one URI meet under one key, as repeated elements do.
        ('<a xmlns:p="u" xmlns:q="u"><p:b>1</p:b><q:b>2</q:b></a>', {"a": dw_object(("{u}b", "1"), ("{u}b", "2"))}),
        (
            '<a xmlns:p="u" xmlns:q="u"><p:b>1</p:b><p:b>2</p:b><q:b>3</q:b><q:b>4</q:b></a>',
            {"a": dw_object(("{u}b", "1"), ("{u}b", "2"), ("{u}b", "3"), ("{u}b", "4"))},
        ),
    ],
)
def test_resolves_namespaces(strict, text, expected):
    result = read(strict, text)
    assert same(result, expected), result


@pytest.mark.parametrize(
    "text, expected",
    [
        ('<a xsi:nil="true"/>', {"a": None}),
        ('<a xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:nil="true"/>', {"a": None}),
        ('<a nil="true">  </a>', {"a": None}),
        ('<r><a xsi:nil="true"/><a>1</a></r>', {"r": dw_object(("a", None), ("a", "1"))}),
        ('<a xsi:nil="true">x</a>', {"a": {"@xsi:nil": "true", "#text": "x"}}),
        ('<a xsi:nil="true"><b/></a>', {"a": {"@xsi:nil": "true", "b": ""}}),
        ('<a xsi:nil="TRUE"/>', {"a": {"@xsi:nil": "TRUE"}}),
    ],
)
def test_nil_elements_become_null(strict, text, expected):
    result = read(strict, text)
    assert same(result, expected), result


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "expected XML element"),
        ("   ", "expected XML element"),
        ("text<a/>", "expected XML element"),
        ("\ufeff<a/>", "expected XML element"),
        ("</a>", "unexpected XML closing tag"),
        ("<", "expected XML name"),
        ("<a", "expected XML name"),
        ("<a/", "expected XML name"),
        ("<a><?pi?></a>", "expected XML name"),
        ("<a b/>", "expected value for XML attribute b"),
        ("<a b=1/>", "expected XML attribute quote"),
        ("<a b=", "expected XML attribute quote"),
        ('<a b="1/>', "unterminated XML attribute"),
        ("<a><!-- x</a>", "unterminated XML comment"),
        ("<a><![CDATA[x</a>", "unterminated XML CDATA"),
        ("<a>1", "unclosed XML tag a"),
        ("<a><b>", "unclosed XML tag b"),
        ("<a>1</a x>", "expected end of XML closing tag a"),
        ("<a>1</b>", "mismatched XML tag a closed by b"),
        ("<a/><b/>", "trailing XML content"),
        ("<a/>text", "trailing XML content"),
    ],
)
def test_reader_errors(strict, text, message):
    with pytest.raises(DataWeaveEvaluationError) as caught:
        read(strict, text)
    assert str(caught.value) == PARSE_PREFIX + message


def test_reader_error_goes_to_the_fallback(legacy):
    runtime, recorder = legacy()
    assert runtime.execute("payload", "<a>", payload_format="text/xml") == "legacy result"
    assert recorder.calls[0][2]["payload_format"] == "text/xml"


@pytest.mark.parametrize("payload_format", ["xml", "text/xml", "application/xml"])
def test_every_xml_format_name_is_read(strict, payload_format):
    assert read(strict, "<a>1</a>", "payload.a", payload_format) == "1"


def test_selectors_read_the_value_form(strict):
    text = '<r id="7"><item>1</item><item>2</item><x:n xmlns:x="u">3</x:n></r>'
    assert read(strict, text, "payload.r.item") == "1"
    assert read(strict, text, "payload.r.*item") == ["1", "2"]
    assert read(strict, text, "payload.r.@id") == "7"


# ---- Hostile input ------------------------------------------------------------


@pytest.mark.parametrize(
    "text, message",
    [
        # Billion laughs: entity declarations live in an internal subset, which
        # is never processed: the declaration ends at its first ">".
        (
            '<!DOCTYPE l [<!ENTITY a "ha"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
            '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><l>&c;</l>',
            "expected value for XML attribute b",
        ),
        ('<!DOCTYPE x [<!ENTITY xxe SYSTEM "file:///etc/passwd">]><x>&xxe;</x>', "expected XML element"),
        ('<!DOCTYPE x [<!ENTITY % p SYSTEM "http://127.0.0.1:9/p">%p;]><x/>', "expected XML element"),
    ],
    ids=["billion-laughs", "external-entity", "parameter-entity"],
)
def test_internal_subsets_are_refused(strict, text, message):
    with pytest.raises(DataWeaveEvaluationError) as caught:
        read(strict, text)
    assert str(caught.value) == PARSE_PREFIX + message


def test_entity_references_are_never_resolved(strict):
    # An external identifier is only recorded; nothing is fetched or read.
    text = '<!DOCTYPE x SYSTEM "file:///etc/passwd"><x>&xxe;&passwd;</x>'
    assert same(read(strict, text), {"x": "&xxe;&passwd;"})
    assert same(read(strict, text, "payload.^docType"), {"rootName": "x", "systemId": "file:///etc/passwd"})


def nested(depth):
    return "<a>" * depth + "x" + "</a>" * depth


def test_nesting_is_bounded(strict):
    value = read(strict, nested(256))
    for _ in range(255):
        value = value["a"]
    assert value == {"a": "x"}
    for text in (nested(257), "<a>" * 100_000):
        with pytest.raises(DataWeaveEvaluationError) as caught:
            read(strict, text)
        assert str(caught.value) == PARSE_PREFIX + "XML elements nested deeper than 256 levels"


def test_many_repeated_siblings_read_in_linear_time(strict):
    count = 200_000
    text = "<r>" + "<b>1</b>" * count + "".join(f"<c{i}/>" for i in range(20_000)) + "</r>"
    start = time.monotonic()
    assert len(read(strict, text, "payload.r.*b")) == count
    assert time.monotonic() - start < 20


# ---- Writer ---------------------------------------------------------------------


def write(runtime, directive, payload, body="payload"):
    return runtime.execute(f"%dw 2.0\noutput {directive}\n---\n{body}", payload)


@pytest.mark.parametrize(
    "directive, payload, expected",
    [
        ("application/xml", {"a": {"@id": "1", "b": "x", "#text": "t"}}, '<a id="1">t<b>x</b></a>'),
        ("application/xml", {"a": 1, "b": None}, "<root><a>1</a><b /></root>"),
        ("application/xml root=doc", {"a": 1, "b": None}, "<doc><a>1</a><b /></doc>"),
        ("application/xml root=doc", {"a": 1}, "<doc><a>1</a></doc>"),
        ('application/xml root="doc" inlineCloseOn=empty', {"a": ""}, "<doc><a></a></doc>"),
        ("application/xml", [1, "x"], "<root><item>1</item><item>x</item></root>"),
        ("application/xml", [], "<root></root>"),
        ("application/xml", None, "<root />"),
        ("application/xml", {}, "<root />"),
        ("application/xml", {"a": {}}, "<a />"),
        ("application/xml", {"a": {"@x": "1"}}, '<a x="1" />'),
        ("application/xml", {"a": True, "b": 1.5}, "<root><a>true</a><b>1.5</b></root>"),
        ("application/xml", "a<b & c>", "<root>a&lt;b &amp; c&gt;</root>"),
        ("application/xml", {"a": {"@t": 'say "hi" & go\'s'}}, '<a t="say &quot;hi&quot; &amp; go\'s" />'),
        ("application/xml", {"a": {"#text": '"q" \'a\''}}, "<a>\"q\" 'a'</a>"),
        ("application/xml", {"r": {"b": xml_list("1", "2")}}, "<r><b>1</b><b>2</b></r>"),
        ("application/xml", {"b": xml_list("1", "2")}, "<b>1</b><b>2</b>"),
        ("application/xml", {"r": {"b": xml_list()}}, "<r />"),
        ("application/xml", {"r": {"b": xml_list(), "@k": "v"}}, '<r k="v" />'),
        ("application/xml", {"a": [[1]]}, "<a><item><item>1</item></item></a>"),
        ("application/xml", {"{u}a": "1"}, "<{u}a>1</{u}a>"),
        ("application/xml", {"a": {"b": [1, {"c": 2}], "d": {"x": 1}}}, '<a><b><item>1</item><item><c>2</c></item></b><d><x>1</x></d></a>'),
        ("application/xml", {"a": {"@x": [1, 2], "#text": {"k": "v"}}}, '<a x="[1,2]">{"k":"v"}</a>'),
    ],
)
def test_writes_documents(strict, directive, payload, expected):
    assert write(strict, directive, payload) == expected


@pytest.mark.parametrize(
    "directive, payload, message",
    [
        ("application/xml", {"a><evil/": 1}, 'element name "a><evil/"'),
        ("application/xml", {"r": {"a b": 1}}, 'element name "a b"'),
        ("application/xml", {"r": {"<x>": 1}}, 'element name "<x>"'),
        ("application/xml", {"r": {"1a": 1}}, 'element name "1a"'),
        ("application/xml", {"r": {"": 1}}, 'element name ""'),
        ("application/xml", {"r": {"-a": None}}, 'element name "-a"'),
        ("application/xml", {"r": {"a\u0000": []}}, 'element name "a\\u0000"'),
        ("application/xml", {"r": {"a": xml_list("1"), "b&c": xml_list("2")}}, 'element name "b&c"'),
        ("application/xml", {"r": {"@a b": "1"}}, 'attribute name "a b"'),
        ("application/xml", {"r": {'@x="1" onload': "1"}}, 'attribute name "x=\\"1\\" onload"'),
        ("application/xml", {"r": {"@": "1"}}, 'attribute name ""'),
        ("application/xml", {"{u> <x}a": "1"}, 'element name "{u> <x}a"'),
        ("application/xml", {"{u}1a": "1"}, 'element name "{u}1a"'),
        ("application/xml root=", {"a": 1}, 'element name ""'),
        ('application/xml root=""', [1], 'element name ""'),
        ("application/xml root=a<b", [1], 'element name "a<b"'),
    ],
)
def test_names_that_are_not_xml_names_are_refused(strict, directive, payload, message):
    check(strict, f"output {directive}\n---\npayload", payload, unsupported("XML writer cannot write the " + message))


@pytest.mark.parametrize(
    "payload, message",
    [
        ({"a": "bell\x07"}, 'U+0007 in the element "a"'),
        ({"a": {"#text": "nul\x00"}}, 'U+0000 in the element "a"'),
        ({"a": {"@k": "esc\x1b"}}, 'U+001B in the attribute "k"'),
        ({"a": ["\uffff"]}, 'U+FFFF in the element "item"'),
    ],
)
def test_characters_xml_cannot_hold_are_refused(strict, payload, message):
    check(strict, "output application/xml\n---\npayload", payload,
          unsupported("XML writer cannot write the character " + message))


def test_names_and_texts_xml_can_hold_are_written(strict):
    payload = {"ns:r": {"@xml:lang": "é", "_a.b-c": "tab\tlf\ncr\r", "é·ü": "\U0001F600\x7f", "{urn:x/y?q}l": 1}}
    assert write(strict, "application/xml", payload) == (
        '<ns:r xml:lang="é"><_a.b-c>tab\tlf\ncr\r</_a.b-c><é·ü>\U0001F600\x7f</é·ü><{urn:x/y?q}l>1</{urn:x/y?q}l></ns:r>'
    )


def test_writes_script_results(strict):
    body = '{order: {"@id": 7, lines: [{sku: "a"}, {sku: "b"}], note: null}}'
    expected = '<order id="7"><lines><item><sku>a</sku></item><item><sku>b</sku></item></lines><note /></order>'
    assert write(strict, "application/xml", None, body) == expected


@pytest.mark.parametrize(
    "text",
    [
        '<r id="1"><a>x</a><b>1</b><b>2</b><c></c><d k="v">t</d><e k="" /></r>',
        '<r><a x="&lt;&quot;&amp;">a &lt; b &amp; c</a></r>',
        "<r><x><y><z>deep</z></y></x></r>",
    ],
)
def test_read_then_write_gives_the_document_back(strict, text):
    assert read(strict, text, "output application/xml\n---\npayload") == text


def test_written_document_reads_back(strict):
    payload = {"r": {"@id": "1", "item": xml_list({"@n": "a", "#text": "x"}, "y"), "e": ""}}
    text = write(strict, "application/xml", payload)
    read_back = {"r": dw_object(("@id", "1"), ("item", {"@n": "a", "#text": "x"}), ("item", "y"), ("e", ""))}
    assert same(read(strict, text), read_back)


def test_metadata_is_not_written_as_elements(strict):
    text = "<!DOCTYPE note SYSTEM 'note.dtd'><note><to>x</to></note>"
    assert read(strict, text, "output application/xml\n---\npayload") == "<note><to>x</to></note>"
    assert read(strict, text, "output application/xml root=doc\n---\n[payload]") == "<doc><item><note><to>x</to></note></item></doc>"


@pytest.mark.parametrize(
    "options",
    [{"nullValueOn": "empty"}, {"header": True}, {"separator": ","}],
)
def test_xml_payload_options_are_refused(strict, options):
    # The XML reader takes no payload options; such calls go to the legacy runtime.
    with pytest.raises(NotImplementedError):
        strict.execute("payload", "<a/>", payload_format="xml", payload_format_options=options)
    assert same(strict.execute("payload", "<a/>", payload_format="xml", payload_format_options={}), {"a": ""})
