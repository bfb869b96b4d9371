#!/usr/bin/env python3
"""The Python client's own cost per `update_series_data` call: the client drives a stand-in binary that
reads and discards its input, so the figure is the client's encoding and writing, not Velmora's work.

    python3 bench/python-send.py [--calls N]
"""
import os
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients", "python"))
from velmora import Velmora  # noqa: E402


def main() -> None:
    calls = int(sys.argv[sys.argv.index("--calls") + 1]) if "--calls" in sys.argv else 200_000
    with tempfile.TemporaryDirectory() as tmp:
        fake = os.path.join(tmp, "velmora")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\necho __READY__\nexec cat >/dev/null\n")
        os.chmod(fake, os.stat(fake).st_mode | stat.S_IEXEC)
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


if __name__ == "__main__":
    main()
