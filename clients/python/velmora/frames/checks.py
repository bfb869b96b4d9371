"""The checks series data passes before anything is sent: time order, duplicate times, infinite values
and text in value columns (or `sort=` and `dedupe=` mending them)."""
from __future__ import annotations

import datetime as _dt
import itertools
import math
import operator
from typing import Any, List, Mapping, NamedTuple, Optional, Sequence, Tuple

from ..errors import DataError
from .names import NUMERIC_FIELDS
from .table import Table, table_of
from .times import describe_time, seconds_of
from .values import NUMBERS, is_missing, plain


def _describe_row_time(seconds: Any) -> str:
    """A time of rows as rows write it: a whole UTC day as its date (as business days are written)."""
    if isinstance(seconds, int) and seconds % 86400 == 0:
        return _dt.datetime.fromtimestamp(seconds, _dt.timezone.utc).strftime("%Y-%m-%d")
    return describe_time(seconds)


class TimeOrder(NamedTuple):
    """What `time_order` found: the rows to keep, in time order, and every problem left unmended."""

    keep: List[int]
    # (row, the row before it) for each row whose time is earlier than the one before it (not sorting).
    late: List[Tuple[int, int]]
    # (row, the kept row with the same time) for each repeated time (not deduplicating).
    repeated: List[Tuple[int, int]]


def time_order(times: Sequence[Any], *, sort: bool, dedupe: bool) -> TimeOrder:
    """The rows of `times` in time order with one row per time, every row out of order and every
    repeated time, each list in the order met. `sort` sorts the rows (stably: repeated times keep their order) instead
    of finding rows out of order; `dedupe` keeps the last row of each time instead of finding repeats.
    Unsorted, a repeat is a time equal to the one just before it."""
    rows = list(range(len(times)))
    late: List[Tuple[int, int]] = []
    if sort:
        rows.sort(key=lambda i: times[i])
    else:
        late = [(row, row - 1) for row in range(1, len(times)) if times[row] < times[row - 1]]
    keep: List[int] = []
    repeated: List[Tuple[int, int]] = []
    for position, row in enumerate(rows):
        if position and times[row] == times[rows[position - 1]]:
            if not dedupe:
                repeated.append((row, rows[position - 1]))
            keep[-1] = row
        else:
            keep.append(row)
    return TimeOrder(keep, late, repeated)


def _order(table: Table, sort: bool, dedupe: bool) -> Table:
    times = table.times
    describe = describe_time if table.bulk else _describe_row_time
    # Numbers, or business days as YYYY-MM-DD text (which sorts as the days do).
    if (
        times is None
        or not times
        or not (all(isinstance(t, (int, float)) for t in times) or all(isinstance(t, str) for t in times))
    ):
        return table
    if all(map(operator.lt, times, itertools.islice(times, 1, None))):
        return table  # strictly increasing: nothing to sort or drop
    found = time_order(times, sort=sort, dedupe=dedupe)
    if found.late:
        row, before = found.late[0]
        raise DataError(
            f"row {row} ({describe(times[row])}) comes before row {before} "
            f"({describe(times[before])}): sort the rows by time "
            "(df.sort_index() or df.sort_values('time')) or pass sort=True"
        )
    if found.repeated:
        row, before = found.repeated[0]
        raise DataError(
            f"rows {before} and {row} have the same time "
            f"({describe(times[row])}): aggregate them, or pass dedupe=True to "
            "keep the last row of each time"
        )
    keep = found.keep
    if keep == list(range(len(times))):
        return table
    ordered = Table(
        table.fields, [[c[i] for i in keep] for c in table.columns], [times[i] for i in keep], table.nan_is_missing
    )
    ordered.bulk = table.bulk
    return ordered


def clean(table: Table) -> None:
    """Numbers as plain Python values; refuses infinities and text in value columns."""
    for field, column in zip(table.fields, table.columns):
        kinds = set(map(type, column))
        if kinds <= NUMBERS:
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
            value = plain(value)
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
            if is_missing(value) and (table.nan_is_missing or not isinstance(value, float)):
                value = None
            column[row] = value


def series_table(
    data: Any, *, columns: Optional[Mapping[str, str]] = None, sort: bool = False, dedupe: bool = False
) -> Table:
    """The checked rows of `data`, in time order (see the module's description)."""
    table = _order(table_of(data, columns), sort, dedupe)
    clean(table)
    return table
