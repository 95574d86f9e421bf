"""Periods and durations through execute(): literals, their members and
ISO texts, arithmetic between periods, and the period built-ins."""

import datetime
import json

import pytest

from conftest import UNSUPPORTED_PREFIX
from evaluation import period_result

JSON_OUTPUT = "output application/json\n---\n"


def fields(runtime, expression):
    return period_result(runtime, expression)


def period(years=0, months=0, days=0, hours=0, minutes=0, seconds=0, *, text):
    return {"years": years, "months": months, "days": days, "hours": hours, "minutes": minutes,
            "seconds": seconds, "text": text}


def rendered(runtime, expression, payload=None):
    return runtime.execute(JSON_OUTPUT + expression, payload)


def raw_error(runtime, expression):
    record = runtime.execute('{"success": false} orElseTry ' + expression, None)
    assert record["success"] is False, record
    return record["error"]["message"]


LITERALS = [
    ("|P1Y2M3D|", period(1, 2, 3, text="P1Y2M3D")),
    ("|P0Y0M0D|", period(text="P0D")),
    ("|PT1H30M|", period(hours=1, minutes=30, text="PT1H30M")),
    ("|P1DT12H|", period(days=1, hours=12, text="PT36H")),
    ("|P1Y2MT1H|", period(1, 2, hours=1, text="P1Y2MT1H")),
    ("|P1Y2M3DT1H|", period(1, 2, 3, 1, text="P1Y2MT73H")),
    ("|P-1YT-1H|", period(-1, hours=-1, text="P-1YT-1H")),
    ("|P1YT0S|", period(1, text="P1Y")),
    ("|P2M1Y|", period(1, 2, text="P1Y2M")),
    ("|P-1D|", period(days=-1, text="P-1D")),
    ("|P1.5D|", period(days=1.5, text="P1.5D")),
    ("|P1W|", period(text="P0D")),
    ("|PT|", period(text="P0D")),
    ("|PT-90M|", period(minutes=-90, text="PT-1H-30M")),
    ("|PT3725.5S|", period(seconds=3725.5, text="PT1H2M5.5S")),
    ("|PT0.000000000001S|", period(seconds=1e-12, text="PT0.000000000001S")),
]


@pytest.mark.parametrize("literal, expected", LITERALS)
def test_period_literals(strict, literal, expected):
    assert fields(strict, literal) == expected


# A duration that carries calendar fields keeps them in its text, its
# arithmetic and its members.
MIXED_PERIOD = [
    ('"P1Y2MT1H" as Period', "P1Y2MT1H"),
    ("|P1Y2MT1H| as String", "P1Y2MT1H"),
    # A period shows its members, never its own fields.
    ("|P1Y2MT1H|.text", None),
    ("[|P1Y2MT1H|.years, |P1Y2MT1H|.months, |P1Y2MT1H|.hours]", [1, 2, 1]),
    ("|P1Y2MT1H| as Number {unit: \"months\"}", 14),
    ("|P1Y2MT1H| as Number {unit: \"hours\"}", 1),
    ("|P1Y2MT1H| + |PT1H|", "P1Y2MT2H"),
    ("|P1Y2MT1H| - |P1Y2MT1H|", "PT0S"),
    ("|2020-01-31| + |P1Y2MT1H|", "2021-03-31"),
    ("|2020-01-31T10:00| + |P1Y2MT1H|", "2021-03-31T11:00:00"),
    ("|2020-01-31T10:00| - |P1Y2MT1H|", "2018-11-30T09:00:00"),
    ("|10:00| + |P1Y2MT1H|", "11:00:00"),
]


@pytest.mark.parametrize("expression, expected", MIXED_PERIOD)
def test_durations_keep_their_calendar_fields(strict, expression, expected):
    assert json.loads(rendered(strict, expression)) == expected


def test_mixed_period_reaches_python_whole(strict):
    assert strict.execute("|P1Y2MT1H|", None) == "P1Y2MT1H"


@pytest.mark.parametrize("literal", ["|PD|", "|P1..5D|", "|Q1D|"])
def test_texts_that_are_no_periods_stay_strings(strict, literal):
    assert strict.execute(literal, None) == literal.strip("|")


def test_periods_reach_python_as_their_text(strict):
    assert strict.execute("|P1DT12H|", None) == "PT36H"


BUILT_INS = [
    ("days(2)", period(days=2, text="P2D")),
    ("days(1.5)", period(hours=36, text="PT36H")),
    ("days('3')", period(days=3, text="P3D")),
    ("years(1.7)", period(1, text="P1Y")),
    ("months(-14)", period(months=-14, text="P-14M")),
    ("hours(2)", period(hours=2, text="PT2H")),
    ("days(0)", period(text="P0D")),
    ("seconds(0)", period(text="PT0S")),
    ("minutes(-1)", period(minutes=-1, text="PT-1M")),
    ("seconds(0.30000000000000004)", period(seconds=0.30000000000000004, text="PT0.3S")),
    ("years(1e300)", period(9223372036854775807, text="P9223372036854775807Y")),
    ("period({})", period(text="P0D")),
    ("duration({})", period(text="PT0S")),
    ("period(5)", period(text="P0D")),
    ("period({days: 1.5, hours: 3})", period(days=1.5, text="P1.5D")),
    ("duration({days: 1.5})", period(days=1.5, text="PT36H")),
    ("period({years: 1.9, months: '2', days: 3})", period(1, 2, 3, text="P1Y2M3D")),
    ("duration({hours: 1, minutes: 90, seconds: 0.5, years: 4})",
     period(hours=1, minutes=90, seconds=0.5, text="PT2H30M0.5S")),
]


@pytest.mark.parametrize("expression, expected", BUILT_INS)
def test_period_built_ins(strict, expression, expected):
    assert fields(strict, expression) == expected


@pytest.mark.parametrize(
    "expression, message",
    [
        ('days("x")', "cannot coerce string 'x' to Number"),
        ("hours([1])", "expected numeric value, got Array [Number(1)]"),
        ("period({months: 'x', years: 'y'})", "cannot coerce string 'y' to Number"),
        ("duration({seconds: null, days: 'd'})", "cannot coerce string 'd' to Number"),
    ],
)
def test_period_built_in_errors(strict, expression, message):
    assert raw_error(strict, expression) == UNSUPPORTED_PREFIX + message


def test_marker_fields_are_read_back_leniently(strict):
    # A non-integer years text reads 0; a missing dateBased reads time-based.
    assert fields(strict, '{"__lorvex_period": 1, "years": 1.0, "months": 3, "dateBased": true} + |P1Y|')["text"] == "P1Y3M"
    assert fields(strict, '{"__lorvex_period": 1, "days": "2"} + |P1D|')["text"] == "P1D"
    assert fields(strict, '{"__lorvex_period": false} + |PT1S|')["text"] == "PT1S"


# A period the engine makes is read field by field where it lies; the same
# fields in another order (a payload's) are found by their keys. Both must
# give every operation the same answer.
MADE_AND_LAID_OUT = [
    ("|2020-03-01T10:00:00| - |2020-01-30T08:29:59.5|",
     {"dateBased": False, "seconds": 0.5, "minutes": 30, "hours": 1, "days": 31, "__lorvex_period": True}),
    ("|P1Y2M3D|", {"days": 3, "months": 2, "dateBased": True, "years": 1, "__lorvex_period": True}),
    ("|PT36H|", {"hours": 36, "__lorvex_period": True}),
    ("|P0D| - |PT0.25S|", {"seconds": -0.25, "__lorvex_period": True}),
]


@pytest.mark.parametrize("made, laid_out", MADE_AND_LAID_OUT)
@pytest.mark.parametrize(
    "use",
    [
        "p as Number {unit: 'seconds'}",
        "p as Number {unit: 'months'}",
        "p as String",
        "|2021-12-31T23:00:00| + p",
        "|2021-12-31| - p",
        "p + |PT1H|",
        "[p.years, p.months, p.days, p.hours, p.minutes, p.seconds]",
    ],
)
def test_periods_made_and_read_from_a_payload_agree(strict, made, laid_out, use):
    script = "%%dw 2.0\noutput application/json\nvar p = %s\n---\n%s"
    assert strict.execute(script % (made, use), None) == strict.execute(
        script % ("payload", use), json.dumps(laid_out), payload_format="json")


def test_period_sums_out_of_range_fail(strict):
    big = '{"__lorvex_period": true, "years": 9223372036854775807, "dateBased": true}'
    assert raw_error(strict, f"{big} + {big}") == UNSUPPORTED_PREFIX + "period out of range"
    huge = '{"__lorvex_period": true, "seconds": 1e308}'
    assert raw_error(strict, f"{huge} + {huge}") == UNSUPPORTED_PREFIX + "date, time or period field is not finite"


# ---- Adding periods field by field ---------------------------------------------

ADDENDS = ["|PT90M|", "|P1DT1H|", "duration({minutes: 90})", "|P1Y2M3D|", "|PT0.1S|", "|P1D|",
           "|PT-90M|", "days(1.5)", "|P1Y2MT1H|"]


@pytest.mark.parametrize("addend", ADDENDS)
@pytest.mark.parametrize("zero", ["|PT0S|", "|P0D|", "duration({})", "|PT0S| - |PT0S|"])
def test_adding_zero_changes_no_field(strict, addend, zero):
    alone = fields(strict, addend)
    for expression in [f"{addend} + {zero}", f"{zero} + {addend}", f"{addend} - {zero}"]:
        assert fields(strict, expression) == alone, expression
    assert strict.execute(f"({addend} + {zero}) == {addend}", None) is True
    compiled = strict.execute(f"[1, 2] map ((x) -> ({addend} + {zero}).minutes)", None)
    assert compiled == [alone["minutes"]] * 2


@pytest.mark.parametrize(
    "expression, expected",
    [
        ("duration({minutes: 90}) + |PT30M|", period(minutes=120, text="PT2H")),
        ("|PT1H| - |PT30M|", period(hours=1, minutes=-30, text="PT30M")),
        ("|PT0.1S| + |PT0.2S|", period(seconds=0.3, text="PT0.3S")),
        ("|P1Y| + |P2M|", period(1, 2, text="P1Y2M")),
        ("|P1D| + |PT1H|", period(days=1, hours=1, text="P1DT1H")),
        # A duration's day is 24 clock hours: joined to a calendar period it
        # stays hours rather than becoming a calendar day.
        ("|P1D| + duration({days: 1})", period(days=1, hours=24, text="P1DT24H")),
    ],
)
def test_periods_add_field_by_field(strict, expression, expected):
    assert fields(strict, expression) == expected


# ---- Durations equal and order by their length ----------------------------------

# Pairs a script writes differently that name one length, with the pairs of
# neighbours that must stay apart: a calendar period is no duration.
SAME_LENGTH = [("|PT60M|", "|PT1H|"), ("|PT90S|", "|PT1M30S|"), ("duration({days: 1})", "|PT24H|"),
               ("|P1DT1H|", "|PT25H|"), ("|PT0.50S|", "duration({seconds: 0.5})"),
               ("|PT90M| + |PT0S|", "|PT1H30M|")]
APART = [("|P1D|", "|PT24H|"), ("|P12M|", "|P1Y|"), ("|P0D|", "|PT0S|"), ("|PT1H|", '"PT1H"'),
         ("|PT1H|", "|PT2H|")]
EQUALITY_ROADS = [
    ("a == b", lambda same: same),
    ("a != b", lambda same: not same),
    ("[a] contains b", lambda same: same),
    ("[a, 1] indexOf b", lambda same: 0 if same else -1),
    ("sizeOf([a, b] distinctBy $)", lambda same: 1 if same else 2),
    ("sizeOf([a] -- [b])", lambda same: 0 if same else 1),
    ("sizeOf([a] -- [b, 1, 2, 3, 4, 5])", lambda same: 0 if same else 1),
    ("a match { case x if x == b -> true else -> false }", lambda same: same),
]


@pytest.mark.parametrize("a, b", SAME_LENGTH + APART)
@pytest.mark.parametrize("road, expected", EQUALITY_ROADS)
def test_durations_are_equal_on_every_road_by_their_length(strict, a, b, road, expected):
    script = f"do {{ var a = {a}\n var b = {b}\n --- {road} }}"
    answer = expected((a, b) in SAME_LENGTH)
    assert strict.execute(script, None) == answer
    assert strict.execute(f"do {{ var a = {a}\n var b = {b}\n --- [1, 2] map ((x) -> {road}) }}",
                          None) == [answer, answer]


def test_a_duration_literal_matches_a_case_of_its_length(strict):
    assert strict.execute('|PT60M| match { case |PT1H| -> "hour" else -> "other" }', None) == "hour"


# Lengths from Python's own timedelta; ordered from the shortest.
ORDERED = [("|PT-1H|", datetime.timedelta(hours=-1)), ("|PT0.5S|", datetime.timedelta(seconds=0.5)),
           ("|PT59M|", datetime.timedelta(minutes=59)), ("|PT1H|", datetime.timedelta(hours=1)),
           ("|PT9H|", datetime.timedelta(hours=9)), ("|PT10H|", datetime.timedelta(hours=10)),
           ("|P1DT1H|", datetime.timedelta(days=1, hours=1))]


@pytest.mark.parametrize("i, j", [(i, j) for i in range(len(ORDERED)) for j in range(len(ORDERED)) if i != j])
def test_durations_order_by_their_length_on_every_road(strict, i, j):
    (a, da), (b, db) = ORDERED[i], ORDERED[j]
    text = {a: rendered(strict, a), b: rendered(strict, b)}
    longer, shorter = (a, b) if da > db else (b, a)
    cases = [
        (f"{a} > {b}", da > db), (f"{a} < {b}", da < db), (f"{a} >= {b}", da >= db),
        (f"max([{a}, {b}])", json.loads(text[longer])), (f"min([{a}, {b}])", json.loads(text[shorter])),
        (f"[{a}, {b}] maxBy $", json.loads(text[longer])),
        (f"[{a}, {b}] orderBy $", [json.loads(text[shorter]), json.loads(text[longer])]),
        (f"([{{k: {a}}}, {{k: {b}}}] orderBy $.k) map $.k",
         [json.loads(text[shorter]), json.loads(text[longer])]),
    ]
    for script, expected in cases:
        assert json.loads(rendered(strict, script)) == expected, script
        assert json.loads(rendered(strict, f"[1] map ((x) -> {script})")) == [expected], script


@pytest.mark.parametrize(
    "script, expected",
    [
        # Periods with calendar fields keep the order of their texts.
        ("|P10D| > |P9D|", False),
        ("max([|P10D|, |P9D|])", "P9D"),
        ("[|P2M|, |P10D|, |PT1H|] orderBy $", ["P10D", "P2M", "PT1H"]),
    ],
)
def test_calendar_periods_keep_the_order_of_their_texts(strict, script, expected):
    assert json.loads(rendered(strict, script)) == expected


# Fields and counts past 64 bits stay exact, or the count names its overflow.
@pytest.mark.parametrize(
    "expression, expected",
    [
        ("duration({days: 1e20}).days", 10**20),
        ("period({days: -1e20}).days", -(10**20)),
        ("period({days: 1e20}) as String", "P1" + "0" * 20 + "D"),
        ('duration({days: 1e20}) as Number {unit: "nanoseconds"}', 10**20 * 86400 * 10**9),
        ('duration({days: 1e20}) as Number {unit: "days"}', 10**20),
        ('(|PT9000000000000000000S| + |PT1000000000000000000S|) as Number {unit: "seconds"}', 10**19),
        ('duration({days: 1e200}) as Number {unit: "nanoseconds"}', "period out of range"),
        ("|P9223372036854775807Y| + |P1Y|", "period out of range"),
    ],
)
def test_period_fields_and_counts_never_saturate(strict, expression, expected):
    if isinstance(expected, str) and expected.endswith("out of range"):
        assert raw_error(strict, expression) == UNSUPPORTED_PREFIX + expected
    else:
        assert json.loads(rendered(strict, expression)) == expected
        assert json.loads(rendered(strict, f"[1] map ((x) -> {expression})")) == [expected]


def _moved(day, years, months, days):
    # A date moved by whole months (its day clamped to the month's length), then by days.
    index = day.year * 12 + day.month - 1 + years * 12 + months
    year, month = divmod(index, 12)
    following = datetime.date(year + (month == 11), (month + 1) % 12 + 1, 1)
    last = (following - datetime.timedelta(days=1)).day
    return datetime.date(year, month + 1, min(day.day, last)) + datetime.timedelta(days=days)


def test_dates_moved_again_and_again_each_move_as_alone(strict):
    # A moved date is kept for the next date of the same text moved alike:
    # dates and periods taking turns in one run each give what the move gives.
    periods = [("|P1M|", 0, 1, 0), ("|P1D|", 0, 0, 1), ("|P-1M|", 0, -1, 0), ("|P1Y2M3D|", 1, 2, 3),
               ("|P0D|", 0, 0, 0), ("|P-13M|", 0, -13, 0),
               # A date moves by whole days: a clock part is left off.
               ("|PT36H|", 0, 0, 0), ("|P1DT12H|", 0, 0, 1)]
    days = [datetime.date(2019, 12, 31) + datetime.timedelta(days=29 * i) for i in range(60)]
    days += [datetime.date(2020, 2, 29), datetime.date(2021, 1, 31), datetime.date(2020, 1, 31)]
    moves = "[" + ", ".join(f"(d as Date) + {p}, (d as Date) - {p}" for p, *_ in periods) + "]"
    script = f"%dw 2.0\noutput application/json\n---\npayload map (d) -> {moves}"
    for payload in (days + days[::-1], [day.isoformat() for day in days]):
        written = json.loads(strict.execute(script, payload))
        for day, row in zip(payload, written):
            day = day if isinstance(day, datetime.date) else datetime.date.fromisoformat(day)
            expected = []
            for _, years, months, extra in periods:
                expected += [_moved(day, years, months, extra).isoformat(),
                             _moved(day, -years, -months, -extra).isoformat()]
            assert row == expected, day
