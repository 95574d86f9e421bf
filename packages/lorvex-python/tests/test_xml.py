"""XML payloads read into the engine's XML value form, and XML output written back."""

import json
import random
import time
import xml.etree.ElementTree as ET
from xml.parsers import expat

import pytest

from lorvex._python_runtime import DataWeaveEvaluationError

from lorvex.formats import DWObject

from evaluation import check, dw_object, parse_error, same, unsupported, xml_list

PARSE_PREFIX = "DataWeave parse error: "


def read(runtime, text, script="payload", payload_format="xml"):
    return runtime.execute(script, text, payload_format=payload_format)


def element_data(element):
    """One element as Python's own parser reads it, in the engine's value form:
    "@" attributes, children under their names (a repeated name at its first
    place, once per element), the element's text runs joined and trimmed."""
    text = ((element.text or "") + "".join(child.tail or "" for child in element)).strip()
    if not element.attrib and not len(element):
        return text
    pairs = [("@" + name, value) for name, value in element.attrib.items()]
    order = list(dict.fromkeys(child.tag for child in element))
    pairs += [(child.tag, element_data(child)) for tag in order for child in element if child.tag == tag]
    if text:
        pairs.append(("#text", text))
    if len({key for key, _ in pairs}) < len(pairs):
        return dw_object(*pairs)
    return dict(pairs)


def xml_data(text):
    root = ET.fromstring(text)
    return {root.tag: element_data(root)}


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
        # The five predefined entities and character references are decoded, "&amp;" last.
        ("<a>&lt;&gt;&quot;&apos;&amp;</a>", {"a": "<>\"'&"}),
        ("<a>x &amp;lt; y</a>", {"a": "x &lt; y"}),
        ("<a>&#65;&#x42;&nbsp;</a>", {"a": "AB&nbsp;"}),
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
        ("<t>Caf&#233; &#x2014;</t>", {"t": "Café —"}),
        ("<t>&#x1F600;&#128512;</t>", {"t": "\U0001F600\U0001F600"}),
        ("<t>x&#9;y&#xA;z&#13;</t>", {"t": "x\ty\nz"}),
        ("<t>&#060;&#x3c;&#x3C;b/&#62;</t>", {"t": "<<<b/>"}),
        ('<t v="&#34;&#x26;&#39;"/>', {"t": {"@v": "\"&'"}}),
        # A reference that "&amp;" spells out is text, decoded no further.
        ("<t>&amp;#233; &amp;#x41;</t>", {"t": "&#233; &#x41;"}),
        # What is no reference stays as written, like any unknown entity.
        ("<t>&#; &#x; &#12 &#X41; &#1a; &#xG; &# 65;</t>", {"t": "&#; &#x; &#12 &#X41; &#1a; &#xG; &# 65;"}),
        # References are not markup: a decoded "<" opens no element.
        ("<t>&#60;b&#62;</t>", {"t": "<b>"}),
        ("<t><![CDATA[&#65;]]></t>", {"t": "&#65;"}),
    ],
)
def test_character_references_read_as_characters(strict, text, expected):
    result = read(strict, text)
    assert same(result, expected), result


@pytest.mark.parametrize(
    "reference",
    ["&#0;", "&#x0;", "&#1;", "&#x1F;", "&#xD800;", "&#57343;", "&#xFFFE;", "&#xFFFF;", "&#x110000;",
     "&#99999999999999999999;", "&#x00000000000000000000000001;"],
)
def test_references_to_characters_xml_forbids_are_errors(strict, reference):
    message = (PARSE_PREFIX + "XML character reference " + reference + " names a character XML does not allow"
               + " at line 1")
    for text in (f"<t>{reference}</t>", f'<t a="x{reference}"/>'):
        with pytest.raises(DataWeaveEvaluationError) as caught:
            read(strict, text)
        assert str(caught.value) == message


@pytest.mark.parametrize(
    "reference, character",
    [("&#9;", "\t"), ("&#x20;", " "), ("&#xD7FF;", "\ud7ff"), ("&#xE000;", "\ue000"), ("&#xFFFD;", "\ufffd"),
     ("&#x10000;", "\U00010000"), ("&#x10FFFF;", "\U0010ffff"), ("&#x0000041;", "A")],
)
def test_references_at_the_edges_of_what_xml_allows(strict, reference, character):
    assert read(strict, f'<t a="{reference}"/>') == {"t": {"@a": character}}


@pytest.mark.parametrize(
    "text, expected",
    [
        ("<t>Caf&#233; &#x2014;</t>", "<t>Café —</t>"),
        # Each character is escaped once, however it was written.
        ("<t>&#38;&amp;&#x3C;&#233;&amp;#233;</t>", "<t>&amp;&amp;&lt;é&amp;#233;</t>"),
        ('<t a="&#34;&#x3E;"/>', '<t a="&quot;&gt;" />'),
    ],
)
def test_character_references_write_back_as_characters(strict, text, expected):
    written = read(strict, text, "output application/xml\n---\npayload")
    assert written == expected
    assert same(read(strict, written), read(strict, text))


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
        # Each element of a repeated name is named by its own declarations, so
        # one name may stand for several.
        ('<r><i xmlns="u">1</i><i xmlns="u">2</i></r>', {"r": dw_object(("{u}i", {"#text": "1"}), ("{u}i", {"#text": "2"}))}),
        (
            '<r><p:i xmlns:p="u1">a</p:i><p:i xmlns:p="u2">b</p:i><p:i xmlns:p="u1">c</p:i></r>',
            {"r": dw_object(("{u1}i", {"#text": "a"}), ("{u1}i", {"#text": "c"}), ("{u2}i", {"#text": "b"}))},
        ),
        ('<r xmlns:p="u"><p:i>a</p:i><p:i xmlns:p="v">b</p:i><i/></r>', {"r": {"{u}i": "a", "{v}i": {"#text": "b"}, "i": ""}}),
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
        # One leading byte-order mark is dropped; a second is no white space.
        ("\ufeff\ufeff<a/>", "expected XML element"),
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
    assert str(caught.value) == PARSE_PREFIX + message + " at line 1"


@pytest.mark.parametrize(
    "text, message",
    [
        ("<a>\n  <b>\n</a>", "mismatched XML tag b closed by a at line 3"),
        ("<a>\n  <b c=1/>\n</a>", "expected XML attribute quote at line 2"),
        ('<?xml version="1.0"?>\n<a/>\n\ntext', "trailing XML content at line 4"),
        ("<a>\r\n<b>&#1;</b></a>", "XML character reference &#1; names a character XML does not allow at line 2"),
    ],
)
def test_reader_errors_name_the_line(strict, text, message):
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
    assert str(caught.value) == PARSE_PREFIX + message + " at line 1"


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
        assert str(caught.value) == PARSE_PREFIX + "XML elements nested deeper than 256 levels at line 1"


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
        # A repeated element alone is several elements: a document has one root.
        ("application/xml", {"b": xml_list("1", "2")}, "<root><b>1</b><b>2</b></root>"),
        ("application/xml", {"b": xml_list("1")}, "<b>1</b>"),
        ("application/xml", {"b": xml_list("1")}, "<b>1</b>"),
        ("application/xml", {"r": {"b": xml_list()}}, "<r />"),
        ("application/xml", {"r": {"b": xml_list(), "@k": "v"}}, '<r k="v" />'),
        ("application/xml", {"a": [[1]]}, "<a><item><item>1</item></item></a>"),
        ("application/xml", {"a": {"b": [1, {"c": 2}], "d": {"x": 1}}}, '<a><b><item>1</item><item><c>2</c></item></b><d><x>1</x></d></a>'),
        ("application/xml", {"a": {"@x": [1, 2], "#text": {"k": "v"}}}, '<a x="[1,2]">{"k":"v"}</a>'),
    ],
)
def test_writes_documents(strict, directive, payload, expected):
    assert write(strict, directive, payload) == expected


@pytest.mark.parametrize(
    "directive, payload, expected",
    [
        ("application/xml", {"{u}a": "1"}, '<ns0:a xmlns:ns0="u">1</ns0:a>'),
        ("application/xml", {"{u}a": None}, '<ns0:a xmlns:ns0="u" />'),
        ("application/xml", {"{u}a": {}}, '<ns0:a xmlns:ns0="u" />'),
        # Declared once where first needed; the elements inside use it without a declaration.
        (
            "application/xml",
            {"{u}a": {"{u}b": "1", "{v}c": {"{v}d": None, "{u}e": "2"}, "{w}f": [3]}},
            '<ns0:a xmlns:ns0="u"><ns0:b>1</ns0:b><ns1:c xmlns:ns1="v"><ns1:d /><ns0:e>2</ns0:e></ns1:c>'
            '<ns2:f xmlns:ns2="w"><item>3</item></ns2:f></ns0:a>',
        ),
        # A declaration ends with its element: a sibling that needs the URI declares it again, same prefix.
        (
            "application/xml",
            {"r": {"{u}b": {"x": "1"}, "c": {"{v}d": {"@k": "2"}}, "{u}e": {"y": "3"}}},
            '<r><ns0:b xmlns:ns0="u"><x>1</x></ns0:b><c><ns1:d xmlns:ns1="v" k="2" /></c>'
            '<ns0:e xmlns:ns0="u"><y>3</y></ns0:e></r>',
        ),
        # An element holding text would read back as an object with a declaration of its
        # own: its parent declares the URI instead.
        (
            "application/xml",
            {"r": {"{u}b": "1", "c": {"{v}d": "2"}, "{u}e": None, "{v}f": 4}},
            '<r xmlns:ns0="u" xmlns:ns1="v"><ns0:b>1</ns0:b><c><ns1:d>2</ns1:d></c><ns0:e /><ns1:f>4</ns1:f></r>',
        ),
        ("application/xml", {"r": {"{u}b": xml_list("1", "2")}}, '<r xmlns:ns0="u"><ns0:b>1</ns0:b><ns0:b>2</ns0:b></r>'),
        # Each element of a repeated name declares its URI itself, as one element alone.
        ("application/xml", {"r": {"{u}b": xml_list({"x": "1"}, {"x": "2"})}},
         '<r><ns0:b xmlns:ns0="u"><x>1</x></ns0:b><ns0:b xmlns:ns0="u"><x>2</x></ns0:b></r>'),
        # An object holding only text was read from an element with a declaration of
        # its own, and is written with one, its URI in scope or not.
        ("application/xml", {"r": {"{u}b": "1", "{u}a": {"#text": "t"}, "{u}c": xml_list("2", {"#text": "3"})}},
         '<r xmlns:ns0="u"><ns0:b>1</ns0:b><ns0:a xmlns:ns0="u">t</ns0:a><ns0:c>2</ns0:c><ns0:c xmlns:ns0="u">3</ns0:c></r>'),
        # Attributes: prefixed, declared on their element; plain names stay unqualified.
        ("application/xml", {"a": {"@{u}x": "1", "@y": "2", "@{v}z": "3"}},
         '<a xmlns:ns0="u" ns0:x="1" y="2" xmlns:ns1="v" ns1:z="3" />'),
        ("application/xml", {"{u}a": {"@{u}x": "1", "#text": "t"}}, '<ns0:a xmlns:ns0="u" ns0:x="1">t</ns0:a>'),
        # The empty URI is that of unprefixed names under xmlns="".
        ("application/xml", {"{u}a": {"{}b": {"{}c": "1"}}}, '<ns0:a xmlns:ns0="u"><b xmlns=""><c>1</c></b></ns0:a>'),
        # Children holding text or repeated take it from a prefixed parent, which it does not move;
        # a plain parent would become "{}r" under it, so there the child declares it itself.
        ("application/xml", {"{u}a": {"{}b": xml_list("1", "2"), "{}c": "3"}},
         '<ns0:a xmlns:ns0="u" xmlns=""><b>1</b><b>2</b><c>3</c></ns0:a>'),
        ("application/xml", {"r": {"{}b": "1"}}, '<r><b xmlns="">1</b></r>'),
        ("application/xml", {"{u}a": {"{}b": "1", "c": "2"}}, '<ns0:a xmlns:ns0="u"><b xmlns="">1</b><c>2</c></ns0:a>'),
        # Names that are not in the braced form are written as they are.
        ("application/xml", {"p:a": {"@xml:lang": "en", "b": "1"}}, '<p:a xml:lang="en"><b>1</b></p:a>'),
        ("application/xml root=doc", {"{u}a": 1, "b": 2}, '<doc xmlns:ns0="u"><ns0:a>1</ns0:a><b>2</b></doc>'),
        ("application/xml root={u}doc", [1], '<ns0:doc xmlns:ns0="u"><item>1</item></ns0:doc>'),
        # XML binds its own namespace to the prefix "xml" and lets no other prefix name it.
        ("application/xml", {"a": {"@{http://www.w3.org/XML/1998/namespace}lang": "en", "{u}b": "1"}},
         '<a xmlns:xml="http://www.w3.org/XML/1998/namespace" xml:lang="en" xmlns:ns0="u"><ns0:b>1</ns0:b></a>'),
        # A generated prefix is never one the value's own names spell out.
        ("application/xml", {"r": {"ns0:x": "1", "{u}y": "2"}}, '<r xmlns:ns1="u"><ns0:x>1</ns0:x><ns1:y>2</ns1:y></r>'),
        ("application/xml", {"{v}root": {"ns0:item": xml_list("1", "2")}},
         '<ns1:root xmlns:ns1="v"><ns0:item>1</ns0:item><ns0:item>2</ns0:item></ns1:root>'),
        ("application/xml", {"r": {"@xmlns:ns0": "z", "@ns2:k": "1", "{u}x": "1", "{w}y": "2"}},
         '<r xmlns:ns0="z" ns2:k="1" xmlns:ns1="u" xmlns:ns3="w"><ns1:x>1</ns1:x><ns3:y>2</ns3:y></r>'),
        # The URI is an attribute value, escaped as one.
        ("application/xml", {"{urn:x?a=1&b=\"<2>\"}a": "1"}, '<ns0:a xmlns:ns0="urn:x?a=1&amp;b=&quot;&lt;2&gt;&quot;">1</ns0:a>'),
    ],
)
def test_writes_namespaced_names_with_prefixes(strict, directive, payload, expected):
    assert write(strict, directive, payload) == expected


@pytest.mark.parametrize(
    "text",
    [
        '<s:E xmlns:s="urn:s"><s:F>1</s:F></s:E>',
        '<p:a xmlns:p="u" p:x="1" y="2"><p:b/><c/></p:a>',
        '<p:a xmlns:p="u" xmlns="d" p:x="1" y="2"><p:b/><c/></p:a>',
        '<a xmlns="u">hello<b/></a>',
        '<a xmlns="u"><b xmlns=""><c>1</c></b></a>',
        '<a xmlns:p="u" xmlns:q="u"><p:b>1</p:b><q:b>2</q:b></a>',
        '<a xmlns:p="u"><b xmlns:p="v"><p:c/></b><p:c/></a>',
        '<r xmlns:x="u"><x:i n="1">a</x:i><x:i>b</x:i><j x:k="2"/></r>',
        '<r xmlns:xml="http://www.w3.org/XML/1998/namespace" xml:lang="en"><xml:a>1</xml:a></r>',
        '<r xmlns:p="u"><p:b k="1">x</p:b><p:b><c/></p:b><s><p:d>1</p:d><p:d>2</p:d></s></r>',
        '<p:a xmlns:p="u" xmlns=""><b>1</b><b>2</b><c>3</c></p:a>',
        '<r><i xmlns="u">1</i><i xmlns="u">2</i></r>',
        '<r><p:i xmlns:p="u1">a</p:i><p:i xmlns:p="u2">b</p:i><p:i xmlns:p="u1">c</p:i></r>',
        '<r xmlns:p="u"><p:i>a</p:i><p:i xmlns:p="v">b</p:i><p:i k="1">c</p:i></r>',
        '<r xmlns:p="u"><p:b>1</p:b><p:a xmlns:p="u">t</p:a><p:e xmlns:p="u"/></r>',
    ],
)
def test_written_namespaced_documents_read_back_to_the_same_keys(strict, text):
    keys = read(strict, text)
    written = read(strict, text, "output application/xml\n---\npayload")
    # Any namespace-aware XML reader takes it, not only this engine's.
    expat.ParserCreate(namespace_separator=" ").Parse(written, True)
    assert same(xml_data(written), xml_data(text)), written
    assert same(read(strict, written), keys), written


@pytest.mark.parametrize(
    "body",
    ["payload.r", "payload.r filterObject true", "{(payload.r.&a)}"],
)
def test_a_read_elements_content_is_written_under_one_root(strict, body):
    text = '<r><a k="1">1</a><a>2</a><b/></r>'
    written = read(strict, text, "output application/xml\n---\n" + body)
    expat.ParserCreate(namespace_separator=" ").Parse(written, True)
    # The repeated elements are all there, in order, whatever root holds them.
    assert [element.text for element in ET.fromstring(written).iter("a")] == ["1", "2"]
    assert ET.fromstring(written).find("a").get("k") == "1"


def random_element(rng, depth, scope):
    """One namespace-well-formed element: its name plain, under a prefix or
    default namespace declared on it, or under a prefix of an enclosing
    element; attributes plain or prefixed; children repeating names."""
    declarations = {}
    local = rng.choice(["i", "j"])
    form = rng.randrange(4)
    if form == 1:
        prefix = rng.choice(["p", "q"])
        declarations[prefix] = rng.choice(["urn:u", "urn:v", 'u&"w'])
        name = f"{prefix}:{local}"
    elif form == 2:
        declarations[""] = rng.choice(["urn:u", "urn:v", ""])
        name = local
    elif form == 3 and any(scope):
        name = f"{rng.choice([p for p in scope if p])}:{local}"
    else:
        name = local
    inner = {**scope, **declarations}
    attributes, expanded = [], set()
    for _ in range(rng.randrange(3)):
        prefix = rng.choice([p for p in inner if p] + [""] * 2)
        attribute = f"{prefix}:k" if prefix else rng.choice(["k", "m"])
        if (inner.get(prefix) if prefix else None, attribute.split(":")[-1]) in expanded:
            continue
        expanded.add((inner.get(prefix) if prefix else None, attribute.split(":")[-1]))
        value = rng.choice(["1", "", "a b", "l&#10;f", "t&#9;b", "c&#13;r", "&quot;q&quot; &amp; 'a'", "&lt;"])
        attributes.append(f'{attribute}="{value}"')
    declared = [f'xmlns{":" + p if p else ""}="{uri.replace("&", "&amp;").replace(chr(34), "&quot;")}"'
                for p, uri in declarations.items()]
    children = [random_element(rng, depth + 1, inner) for _ in range(rng.randrange(4) if depth < 3 else 0)]
    text = rng.choice(["", "a", "x &amp; y", "1&#10;2", "c&#13;r", "&lt;t&gt;"])
    return f"<{' '.join([name, *declared, *attributes])}>{text}{''.join(children)}</{name}>"


@pytest.mark.parametrize("seed", range(40))
def test_generated_documents_write_back_to_the_same_data(strict, seed):
    text = random_element(random.Random(seed), 0, {})
    keys = read(strict, text)
    written = read(strict, text, "output application/xml\n---\npayload")
    assert same(xml_data(written), xml_data(text)), (text, written)
    # Under xmlns="" the engine keeps names apart ("{}i") that Python's parser does not.
    if 'xmlns=""' not in text:
        assert same(as_text_elements(keys), xml_data(text)), text


def as_text_elements(value):
    """The engine's value as Python's parser shows it: an element that carried
    only namespace declarations (an object of its text alone, or none) as its
    text."""
    if isinstance(value, (dict, DWObject)):
        if not value:
            return ""
        if list(value.keys()) == ["#text"]:
            return value["#text"]
        pairs = [(key, as_text_elements(item)) for key, item in value.items()]
        return dw_object(*pairs) if isinstance(value, DWObject) else dict(pairs)
    return value
    assert same(read(strict, written), keys), (text, written)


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
        ("application/xml", {"{u{x}a": "1"}, 'element name "{u{x}a"'),
        ("application/xml", {"{u\x01}a": "1"}, 'element name "{u\\u0001}a"'),
        ("application/xml", {"{u}1a": "1"}, 'element name "{u}1a"'),
        # A name holds one prefix at most, with both its parts.
        ("application/xml", {"r": {"a:b:c": 1}}, 'element name "a:b:c"'),
        ("application/xml", {"r": {":a": 1}}, 'element name ":a"'),
        ("application/xml", {"r": {"@a:": 1}}, 'attribute name "a:"'),
        ("application/xml", {"{u}a:b": "1"}, 'element name "{u}a:b"'),
        # An attribute is in a namespace only through a prefix, and no prefix names the empty URI.
        ("application/xml", {"a": {"@{}x": "1"}}, 'attribute name "{}x"'),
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
        '<ns:r xml:lang="é" xmlns:ns0="urn:x/y?q"><_a.b-c>tab\tlf\ncr&#13;</_a.b-c><é·ü>\U0001F600\x7f</é·ü><ns0:l>1</ns0:l></ns:r>'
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
        '<r><a t="1&#10;2&#9;3&#13;4 5">x&#13;y\nz\tw</a></r>',
    ],
)
def test_read_then_write_gives_the_document_back(strict, text):
    assert read(strict, text, "output application/xml\n---\npayload") == text


@pytest.mark.parametrize(
    "payload, expected",
    [
        ({"a": {"@t": "1\n2\r3\t4 5"}}, '<a t="1&#10;2&#13;3&#9;4 5" />'),
        ({"a": {"@t": "\r\n", "#text": "l1\r\nl2\tt"}}, '<a t="&#13;&#10;">l1&#13;\nl2\tt</a>'),
        ({"r": {"{u\nv}a": "x"}}, '<r xmlns:ns0="u&#10;v"><ns0:a>x</ns0:a></r>'),
    ],
)
def test_line_breaks_and_tabs_read_back_unchanged(strict, payload, expected):
    written = write(strict, "application/xml", payload)
    assert written == expected
    assert same(xml_data(written), payload)
    assert same(read(strict, written), payload)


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


# ---- Repeated elements with attributes --------------------------------------------

REPEATED = '<r><item sku="A">W</item><item sku="B">G</item><n>1</n></r>'
# The same element as the script would build it, the repeated key written twice.
BUILT = '{item: {"@sku": "A", "#text": "W"}, item: {"@sku": "B", "#text": "G"}, n: "1"}'


@pytest.mark.parametrize(
    "directive, body",
    [
        ("application/json", "{r: ELEMENT}"),
        ("application/yaml", "{r: ELEMENT}"),
        ("application/csv", "[ELEMENT]"),
        ("text/markdown", "[ELEMENT]"),
        ("text/plain", "write(ELEMENT, 'application/json')"),
        ("application/json", '"$(ELEMENT)"'),
    ],
)
def test_each_item_of_a_repeated_element_is_written_as_the_element_alone(strict, directive, body):
    script = f"output {directive}\n---\n" + body
    from_xml = read(strict, REPEATED, script.replace("ELEMENT", "payload.r"))
    assert "@sku" in from_xml
    assert from_xml == strict.execute(script.replace("ELEMENT", BUILT), None)


def test_repeated_elements_keep_their_attributes_on_every_road(strict):
    assert read(strict, REPEATED, "output application/json\n---\npayload") == (
        '{"r":{"item":{"@sku":"A","#text":"W"},"item":{"@sku":"B","#text":"G"},"n":"1"}}'
    )
    assert read(strict, '<r><item sku="A">W</item></r>', "output application/json\n---\npayload") == (
        '{"r":{"item":{"@sku":"A","#text":"W"}}}'
    )
    items = [{"@sku": "A", "#text": "W"}, {"@sku": "B", "#text": "G"}]
    assert same(read(strict, REPEATED), {"r": dw_object(("item", items[0]), ("item", items[1]), ("n", "1"))})
    # Selectors answer alike for one element and for each of several.
    assert read(strict, REPEATED, "payload.r.item") == read(strict, '<r><item sku="A">W</item></r>', "payload.r.item") == "W"
    assert same(read(strict, REPEATED, "payload.r.*item"), items)
    assert read(strict, REPEATED, "payload.r.*item.@sku") == ["A", "B"]
    assert same(read(strict, REPEATED, "valuesOf(payload.r)"), [*items, "1"])
    assert read(strict, REPEATED, "output application/json duplicateKeyAsArray=true\n---\npayload") == (
        '{"r":{"item":[{"@sku":"A","#text":"W"},{"@sku":"B","#text":"G"}],"n":"1"}}'
    )
    assert read(strict, REPEATED, "output application/json indent=1\n---\npayload.r") == (
        '{\n "item": {\n  "@sku": "A",\n  "#text": "W"\n },\n "item": {\n  "@sku": "B",\n  "#text": "G"\n },\n "n": "1"\n}'
    )


@pytest.mark.parametrize(
    "path, expected",
    [
        # Every gathering step keeps an element's attributes, as ".*" does.
        (".r.&item", dw_object(("item", {"@sku": "A", "#text": "W"}), ("item", {"@sku": "B", "#text": "G"}))),
        ("..&item", [{"item": {"@sku": "A", "#text": "W"}}]),
        ("..*item", [{"@sku": "A", "#text": "W"}, {"@sku": "B", "#text": "G"}]),
        # The same steps over the element rebuilt with its repeated keys as pairs.
        (".r filterObject true then $.*item", [{"@sku": "A", "#text": "W"}, {"@sku": "B", "#text": "G"}]),
        (".r filterObject true then $.&item pluck $", [{"@sku": "A", "#text": "W"}, {"@sku": "B", "#text": "G"}]),
        # Neighbours: elements without attributes still give their texts.
        (".r.&n", {"n": "1"}),
        ("..&n", [{"n": "1"}]),
    ],
)
def test_gathering_steps_keep_attributes(strict, path, expected):
    check(strict, "payload" + path, REPEATED, expected, payload_format="xml")


# ---- Attributes written in keys ----------------------------------------------------

KEY_ATTRIBUTES = [
    # (entry, the value it builds, its XML text, that text as it reads back)
    ('b @(x: 1): "t"', {"b": {"@x": 1, "#text": "t"}}, '<b x="1">t</b>', {"b": {"@x": "1", "#text": "t"}}),
    (
        'b @(x: 1 + 1, y: "a" ++ "b"): {c: 1}',
        {"b": {"@x": 2, "@y": "ab", "c": 1}},
        '<b x="2" y="ab"><c>1</c></b>',
        {"b": {"@x": "2", "@y": "ab", "c": "1"}},
    ),
    ('b @(): "t"', {"b": "t"}, "<b>t</b>", {"b": "t"}),
    ('b @(x: null): "t"', {"b": {"@x": None, "#text": "t"}}, '<b x="">t</b>', {"b": {"@x": "", "#text": "t"}}),
    ("b @(x: 1): null", {"b": {"@x": 1, "#text": None}}, '<b x="1" />', {"b": {"@x": "1"}}),
    # An array is the element's content as it is without attributes, not its JSON text.
    ("b @(x: 1): [2]", {"b": {"@x": 1, "#text": [2]}}, '<b x="1"><item>2</item></b>', {"b": {"@x": "1", "item": "2"}}),
    (
        "b @(x: 1): [{c: 1}, 2]",
        {"b": {"@x": 1, "#text": [{"c": 1}, 2]}},
        '<b x="1"><item><c>1</c></item><item>2</item></b>',
        {"b": dw_object(("@x", "1"), ("item", {"c": "1"}), ("item", "2"))},
    ),
    (
        '("b" ++ "c") @(x: 1): "t"',
        {"bc": {"@x": 1, "#text": "t"}},
        '<bc x="1">t</bc>',
        {"bc": {"@x": "1", "#text": "t"}},
    ),
    ("'b' @(x: |2020-01-02|): |2020-01-02|", {"b": {"@x": "2020-01-02", "#text": "2020-01-02"}},
     '<b x="2020-01-02">2020-01-02</b>', {"b": {"@x": "2020-01-02", "#text": "2020-01-02"}}),
    # Attributes come in front of the object's own entries; a repeated one is written once.
    (
        'b @(x: 1): {"@x": 2, c: 1}',
        {"b": dw_object(("@x", 1), ("@x", 2), ("c", 1))},
        '<b x="1"><c>1</c></b>',
        {"b": {"@x": "1", "c": "1"}},
    ),
    (
        'b @((x: 1) if true, (y: 2) if false, ({z: 3})): "t"',
        {"b": {"@x": 1, "@z": 3, "#text": "t"}},
        '<b x="1" z="3">t</b>',
        {"b": {"@x": "1", "@z": "3", "#text": "t"}},
    ),
    (
        '"{u}b" @("{v}x": 1): "t"',
        {"{u}b": {"@{v}x": 1, "#text": "t"}},
        '<ns0:b xmlns:ns0="u" xmlns:ns1="v" ns1:x="1">t</ns0:b>',
        {"{u}b": {"@{v}x": "1", "#text": "t"}},
    ),
]


def json_pairs(value):
    """A value as the pairs its JSON text holds, repeated keys kept."""
    if isinstance(value, (dict, DWObject)):
        return [(key, json_pairs(item)) for key, item in value.items()]
    if isinstance(value, list):
        return [json_pairs(item) for item in value]
    return value


@pytest.mark.parametrize("entry, value, text, read_back", KEY_ATTRIBUTES)
def test_attributes_written_in_keys_are_kept(strict, entry, value, text, read_back):
    body = "{" + entry + "}"
    # The empty scope, a scope with variables and the JSON body stream agree.
    assert same(strict.execute(body, None), value)
    assert same(strict.execute(body, None, vars={"v": 1}), value)
    streamed = strict.execute("output application/json\n---\n" + body, None)
    assert json.loads(streamed, object_pairs_hook=list) == json_pairs(value)
    written = strict.execute("output application/xml\n---\n{r: " + body + "}", None)
    assert written == "<r>" + text + "</r>"
    assert same(xml_data(written), {"r": read_back})
    assert same(read(strict, written), {"r": read_back})


@pytest.mark.parametrize(
    "directive, expected",
    [
        ("application/yaml", "- b:\n    '@x': '1'\n    '#text': t\n"),
        ("application/csv", 'b\n"{""@x"":""1"",""#text"":""t""}"\n'),
        ("text/markdown", '| b                        |\n|:-------------------------|\n| {"@x":"1","#text":"t"}   |'),
        ("application/json indent=1", '[\n {\n  "b": {\n   "@x": "1",\n   "#text": "t"\n  }\n }\n]'),
    ],
)
def test_attributes_written_in_keys_show_as_a_read_elements(strict, directive, expected):
    script = f"output {directive}\n---\n"
    assert strict.execute(script + '[{b @(x: "1"): "t"}]', None) == expected
    assert read(strict, '<b x="1">t</b>', script + "[payload]") == expected


ITEMS = [{"a": "x", "n": 1}, {"a": "y", "n": 2}]


@pytest.mark.parametrize(
    "script, payload, expected",
    [
        # Bodies that lambda plans would take without the attribute list.
        ("payload map (it) -> {b @(n: it.n): it.a}", ITEMS,
         [{"b": {"@n": 1, "#text": "x"}}, {"b": {"@n": 2, "#text": "y"}}]),
        ("payload map {b @(n: $.n): $.a, c: $.a}", ITEMS,
         [{"b": {"@n": 1, "#text": "x"}, "c": "x"}, {"b": {"@n": 2, "#text": "y"}, "c": "y"}]),
        ("payload mapObject (v, k) -> {(k) @(n: v): v}", {"x": 1, "y": 2},
         {"x": {"@n": 1, "#text": 1}, "y": {"@n": 2, "#text": 2}}),
        ("payload map {b: $.a}", ITEMS, [{"b": "x"}, {"b": "y"}]),
        ("payload mapObject (v, k) -> {(k): v}", {"x": 1, "y": 2}, {"x": 1, "y": 2}),
    ],
)
def test_attributes_written_in_keys_in_lambdas(strict, script, payload, expected):
    check(strict, script, payload, expected)
    check(strict, "output application/json\n---\n" + script, payload, json.dumps(expected, separators=(",", ":")))


@pytest.mark.parametrize(
    "entry, expected",
    [
        ("b @(a @(c: 1): 2): 3", parse_error("an attribute takes no attributes: a @(c: 1)")),
        ("ns0#b @(a: 1): 2", unsupported("dynamic object key ns0#b")),
        ("b @(a: nosuch): 2", unsupported("nosuch")),
        ("@(a: 1): 2", unsupported("dynamic object key @(a: 1)")),
    ],
)
def test_attribute_lists_that_are_refused(strict, entry, expected):
    check(strict, "{" + entry + "}", None, expected)


# A document has one root element, whatever built the value: a repeated
# element read from a document is several top-level pairs, wrapped as the
# same pairs built in a script are.
ORDERS = "<orders><order>1</order><order>2</order></orders>"


@pytest.mark.parametrize(("script", "expected"), [
    ("payload.orders", "<root><order>1</order><order>2</order></root>"),
    ("{order: 1, order: 2}", "<root><order>1</order><order>2</order></root>"),
    ("payload.orders.*order", "<root><item>1</item><item>2</item></root>"),
    ("payload", "<orders><order>1</order><order>2</order></orders>"),
    ("payload.orders filterObject $ == '1'", "<order>1</order>"),
    ("{order: 1}", "<order>1</order>"),
])
def test_one_root_element_for_every_value(strict, script, expected):
    written = strict.execute("output application/xml\n---\n" + script, ORDERS, payload_format="xml")
    assert written.endswith(expected), written
    assert strict.execute("payload", written, payload_format="xml") is not None


@pytest.mark.parametrize(("value", "written"), [
    ('{a: {"@xmlns:1": "u", b: 1}}', None),
    ('{a: {"@xmlns:p-1": "u", "p-1:b": 1}}', '<a xmlns:p-1="u"><p-1:b>1</p-1:b></a>'),
    ('{a: {"@xmlns:p": "u", "p:1b": 1}}', None),
    ('{a: {"@1:x": "u"}}', None),
    ('{"p:": 1}', None),
])
def test_a_declared_prefix_is_a_name(strict, value, written):
    from lorvex import DataWeaveEvaluationError

    script = "output application/xml\n---\n" + value
    if written is None:
        with pytest.raises(DataWeaveEvaluationError, match="XML writer cannot write the"):
            strict.execute(script, None)
    else:
        assert strict.execute(script, None).endswith(written)
