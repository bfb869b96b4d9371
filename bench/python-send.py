#!/usr/bin/env python3
"""The Python client's own cost per `update_series_data` call, and to send a large DataFrame as
series data in the row and in the columnar form: the client drives a stand-in binary that reads and
discards its input, so the figures are the client's converting, encoding and writing, not Velmora's work.

    python3 bench/python-send.py [--calls N] [--rows N]     # --rows 0 skips the DataFrame (needs pandas)
"""
import os
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients", "python"))
from velmora import Velmora, frames  # noqa: E402


def stand_in(folder: str) -> str:
    """A stand-in binary in `folder` that says it is ready and discards its input."""
    fake = os.path.join(folder, "velmora")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\necho __READY__\nexec cat >/dev/null\n")
    os.chmod(fake, os.stat(fake).st_mode | stat.S_IEXEC)
    return fake


def option(name: str, default: int) -> int:
    return int(sys.argv[sys.argv.index(name) + 1]) if name in sys.argv else default


def bars(rows: int):
    """A DataFrame of `rows` one-minute candles with volumes over a DatetimeIndex."""
    import numpy
    import pandas

    rng = numpy.random.default_rng(7)
    close = (100 + numpy.cumsum(rng.normal(0, 0.1, rows))).round(2)
    return pandas.DataFrame(
        {
            "open": numpy.roll(close, 1),
            "high": close + 0.25,
            "low": close - 0.25,
            "close": close,
            "volume": rng.integers(1, 10_000, rows),
        },
        index=pandas.date_range("2020-01-01", periods=rows, freq="min"),
    )


def frame_sends(fake: str, rows: int) -> None:
    """CPU time of one set_series_data of a `rows`-row DataFrame, as rows and as columns, each on a
    client of its own that is closed (so everything is written) before the clock stops."""
    try:
        frame = bars(rows)
    except ImportError:
        print("set_series_data of a DataFrame: skipped (needs pandas)")
        return
    sends = {
        # The row form: the frame's points as a list of dicts, as the client sent frames before.
        "row form": lambda v: v.send({"action": "set_series_data", "id": "s0", "data": frames.series_points(frame)}),
        "columnar form": lambda v: v.set_series_data("s0", frame),
    }
    for name, send in sends.items():
        client = Velmora.start(fake, timezone=None)
        try:
            cpu = time.process_time()
            start = time.perf_counter()
            send(client)
            client.close(timeout=120.0)
            cpu = time.process_time() - cpu
            seconds = time.perf_counter() - start
        finally:
            client.close(timeout=5.0)
        print(
            f"set_series_data of a {rows:,}-row DataFrame, {name}: {cpu:.2f} s CPU, {seconds:.2f} s "
            "(conversion, checks, encoding, the scene's copy and writing)"
        )


def main() -> None:
    calls = option("--calls", 200_000)
    rows = option("--rows", 1_000_000)
    with tempfile.TemporaryDirectory() as tmp:
        fake = stand_in(tmp)
        client = Velmora.start(fake)
        try:
            bar = {"time": 1_600_000_000, "open": 100.0, "high": 101.0, "low": 99.0, "close": 100.5}
            for _ in range(1000):  # warm-up
                client.update_series_data("s0", bar)
            start = time.perf_counter()
            cpu = time.process_time()
            for i in range(calls):
                bar["close"] = 100.0 + (i % 100) * 0.01
                client.update_series_data("s0", bar)
            seconds = time.perf_counter() - start
            client.close(timeout=60.0)  # waits until everything sent has been written
            cpu = time.process_time() - cpu
        finally:
            client.close(timeout=5.0)
    # CPU time of this process (all its threads) is the figure that a loaded machine disturbs least.
    print(
        f"update_series_data: {calls / seconds:,.0f} calls/s, {seconds / calls * 1e6:.2f} us per call, "
        f"{cpu / calls * 1e6:.2f} us CPU per call (client only; the stand-in binary discards the input)"
    )
    if rows:
        with tempfile.TemporaryDirectory() as tmp:
            frame_sends(stand_in(tmp), rows)


if __name__ == "__main__":
    main()
