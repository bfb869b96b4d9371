"""`Table`, the rows of any input as columns of plain values, and `table_of`, which builds one from a
DataFrame, a Series, a mapping of columns or a list of point dicts."""
from __future__ import annotations

import re
from typing import Any, List, Mapping, Optional, Sequence

from ..errors import DataError
from .names import UNUSED, canonical_columns, file_fields
from .times import column_times, index_times, to_times
from .values import is_pandas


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
        # columnar form where it can carry them; other tables are sent as rows.
        self.bulk = False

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


def table_of_frame(frame: Any, columns: Optional[Mapping[str, str]], aliases: bool = True, timed: bool = True) -> Table:
    fields = canonical_columns(list(frame.columns), columns, aliases)
    data = [frame.iloc[:, i] for i in range(len(fields))]
    if "time" in fields:
        at = fields.index("time")
        times = column_times(data[at], f"the column {str(frame.columns[at])!r}")
        del fields[at], data[at]
    else:
        times = index_times(frame.index, columns) if timed else None
    return _bulk(Table(fields, [list(c.tolist()) for c in data], times))


def _bulk(table: Table) -> Table:
    table.bulk = True
    return table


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
    return _bulk(Table(fields, values, times))


def table_of_rows(rows: Sequence[Mapping[str, Any]], columns: Optional[Mapping[str, str]]) -> Table:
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
        return table_of_frame(data, columns)
    if is_pandas(data) and hasattr(data, "index"):
        return _bulk(Table(["value"], [list(data.tolist())], index_times(data.index, columns)))
    if isinstance(data, Mapping):
        if _is_columns(data):
            return _table_of_columns(data, columns)
        raise DataError("a list of points was expected, not a single dict")
    return table_of_rows(list(data), columns)


def plot_columns(data: Any, columns: Optional[Mapping[str, str]] = None) -> Optional[Mapping[str, str]]:
    """The `columns=` mapping that reads a frame or a mapping of columns as `velmora plot` reads a
    file (`file_fields`: "Last" as the close, "Open Price", "Start Date" ...): of the columns named
    as times the first that holds times is the time (a column of row numbers never is), the others
    are left unused. Other data: `columns` as given."""
    if is_pandas(data) and hasattr(data, "columns"):
        names = list(data.columns)

        def holds_times(name: Any) -> bool:
            column = data[name]
            if getattr(column, "ndim", 1) != 1:
                return False
            column_times(column, "")
            return True

    elif (
        isinstance(data, Mapping)
        and data
        and all(hasattr(v, "__len__") and not isinstance(v, str) for v in data.values())
    ):
        names = list(data)

        def holds_times(name: Any) -> bool:
            values = data[name]
            to_times(list(values.tolist() if hasattr(values, "tolist") else values), "")
            return True

    else:
        return columns
    fields, candidates = file_fields([str(n) for n in names], columns)
    chosen = None
    for at in candidates:
        try:
            if holds_times(names[at]):
                chosen = at
                break
        except (DataError, ValueError, TypeError, OverflowError):
            continue
    if chosen is None and candidates:
        chosen = candidates[0]  # its problem is reported when the table is read
    mapping = dict(columns or {})
    for at, (name, field) in enumerate(zip(names, fields)):
        text = str(name)
        if at in candidates and at != chosen:
            mapping[text] = text + UNUSED
        elif text not in mapping and field != text:
            mapping[text] = field
    return mapping
