"""Data as people have it: pandas frames and series, columns of lists or numpy arrays, lists of rows,
CSV files. This is the client's one conversion path, for series data and every other list of points.

`series_table` turns a DataFrame, a Series, a mapping of columns or a list of point dicts into the
checked rows a series takes (`series_points` gives them as point dicts), and refuses, before anything
is sent, what the chart would show wrongly or not at all:

- Column names are matched without regard to case, with the usual aliases: `date`, `datetime`,
  `timestamp` and `time` are the time; `open`, `high`, `low`, `close`, `volume` (`o`, `h`, `l`, `c`,
  `vol`, `v`) and `value` (`price`) the values. `columns={"Last": "close"}` maps any other name.
- Times come from the time column, else from the index (a DatetimeIndex, or an index named as a time
  column). Datetimes that carry a time zone are converted; naive ones are taken as UTC. Integer or
  float times are UNIX seconds, milliseconds, microseconds or nanoseconds, told apart by their size.
  Text times are parsed (by pandas when it is installed, else as ISO 8601); in point dicts,
  YYYY-MM-DD text stays as it is (the chart library's business days) and small numbers are taken as
  the seconds they say.
- An index of row numbers (0, 1, 2 ... left after filtering or `reset_index`), rows out of time order,
  duplicate times, infinite values and text in price columns raise `DataError` naming the row and the
  fix; `sort=True` sorts the rows by time and `dedupe=True` keeps the last row of each time.
- Missing cells (NaN, NaT, None) leave the field out of the point.

Data that came as columns is sent in the window's columnar form (`wire_data`: one array per field)
wherever that form carries it; a list of point dicts is sent as the list. Other points (markers,
segments, positions, trades: `to_points`) from a frame follow the same rules for times and missing
cells, with their column names kept.

pandas is never imported unless a pandas value is given, so the module works with the standard
library alone.
"""
from __future__ import annotations

import csv
import datetime as _dt
import itertools
import math
import operator
import re
from typing import Any, Dict, List, Mapping, Optional, Sequence

from .errors import DataError
from .timetext import parse_time_text

# Lower-case column name -> field name.
ALIASES: Dict[str, str] = {
    "time": "time",
    "date": "time",
    "datetime": "time",
    "timestamp": "time",
    "date_time": "time",
    "open": "open",
    "o": "open",
    "high": "high",
    "h": "high",
    "low": "low",
    "l": "low",
    "close": "close",
    "c": "close",
    "volume": "volume",
    "vol": "volume",
    "v": "volume",
    "value": "value",
    "price": "value",
}
PRICE_FIELDS = ("open", "high", "low", "close", "value")
NUMERIC_FIELDS = PRICE_FIELDS + ("volume",)

# Integer times below this are row numbers rather than UNIX seconds (it is 3 March 1973).
_ROW_NUMBER_LIMIT = 10**8
# The largest magnitude each unit reaches before 5138 (seconds), i.e. the unit thresholds.
_UNITS = ((10**11, 1), (10**14, 10**3), (10**17, 10**6), (None, 10**9))
_EPOCH = _dt.datetime(1970, 1, 1, tzinfo=_dt.timezone.utc)
_NUMBERS = {int, float}
_NUMBERS_OR_NONE = {int, float, type(None)}


def is_pandas(value: Any) -> bool:
    return type(value).__module__.split(".")[0] == "pandas"


def _is_missing(value: Any) -> bool:
    if value is None or type(value).__name__ in ("NaTType", "NAType"):
        return True
    return isinstance(value, float) and math.isnan(value)


def _plain(value: Any) -> Any:
    """A numpy scalar as the Python value it holds."""
    if hasattr(value, "item") and hasattr(value, "dtype"):
        return value.item()
    return value


def canonical_columns(
    names: Sequence[Any], columns: Optional[Mapping[str, str]] = None, aliases: bool = True
) -> List[str]:
    """The field name of each column: `columns` first, then (with `aliases`) the aliases in any case;
    other names stay. Two columns that land on the same field are refused."""
    mapping = dict(columns or {})
    unknown = [k for k in mapping if k not in [str(n) for n in names]]
    if unknown:
        raise DataError(
            f"columns= names {', '.join(map(repr, unknown))}, which the data does not have "
            f"(its columns: {', '.join(str(n) for n in names)})"
        )
    out: List[str] = []
    seen: Dict[str, str] = {}
    for name in names:
        text = str(name)
        field = mapping.get(text) or (ALIASES.get(text.strip().lower(), text) if aliases else text)
        if field in seen:
            raise DataError(
                f"the columns {seen[field]!r} and {text!r} both give the field {field!r}: "
                f"drop one, or map one elsewhere with columns={{{text!r}: ...}}"
            )
        seen[field] = text
        out.append(field)
    return out


def _describe_time(seconds: Any) -> str:
    if isinstance(seconds, str):
        return seconds
    try:
        return (_EPOCH + _dt.timedelta(seconds=float(seconds))).strftime("%Y-%m-%d %H:%M:%S UTC")
    except (OverflowError, ValueError, TypeError):
        return repr(seconds)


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
    values = [_plain(v) for v in values]
    for row, value in enumerate(values):
        if _is_missing(value):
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
    pandas = _pandas_if_loaded()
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


def _pandas_if_loaded():
    import sys

    return sys.modules.get("pandas")


def _pandas_times(values: Any, where: str) -> List[Any]:
    """UNIX seconds of a pandas datetime Series or DatetimeIndex (tz-aware: converted; naive: UTC)."""
    pandas = _pandas_if_loaded()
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


def _column_times(column: Any, where: str) -> List[Any]:
    """Times of a pandas Series or Index: datetime dtypes by their own unit, the rest by value."""
    kind = getattr(getattr(column, "dtype", None), "kind", "")
    if kind == "M" or str(getattr(column, "dtype", "")).startswith("datetime64"):
        return _pandas_times(column, where)
    return to_times(list(column.tolist()), where)


class Table:
    """Rows as columns of plain values, with the times in UNIX seconds."""

    def __init__(
        self, fields: List[str], columns: List[List[Any]], times: Optional[List[Any]], nan_is_missing: bool = True
    ):
        self.fields = fields
        self.columns = columns
        self.times = times
        # pandas marks a missing cell with NaN; in point dicts NaN is a value, which sending refuses.
        self.nan_is_missing = nan_is_missing
        # Whether the rows came as columns (a DataFrame, a Series, arrays): those are sent in the
        # columnar form where it can carry them; rows given as a list of dicts stay rows.
        self.bulk = nan_is_missing

    def __len__(self) -> int:
        return len(self.times) if self.times is not None else (len(self.columns[0]) if self.columns else 0)

    def has(self, *names: str) -> bool:
        return all(n in self.fields for n in names)

    def column(self, name: str) -> List[Any]:
        return self.columns[self.fields.index(name)]

    def select(self, fields: Sequence[str], names: Optional[Sequence[str]] = None) -> "Table":
        """The table of the given fields that it has (renamed to `names`), sharing its columns."""
        kept = [(i, f) for i, f in enumerate(fields) if f in self.fields]
        chosen = Table(
            [(names[i] if names else f) for i, f in kept],
            [self.column(f) for _, f in kept],
            self.times,
            self.nan_is_missing,
        )
        chosen.bulk = self.bulk
        return chosen


def _table_of_frame(
    frame: Any, columns: Optional[Mapping[str, str]], aliases: bool = True, timed: bool = True
) -> Table:
    fields = canonical_columns(list(frame.columns), columns, aliases)
    data = [frame.iloc[:, i] for i in range(len(fields))]
    if "time" in fields:
        at = fields.index("time")
        times = _column_times(data[at], f"the column {str(frame.columns[at])!r}")
        del fields[at], data[at]
    else:
        times = _index_times(frame.index, columns) if timed else None
    return Table(fields, [list(c.tolist()) for c in data], times)


def _table_of_columns(data: Mapping[str, Any], columns: Optional[Mapping[str, str]]) -> Table:
    """A table of equal-length columns: {"time": [...], "close": [...]} of lists or numpy arrays."""
    names = list(data)
    fields = canonical_columns(names, columns)
    values = [list(v.tolist()) if hasattr(v, "tolist") else list(v) for v in data.values()]
    lengths = {len(v) for v in values}
    if len(lengths) > 1:
        sizes = ", ".join(f"{n} has {len(v)}" for n, v in zip(names, values))
        raise DataError(f"the columns differ in length ({sizes}): give every column one entry per time")
    if "time" not in fields:
        raise DataError("the columns have no time: add a 'time' (or 'date', 'datetime', 'timestamp') column")
    at = fields.index("time")
    times = to_times(values[at], f"the column {str(names[at])!r}")
    del fields[at], values[at]
    return Table(fields, values, times)


def _index_times(index: Any, columns: Optional[Mapping[str, str]]) -> List[Any]:
    kind = getattr(index.dtype, "kind", "")
    name = "" if index.name is None else str(index.name)
    named = ((columns or {}).get(name) or ALIASES.get(name.strip().lower())) == "time"
    if kind == "M" or named or kind == "O":
        return _column_times(index, "the index")
    if kind and kind in "iuf":
        # Large numbers are UNIX times; small integers are the row numbers of a positional index.
        return to_times(index.tolist(), "the index")
    raise DataError(
        "the frame has no time: give it a 'time' (or 'date', 'datetime', 'timestamp') column, "
        "a DatetimeIndex, or name the time column with columns={'...': 'time'}"
    )


def _table_of_rows(rows: Sequence[Mapping[str, Any]], columns: Optional[Mapping[str, str]]) -> Table:
    if not rows:
        return Table([], [], [], nan_is_missing=False)
    names: List[str] = []
    for row in rows:
        if not isinstance(row, Mapping):
            raise DataError(f"a list of points holds dicts, not {type(row).__name__}")
        for key in row:
            if key not in names:
                names.append(key)
    fields = canonical_columns(names, columns)
    data = [[row.get(name) for row in rows] for name in names]
    if "time" not in fields:
        raise DataError("the points have no time: give each a 'time' (or 'date', 'datetime', 'timestamp')")
    at = fields.index("time")
    raw_times = data[at]
    if all(isinstance(t, str) and re.fullmatch(r"\d{4}-\d{2}-\d{2}", t) for t in raw_times) or any(
        isinstance(t, Mapping) for t in raw_times
    ):
        times = list(raw_times)  # business days, which the chart takes as they are
    else:
        # Point dicts carry times as the wire does: small numbers are taken as given.
        times = to_times(raw_times, f"the field {names[at]!r}", row_numbers=False)
    del fields[at], data[at]
    return Table(fields, data, times, nan_is_missing=False)


def _is_columns(data: Any) -> bool:
    """Whether a mapping holds columns (sequences or arrays) rather than the values of one point."""
    return bool(data) and all(hasattr(v, "__len__") and not isinstance(v, (str, bytes, Mapping)) for v in data.values())


def table_of(data: Any, columns: Optional[Mapping[str, str]] = None) -> Table:
    """The rows of a DataFrame, a Series (a line of values), a mapping of columns (lists or numpy
    arrays), a list of point dicts or a Table."""
    if isinstance(data, Table):
        copied = Table(data.fields, [list(c) for c in data.columns], data.times, data.nan_is_missing)
        copied.bulk = data.bulk
        return copied
    if is_pandas(data) and hasattr(data, "columns"):
        return _table_of_frame(data, columns)
    if is_pandas(data) and hasattr(data, "index"):
        return Table(["value"], [list(data.tolist())], _index_times(data.index, columns))
    if isinstance(data, Mapping):
        if _is_columns(data):
            return _table_of_columns(data, columns)
        raise DataError("a list of points was expected, not a single dict")
    return _table_of_rows(list(data), columns)


def _order(table: Table, sort: bool, dedupe: bool) -> Table:
    times = table.times
    # Numbers, or business days as YYYY-MM-DD text (which sorts as the days do).
    if (
        times is None
        or not times
        or not (all(isinstance(t, (int, float)) for t in times) or all(isinstance(t, str) for t in times))
    ):
        return table
    if all(map(operator.lt, times, itertools.islice(times, 1, None))):
        return table  # strictly increasing: nothing to sort or drop
    order = list(range(len(times)))
    if sort:
        order.sort(key=lambda i: times[i])
    else:
        for row in range(1, len(times)):
            if times[row] < times[row - 1]:
                raise DataError(
                    f"row {row} ({_describe_time(times[row])}) comes before row {row - 1} "
                    f"({_describe_time(times[row - 1])}): sort the rows by time "
                    "(df.sort_index() or df.sort_values('time')) or pass sort=True"
                )
    keep = []
    for position, row in enumerate(order):
        if position and times[row] == times[order[position - 1]]:
            if not dedupe:
                raise DataError(
                    f"rows {order[position - 1]} and {row} have the same time "
                    f"({_describe_time(times[row])}): aggregate them, or pass dedupe=True to "
                    "keep the last row of each time"
                )
            keep[-1] = row
        else:
            keep.append(row)
    if keep == list(range(len(times))):
        return table
    ordered = Table(
        table.fields, [[c[i] for i in keep] for c in table.columns], [times[i] for i in keep], table.nan_is_missing
    )
    ordered.bulk = table.bulk
    return ordered


def _clean(table: Table) -> None:
    """Numbers as plain Python values; refuses infinities and text in value columns."""
    for field, column in zip(table.fields, table.columns):
        kinds = set(map(type, column))
        if kinds <= _NUMBERS:
            total = sum(column)
            if total - total == 0:
                continue  # finite numbers only (a NaN or an infinity would make the sum one)
        if kinds <= {int, float, type(None)} and (
            float not in kinds or not any(map(math.isinf, filter(lambda v: type(v) is float, column)))
        ):
            # Plain numbers (the common case): only NaN needs a look.
            if float in kinds and table.nan_is_missing:
                column[:] = [None if v != v else v for v in column]
            continue
        for row, value in enumerate(column):
            value = _plain(value)
            if isinstance(value, float) and math.isinf(value):
                raise DataError(
                    f"row {row}: {field} is {value!r}, a number that is not finite: replace or drop the row "
                    "(df.replace([np.inf, -np.inf], np.nan).dropna())"
                )
            if field in NUMERIC_FIELDS and isinstance(value, str):
                raise DataError(
                    f"row {row}: {field} is the text {value!r}: convert the column to numbers "
                    "(pandas.to_numeric, or read the file with thousands=',')"
                )
            if isinstance(value, (_dt.datetime, _dt.date)):
                value = seconds_of(value)
            if _is_missing(value) and (table.nan_is_missing or not isinstance(value, float)):
                value = None
            column[row] = value


def series_table(
    data: Any, *, columns: Optional[Mapping[str, str]] = None, sort: bool = False, dedupe: bool = False
) -> Table:
    """The checked rows of `data`, in time order (see the module's description)."""
    table = _order(table_of(data, columns), sort, dedupe)
    _clean(table)
    return table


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
    table = _table_of_rows([data], columns)
    _clean(table)
    return points_of(table)[0]


def _point_of_row(row: Any) -> Dict[str, Any]:
    """A pandas Series as one point: its index names the fields, its name is the time unless it has one."""
    fields = [str(k) for k in row.index]
    point = {} if "time" in fields or row.name is None else {"time": to_times([row.name], "the row's name")[0]}
    for name, value in zip(fields, row.tolist()):
        value = _plain(value)
        if not _is_missing(value):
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
            table = _table_of_frame(data, None, aliases=False, timed=timed)
        else:
            table = Table(["value"], [list(data.tolist())], _index_times(data.index, None))
        _clean(table)
        return points_of(table)
    if isinstance(data, Mapping):
        raise DataError("a list of points was expected, not a single dict")
    return list(data)


# The per-point colour fields of series data; and the colours the window gives volume bars by the
# direction of their candle (close against open), which the columnar form carries per bar.
COLOUR_FIELDS = ("color", "borderColor", "wickColor", "lineColor", "topColor", "bottomColor")
VOLUME_UP = "rgba(38, 166, 154, 0.5)"
VOLUME_DOWN = "rgba(239, 83, 80, 0.5)"


def _numeric_times(table: Table) -> bool:
    return table.times is not None and set(map(type, table.times)) <= _NUMBERS


def columns_of(table: Table) -> Optional[Dict[str, List[Any]]]:
    """The columnar form of a table's series data ("time" and one array per value and colour field),
    or None where only rows carry the data faithfully: times that are not numbers (business days), a
    missing price other than a line's value, a colour that is not text. Volumes are left out (in this
    form they would draw volume bars); other fields are not part of the form."""
    if not _numeric_times(table):
        return None
    out: Dict[str, List[Any]] = {"time": table.times}
    candle = any(f in table.fields for f in ("open", "high", "low"))
    for field in ("value", "open", "high", "low", "close"):
        if field in table.fields:
            column = table.column(field)
            kinds = set(map(type, column))
            if not kinds <= _NUMBERS_OR_NONE:
                return None
            if type(None) in kinds and not (field == "value" or (field == "close" and not candle)):
                return None
            out[field] = column
    for field in COLOUR_FIELDS:
        if field in table.fields:
            column = table.column(field)
            if not set(map(type, column)) <= {str, type(None)}:
                return None
            if any(v is not None for v in column):
                out[field] = column
    return out if len(out) > 1 else None


def volume_columns(table: Table) -> Optional[Dict[str, List[Any]]]:
    """The columnar form of volume bars: "time", "value" (the volumes) and "color" by the direction of
    each candle, as the window colours rows; None where only rows carry the data faithfully."""
    if not _numeric_times(table) or "volume" not in table.fields:
        return None
    volumes = table.column("volume")
    if not set(map(type, volumes)) <= _NUMBERS:
        return None
    opens = table.column("open") if "open" in table.fields else [None] * len(volumes)
    closes = table.column("close") if "close" in table.fields else [None] * len(volumes)
    return {"time": table.times, "value": volumes, "color": list(map(volume_colour, opens, closes))}


def volume_colour(open_: Any, close: Any) -> str:
    """The colour of a volume bar: up when its candle closed at or above its open."""
    if isinstance(open_, (int, float)) and isinstance(close, (int, float)) and close >= open_:
        return VOLUME_UP
    return VOLUME_DOWN


def wire_data(table: Table, volume: bool = False) -> Any:
    """What a table sends as `data`: the columnar form when the rows came as columns and the form can
    carry them, else the list of points."""
    if table.bulk:
        columnar = volume_columns(table) if volume else columns_of(table)
        if columnar is not None:
            return columnar
    return points_of(table)


def decimals_of(value: float, limit: int = 8) -> int:
    """How many decimals write `value` exactly (at most `limit`)."""
    for places in range(limit + 1):
        if abs(round(value, places) - value) <= 1e-9 * max(1.0, abs(value)):
            return places
    return limit


def infer_precision(table: Table, fields: Sequence[str] = PRICE_FIELDS, sample: int = 2000) -> int:
    """The decimals prices need, from the last `sample` rows: at least 0, at most 8."""
    places = 0
    for field in fields:
        if field in table.fields:
            for value in table.column(field)[-sample:]:
                if isinstance(value, (int, float)) and not isinstance(value, bool):
                    places = max(places, decimals_of(float(value)))
    return places


def price_format(precision: int) -> Dict[str, Any]:
    """The series option that shows prices with `precision` decimals."""
    return {"type": "price", "precision": precision, "minMove": float(f"1e-{precision}") if precision else 1}


def read_file(path: str, columns: Optional[Mapping[str, str]] = None) -> Any:
    """A CSV or Parquet file as a DataFrame when pandas is installed, else (CSV only) as a list of row
    dicts with numbers converted and the time column's text (ISO 8601 or epoch numbers) turned into
    UNIX seconds. Parquet needs pandas with a Parquet reader (pyarrow or fastparquet)."""
    lower = path.lower()
    pandas = None
    try:
        import pandas  # noqa: F811
    except ImportError:
        pass
    if lower.endswith((".parquet", ".pq")):
        if pandas is None:
            raise DataError(f"{path}: reading Parquet needs pandas with pyarrow or fastparquet installed")
        try:
            return pandas.read_parquet(path)
        except ImportError as exc:
            raise DataError(
                f"{path}: reading Parquet needs pandas with pyarrow or fastparquet installed ({exc})"
            ) from None
    if pandas is not None:
        return pandas.read_csv(path)
    with open(path, newline="", encoding="utf-8-sig") as f:
        reader = csv.DictReader(f)
        names = reader.fieldnames or []
        # The time column's text becomes seconds here, as pandas would read it in series data.
        times = {n for n, field in zip(names, canonical_columns(names, columns)) if field == "time"}
        rows = []
        for row, record in enumerate(reader, start=1):
            try:
                rows.append({k: _time_or_none(v) if k in times else _number_or_text(v) for k, v in record.items()})
            except ValueError as exc:
                raise DataError(f"{path}: data row {row}: {exc}") from None
        return rows


def _time_or_none(text: Optional[str]) -> Any:
    return None if text is None or text.strip() == "" else parse_time_text(text)


def _number_or_text(text: Optional[str]) -> Any:
    if text is None or text.strip() == "":
        return None
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        return text
