"""The text of a CSV cell as `velmora plot` reads it: numbers with thousands separators or a K, M or B
scale, missing-value words, and dates written day or month first."""
from __future__ import annotations

import re
from typing import Any, Optional, Sequence, Tuple

_MISSING = {"", "null", "nan", "none", "n/a", "na", "-"}
_THOUSANDS = re.compile(r"[+-]?\d{1,3}(?:,\d{3})+(?:\.\d*)?")
_SCALED = re.compile(r"(\d[\d,]*(?:\.\d+)?)\s*([KkMmBb])")
_SCALES = {"K": 10**3, "M": 10**6, "B": 10**9}
# A date written day or month first with a four-digit year: 31/01/2024, 01.31.2024, 1-31-2024 ...
NUMERIC_DATE = re.compile(r"\s*(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})(?!\d)")


def cell_number(text: str) -> Any:
    """The number a price cell holds, None when it is empty, or the text when it is none."""
    value = text.strip()
    if value.lower() in _MISSING:
        return None
    if _THOUSANDS.fullmatch(value):
        value = value.replace(",", "")
    scaled = _SCALED.fullmatch(value)
    if scaled:  # "82.49M", as some sites write volumes
        return _whole(float(scaled.group(1).replace(",", "")) * _SCALES[scaled.group(2).upper()])
    try:
        return int(value)
    except ValueError:
        pass
    try:
        return float(value)
    except ValueError:
        return text


def _whole(value: float) -> Any:
    rounded = round(value, 6)
    return int(rounded) if rounded.is_integer() else rounded


def is_number_text(text: str) -> bool:
    value = cell_number(text)
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def day_month_order(texts: Sequence[str], given: Optional[str]) -> Tuple[Optional[str], Optional[str], Optional[str]]:
    """The order ("dmy" or "mdy") of dates written day or month first (31/01/2024, 01/31/2024) in a
    time column, why it cannot be told (None when it can, or when the dates are year-first), and a
    notice when the order was taken rather than read. `given` (--date-order) decides; else the column
    does when a first or second number passes 12 anywhere; a column where neither does is read month
    first, as most downloads that write such dates do, and the notice says so."""
    parts = [m.groups() for m in map(NUMERIC_DATE.match, texts) if m]
    if not parts:
        return None, None, None
    if given:
        return given, None, None
    day_first = any(int(a) > 12 for a, _b, _y in parts)
    month_first = any(int(b) > 12 for _a, b, _y in parts)
    if day_first != month_first:
        return ("dmy" if day_first else "mdy"), None, None
    example = texts[0].strip()
    if day_first:
        return None, f"the dates mix day-first and month-first forms ({example} ...): write them year first", None
    return (
        "mdy",
        None,
        (
            f"dates like {example} may put the day or the month first; read month first (01/31/2024): "
            "pass --date-order dmy to read them day first"
        ),
    )


def year_first(text: str, order: Optional[str]) -> str:
    """`text` with a day- or month-first date rewritten year first, as `parse_time_text` reads it."""
    match = NUMERIC_DATE.match(text) if order else None
    if match is None:
        return text
    a, b, year = match.groups()
    day, month = (a, b) if order == "dmy" else (b, a)
    return f"{year}-{int(month):02d}-{int(day):02d}{text[match.end():]}"
