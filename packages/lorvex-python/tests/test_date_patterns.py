"""Date patterns read what they write: `as` with a format reads every
pattern `toString` writes ("y" and "u" alike) and nothing else, a text must
fit its pattern whole, a date value passes a format by, and a coercion to a
date or time type gives a value of that type or an error naming the text.
Python's datetime is the oracle for the written texts and the values read."""

import datetime

import pytest

from evaluation import check, unsupported

UTC = datetime.timezone.utc


def pattern_error(text, target, pattern):
    return unsupported(f"cannot coerce string '{text}' to {target} with format '{pattern}'")


def coercion_error(text, target):
    return unsupported(f"cannot coerce string '{text}' to {target}")


# ---- The texts of the examples ---------------------------------------------------------

READS = [
    ('"05-01-2020" as Date {format: "dd-MM-uuuu"}', "2020-01-05"),
    ('"05-01-2020" as Date {format: "dd-MM-yyyy"}', "2020-01-05"),
    ('"202001051015" as LocalDateTime {format: "yyyyMMddHHmm"}', "2020-01-05T10:15:00"),
    ('"202001051015" as LocalDateTime {format: "uuuuMMddHHmm"}', "2020-01-05T10:15:00"),
    ('"05-Jan-21" as Date {format: "dd-MMM-uu"}', "2021-01-05"),
    ('"05-Jan-21" as Date {format: "dd-MMM-yy"}', "2021-01-05"),
    ('"1/5/2020 3:04:05 PM" as LocalDateTime {format: "M/dd/yyyy h:mm:ss a"}', "2020-01-05T15:04:05"),
    ('"12/31/2020 12:30:00 AM" as LocalDateTime {format: "M/dd/yyyy h:mm:ss a"}', "2020-12-31T00:30:00"),
    ('"2020/01/05" as Date {format: "uuuu/MM/dd"}', "2020-01-05"),
    ('"2020/01/05" as Date {format: "yyyy/MM/dd"}', "2020-01-05"),
    ('"01/05/2020" as Date {format: "MM/dd/uuuu"}', "2020-01-05"),
    ('"2020-01-05" as Date {format: "yyyy-MM-dd"}', "2020-01-05"),
    ('"2020-01-05" as Date {format: "u-MM-dd"}', "2020-01-05"),
    # A date-time pattern gives a Date its date, a LocalTime its time.
    ('"01-05-2020 10:15:30" as Date {format: "MM-dd-yyyy HH:mm:ss"}', "2020-01-05"),
    ('"01-05-2020 10:15:30" as LocalTime {format: "MM-dd-yyyy HH:mm:ss"}', "10:15:30"),
    # A zoned type reads a pattern without zone as UTC, as a local value
    # coerced to it is.
    ('"202001051015" as DateTime {format: "yyyyMMddHHmm"}', "2020-01-05T10:15:00Z"),
    ('"03:04:05 PM" as Time {format: "KK:mm:ss a"}', "15:04:05Z"),
    # Names in any letter case, a short month with or without its point.
    ('"05-JAN.-21" as Date {format: "dd-MMM-yy"}', "2021-01-05"),
    ('"2020-01-05T10:15:00.120" as LocalDateTime {format: "yyyy-MM-dd\'T\'HH:mm:ss.SSS"}',
     "2020-01-05T10:15:00.12"),
    # The day name must be the date's.
    ('"domingo, 05 enero, 2020 10:15:00 a. m." as LocalDateTime '
     '{format: "eeee, dd MMMM, uuuu HH:mm:ss a", locale: "es"}', "2020-01-05T10:15:00"),
]


@pytest.mark.parametrize("script, expected", READS)
def test_a_format_reads_the_patterns_to_string_writes(strict, script, expected):
    check(strict, script, None, expected)


# ---- Round trip: toString(format) then as(format) --------------------------------------

def twelve(d):
    return d.hour % 12 or 12


# pattern, target, the text Python writes of the value
WRITTEN = [
    ("uuuu-MM-dd", "Date", lambda d: d.strftime("%Y-%m-%d")),
    ("yyyy-MM-dd", "Date", lambda d: d.strftime("%Y-%m-%d")),
    ("u-MM-dd", "Date", lambda d: f"{d.year}-{d:%m-%d}"),
    ("uuuu/MM/dd", "Date", lambda d: d.strftime("%Y/%m/%d")),
    ("yyyy/MM/dd", "Date", lambda d: d.strftime("%Y/%m/%d")),
    ("MM/dd/uuuu", "Date", lambda d: d.strftime("%m/%d/%Y")),
    ("MM/dd/yyyy", "Date", lambda d: d.strftime("%m/%d/%Y")),
    ("dd-MMM-uu", "Date", lambda d: d.strftime("%d-%b-%y")),
    ("dd-MMM-yy", "Date", lambda d: d.strftime("%d-%b-%y")),
    ("dd-MM-uuuu", "Date", lambda d: d.strftime("%d-%m-%Y")),
    ("dd-MM-yyyy", "Date", lambda d: d.strftime("%d-%m-%Y")),
    ("MM-dd-uuuu HH:mm:ss", "LocalDateTime", lambda d: d.strftime("%m-%d-%Y %H:%M:%S")),
    ("yyyy-MM-dd HH:mm:ss a", "LocalDateTime", lambda d: d.strftime("%Y-%m-%d %H:%M:%S %p")),
    ("KK:mm:ss a, MMMM dd, yyyy", "LocalDateTime",
     lambda d: f"{d.hour % 12:02d}:{d:%M:%S %p, %B %d, %Y}"),
    ("uuuu-MM-dd'T'HH:mm:ss.SSS", "LocalDateTime",
     lambda d: f"{d:%Y-%m-%dT%H:%M:%S}.{d.microsecond // 1000:03d}"),
    ("yyyyMMddHHmm", "LocalDateTime", lambda d: d.strftime("%Y%m%d%H%M")),
    ("uuuuMMddHHmm", "LocalDateTime", lambda d: d.strftime("%Y%m%d%H%M")),
    ("M/dd/yyyy h:mm:ss a", "LocalDateTime", lambda d: f"{d.month}/{d:%d/%Y} {twelve(d)}:{d:%M:%S %p}"),
    ("M/dd/uuuu h:mm:ss a", "LocalDateTime", lambda d: f"{d.month}/{d:%d/%Y} {twelve(d)}:{d:%M:%S %p}"),
    ("yyyy-MM-dd HH:mm:ss a", "DateTime", lambda d: d.strftime("%Y-%m-%d %H:%M:%S %p")),
    ("KK:mm:ss a", "LocalTime", lambda d: f"{d.hour % 12:02d}:{d:%M:%S %p}"),
    ("HH-mm-ss", "LocalTime", lambda d: d.strftime("%H-%M-%S")),
    ("KK:mm:ss a", "Time", lambda d: f"{d.hour % 12:02d}:{d:%M:%S %p}"),
]

# Whole minutes, so every pattern writes all of the value; the years lie in
# the century a two-digit year reads.
MOMENTS = [
    datetime.datetime(2020, 1, 5, 15, 4),
    datetime.datetime(2021, 12, 31, 0, 30),
    datetime.datetime(2024, 2, 29, 12, 0),
    datetime.datetime(2009, 7, 9, 11, 59),
]


def as_target(moment, target):
    """The moment as the Python value of the target type."""
    if target == "Date":
        return moment.date()
    if target == "LocalTime":
        return moment.time()
    if target == "Time":
        return moment.time().replace(tzinfo=UTC)
    if target == "DateTime":
        return moment.replace(tzinfo=UTC)
    return moment


def read_back(target, text):
    parse = {"Date": datetime.date, "Time": datetime.time, "LocalTime": datetime.time}
    return parse.get(target, datetime.datetime).fromisoformat(text)


def round_trips():
    """Every pattern with every moment it writes whole: the moment with seconds
    and milliseconds goes to the patterns that write them."""
    precise = datetime.datetime(2023, 7, 9, 9, 8, 7, 123000)
    for pattern, target, oracle in WRITTEN:
        moments = MOMENTS + ([precise] if "SSS" in pattern else [])
        for moment in moments:
            yield pytest.param(pattern, target, oracle, moment, id=f"{pattern}->{target}@{moment}")


@pytest.mark.parametrize("pattern, target, oracle, moment", list(round_trips()))
def test_to_string_then_as_gives_the_value_back(strict, pattern, target, oracle, moment):
    value = as_target(moment, target)
    text = strict.execute(f'toString(payload, "{pattern}")', value)
    assert text == oracle(value)
    script = f'payload as {target} {{format: "{pattern}"}}'
    assert strict.execute(f"typeOf({script})", text) == target
    assert read_back(target, strict.execute(f"{script} as String", text)) == value


@pytest.mark.parametrize("pattern, target", [
    ("eeee, dd MMMM, uuuu HH:mm:ss a", "LocalDateTime"),
    ("dd-MMM-yy", "Date"),
    ("KK:mm:ss a, MMMM dd, yyyy", "LocalDateTime"),
    ("yyyy-MM-dd HH:mm:ss a", "LocalDateTime"),
])
def test_patterns_read_back_with_the_spanish_locale(strict, pattern, target):
    for moment in MOMENTS:
        value = as_target(moment, target)
        text = strict.execute(f'toString(payload, "{pattern}", "es")', value)
        read = strict.execute(f'payload as {target} {{format: "{pattern}", locale: "es"}} as String', text)
        assert read_back(target, read) == value, text


# ---- Texts that do not fit, patterns not served ----------------------------------------

REFUSED = [
    # Junk after the text, a field out of range, a missing part.
    ("2020-01-05xyz", "Date", "yyyy-MM-dd"),
    ("2020-13-45", "Date", "yyyy-MM-dd"),
    ("2024-13-01", "Date", "yyyy-MM-dd"),
    ("2023-02-29", "Date", "yyyy-MM-dd"),
    ("2020-01", "Date", "yyyy-MM-dd"),
    ("05-01-20", "Date", "dd-MM-uuuu"),
    ("05-01-2020", "LocalDateTime", "dd-MM-uuuu"),
    ("05-01-2020", "LocalTime", "dd-MM-uuuu"),
    ("03:04:05 PM", "Date", "KK:mm:ss a"),
    ("03:04:05 PM", "DateTime", "KK:mm:ss a"),
    ("12:04:05 PM", "LocalTime", "KK:mm:ss a"),
    ("2020-01-05 13:04:05 AM", "LocalDateTime", "uuuu-MM-dd HH:mm:ss a"),
    ("1/5/2020 3:04:05", "LocalDateTime", "M/dd/yyyy h:mm:ss a"),
    ("1/5/2020 3:04:05 XM", "LocalDateTime", "M/dd/yyyy h:mm:ss a"),
    ("2020010510151", "LocalDateTime", "yyyyMMddHHmm"),
    ("20200105 1015", "LocalDateTime", "yyyyMMddHHmm"),
    ("Monday, 05 enero, 2020 10:15:00 a. m.", "LocalDateTime", "eeee, dd MMMM, uuuu HH:mm:ss a"),
    # A pattern that fixes no whole date, or one toString does not write,
    # is refused even for an ISO text.
    ("2020-01-05", "Date", "dd/MM/yyyy"),
    ("2020-01-05", "Date", "QQQ"),
    ("2020", "Date", "yyyy"),
    ("2020-01-05", "Date", "yyyy-MM-dd HH:mm"),
    ("2020-01-05T10:00:00", "LocalDateTime", "yyyy-MM-dd HH:mm"),
    ("10:15:00", "LocalTime", "HH:mm:ss"),
    ("2020-01-05", "Date", "yyyy-MM-dd'"),
    # "h" without "a" names two hours.
    ("03:04:05", "LocalTime", "hh:m:s"),
]


@pytest.mark.parametrize("text, target, pattern", REFUSED)
def test_a_text_that_does_not_fit_its_pattern_is_an_error(strict, text, target, pattern):
    check(strict, f'payload as {target} {{format: "{pattern}"}}', text, pattern_error(text, target, pattern))


def test_the_spanish_pattern_is_served_with_the_spanish_locale_only(strict):
    text = "domingo, 05 enero, 2020 10:15:00 a. m."
    pattern = "eeee, dd MMMM, uuuu HH:mm:ss a"
    check(strict, f'payload as LocalDateTime {{format: "{pattern}"}}', text,
          pattern_error(text, "LocalDateTime", pattern))


# ---- Date values pass a format by ------------------------------------------------------

PASSING = [
    ('(|2020-01-01| + |P1D|) as Date {format: "dd-MM-yyyy"}', None, "2020-01-02"),
    ('|2020-01-02| as Date {format: "dd-MM-yyyy"}', None, "2020-01-02"),
    ('(|2020-01-02|) as Date {format: "dd-MM-yyyy"}', None, "2020-01-02"),
    ('payload as Date {format: "dd-MM-yyyy"}', datetime.date(2020, 1, 2), "2020-01-02"),
    ('(payload as Date {format: "dd-MM-yyyy"}).^format', datetime.date(2020, 1, 2), "dd-MM-yyyy"),
    ('payload as LocalDateTime {format: "yyyyMMddHHmm"}', datetime.datetime(2020, 1, 2, 3, 4, 5),
     "2020-01-02T03:04:05"),
    ('date({year: 2020, month: 1, day: 2}) as Date {format: "dd-MM-yyyy"}', None, "2020-01-02"),
    # A date value of another type converts as it does without a format.
    ('payload as Date {format: "dd-MM-yyyy"}', datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=UTC),
     "2020-01-02"),
    ('"05-01-2020" as Date {format: "dd-MM-yyyy"} as Date {format: "dd-MM-yyyy"}', None, "2020-01-05"),
    # A date literal stays a date value wherever it is held.
    ('var d = |2020-01-05| --- d as Date {format: "dd-MM-yyyy"}', None, "2020-01-05"),
    ('var d = |2020-01-05T10:15| --- d as LocalDateTime {format: "yyyyMMddHHmm"}', None, "2020-01-05T10:15:00"),
    ('var t = |10:00:00| --- t as LocalTime {format: "HH-mm-ss"}', None, "10:00:00"),
    ('fun f(x) = x as Date {format: "dd-MM-yyyy"} --- f(|2020-01-05|)', None, "2020-01-05"),
    ('[|2020-01-05|][0] as Date {format: "dd-MM-yyyy"}', None, "2020-01-05"),
    ('{a: |2020-01-05|}.a as Date {format: "dd-MM-yyyy"}', None, "2020-01-05"),
    ('[|2020-01-05|] map ($ as Date {format: "dd-MM-yyyy"})', None, ["2020-01-05"]),
    ('var d = |2020-01-05| --- d as String {format: "dd-MM-yyyy"}', None, "05-01-2020"),
    ('var s = "2020-01-05" --- s as Date {format: "dd-MM-yyyy"}', None,
     pattern_error("2020-01-05", "Date", "dd-MM-yyyy")),
    ('fun f(x) = x as Date {format: "dd-MM-yyyy"} --- f("05-01-2020")', None, "2020-01-05"),
    # A zone shift makes a date-time value, not a text.
    ('(|2020-01-05T10:00:00Z| >> "+01:00") as DateTime {format: "yyyyMMddHHmm"}', None,
     "2020-01-05T11:00:00.000+01:00"),
    ('var d = |2020-01-05T10:00:00Z| >> "UTC" --- d as Date {format: "dd-MM-yyyy"}', None, "2020-01-05"),
    ('(|2020-01-05T10:00:00Z| >> "+01:00") as String {format: "yyyyMMddHHmm"}', None, "202001051100"),
    ('((|2020-01-05T10:00:00Z| >> "+01:00") ++ "") as DateTime {format: "yyyyMMddHHmm"}', None,
     pattern_error("2020-01-05T11:00:00.000+01:00", "DateTime", "yyyyMMddHHmm")),
    # A text in ISO form is still a text: the format reads it, whatever
    # literals it was made of.
    ('(|2020-01-02| ++ "") as Date {format: "dd-MM-yyyy"}', None,
     pattern_error("2020-01-02", "Date", "dd-MM-yyyy")),
    ('payload as Date {format: "dd-MM-yyyy"}', "2020-01-02",
     pattern_error("2020-01-02", "Date", "dd-MM-yyyy")),
    ('"2020-01-02" as Date {format: "dd-MM-yyyy"}', None, pattern_error("2020-01-02", "Date", "dd-MM-yyyy")),
]


@pytest.mark.parametrize("script, payload, expected", PASSING)
def test_a_date_value_passes_a_format_by(strict, script, payload, expected):
    check(strict, script, payload, expected)


# ---- Without a format: the type's own form ---------------------------------------------

CONVERSIONS = [
    ("2020-01-05", "Date", "2020-01-05"),
    ("2020-01-05T10:15:00", "Date", "2020-01-05"),
    ("2020-01-05T10:15:00+01:00", "Date", "2020-01-05"),
    ("2020-01-05T10:15:00", "LocalDateTime", "2020-01-05T10:15:00"),
    ("2020-01-05T10:15:00.5+01:00", "LocalDateTime", "2020-01-05T10:15:00.5"),
    ("2020-01-05T10:15", "LocalDateTime", "2020-01-05T10:15:00"),
    ("2020-01-05T10:15:00+01:00", "DateTime", "2020-01-05T10:15:00+01:00"),
    ("2020-01-05T10:15:00", "DateTime", "2020-01-05T10:15:00Z"),
    ("2020-01-05T10:15Z", "DateTime", "2020-01-05T10:15:00Z"),
    ("10:15:00", "LocalTime", "10:15:00"),
    ("10:15:00.25Z", "LocalTime", "10:15:00.25"),
    ("2020-01-05T10:15:00-03:00", "LocalTime", "10:15:00"),
    ("10:15:00", "Time", "10:15:00Z"),
    ("10:15:00-03:00", "Time", "10:15:00-03:00"),
    ("2020-01-05T10:15:00-03:00", "Time", "10:15:00-03:00"),
    ("2020-01-05T10:15:00", "Time", "10:15:00Z"),
    ("10:15:00.5+05:30", "LocalTime", "10:15:00.5"),
    ("10:15:00.5+05:30", "Time", "10:15:00.5+05:30"),
    # Texts the engine writes read back: wide years, offsets with seconds, zone names.
    ("12020-01-05", "Date", "12020-01-05"),
    ("12020-01-05T10:15:00", "Date", "12020-01-05"),
    ("1800-01-05T10:15:00-04:56:02", "DateTime", "1800-01-05T10:15:00-04:56:02"),
    ("1800-01-05T10:15:00-04:56:02", "Time", "10:15:00-04:56:02"),
    ("2020-01-05T10:15-05:00[America/New_York]", "DateTime", "2020-01-05T10:15:00-05:00[America/New_York]"),
    ("2020-01-05T10:15:00Z[UTC]", "DateTime", "2020-01-05T10:15:00Z[UTC]"),
]


@pytest.mark.parametrize("text, target, expected", CONVERSIONS)
def test_a_text_of_date_or_time_form_becomes_the_target_type(strict, text, target, expected):
    check(strict, f"payload as {target}", text, expected)
    assert strict.execute(f"typeOf(payload as {target})", text) == target


NOT_THE_FORM = [
    ("7:45:00", "LocalTime"),
    ("7:45:00", "Time"),
    ("25:00:00", "LocalTime"),
    ("10:60:00Z", "Time"),
    ("2020-13-05", "Date"),
    ("2023-02-29T10:00:00", "LocalDateTime"),
    ("2020-01-05T24:00:00Z", "DateTime"),
    ("10:15:00 PM", "LocalTime"),
    ("", "Time"),
    ("", "Date"),
    ("2020-01-05xyz", "Date"),
    ("2020/01/05", "Date"),
    ("2020-01-05", "LocalDateTime"),
    ("2020-01-05", "DateTime"),
    ("2020-01-05", "Time"),
    ("2020-01-05", "LocalTime"),
    ("10:15:00", "Date"),
    ("10:15:00", "DateTime"),
    ("+05:00", "Time"),
    ("now", "DateTime"),
    # The whole text is the form: nothing after it, no field past its range.
    ("2020-01-05T10:15:00Z ", "DateTime"),
    ("2020-01-05T10:15:00 and more", "LocalDateTime"),
    ("10:15:00:40", "LocalTime"),
    ("10:-1:30", "LocalTime"),
    ("2020-01-05T23:59:60Z", "DateTime"),
    ("10:15:00+24:00", "Time"),
    ("2020-01-05T10:15:00[Nowhere/Zone]", "DateTime"),
]


@pytest.mark.parametrize("text, target", NOT_THE_FORM)
def test_a_text_not_in_the_form_of_its_type_is_an_error(strict, text, target):
    check(strict, f"payload as {target}", text, coercion_error(text, target))


@pytest.mark.parametrize("target", ["Date", "DateTime", "LocalDateTime", "Time", "LocalTime"])
def test_other_values_are_refused_and_null_stays_null(strict, target):
    check(strict, f"1 as {target}", None, unsupported(f"cannot coerce Number(1) to {target}"))
    check(strict, f"null as {target}", None, None)


def test_patterns_taking_turns_in_one_run_each_write_as_alone(strict):
    # The last pattern's reading is kept between values: a run that changes
    # patterns from value to value must still write each as it is written alone.
    moment = datetime.datetime(2024, 3, 5, 7, 8, 9)
    patterns = ["y", "MM", "y", "MMMM", "yyyy-MM-dd", "MM", "d", "EEEE", "d", "MMM", "y"]
    script = "%dw 2.0\n---\npayload.ps map (p) -> toString(payload.d, p)"
    alone = [strict.execute(script, {"d": moment, "ps": [p]})[0] for p in patterns]
    assert strict.execute(script, {"d": moment, "ps": patterns}) == alone
    assert len(set(alone)) > 5


def test_dates_written_again_and_again_each_write_as_their_pattern_says():
    # A written date is kept for the next value of the same text: dates, their
    # Strings, patterns and languages taking turns over more dates than are
    # kept, in runs one after another, each write what their pattern says.
    from lorvex import NativeDataWeaveRuntime
    runtime = NativeDataWeaveRuntime(allow_legacy_fallback=False)
    days = [datetime.date(2020, 1, 1) + datetime.timedelta(days=5 * i) for i in range(700)]
    moments = [datetime.datetime.combine(day, datetime.time(13, 4)) for day in days]
    script = ('%dw 2.0\n---\npayload map (d) -> [d as String {format: "yyyy-MM-dd"}, '
              'd as String {format: "MM/dd/yyyy"}, (d as String) as String {format: "EEEE"}, '
              'd as String {format: "dd-MMM-yy"}, d as String {format: "dd-MMM-yy", locale: "es"}]')
    for payload in (days, moments, days[::-1], moments[::-1]):
        written = runtime.execute(script, payload)
        for moment, (iso, us, weekday, short, spanish) in zip(payload, written):
            assert [iso, us, weekday, short] == [moment.strftime("%Y-%m-%d"), moment.strftime("%m/%d/%Y"),
                                                 moment.strftime("%A"), moment.strftime("%d-%b-%y")]
            assert spanish[:3] == short[:3] and spanish[-3:] == short[-3:] and spanish != short
