"""Dates, times and periods that one run makes again and again: each is the
value made on its own, whatever the run made before it, on every road a
caller sees (Python objects, written text, the run's bound)."""

import datetime

import pytest

from evaluation import smallest_cap

DATES = "%dw 2.0\nimport * from dw::core::Dates\n---\n"
JSON_DATES = "%dw 2.0\nimport * from dw::core::Dates\noutput application/json\n---\n"
START = datetime.date(2020, 1, 1)
MIDNIGHT = datetime.datetime(2020, 1, 1)


def month_start(day):
    return day.replace(day=1)


def month_end(day):
    following = datetime.date(day.year + day.month // 12, day.month % 12 + 1, 1)
    return following - datetime.timedelta(days=1)


def week_start(moment):
    day = moment.date()
    return datetime.datetime.combine(day - datetime.timedelta(days=(day.weekday() + 1) % 7),
                                     datetime.time())


# More distinct values than a run keeps, each met more than once, so kept
# values are found, replaced by others and made again.
COUNT = 3000

REPEATED = [
    ("(0 to %d) map atBeginningOfMonth(|2020-01-01| + days($ mod 1500))",
     lambda i: month_start(START + datetime.timedelta(days=i % 1500))),
    ("(0 to %d) map (atBeginningOfMonth(|2020-01-01| + days($ mod 1500)) + |P1M| - |P1D|)",
     lambda i: month_end(START + datetime.timedelta(days=i % 1500))),
    ("(0 to %d) map atBeginningOfWeek(|2020-01-01T00:00:00| + hours(($ mod 1700) * 13))",
     lambda i: week_start(MIDNIGHT + datetime.timedelta(hours=(i % 1700) * 13))),
    ("(0 to %d) map (|2020-01-01T00:00:00| + minutes(($ mod 2000) * 7))",
     lambda i: MIDNIGHT + datetime.timedelta(minutes=(i % 2000) * 7)),
    ("(0 to %d) map (|10:00:00| + seconds($ mod 1100))",
     lambda i: (datetime.datetime.combine(START, datetime.time(10))
                + datetime.timedelta(seconds=i % 1100)).time()),
    # Durations of every length up to 2000 minutes, counted back out.
    ("(0 to %d) map (((|2020-01-01T00:00:00| + minutes($ mod 2000)) - |2020-01-01T00:00:00|)"
     " as Number {unit: \"minutes\"})",
     lambda i: i % 2000),
]


@pytest.mark.parametrize("script, expected", REPEATED, ids=[s for s, _ in REPEATED])
def test_values_made_again_are_the_values_made_alone(strict, script, expected):
    got = strict.execute(DATES + script % (COUNT - 1), None)
    assert got == [expected(i) for i in range(COUNT)]


# Values alike in part: the same text of another kind, a zone or none,
# a period and a duration of one length, zero of either kind.
MIXED = [
    ("(0 to 5) map ((i) -> [|P1D| + |P0D|, |PT24H| + |PT0S|, |P1D|, |PT0S|, |P0D|][i mod 5])",
     ["P1D", "PT24H", "P1D", "PT0S", "P0D", "P1D"]),
    ("(0 to 3) map ((i) -> [|2020-01-01T00:00:00Z|, |2020-01-01T00:00:00+02:00|,"
     " |2020-01-01T00:00:00|][i mod 3] + hours(1))",
     ["2020-01-01T01:00:00Z", "2020-01-01T01:00:00+02:00", "2020-01-01T01:00:00",
      "2020-01-01T01:00:00Z"]),
    ("(0 to 3) map ((i) -> [atBeginningOfDay(|2020-01-01T10:00:00|),"
     " atBeginningOfDay(|2020-01-01|)][i mod 2])",
     ["2020-01-01T00:00:00", "2020-01-01", "2020-01-01T00:00:00", "2020-01-01"]),
]


@pytest.mark.parametrize("script, expected", MIXED, ids=[s for s, _ in MIXED])
def test_values_alike_in_part_stay_apart(strict, script, expected):
    assert strict.execute(JSON_DATES + script, None) == (
        "[" + ",".join(f'"{text}"' for text in expected) + "]")


def test_a_repeated_date_reads_as_one_made_once(strict):
    # Type, comparison, ordering, a member, a format and keys, each on a
    # value the run made before and on one made once.
    script = DATES + """do {
  var ds = (1 to 4) map atBeginningOfMonth(|2021-05-09T10:30:00|)
  var once = atBeginningOfMonth(|2021-05-09T10:30:00|)
  ---
  [typeOf(ds[3]), ds[0] == ds[3], ds[3] == once, ds[2] > |2021-04-30T00:00:00|,
   ds[3].month, ds[1] as String {format: "yyyy/MM/dd"},
   keysOf(ds groupBy ($ as String {format: "MM"})), sizeOf(ds distinctBy $)]
}"""
    assert strict.execute(script, None) == [
        "LocalDateTime", True, True, True, 5, "2021/05/01", ["05"], 1]


def test_repeats_count_toward_the_bound_as_distinct_values_do():
    # The run's bound counts what it builds, whether or not a value equal
    # to one already made is shared.
    repeated = DATES + "(0 to 299) map atBeginningOfMonth(|2020-01-15| + days($ mod 3))"
    distinct = DATES + "(0 to 299) map atBeginningOfMonth(|2020-01-15| + days($ * 40))"
    assert smallest_cap(repeated) == smallest_cap(distinct)


# Folds whose accumulator starts as a value the run makes again: a fold that
# builds on it in place would change the value made next.
FOLDS = [
    ("atBeginningOfMonth(|2021-05-09|)", '"x"', "2021-05-01xx", datetime.date(2021, 5, 1)),
    ("atBeginningOfMonth(|2021-05-09|)", "{a: x}", '2021-05-01{"a":1}{"a":2}',
     datetime.date(2021, 5, 1)),
    ("|P1D| + |P0D|", "{a: x}", 'P1D{"a":1}{"a":2}', "P1D"),
]


@pytest.mark.parametrize("start, added, folded, made_again", FOLDS, ids=[f[0] + " ++ " + f[1] for f in FOLDS])
def test_a_fold_leaves_the_value_it_started_from(strict, start, added, folded, made_again):
    script = DATES + f"""do {{
  var folds = (1 to 3) map ((i) -> ((1 to 2) reduce ((x, acc = {start}) -> acc ++ {added})))
  ---
  [folds, {start}]
}}"""
    assert strict.execute(script, None) == [[folded, folded, folded], made_again]
