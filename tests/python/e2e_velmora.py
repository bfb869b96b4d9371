"""The Python client against the real binary, in a real window under Xvfb (VELMORA_BIN, DISPLAY)."""
import logging
import math
import os
import shutil
import signal
import subprocess
import time
import unittest

import support
from support import decode_png, page_handles

from velmora import TradeEvent, Velmora, VelmoraClosed

BINARY = os.environ.get("VELMORA_BIN", "")
needs_window = unittest.skipUnless(BINARY and os.environ.get("DISPLAY"), "needs VELMORA_BIN and an X display")

UP, DOWN = (255, 0, 255), (0, 255, 255)  # colours found nowhere else on the page


def needs_actions(*actions):
    """Skips a test until the page handles every action it sends."""
    missing = [a for a in actions if not page_handles(a)]
    return unittest.skipIf(missing, f"the page does not handle {', '.join(missing)} yet")


def start():
    return Velmora.start(BINARY, ready_timeout=60)


def count_colour(rows, rgb, tolerance=12):
    return sum(1 for row in rows for px in row if all(abs(a - b) <= tolerance for a, b in zip(px, rgb)))


def bars(count, rising):
    t0, out = 1700000000, []
    for i in range(count):
        low, high = 100 + i, 110 + i
        out.append({"time": t0 + 60 * i, "open": low + 2 if rising else high - 2, "high": high, "low": low,
                    "close": high - 2 if rising else low + 2})
    return out


def grab_screen():
    """(width, height, rows of (r, g, b)) of the whole X screen."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                          capture_output=True).stdout
    magic, width, height, _maxval, pixels = data.split(maxsplit=4)
    assert magic == b"P6"
    width, height = int(width), int(height)
    rows = [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]
    return width, height, rows


def centre_of(rows, rgb, tolerance=6):
    points = [(x, y) for y, row in enumerate(rows) for x, px in enumerate(row)
              if all(abs(a - b) <= tolerance for a, b in zip(px, rgb))]
    if not points:
        return None
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


@needs_window
class WindowTest(unittest.TestCase):
    """One window shared by the tests that only talk to it."""

    @classmethod
    def setUpClass(cls):
        cls.v = start()
        if page_handles("take_screenshot"):
            cls.v.confirm(timeout=60)  # a page slower than the readiness limit loses earlier lines

    @classmethod
    def tearDownClass(cls):
        cls.v.close()

    @needs_actions("create_candlestick_series", "set_series_data", "remove_series", "take_screenshot")
    def test_a_series_round_trip_shows_in_a_screenshot(self):
        v = self.v
        v.create_candlestick_series("round-trip", {"upColor": "#ff00ff", "downColor": "#00ffff", "borderVisible": False,
                                                   "wickUpColor": "#ff00ff", "wickDownColor": "#00ffff"})
        cases = [(bars(40, rising=True), UP, DOWN), (bars(40, rising=False), DOWN, UP)]
        for data, shown, absent in cases:
            with self.subTest(shown=shown):
                v.set_series_data("round-trip", data)
                _, _, rows = decode_png(v.screenshot("chart-0", timeout=20))
                self.assertGreater(count_colour(rows, shown), 500)
                self.assertLess(count_colour(rows, absent), 20)
        v.remove_series("round-trip")

    @needs_actions("create_line_series", "remove_series", "take_screenshot")
    def test_non_finite_numbers_are_refused_and_the_window_goes_on(self):
        v = self.v
        v.create_line_series("nan", {"color": "#ff00ff"})
        for bad in (math.nan, math.inf, -math.inf):
            with self.subTest(bad=bad), self.assertRaisesRegex(ValueError, "not finite"):
                v.set_series_data("nan", [{"time": 1700000000, "value": 1.0}, {"time": 1700000060, "value": bad}])
        self.assertTrue(v.alive)
        self.assertEqual(v.screenshot("chart-0", timeout=20)[:8], b"\x89PNG\r\n\x1a\n")
        v.remove_series("nan")

    @unittest.skipUnless(shutil.which("xdotool") and shutil.which("import"), "needs xdotool and ImageMagick")
    @needs_actions("set_trading_visibility")
    def test_a_buy_click_arrives_as_a_trade_event(self):
        v = self.v
        v.set_trading_visibility(True)
        v.confirm(timeout=60)  # the panel is shown
        buy = None
        deadline = time.monotonic() + 60
        while buy is None and time.monotonic() < deadline:  # it slides in
            time.sleep(0.5)
            buy = centre_of(grab_screen()[2], (0x2E, 0xBD, 0x85))
        self.assertIsNotNone(buy, "no BUY button on the screen")
        with v.events("trade") as trades:
            subprocess.run(["xdotool", "mousemove", str(buy[0]), str(buy[1]), "click", "1"], check=True)
            event = trades.get(20)
        self.assertEqual(event, TradeEvent("trade", event.data, side="buy", qty=1, tp=None, sl=None))
        v.set_trading_visibility(False)


@needs_window
class LifecycleTest(unittest.TestCase):
    def test_log_lines_of_the_host_reach_logging(self):
        with self.assertLogs("velmora", level="DEBUG") as logs:
            v = start()
            v.close()
        self.assertTrue([r for r in logs.records if r.getMessage().startswith("plexari_lib: ")], logs.output)

    def test_close_and_the_stop_signals_end_the_child_with_code_zero(self):
        for how in ("close", signal.SIGTERM, signal.SIGINT):
            with self.subTest(how=how):
                v = start()
                self.addCleanup(v.close)
                if how == "close":
                    self.assertEqual(v.close(), 0)
                else:
                    os.kill(v.pid, how)
                    self.assertEqual(v.wait(30), 0)
                self.assertFalse(v.alive)

    def test_a_child_that_dies_is_reported(self):
        v = start()
        self.addCleanup(v.close)
        with self.assertLogs("velmora", level="ERROR") as logs, v.events("exit") as ends:
            os.kill(v.pid, signal.SIGKILL)
            self.assertEqual(ends.get(30).returncode, -signal.SIGKILL)
        self.assertTrue(any("ended unexpectedly (killed by SIGKILL)" in line for line in logs.output), logs.output)
        with self.assertRaises(VelmoraClosed):
            v.fit_content()


if __name__ == "__main__":
    unittest.main()
