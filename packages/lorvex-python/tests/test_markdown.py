"""Markdown pipe tables: payloads read with the header option, and the Markdown writer."""

import pytest

from evaluation import check, unsupported


@pytest.mark.parametrize(
    "text, header, expected",
    [
        ("", True, []),
        ("just text\n\n- a list\n", True, []),
        ("| a | b |\n|---|:-:|\n| 1 | 2 |", True, [{"a": "1", "b": "2"}]),
        ("| a | b |\n| 1 | 2 |", True, [{"a": "1", "b": "2"}]),
        ("| a |\n|---|", True, []),
        # Short rows get "", long rows lose their extra cells.
        ("| a | b |\n|--|--|\n| 1 |\n| 1 | 2 | 3 |", True, [{"a": "1", "b": ""}, {"a": "1", "b": "2"}]),
        ("| a | b |\n|--|--|\n| 1 |", False, [["1", ""]]),
        ("| a |\n|--|\n| 1 | 2 |", False, [["1"]]),
        (r"| a |" "\n|--|\n" r"| x \| y |", True, [{"a": "x | y"}]),
        ("| a | a |\n|-|-|\n| 1 | 2 |", True, [{"a": "2"}]),
        # Only the second row is tested for alignment; empty cells qualify.
        ("| a |\n| |\n| 1 |", True, [{"a": "1"}]),
        ("| a |\n| x |\n| - |", True, [{"a": "x"}, {"a": "-"}]),
        ("   | a |\r\n|-|\r\n   | 1 |   \r\n", True, [{"a": "1"}]),
        ("| a\n| a |\n|-|\n| 1", True, [{"a": "1"}]),
        ("Title\n\n| a |\n|-|\n| 1 |\n\nmore text", True, [{"a": "1"}]),
        # The rows of several tables form one sequence.
        ("| a |\n|-|\n| 1 |\n\ntext\n\n| b |\n| 2 |", True, [{"a": "1"}, {"a": "b"}, {"a": "2"}]),
        # Leading and trailing pipes, empty cells.
        ("||| a || b |||\n|-|-|-|\n|x|y|z|", True, [{"a": "x", "": "y", "b": "z"}]),
        ("| h |\n|-|\n||", True, [{"h": ""}]),
        ("| h |\n|-|\n|", True, [{"h": ""}]),
        ("| h |\n|-|\n| **x** | ", True, [{"h": "**x**"}]),
        ("| h |\n|-|\n| a<br>b |\n| 1 |", True, [{"h": "a<br>b"}, {"h": "1"}]),
        ("| é | ü |\n|-|-|\n| \U0001F600 | à |", True, [{"é": "\U0001F600", "ü": "à"}]),
        # A leading byte-order mark does not hide the header row.
        ("\ufeff| a |\n|-|\n| 1 |", True, [{"a": "1"}]),
        ("\ufeff| a |\n| 1 |", False, [["1"]]),
    ],
)
def test_payload_reader(strict, text, header, expected):
    options = None if header else {"header": False}
    check(strict, "payload", text, expected, payload_format="markdown", payload_format_options=options)


@pytest.mark.parametrize(
    "text, header, expected",
    [
        # Rows without outer pipes are table rows.
        ("Name | Age\n--- | ---\nada | 36", True, [{"Name": "ada", "Age": "36"}]),
        ("Name | Age\n:--|--:\nada | 36\nbob|7", True, [{"Name": "ada", "Age": "36"}, {"Name": "bob", "Age": "7"}]),
        ("| Name | Age\n| --- | ---\n| ada | 36", True, [{"Name": "ada", "Age": "36"}]),
        ("Name | Age |\n--- | --- |\nada | 36 |", True, [{"Name": "ada", "Age": "36"}]),
        ("| a | b |\n|---|---|\n1 | 2\n| 3 | 4 |", True, [{"a": "1", "b": "2"}, {"a": "3", "b": "4"}]),
        ("a | b\n-|-\nx \\| y | z", True, [{"a": "x | y", "b": "z"}]),
        ("Name | Age\n--- | ---\nada | 36", False, [["ada", "36"]]),
        # A line with a pipe that neither heads nor continues a table is prose.
        ("Use a | b here.\n\n| a |\n|-|\n| 1 |", True, [{"a": "1"}]),
        ("| a |\n|-|\n| 1 |\n\nx | y", True, [{"a": "1"}]),
        ("a | b\nc | d", True, []),
        ("x \\| y\n--- | ---\n1 | 2", True, []),
        ("| a", True, []),
        # A header row over a delimiter row starts a new table, keyed by its own header.
        ("| a |\n|-|\n| 1 |\n\n| b | c |\n|-|-|\n| 2 | 3 |", True, [{"a": "1"}, {"b": "2", "c": "3"}]),
        ("Name | Age\n--- | ---\nada | 36\n\nCity | Zip\n--- | ---\nOslo | 0150",
         True, [{"Name": "ada", "Age": "36"}, {"City": "Oslo", "Zip": "0150"}]),
        ("# A\n| a |\n|-|\n| 1 |\ntext\n| b |\n|:-:|\n| 2 |\n| 3 |", True, [{"a": "1"}, {"b": "2"}, {"b": "3"}]),
        ("| a |\n|-|\n| 1 |\n\n| b | c |\n|-|-|\n| 2 |", False, [["1"], ["2", ""]]),
        ("| a |\n|-|\n\n| b |\n|-|\n| 2 |", True, [{"b": "2"}]),
        # Rows after a table that no delimiter row heads stay under the table before.
        ("| a |\n|-|\n| 1 |\n\n| 2 |\n| 3 |", True, [{"a": "1"}, {"a": "2"}, {"a": "3"}]),
        # Within one block of rows only the row after the header is tested: rows of
        # dashes below it are data.
        ("| a | b |\n|-|-|\n| 1 | 2 |\n| - | - |", True, [{"a": "1", "b": "2"}, {"a": "-", "b": "-"}]),
        ("| a |\n|-|\n| 1 |\n| b |\n|-|\n| 2 |", True, [{"a": "1"}, {"a": "b"}, {"a": "-"}, {"a": "2"}]),
        # The first table's header needs no delimiter row, as before.
        ("| a | b |\n| 1 | 2 |\n\n| c |\n|-|\n| 3 |", True, [{"a": "1", "b": "2"}, {"c": "3"}]),
    ],
)
def test_tables_without_outer_pipes_and_several_tables(strict, text, header, expected):
    options = None if header else {"header": False}
    check(strict, "payload", text, expected, payload_format="markdown", payload_format_options=options)


def test_written_tables_read_back_one_after_another(strict):
    first = render(strict, "text/markdown", "payload", [{"a": 1, "b": "x|y"}])
    second = render(strict, "text/markdown", "payload", [{"c": True}, {"c": None}])
    text = first + "\n\nSome text.\n\n" + second
    assert strict.execute("payload", text, payload_format="md") == [
        {"a": "1", "b": "x|y"}, {"c": "True"}, {"c": ""}]


@pytest.mark.parametrize("name", ["md", "markdown", "text/markdown", "text/x-markdown"])
def test_payload_format_names(strict, name):
    assert strict.execute("payload[0].a", "| a |\n|-|\n| 7 |", payload_format=name) == "7"
    assert strict.last_execution_engine() == "native-core"


@pytest.mark.parametrize("header, expected", [(0, [["1"]]), ("yes", [{"a": "1"}]), ("no", [["1"]]), (1, [{"a": "1"}])])
def test_header_option_text_forms(strict, header, expected):
    text = "| a |\n|-|\n| 1 |"
    assert strict.execute("payload", text, payload_format="md", payload_format_options={"header": header}) == expected


@pytest.mark.parametrize("header", [None, "on", 2, [True]])
def test_header_option_values_outside_its_forms_are_refused(strict, header):
    text = "| a |\n|-|\n| 1 |"
    with pytest.raises(ValueError, match="payload_format_options header must be True or False"):
        strict.execute("payload", text, payload_format="md", payload_format_options={"header": header})


def test_padding_a_wide_header_is_bounded(strict):
    wide = "|" + "|".join("c" for _ in range(20000)) + "|\n" + "|x|\n" * 20000
    check(strict, "payload", wide, unsupported("Markdown rows lack too many of the header's cells"),
          payload_format="md")


def test_large_table_reads_in_linear_time(strict):
    text = "| a | b |\n|-|-|\n" + "| 1 | x \\| y |\n" * 100000
    rows = strict.execute("payload", text, payload_format="md")
    assert len(rows) == 100000 and rows[-1] == {"a": "1", "b": "x | y"}


def render(runtime, directive, body, payload=None):
    return runtime.execute(f"%dw 2.0\noutput {directive}\n---\n{body}", payload)


@pytest.mark.parametrize(
    "directive, payload, expected",
    [
        ("text/markdown", {"name": "Ann", "age": 30}, "| name   | age   |\n|:-------|:------|\n| Ann    | 30    |"),
        ("md", [{"a": 1, "b": True}, {"a": None, "c": 2}],
         "| a   | b      |\n|:----|:-------|\n| 1   | True   |\n|     |        |"),
        ("markdown", [[1, 2], [3]],
         "| column1   | column2   |\n|:----------|:----------|\n| 1         | 2         |\n| 3         |           |"),
        ("text/x-markdown", ["x|y", "a\nb", "c\r\nd\re"],
         "| column1       |\n|:--------------|\n| x\\|y          |\n| a<br>b        |\n| c<br>d<br>e   |"),
        ("md", [], ""),
        ("md", [[]], ""),
        ("md", [[], []], ""),
        ("md columns=a,b", {}, "| a   | b   |\n|:----|:----|\n|     |     |"),
        ("md columns=b,,a", {"a": 1, "b": 2}, "| b   | a   |\n|:----|:----|\n| 2   | 1   |"),
        # The columns option plays no part for lists.
        ("md columns=b", [1, False], "| column1   |\n|:----------|\n| 1         |\n| False     |"),
        ("md header=true", [1], "| column1   |\n|:----------|\n| 1         |"),
        ("md header=1", [{"k": {"x": [1, 2]}}], "| k             |\n|:--------------|\n| {\"x\":[1,2]}   |"),
        # An object item of a list is a single value.
        ("md", [1, {"a": "|"}], "| column1      |\n|:-------------|\n| 1            |\n| {\"a\":\"\\|\"}   |"),
        # Widths count bytes, padding counts characters.
        ("md", [{"h": "é"}], "| h    |\n|:-----|\n| é    |"),
        ("md", {"a|b": "x"}, "| a\\|b   |\n|:-------|\n| x      |"),
    ],
)
def test_writer(strict, directive, payload, expected):
    assert render(strict, directive, "payload", payload) == expected


def test_writer_output_reads_back(strict):
    rows = [{"a": "x|y", "b": "1"}, {"a": "", "b": "é"}]
    text = render(strict, "md", "payload", rows)
    assert strict.execute("payload", text, payload_format="md") == rows


@pytest.mark.parametrize(
    "directive, payload, message",
    [
        ("md", {}, "Markdown writer requires at least one column when writing dictionaries"),
        ("md columns=,", [{"a": 1}], "Markdown writer requires at least one column when writing dictionaries"),
        ("md", [{"a": 1}, 2], "Markdown writer expects all rows to be dictionaries when the first row is a dictionary"),
        ("md", "text", "Markdown writer expects a list or dict value"),
        ("md", None, "Markdown writer expects a list or dict value"),
        ("md", 1.5, "Markdown writer expects a list or dict value"),
        ("md header=false", [1], "Markdown writer requires header=true"),
        ("md header=TRUE", [], "Markdown writer requires header=true"),
    ],
)
def test_writer_errors(strict, directive, payload, message):
    check(strict, f"output {directive}\n---\npayload", payload, unsupported(message))
