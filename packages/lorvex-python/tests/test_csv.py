"""CSV: payloads read with their options, and the CSV writer of the output directive."""

import pytest

from evaluation import check, dw_object, unsupported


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
        # A leading byte-order mark is not part of the first name.
        ("\ufeffa,b\n1,2", {}, [{"a": "1", "b": "2"}]),
        ("\ufeffx,y", {"header": False}, [["x", "y"]]),
        ("é,ü\n\u00e0,\U0001F600", {}, [{"é": "à", "ü": "\U0001F600"}]),
        # Non-ASCII separator and quote characters.
        ("«x·y«·z", {"separator": "·", "quote": "«", "header": False}, [["x·y", "z"]]),
        # The header option's other forms.
        ("a\n1", {"header": 0}, [["a"], ["1"]]),
        ("a\n1", {"header": 1}, [{"a": "1"}]),
        ("a\n1", {"header": "yes"}, [{"a": "1"}]),
        ("a\n1", {"header": "no"}, [["a"], ["1"]]),
        ("a\n1", {"header": "True"}, [{"a": "1"}]),
        ("a\n1", {"header": "false"}, [["a"], ["1"]]),
        ("a\\b\n1\\2", {"separator": "\\"}, [{"a": "1", "b": "2"}]),
    ],
)
def test_payload_reader(strict, text, options, expected):
    check(strict, "payload", text, expected, payload_format="csv", payload_format_options=options or None)


# Each option's value is checked, and the error names option and value.
@pytest.mark.parametrize(
    "options, message",
    [
        ({"separator": ";;"}, "payload_format_options separator must be one character other than a line break, not ';;'"),
        ({"separator": ""}, "payload_format_options separator must be one character other than a line break, not ''"),
        ({"separator": 1}, "payload_format_options separator must be one character other than a line break, not 1"),
        ({"separator": "\n"}, "payload_format_options separator must be one character other than a line break, not '\\n'"),
        ({"quote": None}, "payload_format_options quote must be one character other than a line break, not None"),
        ({"quote": "''"}, "payload_format_options quote must be one character other than a line break, not '\\'\\''"),
        ({"quote": ["'"]}, "payload_format_options quote must be one character other than a line break, not a list"),
        ({"separator": ";", "quote": ";"}, "payload_format_options separator and quote must differ, not both ';'"),
        ({"header": None}, "payload_format_options header must be True or False (or 1, 0, 'yes', 'no', 'true', 'false'), not None"),
        ({"header": "Yes"}, "payload_format_options header must be True or False (or 1, 0, 'yes', 'no', 'true', 'false'), not 'Yes'"),
        ({"header": 2}, "payload_format_options header must be True or False (or 1, 0, 'yes', 'no', 'true', 'false'), not 2"),
        (dw_object(("separator", ";"), ("separator", ",")), "payload_format_options key 'separator' is given twice"),
    ],
)
def test_reader_option_values_are_checked(strict, options, message):
    for text in ["a;b\n1;2", b"a;b\n1;2", "\u00e9;b\n1;2"]:
        with pytest.raises(ValueError) as caught:
            strict.execute("payload", text, payload_format="csv", payload_format_options=options)
        assert str(caught.value) == message
        assert "__lorvex" not in str(caught.value)


def test_reader_options_as_a_dw_object_without_repeats_are_read(strict):
    options = dw_object(("separator", ";"), ("header", False))
    assert strict.execute("payload", "a;b", payload_format="csv", payload_format_options=options) == [["a", "b"]]


@pytest.mark.parametrize(
    "text, options, expected",
    [
        # A quote still open at the end closes at the end of its line; later rows are rows.
        ('k\n"open\n2\n', {}, [{"k": "open"}, {"k": "2"}]),
        ('a,b\n"x,1\n2,3\n', {}, [{"a": "x,1", "b": None}, {"a": "2", "b": "3"}]),
        ('a,b\n1,2\n3,"open, still\r\n4,5\r\n6,7', {}, [{"a": "1", "b": "2"}, {"a": "3", "b": "open, still"},
                                                      {"a": "4", "b": "5"}, {"a": "6", "b": "7"}]),
        ('"abc\nx,y', {"header": False}, [["abc"], ["x", "y"]]),
        ("k\n'a''b\nc", {"quote": "'"}, [{"k": "a'b"}, {"k": "c"}]),
        # An earlier quoted field that closes spans its lines; the open one ends with the line it opened on.
        ('k,v\n1,"x\ny"\n2,"open\n3,4\n', {}, [{"k": "1", "v": "x\ny"}, {"k": "2", "v": "open"}, {"k": "3", "v": "4"}]),
        ('k\n"a\nb" "c\nd\n', {}, [{"k": "a\nb c"}, {"k": "d"}]),
        ('k\n"a\nb,"c"\nd', {}, [{"k": "a\nb,c"}, {"k": "d"}]),
        # A quote inside a field (27") ends with its line too: the next quote opens another field.
        ('name,size\nTV,27"\nRadio,"small"\n', {}, [{"name": "TV", "size": "27"}, {"name": "Radio", "size": "small"}]),
        ('a,b\n5" pipe,x\n"q",y\n', {}, [{"a": "5 pipe,x", "b": None}, {"a": "q", "b": "y"}]),
        ('a;b\nx"y;1\n"z";2\n', {"separator": ";"}, [{"a": "xy;1", "b": None}, {"a": "z", "b": "2"}]),
        # The neighbours: a closing quote that comes, however late, keeps the field whole.
        ('a,b\n1, "x\ny"\n', {}, [{"a": "1", "b": "x\ny"}]),
        ('a\tb\n1\t"x\ny"\t2\n', {"separator": "\t"}, [{"a": "1", "b": "x\ny"}]),
        ('a,b\n"p ""q""\nr",2\n', {}, [{"a": 'p "q"\nr', "b": "2"}]),
        ('k\n"a\n\nb"\nc', {}, [{"k": "a\n\nb"}, {"k": "c"}]),
        ('k\n"a\nb\nc,d"', {}, [{"k": "a\nb\nc,d"}]),
        ('"abc', {"header": False}, [["abc"]]),
    ],
)
def test_a_quote_left_open_ends_with_its_line(strict, text, options, expected):
    check(strict, "payload", text, expected, payload_format="csv", payload_format_options=options or None)


def test_the_read_built_in_ends_an_open_quote_with_its_line_too(strict):
    text = 'a,b\n"x,1\n2,3'
    assert strict.execute('read(payload, "application/csv")', text) == [{"a": "x,1", "b": None}, {"a": "2", "b": "3"}]
    assert strict.execute('read(payload, "application/csv", {header: false})', text) == [
        {"column_0": "a", "column_1": "b"}, {"column_0": "x,1"}, {"column_0": "2", "column_1": "3"}]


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
        # White space at either end, and a leading byte-order mark, are quoted;
        # inside a field they are not.
        ("application/csv", [{"a": " x", "b": "y\t", "c": "p q", "d": "\ufeffz", "e": "z\ufeff"}],
         'a,b,c,d,e\n" x","y\t",p q,"\ufeffz",z\ufeff\n'),
        ("application/csv separator=· quote=«", [{"a": "x·y", "b": "«q", "c": "p,q\"r"}],
         'a·b·c\n«x·y«·«««q«·p,q"r\n'),
        ('application/csv separator=";" quote="\'"', [{"a": "x;y", "b": "'q", "c": 'p,q"r'}],
         "a;b;c\n'x;y';'''q';p,q\"r\n"),
        ("application/csv separator= quote=", [{"a": "x,y"}], 'a\n"x,y"\n'),
        ("application/csv", {"k": [1, 2]}, 'k\n"[1,2]"\n'),
        ("application/csv", {"k": {"é": None}}, 'k\n"{""é"":null}"\n'),
        ("application/csv", [{"d": 1.50, "s": ""}], "d,s\n1.5,\n"),
        ("application/csv", [], ""),
        ("application/csv header=true", [], ""),
        ("application/csv", [{}], "\n\n"),
        # A row of empty fields between white-space separators would be a blank line: quoted.
        ('application/csv separator="\\t"', [{"a": "", "b": None}, {"a": "x", "b": ""}], 'a\tb\n""\t\nx\t\n'),
        ("application/csv", [{"a": "", "b": None}], "a,b\n,\n"),
        ("application/csv columns=", [{"a": 1}], "\n\n"),
        # A binary is written as its text, a repeated element once per item,
        # each item as its element alone.
        ("application/csv", [{"b": b"hi"}], "b\nhi\n"),
        ("application/csv", [{"r": {"__lorvex_xml_list": [{"#text": "1", "@k": "v"}, 2]}}],
         'r,r\n"{""#text"":""1"",""@k"":""v""}",2\n'),
    ],
)
def test_writer(strict, directive, payload, expected):
    assert render(strict, directive, "payload", payload) == expected


@pytest.mark.parametrize(
    "directive, expected",
    [
        # A double-quoted option value reads its escapes as a string literal does.
        ('application/csv separator="\\t"', "a\tb\n1\tx y\n"),
        ('application/csv separator="\\t" header=false', "1\tx y\n"),
        ('application/csv separator="\\\\"', "a\\b\n1\\x y\n"),
        ('application/csv separator="|" quote="\\""', "a|b\n1|x y\n"),
        ('application/csv separator="\\t" quote="\\t"', "a\tb\n1\tx y\n"),
        # Values without escapes read as before, quoted or not.
        ('application/csv separator=";"', "a;b\n1;x y\n"),
        ("application/csv separator=;", "a;b\n1;x y\n"),
        ('application/csv separator=""', "a,b\n1,x y\n"),
        # Single quotes make a string literal too.
        ("application/csv separator=';'", "a;b\n1;x y\n"),
        ("application/csv separator='\\t'", "a\tb\n1\tx y\n"),
        # A quoted value is one whole literal, white space included.
        ('application/csv separator=" "', 'a b\n1 "x y"\n'),
        ('application/csv separator=" " header=false', '1 "x y"\n'),
        ("application/csv header=false separator=' ' quote='\\''", "1 'x y'\n"),
        ('application/csv separator="\\t " columns="b, a"', "b\ta\nx y\t1\n"),
        # A bare quote value stays one, before a quoted value too.
        ("application/csv quote=' separator=';'", "a;b\n1;x y\n"),
    ],
)
def test_directive_option_values_read_escapes(strict, directive, expected):
    assert render(strict, directive, "payload", [{"a": 1, "b": "x y"}]) == expected


def test_a_tab_separator_from_the_directive_reads_back(strict):
    rows = [{"a": "1\t2", "b": "x"}]
    text = render(strict, 'application/csv separator="\\t"', "payload", rows)
    assert text == 'a\tb\n"1\t2"\tx\n'
    assert read(strict, text, separator="\t") == rows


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
    [("application/csv", {}), ('application/csv separator=";" quote="\'"', {"separator": ";", "quote": "'"}),
     ('application/csv separator="\\t"', {"separator": "\t"})],
    ids=["default", "semicolon", "tab"],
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
