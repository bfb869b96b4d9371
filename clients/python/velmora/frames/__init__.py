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

pandas is never imported unless a pandas value is given, so the package works with the standard
library alone.
"""
from __future__ import annotations

from ..errors import DataError
from .checks import TimeOrder, series_table, time_order
from .columnar import COLOUR_FIELDS, VOLUME_DOWN, VOLUME_UP, columns_of, volume_colour, volume_columns, wire_data
from .files import read_file
from .names import (
    ALIASES,
    KLINE_ALIASES,
    NUMERIC_FIELDS,
    PRICE_FIELDS,
    TIME_NAMES,
    UNUSED,
    FileFields,
    canonical_columns,
    file_fields,
    folded,
    is_line_field,
)
from .points import points_of, series_point, series_points, to_points
from .precision import decimals_of, infer_precision, price_format
from .table import Table, plot_columns, table_of
from .times import seconds_of, to_times
from .values import is_pandas

__all__ = [
    "ALIASES",
    "COLOUR_FIELDS",
    "KLINE_ALIASES",
    "NUMERIC_FIELDS",
    "PRICE_FIELDS",
    "TIME_NAMES",
    "UNUSED",
    "FileFields",
    "VOLUME_DOWN",
    "VOLUME_UP",
    "DataError",
    "Table",
    "TimeOrder",
    "canonical_columns",
    "columns_of",
    "decimals_of",
    "file_fields",
    "folded",
    "infer_precision",
    "is_line_field",
    "is_pandas",
    "plot_columns",
    "points_of",
    "price_format",
    "read_file",
    "seconds_of",
    "series_point",
    "series_points",
    "series_table",
    "table_of",
    "time_order",
    "to_points",
    "to_times",
    "volume_colour",
    "volume_columns",
    "wire_data",
]
