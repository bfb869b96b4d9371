"""Tables as point dicts: series points, one point of an update, and the points of markers, segments,
positions and trades."""
from __future__ import annotations

import datetime as _dt
from typing import Any, Dict, List, Mapping, Optional, Sequence

from ..errors import DataError
from .checks import clean, series_table
from .table import Table, table_of_frame, table_of_rows
from .times import index_times, seconds_of, to_times
from .values import is_missing, is_pandas, plain


def points_of(table: Table, fields: Optional[Sequence[str]] = None) -> List[Dict[str, Any]]:
    """Point dicts of a table: `time` and the given fields (all when None); missing cells left out."""
    chosen = [(f, table.column(f)) for f in (fields if fields is not None else table.fields) if f in table.fields]
    out = []
    for row, time in enumerate(table.times or [None] * len(table)):
        point: Dict[str, Any] = {} if time is None else {"time": time}
        for field, column in chosen:
            value = column[row]
            if value is not None:
                point[field] = value
        out.append(point)
    return out


def series_points(
    data: Any, *, columns: Optional[Mapping[str, str]] = None, sort: bool = False, dedupe: bool = False
) -> Optional[List[Dict[str, Any]]]:
    """Checked points of a series from a DataFrame, a Series or a list of point dicts; None stays None."""
    if data is None:
        return None
    return points_of(series_table(data, columns=columns, sort=sort, dedupe=dedupe))


def series_point(data: Any, *, columns: Optional[Mapping[str, str]] = None) -> Any:
    """One point (a dict, or a pandas row whose name is its time) with its field names and time
    converted as `series_points` converts them; None stays None."""
    if data is None:
        return None
    if is_pandas(data) and not hasattr(data, "columns"):
        data = _point_of_row(data)
    if not isinstance(data, Mapping):
        return data
    table = table_of_rows([data], columns)
    clean(table)
    return points_of(table)[0]


def _point_of_row(row: Any) -> Dict[str, Any]:
    """A pandas Series as one point: its index names the fields, its name is the time unless it has one."""
    fields = [str(k) for k in row.index]
    point = {} if "time" in fields or row.name is None else {"time": to_times([row.name], "the row's name")[0]}
    for name, value in zip(fields, row.tolist()):
        value = plain(value)
        if not is_missing(value):
            point[name] = seconds_of(value) if isinstance(value, (_dt.datetime, _dt.date)) else value
    return point


def to_points(data: Any, *, timed: bool = True) -> Optional[List[Any]]:
    """Points of anything but series data (markers, segments, positions, trades): a list stays as it
    is; a DataFrame (or a Series of values) is converted by the rules of series data (times by their
    unit, missing cells left out), with its column names kept as they are. `timed`: the points need a
    time, from a time column or the index. None stays None."""
    if data is None:
        return None
    if is_pandas(data):
        if hasattr(data, "columns"):
            table = table_of_frame(data, None, aliases=False, timed=timed)
        else:
            table = Table(["value"], [list(data.tolist())], index_times(data.index, None))
        clean(table)
        return points_of(table)
    if isinstance(data, Mapping):
        raise DataError("a list of points was expected, not a single dict")
    return list(data)
