#!/usr/bin/env python3
"""Live updates from the Python client to the real window: how many per second get through.

    xvfb-run -a -s "-screen 0 1920x1080x24" python3 bench/python-stream.py [--count N] [--rounds R]

Each round sends N update_series_data lines (ticks of a forming bar, a new bar every 8 ticks) as fast
as the client writes them, then asks for a chart screenshot, which the page answers only after every
earlier command ran. Prints the client's write rate and the end-to-end rate (until that answer).
Needs VELMORA_BIN or build/velmora. Prints figures, asserts nothing.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients", "python"))
from velmora import Market, Velmora  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=3000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    market = Market(seed=1)
    with Velmora.start(ready_timeout=120) as v:
        v.confirm(timeout=120)
        v.create_candlestick_series("s")
        v.set_series_data("s", market.history(500))
        v.confirm(timeout=120)
        for round_ in range(args.rounds):
            ticks = [market.next_tick() for _ in range(args.count)]
            started = time.monotonic()
            for bar in ticks:
                v.update_series_data("s", bar)
            written = time.monotonic() - started
            v.screenshot("chart-0", timeout=600)  # answered once every update before it ran
            total = time.monotonic() - started
            print(
                f"round {round_ + 1}: {args.count} updates written at {args.count / written:,.0f}/s; "
                f"drawn end to end at {args.count / total:,.0f}/s ({total:.2f} s)",
                flush=True,
            )
    try:
        load = os.getloadavg()[0]
        print(f"load average during the run: {load:.1f} on {os.cpu_count()} cores")
    except OSError:
        pass


if __name__ == "__main__":
    main()
