"""The regex forms of contains and find, and scan and match, in call and
infix form: group texts, groups that took no part, character positions,
non-overlapping walks and pattern errors."""

import pytest

from evaluation import check, unsupported

UNCLOSED = unsupported("regex pattern /(/: missing closing parenthesis")

CASES = [
    # contains: only a slash-delimited text is a pattern.
    ('"abc" contains /^a/', None, True),
    ('"abc" contains /^b/', None, False),
    ('contains("abc", "/b/")', None, True),
    ('"a/b" contains "/"', None, True),
    ('"abc" contains /(/', None, UNCLOSED),
    # find: [start, end] in characters, end exclusive.
    ('find("a1b22", /\\d+/)', None, [[1, 2], [3, 5]]),
    ('find("héé1é2", /\\d/)', None, [[3, 4], [5, 6]]),
    ('find("ab", /z/)', None, []),
    ('find("aaa", /a*/)', None, [[0, 3]]),
    ('find("ab", "/")', None, []),
    ('find("x", /(/)', None, UNCLOSED),
    # scan: every match with its groups.
    ('scan("a1b2", /([a-z])(\\d)/)', None, [["a1", "a", "1"], ["b2", "b", "2"]]),
    ('"a1b2" scan /([a-z])(\\d)/', None, [["a1", "a", "1"], ["b2", "b", "2"]]),
    ('scan("ab", /(x)?(b)/)', None, [["b", None, "b"]]),
    ('scan("a.b", ".")', None, [["a"], ["."], ["b"]]),
    ('scan("abc", "")', None, [[""], [""], [""], [""]]),
    ("scan(12345, /\\d\\d/)", None, [["12"], ["34"]]),
    ('scan(payload, /é+/)', "xééyé", [["éé"], ["é"]]),
    ('scan(null, "a")', None, []),
    ('scan("a", null)', None, []),
    ('scan("x", "/(/")', None, UNCLOSED),
    ('scan("x", "(")', None, UNCLOSED),
    # Walks: groups past the first few, non-ASCII subjects searched again
    # after their first match, and more patterns per item than the run finds
    # by comparing texts.
    ('"abcdefgh" scan /(a)(b)(c)(d)(e)(f)(g)(h)?/', None,
     [["abcdefgh", "a", "b", "c", "d", "e", "f", "g", "h"]]),
    ('"abcdefg" replace /(a)(b)(c)(d)(e)(f)(g)/ with "$7$6$1"', None, "gfa"),
    ('"abcdefgz" match /(a)(b)(c)(d)(e)(f)(g)(h)?(z)/', None,
     ["abcdefgz", "a", "b", "c", "d", "e", "f", "g", None, "z"]),
    ("scan(payload, /\\d/)", "é1é2ü3", [["1"], ["2"], ["3"]]),
    ('payload replace /\\d/ with "#"', "é1é2ü3", "é#é#ü#"),
    ("payload splitBy /\\d/", "é1é2ü3", ["é", "é", "ü", ""]),
    ('(1 to 2) flatMap (i) -> [("a" ++ i) scan /\\d/, "a1" scan /a/, "b" scan /b/, "c" scan /c/, '
     '"d" scan /d/, ("x" ++ i) replace /x/ with "y"]', None,
     [[["1"]], [["a"]], [["b"]], [["c"]], [["d"]], "y1", [["2"]], [["a"]], [["b"]], [["c"]], [["d"]],
      "y2"]),
    # match: the first match only.
    ('match("ab", /(x)?b/)', None, ["b", None]),
    ('"ab" match /(x)?b/', None, ["b", None]),
    ('match("k1 k2", /k(\\d)/)', None, ["k1", "1"]),
    ('match("ab", /z/)', None, []),
    ('match("ab", "b")', None, ["b"]),
    ('match(null, /a/)', None, []),
    ('match("ab", /[/)', None, unsupported("regex pattern /[/: missing terminating ] for character class")),
    # A runaway pattern ends with an error instead of hanging.
    ('scan(payload, "(x+x+)+y")', "x" * 60 + "zy", unsupported("regex pattern /(x+x+)+y/: match limit exceeded")),
    ('contains(payload, "/(x+x+)+y/")', "x" * 60 + "zy", unsupported("regex pattern /(x+x+)+y/: match limit exceeded")),
    ('find(payload, "/(x+x+)+y/")', "x" * 60 + "zy", unsupported("regex pattern /(x+x+)+y/: match limit exceeded")),
    ('match(payload, "(a|aa)+c")', "a" * 60 + "bc", unsupported("regex pattern /(a|aa)+c/: match limit exceeded")),
]


@pytest.mark.parametrize("script, payload, expected", CASES)
def test_regex_builtins(strict, script, payload, expected):
    check(strict, script, payload, expected)


# A "/" right after an infix word opens a regex literal, so its "+", "*" or
# "/" are never read as operators; a "/" after an operand still divides.
AFTER_INFIX_WORDS = [
    ('"a  b" splitBy /\\s+/', None, ["a", "b"]),
    ('"a+b" splitBy /\\+/', None, ["a", "b"]),
    ('"abbb" contains /b+/', None, True),
    ('"a  b" find /\\s+/', None, [[1, 3]]),
    ('"a1b22" scan /\\d+/', None, [["1"], ["22"]]),
    ('"x12" matches /[a-z]+\\d*/', None, True),
    ('"a--b" replace /-+/ with "+"', None, "a+b"),
    ('"k1 k2" match /k(\\d)+/', None, ["k1", "1"]),
    ('payload splitBy /,\\s*/', "a, b,c", ["a", "b", "c"]),
    ('"a b" splitBy /\\s+/ map upper($)', None, ["A", "B"]),
    ('("a b" splitBy /\\s+/) ++ ["c"]', None, ["a", "b", "c"]),
    # Object entries are cut by the same rule: the "," inside the regex is no separator.
    ('{a: "x,y" splitBy /,/, b: 1}', None, {"a": ["x", "y"], "b": 1}),
    ('{a: 6 / 2, b: "x,y" splitBy /,/}', None, {"a": 3, "b": ["x", "y"]}),
    # "//" and "/*" inside such a literal are no comments.
    ('"a/b" splitBy /\\//', None, ["a", "b"]),
    ('"ab" contains /a\\/*b/', None, True),
    ("%dw 2.0\n---\n\"a/b\" splitBy /\\// // a comment", None, ["a", "b"]),
    ("fun f(s) = s splitBy /'/\n---\nf(\"a'b\")", None, ["a", "b"]),
    # Division is untouched, also by a variable named like an infix word.
    ("do { var first = 8 --- first / 2 / 2 }", None, 2),
    ("[4, 6] map ($ / 2)", None, [2, 3]),
    ("10 / 2 + 1", None, 6),
    ("payload.to / 2", {"to": 8}, 4),
]


@pytest.mark.parametrize("script, payload, expected", AFTER_INFIX_WORDS)
def test_regex_literal_after_an_infix_word(strict, script, payload, expected):
    check(strict, script, payload, expected)
