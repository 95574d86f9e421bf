"""The matches operator, replace ... with, and runaway patterns ending as errors."""

import re
import time

import pytest

from evaluation import check, unsupported

MATCHES = [
    # Anchored direct forms: ASCII only, never compiled.
    (r'"123" matches /^\d+$/', True),
    (r'"" matches /^\d+$/', False),
    (r'"" matches /^\d*$/', True),
    (r'"١٢" matches /^\d+$/', False),
    (r'"a1" matches /^[0-9]*$/', False),
    (r'"abcXYZ" matches /^[A-Za-z]+$/', True),
    (r'"ab12" matches /^[A-Za-z0-9]+$/', True),
    (r'"ab-12" matches /^[A-Za-z0-9]+$/', False),
    ('"two\\nlines" matches /^.*$/', True),
    # Anchored without special characters: equality.
    (r'"abc" matches /^abc$/', True),
    (r'"abcd" matches /^abc$/', False),
    # Every other anchored pattern is compiled and matched whole.
    ('"abc" matches /^[a-z]+$/', True),
    ('"abC" matches /^[a-z]+$/', False),
    ('"abc" matches /^a.c$/', True),
    ('"aa" matches /^a{2}$/', True),
    ('"a$b" matches /^a$b$/', False),
    (r'"١٢" matches /^\d{2}$/', True),
    # Unanchored without special characters: equality. "{" is special: a
    # counted repetition is compiled.
    ('"abc" matches "abc"', True),
    ('"aa" matches /a{2}/', True),
    ('"a{2}" matches /a{2}/', False),
    ('"a{2}" matches /a\\{2}/', True),
    ('"aa" matches "a{2}"', True),
    ('"ab" matches "^a"', False),
    ('"" matches ""', True),
    ('"x" matches null', False),
    # Compiled: Unicode classes, whole text, leftmost-first.
    (r'"١٢" matches /\d+/', True),
    ('"aa" matches /a+/', True),
    ('"aab" matches /a+/', False),
    ('"ab" matches /a|ab/', False),
    ('"ab" matches /ab|a/', True),
    (r'"é" matches /\w/', True),
    ('"ABC" matches /(?i)abc/', True),
    ('"a b" matches /(?x) a \\s b /', True),
    ('"aaa" matches /(?U)a+/', False),
    ('"x\\ny" matches /x.y/', False),
    ('"x\\ny" matches /(?s)x.y/', True),
    ('"ab" matches /(?P<first>a)(?<second>b)/', True),
    ('null matches /x/', False),
    ('12 matches /\\d+/', True),
    ('"abc" matches "/abc/"', True),
]


@pytest.mark.parametrize("script, expected", MATCHES)
def test_matches(strict, script, expected):
    check(strict, script, None, expected)


# The built-ins that search with a pattern compile anchored and counted
# patterns as `matches` now does.
SEARCHES = [
    (r'"a1 b22" scan /[a-z]\d{1,2}/', [["a1"], ["b22"]]),
    ('"aa-bbb" splitBy /-{1}/', ["aa", "bbb"]),
    ('"aab" contains /^a{2}/', True),
    ('"baab" contains /^a{2}/', False),
    ('"baab" find /a{2}/', [[1, 3]]),
    ('"aab" replace /^a{2}/ with "x"', "xb"),
    ('"aab" match /^(a{2})(b)$/', ["aab", "aa", "b"]),
]


@pytest.mark.parametrize("script, expected", SEARCHES)
def test_searches_with_anchored_and_counted_patterns(strict, script, expected):
    check(strict, script, None, expected)


REPLACE = [
    ('"a.b.c" replace "." with "-"', "-----"),
    ('"a/b" replace "/" with "-"', "a-b"),
    ('"aXbXc" replace "X" with ""', "abc"),
    ('"John Smith" replace /(\\w+) (\\w+)/ with "$2, $1"', "Smith, John"),
    ('"John Smith" replace /(\\w+) (\\w+)/ with "$1a|"', "|"),
    ('"John Smith" replace /(\\w+) (\\w+)/ with "${1}a"', "Johna"),
    ('"John Smith" replace /(?<first>\\w+) (\\w+)/ with "${first}-$first"', "John-John"),
    ('"ab" replace /(a)(x)?/ with "[$2]"', "[]b"),
    ('"ab" replace /a/ with "$$"', "$b"),
    ('"ab" replace /a/ with "$"', "$b"),
    ('"ab" replace /a/ with "${}"', "${}b"),
    ('"ab" replace /a/ with "$9"', "b"),
    # Empty matches: one before every character and one at the end; none
    # right where the previous match ended.
    ('"ab" replace "//" with "-"', "-a-b-"),
    ('"ab" replace /x*/ with "-"', "-a-b-"),
    ('"aaa" replace /a*/ with "-"', "-"),
    ('"baaac" replace /a*/ with "-"', "-b-c-"),
    ('"héllo" replace /l/ with "L"', "héLLo"),
    ('null replace /a/ with "b"', None),
    ('"abc" replace null with "b"', "abc"),
    ('"abc" replace "" with "b"', "abc"),
    ('"abc" replace /b/ with null', "ac"),
    ('replace("a.b", ".") with "!"', "!!!"),
    ('replace("a-b", "-") with "+"', "a+b"),
]


@pytest.mark.parametrize("script, expected", REPLACE)
def test_replace(strict, script, expected):
    check(strict, script, None, expected)


ERRORS = [
    ('"a" matches /^(a$/', unsupported("regex pattern /^(a$/: missing closing parenthesis")),
    ('"ab" matches /^a(?=b)b$/', unsupported("regex pattern /^a(?=b)b$/: look-around is not supported")),
    ('"aa" matches /(a)\\1/', unsupported("regex pattern /(a)\\1/: back-references are not supported")),
    ('"ab" matches /a(?=b)/', unsupported("regex pattern /a(?=b)/: look-around is not supported")),
    ('"ab" matches /(?<!x)ab/', unsupported("regex pattern /(?<!x)ab/: look-around is not supported")),
    ('"ab" replace /(?P<x>a)(?P=x)/ with "y"',
     unsupported("regex pattern /(?P<x>a)(?P=x)/: back-references are not supported")),
    ('"ab" replace /\\k<x>/ with "y"', unsupported("regex pattern /\\k<x>/: back-references are not supported")),
    # Inside a class the characters of a look-around are plain.
    ('"(=)" matches /[(?=)]+/', True),
    ('"a(" matches /a(/', unsupported("regex pattern /a(/: missing closing parenthesis")),
    ('"a" replace /a)/ with "b"', unsupported("regex pattern /a)/: unmatched closing parenthesis")),
]


@pytest.mark.parametrize("script, expected", ERRORS)
def test_regex_errors(strict, script, expected):
    check(strict, script, None, expected)


RUNAWAY = [
    '"' + "a" * 40 + '!" replace /(\\w+)+\\d/ with "x"',
    '"' + "a" * 40 + '!" matches /(a|a)+\\d/',
    '"' + "a" * 40 + '!" matches /^(a+)+$/',
    '"' + "ab" * 30 + '!" replace /(a|b|ab)*\\d/ with "x"',
]


@pytest.mark.parametrize("script", RUNAWAY)
def test_runaway_patterns_end_quickly_with_an_error(strict, script):
    started = time.monotonic()
    check(strict, script, None, unsupported_pattern_limit(script))
    assert time.monotonic() - started < 20  # a hang guard: the step limit ends it in well under a second


def unsupported_pattern_limit(script):
    pattern = script[script.index("/") + 1 : script.rindex("/")]
    return unsupported(f"regex pattern /{pattern}/: match limit exceeded")


def test_work_at_every_start_position_is_bounded_as_a_whole(strict):
    # Each start position alone stays within the engine's step limit; together
    # they would take hours on this text.
    started = time.monotonic()
    check(
        strict,
        "payload replace /((a)|b)*\\d/ with 'x'",
        "ab" * 200000,
        unsupported("regex pattern /((a)|b)*\\d/: match time limit exceeded"),
    )
    assert time.monotonic() - started < 30  # a hang guard; the time bound itself is a few seconds


def test_long_texts_are_replaced_whole(strict):
    # Many ordinary matches in a long text stay within the match time bound,
    # however busy the machine.
    check(strict, "payload replace /q/ with 'x'", "ab" * 1000000, "ab" * 1000000)
    check(strict, "payload replace /b/ with 'xy'", "ab" * 1000000, "axy" * 1000000)


TOO_LARGE_REPLACEMENTS = [
    # Plain, regex and template replacements stop at the bound on a built text
    # (they asked for gigabytes). Few matches, so that the match time bound of
    # a slow build is never the one reached.
    ("payload replace 'a' with vars.r", "a" * 1000),
    ("payload replace /a/ with vars.r", "a" * 1000),
    ("payload replace /(a+)/ with vars.t", "a" * 1000000),
    ("replace(payload, /(a+)/) with vars.t", "a" * 1000000),
]


@pytest.mark.parametrize("script, payload", TOO_LARGE_REPLACEMENTS)
def test_replacements_past_the_text_bound_are_refused(strict, script, payload):
    variables = {"r": "b" * 300000, "t": "$1" * 300}
    check(strict, script, payload, unsupported("replace result exceeds 268435456 bytes"),
          vars=variables)


# A run compiles a pattern once and hands the same compiled code to every
# later use: each use still gets its own matches, groups and errors.
REUSED_PATTERNS = [
    # Groups that take part or not, item by item.
    ('payload map ($ scan /(\\d)(x)?/)', ["1x2", "3", "", "4x"],
     [[["1x", "1", "x"], ["2", "2", None]], [["3", "3", None]], [], [["4x", "4", "x"]]]),
    # A use inside a lambda over the matches of the same pattern.
    ('("a1 b22" scan /[a-z](\\d+)/) map ((m) -> (m[0] scan /[a-z](\\d+)/)[0][1] ++ '
     '(m[0] replace /[a-z](\\d+)/ with "$1$1"))', None, ["111", "222222"]),
    # One text as a literal and as a pattern string, by every built-in.
    ('["aab" replace /a+/ with "x", "aab" replace "a+" with "y", "aab" matches "a+b", '
     '"xaabyab" splitBy /a+/, "aab" contains /a+/, "xaab" find /a+/, "aab" match /(a+)b/]', None,
     ["xb", "yb", True, ["x", "by", "b"], True, [[1, 3]], ["aab", "aa"]]),
    # A refused pattern is refused at every use; a good one after it works.
    ('[try(() -> "a" matches /(a/).success, try(() -> "a" matches /(a/).success, '
     '"(a" matches /\\(a/]', None, [False, False, True]),
]


@pytest.mark.parametrize("script, payload, expected", REUSED_PATTERNS)
def test_patterns_reused_within_a_run(strict, script, payload, expected):
    check(strict, script, payload, expected)


def test_more_patterns_than_a_run_keeps_compiled(strict):
    numbers = list(range(1, 151)) * 2
    expected = [re.fullmatch(f"a{i}{{2}}", f"a{i}{i}") is not None for i in numbers]
    check(strict, 'payload map ((i) -> ("a" ++ i ++ i) matches ("a" ++ i ++ "{2}"))', numbers, expected)


def test_a_pattern_used_before_keeps_its_match_limit(strict):
    check(strict, '["a1" matches /(a|a)+\\d/, payload matches /(a|a)+\\d/]', "a" * 40 + "!",
          unsupported("regex pattern /(a|a)+\\d/: match limit exceeded"))


# The texts of a match are kept together or apart by their size: a group
# kept alone, past its match and its neighbours, reads as matched, on both
# sides of that size and in texts with multibyte characters.
@pytest.mark.parametrize("word", ["ab", "é" * 300, "x" * 1020, "y" * 1030, "zé" * 2000])
def test_group_texts_outlive_their_match(strict, word):
    texts = [f"{word}1 {word}-2 q3 {word}", "no digits here", ""]
    pattern = r"(\w)(\w*?)(\d)?(-)?(\d)?"
    expected = [[m.group(2), m.group(5), m.group(0)[:3]]
                for t in texts for m in re.finditer(pattern, t)]
    check(strict, f'payload flatMap ((t) -> (t scan /{pattern}/) map [$[2], $[5], $[0][0 to 2]])',
          texts, expected)


# A pattern that can match only where the text starts is not searched for
# again further on; patterns that read alike but can match later still are.
LEADING_ANCHORS = [r"^\d+", r"^(\w)(\w)?", r"^a|b", r"(?m)^\w", r"^", r"^x*", r"^(?:a|b)c"]
ANCHOR_TEXTS = ["12ab34", "ab\ncd", "bab", "", "x\nxx", "acbc"]


@pytest.mark.parametrize("pattern", LEADING_ANCHORS)
def test_patterns_led_by_an_anchor(strict, pattern):
    scans = [[[m.group(0), *m.groups()] for m in re.finditer(pattern, t)] for t in ANCHOR_TEXTS]
    counts = [len(s) for s in scans]
    check(strict, f'payload map ((t) -> t scan /{pattern}/)', ANCHOR_TEXTS, scans)
    for k in (0, 1):
        picked = [s[k] if len(s) > k else None for s in scans]
        check(strict, f'payload map ((t) -> (t scan /{pattern}/)[{k}])', ANCHOR_TEXTS, picked)
    check(strict, f'payload map ((t) -> sizeOf(t find /{pattern}/))', ANCHOR_TEXTS, counts)


# A pattern that is one class, possibly repeated, searches a short ASCII text
# without the engine. Each case is checked against the same pattern with its
# class written in a group, which the engine always searches.
CLASS_PATTERNS = [
    (r"\s", "+"), (r"\d", "{3}"), (r"\d", "*"), (r"\w", "?"), (r"\S", "{2,}"), (r"\W", "+"),
    (r"\D", "{1,2}"), (".", "+"), (".", "{2}"), (",", ""), (r"\.", "+"), (r"\t", ""),
    ("[^0-9]", ""), ("[^0-9]", "+"), ("[a-c]", "{2}"), (r"[\w.-]", "+"), (r"[^\s]", "+"),
    ("[]a]", "+"), ("[^]a]", ""), ("[a-]", "+"), ("[-a]", ""), ("[!-.]", "+"), (r"[\\\]]", ""),
    ("[x^$.]", "+"),
    # Forms the search leaves to the engine: lazy and possessive repeats, a
    # class escape beside a hyphen, POSIX names.
    (r"\d", "+?"), (r"\s", "*?"), (r"\d", "++"), (r"[\d-]", "+"), ("[[:alpha:]]", "+"),
]
CLASS_SUBJECTS = [
    "", "  john   smith ", "(555) 123-4567", "a1b22c333", "x\ny\n", "a,b,,c.", "]a]^a-b",
    "tab\there", "a\x0bb\x0c\x1fc\r", "no-digits", "١٢3 45",
]


@pytest.mark.parametrize("atom, repeat", CLASS_PATTERNS)
def test_class_patterns_search_as_the_engine_does(strict, atom, repeat):
    for form in ["s scan /{}/", 's replace /{}/ with "<$0>"', 's replace /{}/ with ""',
                 's replace /{}/ with "-"', "s splitBy /{}/", "s matches /{}/",
                 "sizeOf(s find /{}/)", "(s scan /{}/)[1]"]:
        direct = form.format(atom + repeat)
        engine = form.format("(?:" + atom + ")" + repeat)
        for subject in CLASS_SUBJECTS + ["ab 12" * 2000]:
            script = f"%dw 2.0\n---\npayload map (s) -> {direct}"
            twin = f"%dw 2.0\n---\npayload map (s) -> {engine}"
            assert strict.execute(script, [subject]) == strict.execute(twin, [subject]), (script, subject)


@pytest.mark.parametrize("script, expected", [
    (r'"(555) 123-4567" scan /\d{3}/', [["555"], ["123"], ["456"]]),
    (r'"  a  b" splitBy /\s+/', ["", "a", "b"]),
    ('"a\\nb" replace /./ with "x"', "x\nx"),
    ('"a\\nb" replace /[^a]/ with "x"', "axx"),
    # The Unicode classes: a text beyond ASCII is searched by the engine.
    (r'"١٢3 45" scan /\d+/', [["١٢3"], ["45"]]),
    (r'"é b" scan /\w+/', [["é"], ["b"]]),
])
def test_class_patterns(strict, script, expected):
    check(strict, script, None, expected)


# Log lines counted per hour: the first match of each line, the lines that
# have none dropped, grouped by a key joined from two groups. Each step is
# written once as the compiled roads take it and once wrapped so that no
# plan, shortcut or taken-over array serves it.
def test_log_lines_counted_per_hour(strict):
    levels = ["INFO", "WARN", "ERROR"]
    lines = [f"2024-03-{1 + i // 40:02d}T{i * 7 % 24:02d}:{i % 60:02d}:05Z {levels[i % 3]} x={i}"
             if i % 9 else ("-- rotated --" if i % 2 else f"2024-03-01T1{i % 10}:00Z short")
             for i in range(400)]
    pattern = r"^(\d{4}-\d{2}-\d{2})T(\d{2}):\d{2}:\d{2}Z (\w+)"
    expected = {}
    for line in lines:
        m = re.search(pattern, line)
        if m:
            key = m[1] + " " + m[2]
            expected[key] = expected.get(key, 0) + 1
    steps = [f"(l scan /{pattern}/)[0]", "$ != null", '$[1] ++ " " ++ $[2]']
    planned = ("%dw 2.0\n---\n(lines(payload) map (l) -> {0}) filter ({1}) groupBy ({2}) "
               "mapObject (v, k) -> {{(k): sizeOf(v)}}")
    # The twin's arrays are held by names, so no built-in takes them over.
    twin = ("%dw 2.0\nvar ls = lines(payload) map (l) -> [{0}][0]\nvar kept = ls filter [{1}][0]\n"
            "var groups = kept groupBy [{2}][0]\n---\ngroups mapObject (v, k) -> {{(k): sizeOf(v)}}")
    text = "\n".join(lines)
    assert strict.execute(planned.format(*steps), text) == expected
    assert strict.execute(twin.format(*steps), text) == expected
