"""CSV: payloads read with their options, and the CSV writer of the output directive."""

import pytest

from evaluation import check, unsupported


def read(runtime, text, **options):
    return runtime.execute("payload", text, payload_format="csv", payload_format_options=options or None)


@pytest.mark.parametrize(
    "text, options, expected",
    [
        ("a,b\n1,2\n", {}, [{"a": "1", "b": "2"}]),
        ("a,b\n1,2\n", {"header": False}, [["a", "b"], ["1", "2"]]),
        ("a,b\r\n1,2\r\n", {}, [{"a": "1", "b": "2"}]),
        # A lone carriage return inside a line stays in the field.
        ("a\nx\ry\n", {}, [{"a": "x\ry"}]),
        # Quotes open anywhere, doubled quotes stand for themselves, separators inside stay.
        ("x,'a,b','say ''hi'''", {"quote": "'", "header": False}, [["x", "a,b", "say 'hi'"]]),
        ('x,"a,b","say ""hi"""', {"header": False}, [["x", "a,b", 'say "hi"']]),
        ('ab"c,d"e', {"header": False}, [["abc,de"]]),
        ("'a;b';c", {"separator": ";", "quote": "'", "header": False}, [["a;b", "c"]]),
        ("a;b\n1;2", {"separator": ";"}, [{"a": "1", "b": "2"}]),
        # An empty separator or quote keeps the default; only the first character counts.
        ("a,b\n1,2", {"separator": ""}, [{"a": "1", "b": "2"}]),
        ("a;b\n1;2", {"separator": ";,"}, [{"a": "1", "b": "2"}]),
        ('"a,b"', {"quote": "", "header": False}, [["a,b"]]),
        # Fields are trimmed outside quotes; white space inside quotes is kept.
        ("  a , b  \n\" 1 \",2", {}, [{"a": " 1 ", "b": "2"}]),
        ("a\n  x \"  y \" z  ", {}, [{"a": "x   y  z"}]),
        ("a\n \"\" ", {}, [{"a": ""}]),
        # Ragged rows: missing fields are null, extra fields dropped.
        ("a,b,c\n1", {}, [{"a": "1", "b": None, "c": None}]),
        ("a\n1,2", {}, [{"a": "1"}]),
        ("1,2,\n", {"header": False}, [["1", "2", ""]]),
        ("a,b\n1,2,3\n4\n", {"header": False}, [["a", "b"], ["1", "2", "3"], ["4"]]),
        # A repeated header name keeps its first position and takes the later field.
        ("a,b,a\n1,2,3", {}, [{"a": "3", "b": "2"}]),
        # Blank lines are skipped everywhere.
        ("\n  \na,b\n\n \t\n1,2\n\n", {}, [{"a": "1", "b": "2"}]),
        ("", {}, []),
        ("\n \r\n", {"header": False}, []),
        ("a,b\n", {}, []),
        ('"abc', {"header": False}, [["abc"]]),
        # A quoted field goes on across lines, its line breaks kept.
        ('"a\nb"', {"header": False}, [["a\nb"]]),
        ('k,v\n1,"x\r\n\ny"\n2,z\n', {}, [{"k": "1", "v": "x\r\n\ny"}, {"k": "2", "v": "z"}]),
        ('k,v\n1,"a ""q""\nb",c\n', {}, [{"k": "1", "v": 'a "q"\nb'}]),
        ("k\n'x\ny'", {"quote": "'"}, [{"k": "x\ny"}]),
        ('k\n"open\n2\n', {}, [{"k": "open\n2\n"}]),
        # A leading byte-order mark is not part of the first name.
        ("\ufeffa,b\n1,2", {}, [{"a": "1", "b": "2"}]),
        ("\ufeffx,y", {"header": False}, [["x", "y"]]),
        ("é,ü\n\u00e0,\U0001F600", {}, [{"é": "à", "ü": "\U0001F600"}]),
        # Non-ASCII separator and quote characters.
        ("«x·y«·z", {"separator": "·", "quote": "«", "header": False}, [["x·y", "z"]]),
        # The header option's text forms.
        ("a\n1", {"header": None}, [["a"], ["1"]]),
        ("a\n1", {"header": 1}, [{"a": "1"}]),
        ("a\n1", {"header": "yes"}, [{"a": "1"}]),
        ("a\n1", {"header": "Yes"}, [["a"], ["1"]]),
        ("a\n1", {"header": "True"}, [{"a": "1"}]),
        ("5a5b\n151", {"separator": 5}, [{"": "1", "a": "1", "b": None}]),
    ],
)
def test_payload_reader(strict, text, options, expected):
    check(strict, "payload", text, expected, payload_format="csv", payload_format_options=options or None)


@pytest.mark.parametrize("name", ["csv", "text/csv", "application/csv"])
def test_payload_format_names(strict, name):
    assert strict.execute("payload[0].a", "a\n7", payload_format=name) == "7"
    assert strict.last_execution_engine() == "native-core"


def test_non_string_payload_is_read_as_its_text(strict):
    assert read(strict, 12, header=False) == [["12"]]
    assert read(strict, None) == []


def test_padding_a_wide_header_is_bounded(strict):
    wide = ",".join(f"c{i}" for i in range(20000)) + "\n" + "x\n" * 20000
    check(strict, "payload", wide, unsupported("CSV rows lack too many of the header's fields"),
          payload_format="csv")
    # Ragged rows within the allowance still read.
    narrow = ",".join(f"c{i}" for i in range(50)) + "\n" + "x\n" * 200
    rows = read(strict, narrow)
    assert len(rows) == 200 and rows[0]["c49"] is None


def test_large_input_reads_in_linear_time(strict):
    text = "a,b,c\n" + "1,\"x,y\",3\n" * 100000
    rows = read(strict, text)
    assert len(rows) == 100000 and rows[-1] == {"a": "1", "b": "x,y", "c": "3"}


def render(runtime, directive, body, payload=None):
    return runtime.execute(f"%dw 2.0\noutput {directive}\n---\n{body}", payload)


ROWS = [{"a": 1, "b": "x"}, {"a": 2, "b": "y,z"}]


@pytest.mark.parametrize(
    "directive, payload, expected",
    [
        ("application/csv", ROWS, 'a,b\n1,x\n2,"y,z"\n'),
        ("application/csv header=false", ROWS, '1,x\n2,"y,z"\n'),
        ("application/csv columns=b,a", ROWS, 'b,a\nx,1\n"y,z",2\n'),
        ('application/csv columns=",b,,a,"', ROWS, 'b,a\nx,1\n"y,z",2\n'),
        ("application/csv header=yes", ROWS, 'a,b\n1,x\n2,"y,z"\n'),
        ("application/csv header=no", ROWS, '1,x\n2,"y,z"\n'),
        ("application/csv", [{"a": 1, "b": "x"}, {"a": 2}], "a,b\n1,x\n2,\n"),
        ("application/csv", [{"a": 1}, {"a": 2, "c": 3}], "a\n1\n2\n"),
        ("application/csv", [[1, 2], [3, None]], "1,2\n3,\n"),
        ("application/csv", [1, "a b", True], "1\na b\ntrue\n"),
        ("application/csv", [[1], {"k": 1}], '1\n"{""k"":1}"\n'),
        ("application/csv", [{"q": 'say "hi"', "n": "l1\nl2", "r": "c\rr"}],
         'q,n,r\n"say ""hi""","l1\nl2","c\rr"\n'),
        ('application/csv separator=";"', [{"a": "x,y", "b": "p;q"}], 'a;b\nx,y;"p;q"\n'),
        ("application/csv quote=*", [{"a": "it*s", "b": 'x"y'}], 'a,b\n*it**s*,x"y\n'),
        ("application/csv separator= quote=", [{"a": "x,y"}], 'a\n"x,y"\n'),
        ("application/csv", {"k": [1, 2]}, 'k\n"[1,2]"\n'),
        ("application/csv", {"k": {"é": None}}, 'k\n"{""é"":null}"\n'),
        ("application/csv", [{"d": 1.50, "s": ""}], "d,s\n1.5,\n"),
        ("application/csv", [], ""),
        ("application/csv header=true", [], ""),
        ("application/csv", [{}], "\n\n"),
        ("application/csv columns=", [{"a": 1}], "\n\n"),
        # A binary is written as its text, a repeated element once per item.
        ("application/csv", [{"b": b"hi"}], "b\nhi\n"),
        ("application/csv", [{"r": {"__lorvex_xml_list": [{"#text": "1", "@k": "v"}, 2]}}], "r,r\n1,2\n"),
    ],
)
def test_writer(strict, directive, payload, expected):
    assert render(strict, directive, "payload", payload) == expected


def test_writer_keeps_number_text_and_repeated_keys(strict):
    assert render(strict, "application/csv", "[{a: 1.50, b: 1e3}]") == "a,b\n1.50,1e3\n"
    # An object with repeated keys is written as the object it is.
    assert render(strict, "application/csv", "[[{a: 1, a: 2}]]") == '"{""a"":1,""a"":2}"\n'


@pytest.mark.parametrize(
    "payload, message",
    [
        ([{"a": 1}, 2], "CSV writer mixed row types"),
        ([{"a": 1}, [1]], "CSV writer mixed row types"),
        ("text", "CSV writer expects a list or dict value"),
        (None, "CSV writer expects a list or dict value"),
        (3, "CSV writer expects a list or dict value"),
    ],
)
def test_writer_errors(strict, payload, message):
    check(strict, "output application/csv\n---\npayload", payload, unsupported(message))


# ---- Round trip: what the writer writes, the reader reads back ---------------------

AWKWARD_FIELDS = [
    "", " ", "  lead", "trail  ", " both ", "\tTab", "a,b", ",", 'say "hi"', '"', '""', "'", "line\nfeed",
    "crlf\r\nx", "cr\rx", "\n", "\r\n", "\n\n", "x\n", "é ü 😀", "\u00a0nbsp", "nbsp\u00a0", "#", "=1+1", "null",
    "a;b", "\ufeffbom",
]


@pytest.mark.parametrize(
    "rows",
    [
        [{"a": field, "b": "x"} for field in AWKWARD_FIELDS],
        [{"only": field} for field in AWKWARD_FIELDS],
        [{field: "v" for field in AWKWARD_FIELDS[1:]}],
        [{"a": "", "b": ""}, {"a": "", "b": ""}],
        [{"": ""}],
        [{"a": "1"}],
        [{"\ufeffa": "\ufeff"}],
    ],
    ids=["fields", "one-column", "header-names", "empty-rows", "empty-name", "plain", "bom-name"],
)
@pytest.mark.parametrize(
    "directive, options",
    [("application/csv", {}), ('application/csv separator=";" quote="\'"', {"separator": ";", "quote": "'"})],
    ids=["default", "semicolon"],
)
def test_written_csv_reads_back_as_the_same_rows(strict, rows, directive, options):
    text = render(strict, directive, "payload", rows)
    assert read(strict, text, **options) == rows, text
    assert strict.execute('read(payload, "application/csv", vars)', text, options) == rows


def test_writer_quotes_white_space_at_the_ends(strict):
    assert render(strict, "application/csv", "payload", [{"a": " lead", "b": "trail\t", "c": "in side"}]) == (
        'a,b,c\n" lead","trail\t",in side\n'
    )
    # A lone empty field is quoted, or its line would be blank and skipped.
    assert render(strict, "application/csv", "payload", [{"a": ""}, {"a": None}]) == 'a\n""\n""\n'


def metadata(value):
    return {"__lorvex_metadata_value": value, "__lorvex_metadata": {"class": "C"}}


@pytest.mark.parametrize(
    "directive, expected",
    [
        ("application/csv", "a,b\n1,x\n"),
        ("text/markdown", "| a   | b   |\n|:----|:----|\n| 1   | x   |"),
    ],
)
def test_table_writers_unwrap_metadata(strict, directive, expected):
    assert render(strict, directive, "payload", metadata([{"a": 1, "b": metadata("x")}])) == expected
    assert render(strict, directive, "payload", metadata({"a": metadata(1), "b": "x"})) == expected
