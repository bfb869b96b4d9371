"""Lists of points from Python and pandas values.

Wherever a method takes a list of points it also takes a pandas DataFrame whose columns name the
point fields (time/open/high/low/close[/volume], or time/value), with the times either in a `time`
column or in the index (a DatetimeIndex), and a pandas Series of values over a DatetimeIndex (a
line). pandas is never imported here: it is recognised by its types, so it stays optional.

Missing cells (NaN, NaT, None) leave the field out of the point, which is how the page treats a
missing value; every other non-finite number is refused when the command is encoded.
"""
from __future__ import annotations

import datetime as _dt
import math
from typing import Any, Dict, List, Optional


def is_pandas(value: Any) -> bool:
    return type(value).__module__.split(".")[0] == "pandas" and hasattr(value, "to_dict")


def is_dataframe(value: Any) -> bool:
    return is_pandas(value) and hasattr(value, "columns")


def to_seconds(value: Any):
    """UNIX seconds of a datetime, date or pandas Timestamp; a naive time counts as UTC."""
    if isinstance(value, _dt.datetime):
        if value.tzinfo is None:
            value = value.replace(tzinfo=_dt.timezone.utc)
        seconds = value.timestamp()
        return int(seconds) if seconds == int(seconds) else seconds
    if isinstance(value, _dt.date):
        return to_seconds(_dt.datetime(value.year, value.month, value.day))
    return value


def _cell(value: Any) -> Any:
    """A cell of a frame as a plain Python value; None for a missing one."""
    if value is None or type(value).__name__ == "NaTType":
        return None
    if isinstance(value, (_dt.datetime, _dt.date)):
        return to_seconds(value)
    if hasattr(value, "item") and hasattr(value, "dtype"):
        value = value.item()  # a numpy scalar
    if isinstance(value, float) and math.isnan(value):
        return None
    return value


def _record(fields, values, time: Optional[Any]) -> Dict[str, Any]:
    point = {} if time is None else {"time": time}
    for name, value in zip(fields, values):
        value = _cell(value)
        if value is not None:
            point[name] = value
    return point


def _index_times(frame) -> List[Any]:
    times = [_cell(t) for t in frame.index]
    if not all(isinstance(t, (int, float)) for t in times) or type(frame.index).__name__ == "RangeIndex":
        raise ValueError("a DataFrame of points needs a 'time' column or a DatetimeIndex")
    return times


def to_points(data: Any) -> Optional[List[Any]]:
    """A list of points from a list, a DataFrame or a Series; None stays None."""
    if data is None:
        return None
    if is_dataframe(data):
        fields = [str(c) for c in data.columns]
        rows = data.itertuples(index=False, name=None)
        if "time" in fields:
            return [_record(fields, row, None) for row in rows]
        return [_record(fields, row, t) for row, t in zip(rows, _index_times(data))]
    if is_pandas(data):
        return [_record(["value"], [v], t) for v, t in zip(data.tolist(), _index_times(data))]
    if isinstance(data, dict):
        raise TypeError("a list of points was expected, not a single dict")
    return list(data)


def to_point(data: Any) -> Any:
    """One point from a dict or a pandas Series (a row: its name is the time unless it has one)."""
    if is_pandas(data) and not is_dataframe(data):
        fields = [str(k) for k in data.index]
        time = None if "time" in fields else _cell(data.name)
        return _record(fields, data.tolist(), time)
    return data
