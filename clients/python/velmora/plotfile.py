"""Data files read for `velmora plot` with the standard library alone, every problem found at once.

`read_csv` reads a CSV file into a `frames.Table` (times in UNIX seconds) and returns, beside it, the
list of problems it found, each naming the file line and the command's own flag that fixes it, and
the notices of what it chose on its own (said once each):

- The header names the columns, read by `frames.file_fields` as `v.plot` reads a frame's: the aliases
  (`frames.ALIASES`, the exchanges' kline names `frames.KLINE_ALIASES`), "Last" and "Price" as the
  close where no column is called close, "Open Price" / "close_price" as the field, "Adj Close" as a
  line of its own beside a close, the first of several volume columns. Of the columns named as times
  ("Date", "Timestamp", "Start Date", "Open Time", "unix" ...) the first whose cells read as times is
  the time; a column of row numbers never is. A file without a header whose first row is all numbers
  is read as an exchange kline file, told by its number of columns: Binance (12: open_time, open,
  high, low, close, volume, close_time, ...), OKX (9), Kraken (8: volume after vwap), Bybit (7), else
  time, open, high, low, close[, volume].
- Times are parsed by `timetext.parse_time_text`: ISO 8601 dates and date-times (one-digit hours too),
  days with the month's name ("3-Jan-22", "Jan 3, 2022"), compact days ("20240131"), epoch seconds,
  milliseconds or microseconds. Times without a zone are read in `zone` (--data-timezone; UTC by
  default). Dates written day or month first (31/01/2024, 01/31/2024, 1/31/2024 9:30) are read in the
  order the file shows (a number above 12 anywhere) or `date_order` says; a file where nothing
  tells is read month first, with a notice. The delimiter (comma, semicolon, tab, bar) is found from
  the header.
- Price cells are numbers ("1,234.50" with thousands separators too, "82.49M" with K, M or B); an
  empty cell, "null" or "NaN" is a missing value (the point leaves the field out).
- A file whose rows run newest first is read from the end (a notice says so); other rows out of time
  order and repeated times are problems unless `sort` / `dedupe` say to mend them.

A problem that repeats on many lines is reported once, with the first line numbers and how many more.
"""
from __future__ import annotations

import csv
import math
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

from . import frames
from .celltext import NUMERIC_DATE, cell_number, day_month_order, is_number_text, year_first
from .timetext import format_time, parse_time_text

# A headerless file's columns by their number: Binance's kline files, then the plain layouts.
_HEADERLESS = {
    12: [
        "open_time",
        "open",
        "high",
        "low",
        "close",
        "volume",
        "close_time",
        "quote_volume",
        "count",
        "taker_buy_volume",
        "taker_buy_quote_volume",
        "ignore",
    ],
    # OKX: ts, o, h, l, c, vol, volCcy, volCcyQuote, confirm.
    9: ["time", "open", "high", "low", "close", "volume", "volume_ccy", "volume_quote", "confirm"],
    # Kraken: time, open, high, low, close, vwap, volume, count.
    8: ["time", "open", "high", "low", "close", "vwap", "volume", "count"],
    # Bybit: startTime, open, high, low, close, volume, turnover.
    7: ["time", "open", "high", "low", "close", "volume", "turnover"],
    6: ["time", "open", "high", "low", "close", "volume"],
    5: ["time", "open", "high", "low", "close"],
    2: ["time", "value"],
}
# How many line numbers a repeated problem lists before "and N more".
_SHOWN_LINES = 5


class Problems:
    """Problems of one file, grouped by kind so that one repeated on many lines reads as one."""

    def __init__(self, path: str):
        self.path = path
        self._kinds: Dict[str, List[Tuple[int, str]]] = {}
        self._order: List[str] = []
        self.notices: List[str] = []

    def add(self, line: Optional[int], text: str, kind: Optional[str] = None) -> None:
        """A problem at `line` (None: the file as a whole). Problems of one `kind` are reported together:
        the first with its text, then the other lines."""
        key = kind or f"{line}:{text}"
        if key not in self._kinds:
            self._kinds[key] = []
            self._order.append(key)
        self._kinds[key].append((line or 0, text))

    def __bool__(self) -> bool:
        return bool(self._order)

    def note(self, text: str) -> None:
        """Something the reading chose that the user should know (said once; not a problem)."""
        if text not in self.notices:
            self.notices.append(text)

    def notice_messages(self) -> List[str]:
        return [f"{self.path}: {text}" for text in self.notices]

    def messages(self) -> List[str]:
        out = []
        for key in sorted(self._order, key=lambda k: self._kinds[k][0][0]):
            found = self._kinds[key]
            line, text = found[0]
            where = f"{self.path}:{line}" if line else self.path
            if len(found) > 1:
                others = [str(n) for n, _ in found[1 : 1 + _SHOWN_LINES]]
                more = len(found) - 1 - len(others)
                text += f" (also on line{'s' if len(found) > 2 else ''} {', '.join(others)}"
                text += f" and {more} more)" if more else ")"
            out.append(f"{where}: {text}")
        return out


def _fields_of(names: Sequence[str], columns: Mapping[str, str], problems: Problems) -> Tuple[List[str], List[int]]:
    """The field each column gives and the columns named as times (`frames.file_fields`); problems for
    names --column gives that the file lacks, and for two columns giving one field."""
    for name in columns:
        if name not in names:
            problems.add(
                1,
                f"--column '{name}={columns[name]}' names a column the file does not have "
                f"(its columns: {', '.join(names)})",
            )
    fields, times = frames.file_fields(names, columns)
    seen: Dict[str, str] = {}
    for at, (name, field) in enumerate(zip(names, fields)):
        if field in seen and field in frames.NUMERIC_FIELDS:
            problems.add(
                1,
                f"the columns {seen[field]!r} and {name!r} both give the {field}: choose one with "
                f"--column '{name}=unused' (or --column '{seen[field]}=unused')",
            )
            fields[at] = name + frames.UNUSED
        seen.setdefault(field, name)
    return fields, times


# Integer text below this is a row number, not epoch seconds (3 March 1973), unless it is a compact day.
_ROW_NUMBER_LIMIT = 10**8


def _holds_times(cells: Sequence[str], order: Optional[str], zone: Any) -> bool:
    """Whether a column's first filled cells read as times (and not as row numbers 1, 2, 3 ...)."""
    filled = [c.strip() for c in cells if c.strip()][:20]
    if not filled:
        return False
    if all(c.isdigit() and len(c) != 8 and int(c) < _ROW_NUMBER_LIMIT for c in filled):
        return False
    try:
        for text in filled:
            parse_time_text(year_first(text, order or "mdy"), zone)
    except ValueError:
        return False
    return True


def _time_column(
    names: List[str], fields: List[str], candidates: List[int], rows: List[Tuple[int, List[str]]], zone: Any
) -> Optional[int]:
    """The column that holds the time: the first named as a time whose cells read as times (else the
    first named so, whose cells' problems are then reported); the other time columns are left unused."""
    if not candidates:
        return None
    width = len(names)
    chosen = next(
        (at for at in candidates if _holds_times([c[at] for _, c in rows if len(c) == width], None, zone)),
        candidates[0],
    )
    for at in candidates:
        if at != chosen:
            fields[at] = names[at] + frames.UNUSED
    return chosen


def read_csv(
    path: str,
    columns: Optional[Mapping[str, str]] = None,
    date_order: Optional[str] = None,
    zone: Any = None,
    optional: Optional[Mapping[str, str]] = None,
) -> Tuple[frames.Table, Problems]:
    """The rows of the CSV file `path` as a Table in file order, and the problems found reading it.
    `date_order` ("dmy" or "mdy") reads dates written day or month first; without it the file's
    dates tell (a number above 12 in one place), or, where none does, they are read month first and
    a notice says so. `zone` (a tzinfo) is the zone of times written without one (None: UTC).
    `columns` name columns the file must have; `optional` those it may have (--column for all files)."""
    problems = Problems(path)
    columns = dict(columns or {})
    with open(path, newline="", encoding="utf-8-sig") as file:
        head = file.read(65536)
        file.seek(0)
        first_line = head.splitlines()[0] if head.strip() else ""
        try:
            dialect: Any = csv.Sniffer().sniff(first_line, delimiters=",;\t|")
        except csv.Error:
            dialect = csv.excel
        reader = csv.reader(file, dialect)
        rows: List[Tuple[int, List[str]]] = []
        line = 1
        for cells in reader:
            if any(c.strip() for c in cells):
                rows.append((line, cells))
            line = reader.line_num + 1
    if not rows:
        problems.add(None, "the file has no rows")
        return frames.Table([], [], []), problems
    names = [c.strip() for c in rows[0][1]]
    if all(is_number_text(c) for c in names):
        layout = _HEADERLESS.get(len(names))
        if layout is None:
            problems.add(
                1,
                f"the file has no header and {len(names)} columns, which is no layout known here: "
                "add a header line naming the columns (time, open, high, low, close, volume)",
            )
            return frames.Table([], [], []), problems
        names = list(layout)
    else:
        rows = rows[1:]
    columns.update({k: v for k, v in (optional or {}).items() if k in names and k not in columns})
    fields, candidates = _fields_of(names, columns, problems)
    at = _time_column(names, fields, candidates, rows, zone)
    if at is None:
        problems.add(
            1,
            f"no column holds the time (the columns: {', '.join(names)}): name it "
            f"--column '{names[0]}=time', or call it time, date, datetime or timestamp",
        )
    width = len(names)
    data: List[List[Any]] = [[] for _ in names]
    times: List[Any] = []
    lines: List[int] = []
    texts: List[str] = []
    order = None
    at_problem = False
    if at is not None:
        order, unknown, notice = day_month_order([c[at] for _, c in rows if len(c) == width], date_order)
        if unknown:
            problems.add(rows[0][0], unknown)
            at_problem = True
        if notice:
            problems.note(notice)
    for line, cells in rows:
        if len(cells) != width:
            problems.add(
                line,
                f"{len(cells)} cells where the header has {width}: mend or remove the line",
                kind="width",
            )
            continue
        time: Any = None
        if at is not None:
            text = cells[at].strip()
            if not text:
                problems.add(line, "no time: fill it in or remove the line", kind="no time")
                continue
            if at_problem and NUMERIC_DATE.match(text):
                continue  # told once above
            written = year_first(text, order)
            try:
                time = parse_time_text(written, zone)
            except ValueError as exc:
                if written != text:
                    exc = ValueError(f"{text!r}, read as {order}, is no date: check --date-order")
                problems.add(line, f"the time {exc}", kind="bad time")
                continue
        values = []
        bad = False
        for column, (field, cell) in enumerate(zip(fields, cells)):
            if column == at:
                continue
            value = cell_number(cell)
            if field in frames.NUMERIC_FIELDS:
                if isinstance(value, str):
                    problems.add(
                        line,
                        f"{field} is {cell!r}, not a number: mend the cell, or leave it empty for a gap",
                        kind=f"text {field}",
                    )
                    bad = True
                elif isinstance(value, float) and not math.isfinite(value):
                    problems.add(line, f"{field} is {cell!r}, not a finite number: mend the cell", kind="inf")
                    bad = True
            values.append(value)
        if bad:
            continue
        times.append(time)
        lines.append(line)
        texts.append(cells[at].strip() if at is not None else "")
        for column, value in zip([c for c in range(width) if c != at], values):
            data[column].append(value)
    if at is not None:
        del fields[at], data[at]
    table = frames.Table(fields, data, times if at is not None else None)
    table.names = list(names)  # type: ignore[attr-defined]
    table.lines = lines  # type: ignore[attr-defined]
    table.texts = texts  # type: ignore[attr-defined]
    return table, problems


def order(table: frames.Table, problems: Problems, *, sort: bool, dedupe: bool) -> frames.Table:
    """`table` in time order with one row per time: mended as `sort` and `dedupe` say, else each row
    out of order and each repeated time is a problem naming the flag that mends it."""
    times = table.times or []
    lines: List[int] = getattr(table, "lines", list(range(1, len(times) + 1)))
    texts: List[str] = getattr(table, "texts", [format_time(t) for t in times])
    if len(times) > 1 and all(a > b for a, b in zip(times, times[1:])):
        # Newest first, as many sites write their downloads: read from the end.
        problems.note(f"the rows run newest first ({texts[0]} ... {texts[-1]}); read from the last line up")
        times, lines, texts = times[::-1], lines[::-1], texts[::-1]
        names = getattr(table, "names", None)
        table = frames.Table(table.fields, [c[::-1] for c in table.columns], times)
        table.lines, table.texts, table.names = lines, texts, names  # type: ignore[attr-defined]
    found = frames.time_order(times, sort=sort, dedupe=dedupe)
    for row, before in found.late:
        problems.add(
            lines[row],
            f"{texts[row]} comes before {texts[before]} on line {lines[before]}: pass --sort to "
            "sort the rows by time",
            kind="order",
        )
    for row, before in found.repeated:
        problems.add(
            lines[row],
            f"the time {texts[row]} is also on line {lines[before]}: pass --dedupe to "
            "keep the last line of each time",
            kind="same time",
        )
    keep = found.keep
    if keep == list(range(len(times))):
        return table
    out = frames.Table(table.fields, [[c[i] for i in keep] for c in table.columns], [times[i] for i in keep])
    out.names = getattr(table, "names", None)  # type: ignore[attr-defined]
    out.lines = [lines[i] for i in keep]  # type: ignore[attr-defined]
    out.texts = [texts[i] for i in keep]  # type: ignore[attr-defined]
    return out


def read_table(
    path: str,
    columns: Optional[Mapping[str, str]] = None,
    date_order: Optional[str] = None,
    zone: Any = None,
    optional: Optional[Mapping[str, str]] = None,
) -> Tuple[frames.Table, Problems]:
    """A CSV file by `read_csv`; a Parquet file through pandas (which it needs), its problems as one."""
    if not path.lower().endswith((".parquet", ".pq")):
        return read_csv(path, columns, date_order, zone, optional)
    problems = Problems(path)
    try:
        frame = frames.read_file(path)
        names = [str(n) for n in frame.columns]
        mapping = dict(columns or {})
        mapping.update({k: v for k, v in (optional or {}).items() if k in names and k not in mapping})
        table = frames.table_of(frame, frames.plot_columns(frame, mapping))
        table.names = names  # type: ignore[attr-defined]
    except frames.DataError as exc:
        problems.add(None, str(exc))
        return frames.Table([], [], []), problems
    return table, problems
