"""The example gallery and `velmora plot` against the real binary under Xvfb (VELMORA_BIN, DISPLAY)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support
from support import CLIENT
from test_actions import Recorder

from velmora import ClosePositionEvent, Market, TradeEvent

BINARY = os.environ.get("VELMORA_BIN", "")
EXAMPLES = os.path.join(CLIENT, "examples")
PRICES = os.path.join(EXAMPLES, "data", "prices.csv")
needs_window = support.needs(support.missing_for_window("convert"))
CANDLES = ((0x26, 0xA6, 0x9A), (0xEF, 0x53, 0x50))  # the chart library's up and down colours


def env(**extra):
    out = dict(os.environ, PYTHONPATH=CLIENT, PYTHONDONTWRITEBYTECODE="1")
    out.update(extra)
    return out


def candle_pixels(png_path, columns=1, rows=1):
    """Pixels of candle colour in each cell of a columns x rows grid over the image, row by row."""
    data = subprocess.run(["convert", png_path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", png_path], check=True, capture_output=True, text=True).stdout
    width, height = map(int, size.split())
    counts = [0] * (columns * rows)
    wanted = {bytes(c) for c in CANDLES}
    for y in range(0, height, 2):
        for x in range(0, width, 2):
            at = 3 * (y * width + x)
            if data[at : at + 3] in wanted:
                counts[(y * rows // height) * columns + x * columns // width] += 1
    return counts


@needs_window
class GalleryTest(unittest.TestCase):
    def run_shown(self, command, **extra):
        """Runs `command`, which saves the window to the path in VELMORA_EXAMPLE_SCREENSHOT; the path."""
        shot = os.path.join(self.tmp, "window.png")
        done = subprocess.run(
            command, env=env(VELMORA_EXAMPLE_SCREENSHOT=shot, **extra), capture_output=True, text=True, timeout=400
        )
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        return shot

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def test_the_examples_chart_what_they_say(self):
        cases = [("own_csv.py", 1, 1), ("live_feed.py", 1, 1), ("grid_2x2.py", 2, 2)]
        for script, columns, rows in cases:
            with self.subTest(script):
                shot = self.run_shown([sys.executable, os.path.join(EXAMPLES, script)])
                counts = candle_pixels(shot, columns, rows)
                self.assertTrue(all(c > 50 for c in counts), counts)

    def test_velmora_plot_opens_the_window_on_a_csv(self):
        bin_dir = os.path.join(self.tmp, "bin")
        os.mkdir(bin_dir)
        shim = os.path.join(bin_dir, "velmora-plot")  # what pip installs as the console script
        with open(shim, "w") as f:
            f.write(f'#!/bin/sh\nexec {sys.executable} -m velmora.cli "$@"\n')
        os.chmod(shim, 0o755)
        path = env()["PATH"]
        shot = os.path.join(self.tmp, "plot.png")
        done = subprocess.run(
            [BINARY, "plot", PRICES, "--volume", "--screenshot", shot],
            capture_output=True,
            text=True,
            env=env(PATH=bin_dir + os.pathsep + path, VELMORA_BIN=""),
            timeout=400,
        )
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        self.assertGreater(candle_pixels(shot)[0], 200)
        done = subprocess.run(
            [BINARY, "plot", *[PRICES] * 4, "--layout", "2x2", "--screenshot", shot],
            capture_output=True,
            text=True,
            env=env(PATH=bin_dir + os.pathsep + path),
            timeout=400,
        )
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        counts = candle_pixels(shot, 2, 2)
        self.assertTrue(all(c > 100 for c in counts), counts)

        unsorted = os.path.join(self.tmp, "unsorted.csv")
        with open(PRICES) as f:
            lines = f.read().splitlines()
        with open(unsorted, "w") as f:
            f.write("\n".join([lines[0], lines[2], lines[1]] + lines[3:]) + "\n")
        done = subprocess.run(
            [BINARY, "plot", unsorted],
            capture_output=True,
            text=True,
            env=env(PATH=bin_dir + os.pathsep + path),
            timeout=120,
        )
        self.assertEqual(done.returncode, 2)
        self.assertIn("unsorted.csv:3: 2024-01-02 comes before 2024-01-03 on line 2: pass --sort", done.stderr)
        self.assertIn(
            "--sort",
            subprocess.run(
                [BINARY, "plot", "--help"], capture_output=True, text=True, env=env(PATH=bin_dir + os.pathsep + path)
            ).stdout,
        )

        done = subprocess.run([BINARY, "no-such-word"], capture_output=True, text=True, env=env(PATH=bin_dir))
        self.assertEqual(
            (done.returncode, done.stderr.strip()),
            (127, "velmora: 'no-such-word' is not a velmora command: no velmora-no-such-word on PATH"),
        )


class DeskTest(unittest.TestCase):
    """The live example's BUY/SELL handling, against recorded commands."""

    def test_buy_opens_a_position_and_closing_books_it(self):
        sys.path.insert(0, EXAMPLES)
        self.addCleanup(sys.path.remove, EXAMPLES)
        from live_feed import Desk

        market = Market(100.0, seed=1)
        market.history(5)
        market.next_tick()
        rec = Recorder()
        desk = Desk(rec, market)
        desk.on_trade(TradeEvent("trade", {}, side="sell", qty=None))
        desk.on_trade(TradeEvent("trade", {}, side="buy", qty=2))
        desk.on_close(ClosePositionEvent("close_position", {}, id="p1"))
        self.assertEqual(
            [ln["action"] for ln in rec.lines],
            [
                "show_notification",
                "create_position",
                "show_notification",
                "update_positions",
                "remove_position",
                "update_history",
                "update_positions",
            ],
        )
        self.assertEqual(rec.lines[0]["data"]["type"], "error")
        self.assertEqual(rec.lines[1]["data"]["type"], "long")
        self.assertEqual(rec.lines[3]["data"][0]["qty"], 2)
        self.assertEqual(rec.lines[5]["data"][0]["exit"], round(market.price, 2))
        self.assertEqual(rec.lines[6]["data"], [])


if __name__ == "__main__":
    unittest.main()
