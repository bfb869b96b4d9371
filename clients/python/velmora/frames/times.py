"""Times of every kind (datetimes, numbers in any unit, text, pandas columns and indexes) as UNIX
seconds."""
from __future__ import annotations

import datetime as _dt
import math
from typing import Any, List, Mapping, Optional, Sequence

from ..errors import DataError
from ..timetext import format_time, parse_time_text
from .names import ALIASES
from .values import is_missing, pandas_if_loaded, plain

# Integer times below this are row numbers rather than UNIX seconds (it is 3 March 1973).
_ROW_NUMBER_LIMIT = 10**8
# The largest magnitude each unit reaches before 5138 (seconds), i.e. the unit thresholds.
_UNITS = ((10**11, 1), (10**14, 10**3), (10**17, 10**6), (None, 10**9))
_EPOCH = _dt.datetime(1970, 1, 1, tzinfo=_dt.timezone.utc)


def describe_time(seconds: Any) -> str:
    if isinstance(seconds, str):
        return seconds
    return format_time(seconds)  # keeps the milliseconds


def _number_unit(values: Sequence[Any]) -> int:
    """How many units of these integer or float times make a second (1, 1e3, 1e6 or 1e9)."""
    biggest = max((abs(v) for v in values), default=0)
    for limit, per_second in _UNITS:
        if limit is None or biggest < limit:
            return per_second
    return 10**9


def seconds_of(moment: Any) -> Any:
    """UNIX seconds of a datetime or date (naive: UTC): an int when whole."""
    if not isinstance(moment, _dt.datetime):
        moment = _dt.datetime(moment.year, moment.month, moment.day)
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=_dt.timezone.utc)
    delta = moment - _EPOCH
    whole = delta.days * 86400 + delta.seconds
    return whole if delta.microseconds == 0 else whole + delta.microseconds / 1e6


def _whole(seconds: float) -> Any:
    return int(seconds) if float(seconds).is_integer() else seconds


def to_times(values: Sequence[Any], where: str, *, nanoseconds: bool = False, row_numbers: bool = True) -> List[Any]:
    """UNIX seconds of a column of times. `nanoseconds`: the values are int64 nanoseconds (a
    datetime64 column's own numbers), not to be told apart by size. `row_numbers`: refuse small
    integers (0, 1, 2 ...) as the row numbers they most likely are."""
    values = [plain(v) for v in values]
    for row, value in enumerate(values):
        if is_missing(value):
            raise DataError(f"row {row} has no time ({where} is empty there): drop the row or fill the time")
    if nanoseconds:
        return [_whole(v / 1e9) if v % 10**9 else v // 10**9 for v in values]
    kinds = {type(v) for v in values}
    if all(isinstance(v, (_dt.datetime, _dt.date)) for v in values):
        return [seconds_of(v) for v in values]
    if all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in values):
        for row, value in enumerate(values):
            if not math.isfinite(value):
                raise DataError(f"row {row}: the time {value!r} is not a number of seconds: drop the row")
        if (
            row_numbers
            and values
            and all(isinstance(v, int) for v in values)
            and max(abs(v) for v in values) < _ROW_NUMBER_LIMIT
        ):
            raise DataError(
                f"{where} holds row numbers ({', '.join(map(str, values[:3]))}"
                f"{' ...' if len(values) > 3 else ''}), not times: give the frame a time column "
                "or a DatetimeIndex (df.set_index('Date')), or pass times as UNIX seconds"
            )
        per_second = _number_unit(values)
        if per_second == 1:
            return [_whole(v) for v in values]
        return [v // per_second if isinstance(v, int) and v % per_second == 0 else v / per_second for v in values]
    if all(isinstance(v, str) for v in values):
        return _text_times(values, where)
    names = ", ".join(sorted(k.__name__ for k in kinds))
    raise DataError(f"{where} mixes kinds of times ({names}): convert it with pandas.to_datetime first")


def _text_times(values: Sequence[str], where: str) -> List[Any]:
    pandas = pandas_if_loaded()
    if pandas is not None:
        try:
            # utc=True: offsets are converted, text without one is taken as UTC (as naive datetimes are).
            parsed = pandas.to_datetime(pandas.Series(values), utc=True)
        except (ValueError, TypeError) as exc:
            raise DataError(
                f"{where} holds text that is not a time ({exc}): fix it or convert the column "
                "with pandas.to_datetime(..., format=...)"
            ) from None
        return _pandas_times(parsed, where)
    out = []
    for row, text in enumerate(values):
        try:
            out.append(parse_time_text(text))
        except ValueError as exc:
            raise DataError(f"row {row}: {where} holds text that is not a time ({exc}): fix the text") from None
    return out


def _pandas_times(values: Any, where: str) -> List[Any]:
    """UNIX seconds of a pandas datetime Series or DatetimeIndex (tz-aware: converted; naive: UTC)."""
    pandas = pandas_if_loaded()
    index = pandas.DatetimeIndex(values)
    if index.hasnans:
        row = [i for i, missing in enumerate(index.isna()) if missing][0]
        raise DataError(f"row {row} has no time ({where} is empty there): drop the row or fill the time")
    if index.tz is not None:
        index = index.tz_convert("UTC").tz_localize(None)
    nanoseconds = index.asi8
    if len(nanoseconds) and not (nanoseconds % 10**9).any():
        return (nanoseconds // 10**9).tolist()  # whole seconds, the usual case, at the speed of numpy
    return to_times(nanoseconds.tolist(), where, nanoseconds=True)


def column_times(column: Any, where: str) -> List[Any]:
    """Times of a pandas Series or Index: datetime dtypes by their own unit, the rest by value."""
    kind = getattr(getattr(column, "dtype", None), "kind", "")
    if kind == "M" or str(getattr(column, "dtype", "")).startswith("datetime64"):
        return _pandas_times(column, where)
    return to_times(list(column.tolist()), where)


def index_times(index: Any, columns: Optional[Mapping[str, str]]) -> List[Any]:
    kind = getattr(index.dtype, "kind", "")
    name = "" if index.name is None else str(index.name)
    named = ((columns or {}).get(name) or ALIASES.get(name.strip().lower())) == "time"
    if kind == "M" or named or kind == "O":
        return column_times(index, "the index")
    if kind and kind in "iuf":
        # Large numbers are UNIX times; small integers are the row numbers of a positional index.
        return to_times(index.tolist(), "the index")
    raise DataError(
        "the frame has no time: give it a 'time' (or 'date', 'datetime', 'timestamp') column, "
        "a DatetimeIndex, or name the time column with columns={'...': 'time'}"
    )
