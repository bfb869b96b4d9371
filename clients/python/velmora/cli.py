"""velmora-plot (also `velmora plot`): opens the Velmora window on CSV or Parquet files.

    velmora plot prices.csv --volume
    velmora plot a.csv b.csv c.csv d.csv --layout 2x2

Each file goes to a chart of its own (up to four), as candles when it has open, high, low and close
columns, else as a line. The files are read and checked before the window opens; a file that cannot
be charted ends the command with a message naming the row and the fix, and exit code 2.
"""
from __future__ import annotations

import argparse
import os
import sys
from typing import List, Optional, Sequence

from .errors import DataError, VelmoraError
from . import frames

LAYOUTS = ("single", "2x1", "1x2", "1p2", "2x2")
# The layout that shows N charts when none is given.
_LAYOUT_FOR = {1: "single", 2: "2x1", 3: "1p2", 4: "2x2"}
_CHARTS_OF = {"single": 1, "2x1": 2, "1x2": 2, "1p2": 3, "2x2": 4}


def _mapping(pairs: Sequence[str]) -> dict:
    out = {}
    for pair in pairs:
        name, sep, field = pair.rpartition("=")
        if not sep or not name or not field:
            raise argparse.ArgumentTypeError(f"--column takes NAME=FIELD, not {pair!r}")
        out[name] = field
    return out


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="velmora plot",
        description="Open the Velmora window on CSV (or Parquet) files of prices: candles when a file has "
        "open/high/low/close columns, else a line; one chart per file.",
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
        help="take column NAME as FIELD (time, open, high, low, close, volume, value); repeatable",
    )
    p.add_argument("--sort", action="store_true", help="sort rows by time instead of refusing unsorted files")
    p.add_argument(
        "--dedupe", action="store_true", help="keep the last row of each time instead of refusing duplicates"
    )
    p.add_argument("--timezone", help="IANA time zone of the time labels (default: the window's own)")
    p.add_argument("--screenshot", metavar="PNG", help="save a screenshot of the whole window to PNG and exit")
    p.add_argument("--binary", help="the velmora binary (default: $VELMORA_BIN, then PATH)")
    return p


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command; returns its exit code (0 once the window was closed)."""
    args = parser().parse_args(argv)
    try:
        columns = _mapping(args.column)
    except argparse.ArgumentTypeError as exc:
        parser().error(str(exc))
    layout = args.layout or _LAYOUT_FOR.get(len(args.files))
    if layout is None or len(args.files) > _CHARTS_OF[layout]:
        shown = f"the layout {layout} shows {_CHARTS_OF[layout]}" if layout else "the window shows at most 4"
        print(f"velmora plot: {len(args.files)} files, but {shown} charts", file=sys.stderr)
        return 2

    tables = []
    for path in args.files:
        try:
            data = frames.read_file(path)
            tables.append((path, frames.series_table(data, columns=columns, sort=args.sort, dedupe=args.dedupe)))
        except (DataError, OSError, ValueError) as exc:
            print(f"velmora plot: {path}: {exc}", file=sys.stderr)
            return 2
        if args.volume and "volume" not in tables[-1][1].fields:
            print(
                f"velmora plot: {path}: --volume needs a volume column; the file has "
                f"{', '.join(tables[-1][1].fields)} (name one with --column NAME=volume)",
                file=sys.stderr,
            )
            return 2

    from .client import Velmora

    try:
        v = Velmora.start(args.binary, ready_timeout=60)
    except VelmoraError as exc:
        print(f"velmora plot: {exc}", file=sys.stderr)
        return 1
    with v:
        v.confirm(timeout=60)  # the page listens: nothing sent from here on is lost
        v.set_layout(layout)
        if args.timezone:
            v.set_timezone(args.timezone)
        for number, (path, table) in enumerate(tables):
            title = os.path.splitext(os.path.basename(path))[0]
            v.plot(table, volume=args.volume, title=title, chart=f"chart-{number}", kind="line" if args.line else None)
        if len(tables) > 1:
            v.set_sync(True)
        if args.screenshot:
            png = v.window_screenshot(timeout=30)
            with open(args.screenshot, "wb") as f:
                f.write(png)
            return 0
        return v.wait() or 0


if __name__ == "__main__":
    sys.exit(main())
