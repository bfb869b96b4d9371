"""velmora-plot (also `velmora plot`): opens the Velmora window on CSV or Parquet files.

    velmora plot prices.csv --volume
    velmora plot a.csv b.csv c.csv d.csv --layout 2x2

Each file goes to a chart of its own (up to four), as candles when it has open, high, low and close
columns, else as a line; its other numeric columns as lines beside them (--no-extra leaves them out).
CSV files are read with the standard library (`velmora.plotfile`): the time and date forms download
sites write, epoch times, exchange kline layouts, files newest first; Parquet needs pandas. Every
file is read and checked before the window opens, and every problem of every file is reported
together (FILE:LINE: what is wrong and the flag that mends it: --sort, --dedupe, --column); then
nothing is sent and the exit code is 2.

Also run as `python -m velmora plot`.
"""
from __future__ import annotations

import argparse
import csv
import datetime as _dt
import os
import sys
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

from .errors import VelmoraError
from . import frames, plotfile

LAYOUTS = ("single", "2x1", "1x2", "1p2", "2x2")
# The layout that shows N charts when none is given.
_LAYOUT_FOR = {1: "single", 2: "2x1", 3: "1p2", 4: "2x2"}
_CHARTS_OF = {"single": 1, "2x1": 2, "1x2": 2, "1p2": 3, "2x2": 4}


def _mapping(pairs: Sequence[str]) -> dict:
    out = {}
    for pair in pairs:
        name, sep, field = pair.rpartition("=")
        if not sep or not name or not field:
            raise argparse.ArgumentTypeError(f"--column takes NAME=FIELD or FILE:NAME=FIELD, not {pair!r}")
        out[name] = field
    return out


def _file_mappings(mapping: Mapping[str, str], files: Sequence[str]) -> Tuple[dict, dict]:
    """--column's pairs split into those for every file (NAME=FIELD) and those for one file
    (FILE:NAME=FIELD, FILE as given on the command line or its base name): {file: {name: field}}."""
    shared: dict = {}
    per_file: dict = {path: {} for path in files}
    for name, field in mapping.items():
        head, sep, column = name.partition(":")
        targets = [p for p in files if sep and column and head in (p, os.path.basename(p))]
        if targets:
            for path in targets:
                per_file[path][column] = field
        else:
            shared[name] = field
    return shared, per_file


def _precision(text: str) -> int:
    try:
        places = int(text)
    except ValueError:
        places = -1
    if not 0 <= places <= 12:
        raise argparse.ArgumentTypeError(f"takes a number of decimals from 0 to 12, not {text!r}")
    return places


def _numbers(text: str, count: int, flag: str) -> List[float]:
    parts = text.split(",")
    try:
        values = [float(part) for part in parts]
    except ValueError:
        values = []
    if len(values) != count:
        raise argparse.ArgumentTypeError(f"{flag} takes {count} numbers separated by commas, not {text!r}")
    return values


def _period(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"takes a period, a whole number from 1, not {text!r}")
    return value


def _bollinger(text: str) -> Tuple[int, float]:
    period, k = _numbers(text, 2, "--bollinger")
    if period < 1 or period != int(period) or k <= 0:
        raise argparse.ArgumentTypeError(
            f"--bollinger takes a whole period from 1 and deviations above 0, not {text!r}"
        )
    return int(period), k


def _macd(text: str) -> Tuple[int, int, int]:
    values = _numbers(text, 3, "--macd")
    if any(v < 1 or v != int(v) for v in values):
        raise argparse.ArgumentTypeError(f"--macd takes three whole periods from 1, not {text!r}")
    return int(values[0]), int(values[1]), int(values[2])


def _indicators(args: argparse.Namespace) -> List[Tuple[str, Dict[str, Any]]]:
    """The built-in indicators the flags ask for, in a fixed order: overlays, then bands."""
    out: List[Tuple[str, Dict[str, Any]]] = []
    for kind in ("sma", "ema", "wma"):
        out += [(kind, {"period": n}) for n in getattr(args, kind) or []]
    out += [("bollinger", {"period": n, "stddev": k}) for n, k in args.bollinger or []]
    if args.vwap:
        out.append(("vwap", {}))
    out += [("rsi", {"period": n}) for n in args.rsi or []]
    out += [("macd", {"fast": f, "slow": s, "signal": g}) for f, s, g in args.macd or []]
    out += [("atr", {"period": n}) for n in args.atr or []]
    return out


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="velmora plot",
        description="Open the Velmora window on CSV (or Parquet) files of prices: candles when a file has "
        "open/high/low/close columns, else a line; one chart per file. Times may be ISO 8601 dates or "
        "date-times (no zone: UTC) or epoch seconds, milliseconds or microseconds; exchange kline files "
        "(open_time in ms, with or without a header) are recognised. All files are checked first, and "
        "every problem is listed as FILE:LINE with the flag that mends it; then nothing is sent (exit 2).",
    )
    p.add_argument(
        "files", nargs="+", metavar="FILE", help="a .csv or .parquet file (Parquet needs pandas with pyarrow)"
    )
    p.add_argument("--volume", action="store_true", help="add volume bars from the volume column")
    p.add_argument("--layout", choices=LAYOUTS, help="chart grid (default: one chart per file)")
    p.add_argument("--line", action="store_true", help="draw the close as a line even when candles are possible")
    p.add_argument(
        "--column",
        action="append",
        default=[],
        metavar="NAME=FIELD",
        help="take column NAME as FIELD (time, open, high, low, close, volume, value; any other word leaves "
        "the column unused), in every file that has the column; FILE:NAME=FIELD for one file only; repeatable",
    )
    p.add_argument(
        "--no-extra",
        action="store_true",
        help="leave out the file's other numeric columns (bands, signals, an adjusted close), drawn as lines "
        "beside the prices by default",
    )
    p.add_argument(
        "--data-timezone",
        metavar="ZONE",
        default="UTC",
        help="IANA time zone of the file's times written without one (default: UTC); times with an offset "
        "or a Z, and epoch numbers, are read as they say",
    )
    p.add_argument("--sort", action="store_true", help="sort rows by time instead of refusing unsorted files")
    p.add_argument(
        "--dedupe", action="store_true", help="keep the last row of each time instead of refusing duplicates"
    )
    p.add_argument(
        "--date-order",
        choices=("dmy", "mdy"),
        help="read dates written day or month first as 31/01/2024 (dmy) or 01/31/2024 (mdy); "
        "by default the file's dates show it (a number above 12 anywhere), and where none does they are read "
        "month first (said once)",
    )
    p.add_argument(
        "--timezone",
        metavar="ZONE",
        help="IANA time zone of the time labels, like America/New_York or UTC (default: this machine's zone, "
        "from $TZ, /etc/timezone or /etc/localtime, and UTC when none of them names one; files of whole days: "
        "--data-timezone, so that each day reads as the file writes it)",
    )
    p.add_argument(
        "--precision",
        type=_precision,
        metavar="N",
        help="show prices with N decimals (0 to 12; default: the window reads them from the prices, the finest "
        "step they take)",
    )
    p.add_argument("--sma", type=_period, action="append", metavar="N", help="add a simple moving average (repeatable)")
    p.add_argument("--ema", type=_period, action="append", metavar="N", help="add an exponential moving average")
    p.add_argument("--wma", type=_period, action="append", metavar="N", help="add a weighted moving average")
    p.add_argument(
        "--bollinger", type=_bollinger, action="append", metavar="N,K", help="add Bollinger Bands (period, deviations)"
    )
    p.add_argument("--rsi", type=_period, action="append", metavar="N", help="add a relative strength index band")
    p.add_argument(
        "--macd",
        type=_macd,
        nargs="?",
        const=(12, 26, 9),
        action="append",
        metavar="F,S,G",
        help="add a MACD band (default 12,26,9)",
    )
    p.add_argument("--atr", type=_period, action="append", metavar="N", help="add an average true range band")
    p.add_argument("--vwap", action="store_true", help="add the VWAP, anchored at each day's start")
    p.add_argument("--screenshot", metavar="PNG", help="save a screenshot of the whole window to PNG and exit")
    p.add_argument("--binary", help="the velmora binary (default: $VELMORA_BIN, then PATH)")
    return p


def _zone_problem(zone: str, flag: str = "--timezone") -> Optional[str]:
    """Why `zone` is no IANA time zone this machine knows, or None (also when it has no zone data)."""
    try:
        import zoneinfo

        known = zoneinfo.available_timezones()
    except ImportError:  # Python 3.8 and older: the window checks the name
        return None
    if not known or zone in known:
        return None
    return f"{flag} {zone!r} is not an IANA time zone name (like UTC, Europe/London or America/New_York)"


def _daily(times: Optional[Sequence[Any]], zone: str) -> bool:
    """Whether every time is a midnight in `zone`: a file of days, which reads right only in its own zone
    (in New York a UTC midnight is the evening before)."""
    if not times:
        return False
    tz = _data_zone(zone)
    for t in times[:5000]:
        if not isinstance(t, (int, float)):
            return False
        if tz is None:
            if t % 86400:
                return False
        else:
            local = _dt.datetime.fromtimestamp(t, tz)
            if (local.hour, local.minute, local.second, local.microsecond) != (0, 0, 0, 0):
                return False
    return True


def _data_zone(zone: str) -> Any:
    """The tzinfo of --data-timezone (None for UTC, the reading's own default)."""
    if zone in ("UTC", "Etc/UTC", "Z"):
        return None
    try:
        import zoneinfo

        return zoneinfo.ZoneInfo(zone)
    except Exception:  # no zone data here: read as UTC, the problem was reported where it can be
        return None


def _plottable(table: frames.Table, volume: bool, line: bool) -> List[str]:
    """What keeps `table` from being drawn as asked (the checks `Velmora.plot` makes, as flags)."""
    out = []
    if volume and "volume" not in table.fields:
        out.append(
            f"--volume needs a volume column; the file has {', '.join(table.fields) or 'none'} "
            "(name one with --column NAME=volume)"
        )
    if line or not table.has("open", "high", "low", "close"):
        numeric = [
            f
            for f in table.fields
            if f != "volume" and any(isinstance(v, (int, float)) and not isinstance(v, bool) for v in table.column(f))
        ]
        if not ({"value", "close"} & set(table.fields)) and len(numeric) != 1:
            names = [n for n in getattr(table, "names", table.fields)]
            example = next((n for n in names if n in numeric), names[0] if names else "Last")
            out.append(
                f"no price column: the file has {', '.join(names) or 'no columns'}; a price is a column named "
                "close, last, price, value, adj close, or open/high/low/close together (in any case, "
                f"'Close Price' and close_price too): name it --column '{example}=close'"
            )
    return out


def _overlap(times: Sequence[Optional[Sequence[Any]]]) -> bool:
    """Whether the files share a stretch of time: coupling the charts of files that do not (a daily
    year beside a minute of ticks) would show each only in the other's range, mostly empty."""
    spans = [(min(t), max(t)) for t in times if t]
    return len(spans) == len(times) and max(a for a, _ in spans) <= min(b for _, b in spans)


def check(
    args: argparse.Namespace, columns: Mapping[str, str], notices: Optional[List[str]] = None
) -> Tuple[str, List[Tuple[str, Any]], List[str]]:
    """Reads and checks every file before anything is sent: the layout, the files' tables and the
    problems of all of them together (file:line: text). What the reading chose on its own (an order of
    day and month, rows read newest first) goes to `notices`."""
    problems: List[str] = []
    notices = [] if notices is None else notices
    shared, per_file = _file_mappings(columns, args.files)
    data_timezone = getattr(args, "data_timezone", None) or "UTC"
    zone_problem = _zone_problem(data_timezone, "--data-timezone")
    if zone_problem:
        problems.append(zone_problem)
    data_zone = None if zone_problem else _data_zone(data_timezone)
    headers: List[str] = []
    layout = args.layout or _LAYOUT_FOR.get(len(args.files), "2x2")
    if len(args.files) > _CHARTS_OF[layout]:
        shown = f"the layout {layout} shows {_CHARTS_OF[layout]}" if args.layout else "the window shows at most 4"
        problems.append(f"{len(args.files)} files, but {shown} charts")
    if args.timezone:
        zone = _zone_problem(args.timezone)
        if zone:
            problems.append(zone)
    tables = []
    for path in args.files:
        try:
            table, found = plotfile.read_table(path, per_file[path], args.date_order, data_zone, shared)
        except UnicodeDecodeError:
            problems.append(f"{path}: not a UTF-8 text file (a CSV file, or Parquet named .parquet, is expected)")
            continue
        except (OSError, ValueError, csv.Error) as exc:
            problems.append(f"{path}: {getattr(exc, 'strerror', None) or exc}")
            continue
        table = plotfile.order(table, found, sort=args.sort, dedupe=args.dedupe)
        if table.fields:
            for text in _plottable(table, args.volume, args.line):
                found.add(None, text)
        problems += found.messages()
        notices += found.notice_messages()
        headers += getattr(table, "names", None) or table.fields
        tables.append((path, table))
    missing = [n for n in shared if n not in headers and tables and len(tables) == len(args.files)]
    for name in missing:
        problems.append(
            f"--column '{name}={shared[name]}' names a column no file has (their columns: {', '.join(headers)})"
        )
    return layout, tables, problems


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command; returns its exit code (0 once the window was closed)."""
    args = parser().parse_intermixed_args(argv)
    try:
        columns = _mapping(args.column)
    except argparse.ArgumentTypeError as exc:
        parser().error(str(exc))
    notices: List[str] = []
    layout, tables, problems = check(args, columns, notices)
    for text in notices:
        print(f"velmora plot: {text}", file=sys.stderr)
    if problems:
        for text in problems:
            print(f"velmora plot: {text}", file=sys.stderr)
        count = f"{len(problems)} problem{'s' if len(problems) > 1 else ''}"
        print(f"velmora plot: {count}; nothing was sent", file=sys.stderr)
        return 2

    from .client import LOCAL_TIMEZONE, Velmora

    display = args.timezone
    if display is None and all(_daily(t.times, args.data_timezone) for _, t in tables):
        # Days are shown as the file's days: in the zone they were written in, not this machine's.
        display = "UTC" if _data_zone(args.data_timezone) is None else args.data_timezone
    try:
        v = Velmora.start(args.binary, ready_timeout=60, timezone=display or LOCAL_TIMEZONE)
    except VelmoraError as exc:
        print(f"velmora plot: {exc}", file=sys.stderr)
        return 1
    with v:
        v.confirm(timeout=60)  # the page listens: nothing sent from here on is lost
        v.set_layout(layout)
        for number, (path, table) in enumerate(tables):
            title = os.path.splitext(os.path.basename(path))[0]
            v.plot(
                table,
                volume=args.volume,
                title=title,
                chart=f"chart-{number}",
                kind="line" if args.line else None,
                precision=args.precision,
                extra=not args.no_extra,
            )
            for kind, params in _indicators(args):
                v.add_indicator(kind, chart=f"chart-{number}", **params)
        if len(tables) > 1 and _overlap([t.times for _, t in tables]):
            v.set_sync(True)
        if args.screenshot:
            png = v.window_screenshot(timeout=30)
            with open(args.screenshot, "wb") as f:
                f.write(png)
            return 0
        return v.wait() or 0


if __name__ == "__main__":
    sys.exit(main())
