"""Data files read for `velmora plot` with the standard library alone, every problem found at once.

`read_csv` reads a CSV file into a `frames.Table` (times in UNIX seconds) and returns, beside it, the
list of problems it found, each naming the file line and the command's own flag that fixes it:

- The header names the columns, matched as `frames.ALIASES` matches them plus the names exchanges
  give kline columns (`frames.KLINE_ALIASES`: `start_time`, `ts`, ...; `close_time` and the other
  extra columns are left unused). A file without a header whose first row is all numbers is read as an exchange
  kline file, told by its number of columns: Binance (12: open_time, open, high, low, close, volume,
  close_time, ...), OKX (9), Kraken (8: volume after vwap), Bybit (7), else time, open, high, low,
  close[, volume].
- Times are parsed by `timetext.parse_time_text`: ISO 8601 dates and date-times, epoch seconds,
  milliseconds or microseconds. Dates written day or month first (31/01/2024, 01/31/2024, as
  download sites write them) are read in the order the file shows (a number above 12) or `date_order`
  says. The delimiter (comma, semicolon, tab, bar) is found from the header.
- Price cells are numbers ("1,234.50" with thousands separators too, "82.49M" with K, M or B); an
  empty cell, "null" or "NaN" is a missing value (the point leaves the field out). A "Price" column
  beside Open, High and Low is the close.
- Rows out of time order and repeated times are problems unless `sort` / `dedupe` say to mend them.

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


def _fields_of(names: Sequence[str], columns: Mapping[str, str], problems: Problems) -> List[str]:
    """The field each column gives; problems for names --column gives that the file lacks, and for
    two columns giving one field."""
    for name in columns:
        if name not in names:
            problems.add(
                1,
                f"--column {name}={columns[name]} names a column the file does not have "
                f"(its columns: {', '.join(names)})",
            )
    fields: List[str] = []
    seen: Dict[str, str] = {}
    for name in names:
        key = name.strip().lower()
        field = columns.get(name) or frames.ALIASES.get(key) or frames.KLINE_ALIASES.get(key) or name
        if field in seen and field in frames.NUMERIC_FIELDS + ("time",):
            problems.add(
                1,
                f"the columns {seen[field]!r} and {name!r} both give the {field}: choose one with "
                f"--column '{seen[field]}={field}' --column '{name}=unused'",
            )
            field = f"{name} (unused)"
        seen.setdefault(field, name)
        fields.append(field)
    if "value" in fields and "close" not in fields and {"open", "high", "low"} <= set(fields):
        fields[fields.index("value")] = "close"  # "Price" beside Open, High, Low is the close
    return fields


def read_csv(
    path: str, columns: Optional[Mapping[str, str]] = None, date_order: Optional[str] = None
) -> Tuple[frames.Table, Problems]:
    """The rows of the CSV file `path` as a Table in file order, and the problems found reading it.
    `date_order` ("dmy" or "mdy") reads dates written day or month first; without it the file's
    dates must tell (a number above 12 in one place)."""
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
    fields = _fields_of(names, columns, problems)
    if "time" not in fields:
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
    at = fields.index("time") if "time" in fields else None
    order = None
    if at is not None:
        order, unknown = day_month_order([c[at] for _, c in rows if len(c) == width], date_order)
        if unknown:
            problems.add(rows[0][0], unknown)
            at_problem = True
        else:
            at_problem = False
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
                time = parse_time_text(written)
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
    table.lines = lines  # type: ignore[attr-defined]
    table.texts = texts  # type: ignore[attr-defined]
    return table, problems


def order(table: frames.Table, problems: Problems, *, sort: bool, dedupe: bool) -> frames.Table:
    """`table` in time order with one row per time: mended as `sort` and `dedupe` say, else each row
    out of order and each repeated time is a problem naming the flag that mends it."""
    times = table.times or []
    lines: List[int] = getattr(table, "lines", list(range(1, len(times) + 1)))
    texts: List[str] = getattr(table, "texts", [format_time(t) for t in times])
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
    out.lines = [lines[i] for i in keep]  # type: ignore[attr-defined]
    out.texts = [texts[i] for i in keep]  # type: ignore[attr-defined]
    return out


def read_table(
    path: str, columns: Optional[Mapping[str, str]] = None, date_order: Optional[str] = None
) -> Tuple[frames.Table, Problems]:
    """A CSV file by `read_csv`; a Parquet file through pandas (which it needs), its problems as one."""
    if not path.lower().endswith((".parquet", ".pq")):
        return read_csv(path, columns, date_order)
    problems = Problems(path)
    try:
        frame = frames.read_file(path)
        names = [str(n) for n in frame.columns]
        keys = {n: n.strip().lower() for n in names}
        mapping = {n: frames.KLINE_ALIASES[k] for n, k in keys.items() if k in frames.KLINE_ALIASES}
        mapping.update(columns or {})
        table = frames.table_of(frame, mapping)
    except frames.DataError as exc:
        problems.add(None, str(exc))
        return frames.Table([], [], []), problems
    return table, problems
