"""Times written as text, read with the standard library alone.

`parse_time_text` gives the UNIX seconds of the ways data files write a time:

- ISO 8601 dates and date-times: "2024-01-31", "2024-01-31 09:30", "2024-01-31T09:30:00.250Z",
  "2024-01-31T09:30:00+05:30", the basic form "20240131T093000Z"; year-first dates with "/" or "."
  ("2024/01/31", "2024.01.31 09:30", as trading platforms export them). A time without a zone is UTC.
  Fractions of a second are kept (to the microsecond).
- Days with the month's name, as download sites write them: "3-Jan-22", "03-Jan-2022", "3 Jan 2022",
  "Jan 3, 2022", "January 3 2022" (a two-digit year is 2000-2069 below 70, else 1900-1999), with or
  without a time after them. Hours may have one digit ("2024-01-31 9:30") and an AM/PM suffix.
- Eight digits that make a date from 1800 to 2199 ("20240131") are that day, as many data files
  write days; epoch seconds of that size would fall in 1970-1973.
- Epoch numbers: "1706693400" (seconds), "1706693400123" (milliseconds), microseconds and
  nanoseconds, told apart by their size (seconds reach 10^11 only after the year 5000); a decimal
  part is kept ("1706693400.5").

A time written without a zone is UTC, or in the zone `zone` gives (a `tzinfo`, such as
`zoneinfo.ZoneInfo("America/New_York")`: summer and winter time as that zone keeps them).
The result is an int when the time is a whole second, else a float. Text that is none of these
raises ValueError with a message that quotes it and says what is accepted. `format_time` writes
seconds back for messages, keeping the milliseconds when there are any.
"""
from __future__ import annotations

import datetime as _dt
import re
from decimal import Decimal, InvalidOperation
from typing import Optional, Union

Seconds = Union[int, float]

# The largest magnitude each unit reaches before the year 5138 in seconds, and the unit's size.
_UNITS = ((10**11, 1), (10**14, 10**3), (10**17, 10**6), (None, 10**9))
_EPOCH_DAY = _dt.date(1970, 1, 1).toordinal()
_EPOCH = _dt.datetime(1970, 1, 1, tzinfo=_dt.timezone.utc)

_COMPACT_DAY = re.compile(r"(?:18|19|20|21)\d{6}")
_NUMBER = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")
_DATE_TIME = re.compile(
    r"""
    (?P<year>\d{4})(?P<sep>[-/.]?)(?P<month>\d{2})(?P=sep)(?P<day>\d{2})
    (?:
        (?:[Tt]|\s+)
        (?P<hour>\d{1,2})
        (?::?(?P<minute>\d{2})
            (?::?(?P<second>\d{2})(?:[.,](?P<fraction>\d{1,9}))?)?
        )?
        (?:\s*(?P<meridiem>[AaPp]\.?[Mm]\.?))?
    )?
    \s*(?P<zone>[Zz]|UTC|GMT|[+-]\d{2}(?::?\d{2})?)?
    """,
    re.VERBOSE,
)
_MONTHS = {
    name: number
    for number, names in enumerate(
        (
            ("jan", "january"),
            ("feb", "february"),
            ("mar", "march"),
            ("apr", "april"),
            ("may",),
            ("jun", "june"),
            ("jul", "july"),
            ("aug", "august"),
            ("sep", "sept", "september"),
            ("oct", "october"),
            ("nov", "november"),
            ("dec", "december"),
        ),
        start=1,
    )
    for name in names
}
# "3-Jan-22", "03-Jan-2022", "3 Jan 2022", "03/Jan/2022"; then "Jan 3, 2022", "January 3 2022".
_DAY_MONTH_NAME = re.compile(r"(?P<day>\d{1,2})[-\s/.]+(?P<month>[A-Za-z]{3,9})\.?[-\s/.,]+(?P<year>\d{4}|\d{2})(?!\d)")
_MONTH_NAME_DAY = re.compile(
    r"(?P<month>[A-Za-z]{3,9})\.?\s+(?P<day>\d{1,2})(?:st|nd|rd|th)?,?\s+(?P<year>\d{4})(?!\d)"
)
_DAY_FIRST = re.compile(r"\d{1,2}[-/.]\d{1,2}[-/.]\d{2,4}(?:\D.*)?")
_ACCEPTED = "an ISO 8601 time (like 2024-01-31, 2024-01-31 09:30:00 or 2024-01-31T09:30:00.250Z) or epoch seconds"


def _whole_or_float(value: Decimal) -> Seconds:
    integral = value.to_integral_value()
    return int(integral) if integral == value else float(value)


def _epoch_number(text: str) -> Seconds:
    value = Decimal(text)
    if not value.is_finite():
        raise ValueError(f"{text!r} is not a time: it is not a finite number")
    magnitude = abs(value)
    for limit, per_second in _UNITS:
        if limit is None or magnitude < limit:
            return _whole_or_float(value / per_second)
    raise AssertionError("unreachable")  # pragma: no cover


def _zone_offset(zone: str) -> int:
    """Seconds east of UTC of a zone suffix ("Z", "UTC", "+05:30", "-0400", "+01")."""
    if zone in ("Z", "z", "UTC", "GMT"):
        return 0
    sign = -1 if zone[0] == "-" else 1
    digits = zone[1:].replace(":", "")
    hours, minutes = int(digits[:2]), int(digits[2:] or 0)
    if hours > 23 or minutes > 59:
        raise ValueError(f"the zone offset {zone} is out of range")
    return sign * (hours * 3600 + minutes * 60)


def _month_name_date(value: str) -> Optional[str]:
    """`value` with a date that names its month rewritten as ISO 8601 (the time after it kept), or None."""
    match = _DAY_MONTH_NAME.match(value) or _MONTH_NAME_DAY.match(value)
    if match is None:
        return None
    month = _MONTHS.get(match.group("month").lower())
    if month is None:
        return None
    year = int(match.group("year"))
    if len(match.group("year")) == 2:
        year += 2000 if year < 70 else 1900
    rest = value[match.end() :].strip()
    return f"{year:04d}-{month:02d}-{int(match.group('day')):02d}" + (f" {rest}" if rest else "")


def parse_time_text(text: str, zone: Optional[_dt.tzinfo] = None) -> Seconds:
    """The UNIX seconds of a time written as text (see the module's description); raises ValueError.
    A time without a zone of its own is read in `zone` (None: UTC)."""
    if not isinstance(text, str):
        raise TypeError(f"parse_time_text takes text, not {type(text).__name__}")
    value = text.strip()
    if not value:
        raise ValueError("the time is empty")
    if _COMPACT_DAY.fullmatch(value):
        try:
            _dt.date(int(value[:4]), int(value[4:6]), int(value[6:]))
            value = f"{value[:4]}-{value[4:6]}-{value[6:]}"
        except ValueError:
            pass  # not a date: the epoch number it says
    if _NUMBER.fullmatch(value):
        try:
            return _epoch_number(value)
        except InvalidOperation:  # pragma: no cover - the pattern admits only numbers
            raise ValueError(f"{text!r} is not a number of seconds") from None
    match = _DATE_TIME.fullmatch(value)
    if match is None:
        named = _month_name_date(value)
        match = _DATE_TIME.fullmatch(named) if named else None
    if match is None:
        if _DAY_FIRST.fullmatch(value):
            raise ValueError(
                f"{text!r} puts the day or month first, which is ambiguous (31/01 or 01/31): "
                "write the year first, as 2024-01-31"
            )
        raise ValueError(f"{text!r} is not {_ACCEPTED}")
    part = match.group
    try:
        day = _dt.date(int(part("year")), int(part("month")), int(part("day")))
        hour = int(part("hour") or 0)
        meridiem = (part("meridiem") or "").lower()[:1]
        if meridiem and not 1 <= hour <= 12:
            raise ValueError(f"hour {hour} with {part('meridiem')}")
        if meridiem:
            hour = hour % 12 + (12 if meridiem == "p" else 0)
        clock = _dt.time(hour, int(part("minute") or 0), int(part("second") or 0))
        if part("zone"):
            offset = _zone_offset(part("zone"))
        elif zone is not None:
            offset = int(_dt.datetime.combine(day, clock, tzinfo=zone).utcoffset().total_seconds())
        else:
            offset = 0
    except ValueError as exc:
        raise ValueError(f"{text!r} is not a valid time ({exc})") from None
    whole = (day.toordinal() - _EPOCH_DAY) * 86400 + clock.hour * 3600 + clock.minute * 60 + clock.second - offset
    fraction = part("fraction")
    if not fraction or int(fraction) == 0:
        return whole
    return _whole_or_float(Decimal(whole) + Decimal("0." + fraction[:6]))


def format_time(seconds: Seconds) -> str:
    """UNIX seconds as "2024-01-31 09:30:00 UTC", with ".250" milliseconds (or microseconds where
    milliseconds do not say it all) when the time is not a whole second."""
    try:
        moment = _EPOCH + _dt.timedelta(seconds=float(seconds))
    except (OverflowError, ValueError, TypeError):
        return repr(seconds)
    text = moment.strftime("%Y-%m-%d %H:%M:%S")
    micros = moment.microsecond
    if micros:
        text += f".{micros // 1000:03d}" if micros % 1000 == 0 else f".{micros:06d}"
    return text + " UTC"
